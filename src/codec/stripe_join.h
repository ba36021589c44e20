// A canvas encoded in horizontal stripes, each a JPEG of its own that the library
// makes on a thread of its own, and the stripes joined into exactly the bytes one
// compressor writes for the whole canvas. With the output's format
// (codec/output_format.h: one interleaved baseline scan, fixed tables, no smoothing,
// no restart markers) the library's work up to the quantized blocks stays within
// each iMCU row, so a stripe that begins at a multiple of the iMCU height has the
// whole canvas's blocks there. Only the entropy coding differs: a stripe's DC
// predictions begin at 0 and its data ends padded to a byte. The join codes each
// stripe's first DC difference of each component afresh against the stripe before
// and runs the stripes' bits on, then pads, stuffs and ends the data as the library
// does.
//
// A stripe is, in turn: being written (the destination of its compressor), written
// (a whole JPEG in `bytes`, once jpeg_finish_compress has returned), read (its data
// unstuffed in place and what the join needs found, by read_stripe; its bytes are
// no longer a JPEG), joined.
//
// In use (centering/band_copy.cc): the caller cuts the canvas at multiples of
// stripe_row_unit; on each stripe's thread, a compressor of its own set up by
// set_output_format for the stripe's rows, its `dest` open_stripe_destination, the
// rows written, the compression finished and read_stripe; then the stripes joined in
// order through the output's compressor, whose destination is the output file's,
// each as soon as it is read and the one before it joined.
#ifndef PENDROLO_CODEC_STRIPE_JOIN_H_
#define PENDROLO_CODEC_STRIPE_JOIN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/jpeg.h"
#include "codec/scan_entries.h"

// What read_stripe finds.
struct stripe_scan {
  std::size_t header_size;  // up to the scan's data
  std::size_t height_at;    // the frame header's height, two bytes
  std::uint32_t height;     // of the stripe
  std::uint32_t row_unit;   // the iMCU height
  int components;
  scan_symbol_codes dc_codes[MAX_COMPS_IN_SCAN];
  scan_walk walk;  // of its data, in bits of the data unstuffed
};

struct stripe_destination_mgr {
  struct jpeg_destination_mgr pub;
  std::vector<JOCTET> bytes;  // grows as the library fills it; its first `size` are written
  std::size_t size;
  stripe_scan scan;
};

// The rows a stripe's height is a multiple of, but for the last stripe's: the
// compressor's iMCU height, from its components' sampling. Call once the format is
// set (set_output_format); the compressor need not be started.
std::uint32_t stripe_row_unit(j_compress_ptr cinfo);

// Sets the callbacks and empties the stripe. Store the result in the stripe's
// compressor's `dest`; the stripe must not move while it is written. Its buffer
// doubles when full, from 64 KiB; a failed allocation throws std::bad_alloc through
// the library, as the error manager's processing failure does.
struct jpeg_destination_mgr* open_stripe_destination(stripe_destination_mgr* mgr);

// Once the stripe's jpeg_finish_compress has returned, on any thread: finds where
// its data begins and ends to the bit, and its first and last DC values, and
// unstuffs its data in place. False when it is not one interleaved baseline scan of
// Huffman codes, without restart markers, that reads through to a padding of 1-bits
// as the library writes it: then the stripe is not to be joined. A library error
// (memory) throws the processing failure.
bool read_stripe(stripe_destination_mgr* stripe);

// Writes the stripes, read and in order from the canvas's top, as the one JPEG of
// the canvas through the destination of `cinfo` (its init_destination,
// empty_output_buffer and term_destination; a compressor with its destination set,
// which need not be started). False, having written nothing, when the stripes do not
// make one canvas: their headers differ beyond the height, a stripe but the last is
// not a multiple of its iMCU height, the canvas is taller than a frame header holds,
// or a DC difference has no code in its table. What the destination fails on is its
// own (a manager that suspends is the library's JERR_CANT_SUSPEND).
bool join_stripes(j_compress_ptr cinfo, const stripe_destination_mgr* stripes, std::size_t count);

// The same join a stripe at a time, for stripes that are made while the ones before
// are joined: start_joining, then join_next_stripe for each stripe in order from the
// canvas's top (after which the stripe may be let go of), then finish_joining. A
// joiner is, in turn: started (the first stripe's header will be the canvas's, with
// the canvas's height), joining, finished (the data ended and the destination
// terminated).
struct joined_writer;
struct stripe_joiner {
  j_compress_ptr cinfo;
  std::uint32_t canvas_height, joined_height;
  std::vector<JOCTET> header;  // the first stripe's, which every other must match
  stripe_scan first;
  std::uint32_t last_height;                // of the stripe joined last
  std::int32_t last_dc[MAX_COMPS_IN_SCAN];  // after it
  std::unique_ptr<joined_writer> writer;

  stripe_joiner();
  ~stripe_joiner();
  stripe_joiner(const stripe_joiner&) = delete;
  stripe_joiner& operator=(const stripe_joiner&) = delete;
};

// Starts a canvas of `canvas_height` rows through the destination of `cinfo`.
void start_joining(stripe_joiner* joiner, j_compress_ptr cinfo, std::uint32_t canvas_height);

// Joins the next stripe, read; false, having written nothing of it, when it does not
// go on from the ones before (as join_stripes says) or runs past the canvas's height,
// which a frame header must hold.
bool join_next_stripe(stripe_joiner* joiner, const stripe_destination_mgr* stripe);

// Ends the data, once the stripes joined are the canvas's height (false otherwise,
// having written nothing), and terminates the destination.
bool finish_joining(stripe_joiner* joiner);

#endif
