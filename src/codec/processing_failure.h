// The processing failure: what every check on a file throws when the file cannot be
// handled. Nothing looks at the value; the per-file catch-all takes it, and an
// allocation failure, alike.
#ifndef PENDROLO_CODEC_PROCESSING_FAILURE_H_
#define PENDROLO_CODEC_PROCESSING_FAILURE_H_

// Thrown by the library's error exit and by a failed output write.
const int library_failure = -1;
// Thrown by the program's own checks on the input.
const int check_failure = 0;

#endif
