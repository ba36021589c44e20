// The box that tells a user how to start the program when it was started with
// nothing to do. It returns once the user has seen it; it writes nothing to standard
// output.
#ifndef PENDROLO_PLATFORM_USAGE_BOX_H_
#define PENDROLO_PLATFORM_USAGE_BOX_H_

void show_usage_box(const char* caption, const char* text);

#endif
