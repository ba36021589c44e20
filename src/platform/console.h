// The program's standard streams: made safe to use at start, and flushed before
// every wait for the user, so each prompt is seen whatever the output is.
#ifndef PENDROLO_PLATFORM_CONSOLE_H_
#define PENDROLO_PLATFORM_CONSOLE_H_

#include <string>

// Call first, before anything is opened: a stream the program was started without
// is opened on the null device, so no file opened later takes its number and
// receives console text. Standard output is unbuffered on a terminal and fully
// buffered otherwise.
void prepare_standard_streams();

// Writes `text` to standard output. Once the run removes its temporary files on a
// stop, a write that meets a closed pipe stops the run (see platform/stop.h).
void print_text(const std::string& text);

// `path` as the console shows it. On a terminal each control character in it (C0,
// DEL and C1, the last in UTF-8 or as a lone byte of 0x80 to 0x9F) shows as '?', as
// ls shows them, so a file's name cannot move the cursor, clear a line or set the
// window's title; written to a file or a pipe the bytes stay as they are.
std::string shown_path(const char* path);

// Writes out what print_text holds in its buffer.
void flush_text();

// For a stop alone: writes `text` and everything printed before it that is still
// buffered, with no check of its own that the output is open. It may never return
// when the output takes nothing; the stop lets go of it then.
void print_text_at_stop(const std::string& text);

// Flushes standard output, then reads one byte of standard input, white space
// included, so the line feed of Enter counts. At the end of input it returns at once.
void wait_for_key();

#endif
