// The name of the centred copy of an input: beside the input, its extension replaced
// by "-center.jpg" (photos/beach.jpg gives photos/beach-center.jpg), or the suffix
// appended when the last path component has no extension (photos/beach gives
// photos/beach-center.jpg). Folder separators are the platform's.
#ifndef PENDROLO_CODEC_OUTPUT_NAME_H_
#define PENDROLO_CODEC_OUTPUT_NAME_H_

#include <string>

// Throws the processing failure for a path with neither a separator nor '.' in it.
std::string make_output_name(const char* input_path);

#endif
