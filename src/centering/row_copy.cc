// How the two threads share the rows. The ring is ring_strips strips of canvas rows,
// each strip's margins whitened once; the decoder writes only between them. Two
// positions count strips: `filled`, those the decoder has filled, and `taken`, those
// the encoder has handed to the library; strip k lives in slot (k - first) %
// ring_strips, where `first` is the strip the two threads begin with. The
// decoder waits while every slot is filled and not yet taken, the encoder while none
// is; both waits also end once `failed` is set. Each side calls its own codec object
// only, on its own thread, and catches what that thread's library calls and writes
// throw (the error managers throw through the frames of the thread that raised the
// error); it then sets `failed` and wakes the other side, which stops at its next
// wait. The calling thread, once the decoder's thread has ended, throws if either
// side failed. A file that finds a core spare as it begins writes the canvas's top
// margin while the decoder starts, which for a file of several scans reads every
// scan; one that finds none runs both sides in turn and looks again before each
// strip, so the last files of a batch take the cores the others leave. One thread
// uses slot 0 alone, its strip written before the next is read, so the two threads
// can take over at any strip.
#include "centering/row_copy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "centering/spare_cores.h"
#include "codec/heap_block.h"
#include "codec/processing_failure.h"
#include "platform/threads.h"

namespace {

// Canvas rows go from the decoder to the encoder this many at a time: half the 16
// rows the encoder takes at a time for 2x2 sampling, so that the ring of three holds
// half as much again as the one strip a file held on one thread.
const std::uint32_t strip_rows = 8;
// Strips in the ring of two threads: one being filled, one being taken, and one to
// spare for the side that runs ahead for a moment.
const std::uint32_t ring_strips = 3;

struct strip_ring {
  // Set before the decoder's thread starts, then only read.
  j_decompress_ptr in;
  j_compress_ptr out;
  placement at;
  std::uint32_t height, strips;  // of the picture: its rows, and strips of them
  std::size_t image_row;         // bytes
  std::uint32_t first;           // the strip the two threads begin with, in slot 0
  bool started;                  // both codec objects started, the top margin written
  JSAMPROW rows[ring_strips][strip_rows];          // each slot's canvas rows
  JSAMPROW picture_rows[ring_strips][strip_rows];  // where the picture goes in them
  JSAMPROW white_rows[strip_rows];                 // the white row, over and over

  // Guarded by `lock`.
  std::mutex lock;
  std::condition_variable changed;
  std::uint32_t filled = 0, taken = 0;
  bool failed = false;
};

// The picture rows of strip `s`.
JDIMENSION rows_of_strip(const strip_ring& ring, std::uint32_t s) {
  return std::min(strip_rows, ring.height - s * strip_rows);
}

// Strip `s` of the picture into slot `slot`, and from there to the encoder.
void read_strip(strip_ring* ring, std::uint32_t s, std::uint32_t slot) {
  JSAMPROW* rows = ring->picture_rows[slot];
  const JDIMENSION wanted = rows_of_strip(*ring, s);
  for (JDIMENSION n = 0; n < wanted;) n += jpeg_read_scanlines(ring->in, rows + n, wanted - n);
}

void write_strip(strip_ring* ring, std::uint32_t s, std::uint32_t slot) {
  jpeg_write_scanlines(ring->out, ring->rows[slot], rows_of_strip(*ring, s));
}

// Hands the encoder `count` white rows, a strip's worth at a time.
void write_white_rows(strip_ring* ring, std::uint32_t count) {
  while (count > 0) {
    const std::uint32_t n = std::min(count, strip_rows);
    jpeg_write_scanlines(ring->out, ring->white_rows, n);
    count -= n;
  }
}

// Waits until `ready` holds; false, at once, when a side has failed.
template <typename Ready>
bool wait_until(strip_ring* ring, Ready ready) {
  std::unique_lock<std::mutex> hold(ring->lock);
  ring->changed.wait(hold, [&] { return ring->failed || ready(); });
  return !ring->failed;
}

// One more strip filled or taken, told to the other side. At most one side waits at
// any time, so one is woken.
void advance(strip_ring* ring, std::uint32_t* position) {
  {
    std::lock_guard<std::mutex> hold(ring->lock);
    ++*position;
  }
  ring->changed.notify_one();
}

void fail(strip_ring* ring) {
  {
    std::lock_guard<std::mutex> hold(ring->lock);
    ring->failed = true;
  }
  ring->changed.notify_one();
}

void decode(void* context) {
  strip_ring* ring = static_cast<strip_ring*>(context);
  try {
    if (!ring->started) jpeg_start_decompress(ring->in);
    for (std::uint32_t s = ring->first; s < ring->strips; ++s) {
      if (!wait_until(ring, [&] { return ring->filled - ring->taken < ring_strips; })) return;
      read_strip(ring, s, (s - ring->first) % ring_strips);
      advance(ring, &ring->filled);
    }
    jpeg_finish_decompress(ring->in);
  } catch (...) {
    fail(ring);
  }
}

void encode(void* context) {
  strip_ring* ring = static_cast<strip_ring*>(context);
  try {
    if (!ring->started) {
      jpeg_start_compress(ring->out, TRUE);
      write_white_rows(ring, ring->at.top);
    }
    for (std::uint32_t s = ring->first; s < ring->strips; ++s) {
      if (!wait_until(ring, [&] { return ring->taken < ring->filled; })) return;
      write_strip(ring, s, (s - ring->first) % ring_strips);
      advance(ring, &ring->taken);
    }
    write_white_rows(ring, ring->at.bottom);
    jpeg_finish_compress(ring->out);
  } catch (...) {
    fail(ring);
  }
}

// The slot's margins are whitened once, for this picture; the decoder writes only
// between them.
void whiten_margins(strip_ring* ring, std::uint32_t slot) {
  for (std::uint32_t r = 0; r < strip_rows; ++r) {
    std::memset(ring->rows[slot][r], 255, ring->at.left_bytes);
    std::memset(ring->picture_rows[slot][r] + ring->image_row, 255, ring->at.right_bytes);
  }
}

// From strip `first` on, the decoder on a thread of its own; false, having done
// nothing, when none can be started. The core is given back once it has ended.
bool copy_on_two_threads(strip_ring* ring, std::uint32_t first, bool started, std::atomic<int>* spare_cores) {
  for (std::uint32_t slot = 1; slot < ring_strips; ++slot) whiten_margins(ring, slot);
  ring->first = ring->filled = ring->taken = first;
  ring->started = started;
  const bool ran = run_beside(1, decode, encode, ring) == 1;
  spare_cores->fetch_add(1);
  if (ran && ring->failed) throw library_failure;
  return ran;
}

// Both sides in turn on the calling thread, a strip at a time, until a core is
// spare: the rest then goes on two threads.
void copy(strip_ring* ring, std::atomic<int>* spare_cores) {
  if (claim_core(spare_cores)) {
    if (copy_on_two_threads(ring, 0, false, spare_cores)) return;
    spare_cores = nullptr;  // no thread can be started: none is tried again
  }
  jpeg_start_decompress(ring->in);
  jpeg_start_compress(ring->out, TRUE);
  write_white_rows(ring, ring->at.top);
  for (std::uint32_t s = 0; s < ring->strips; ++s) {
    if (claim_core(spare_cores)) {
      if (copy_on_two_threads(ring, s, true, spare_cores)) return;
      spare_cores = nullptr;
    }
    read_strip(ring, s, 0);
    write_strip(ring, s, 0);
  }
  jpeg_finish_decompress(ring->in);
  write_white_rows(ring, ring->at.bottom);
  jpeg_finish_compress(ring->out);
}

}  // namespace

std::size_t row_copy_bytes(std::uint32_t canvas_width) {
  return pixel_buffer_bytes(canvas_width, ring_strips * strip_rows + 1);
}

void decode_and_encode(j_decompress_ptr in, j_compress_ptr out, std::uint32_t canvas_width, const placement& at,
                       std::atomic<int>* spare_cores) {
  strip_ring ring;
  ring.in = in;
  ring.out = out;
  ring.at = at;
  ring.height = in->image_height;
  ring.strips = (ring.height + strip_rows - 1) / strip_rows;
  // The white row serves every margin row. One thread uses slot 0 alone.
  const std::size_t canvas_row = pixel_buffer_bytes(canvas_width, 1);
  ring.image_row = std::size_t{in->image_width} * 3;
  heap_block block = allocate_block(row_copy_bytes(canvas_width));
  unsigned char* white = block.get() + ring_strips * strip_rows * canvas_row;
  std::memset(white, 255, canvas_row);
  for (std::uint32_t r = 0; r < strip_rows; ++r) ring.white_rows[r] = white;
  for (std::uint32_t slot = 0; slot < ring_strips; ++slot) {
    for (std::uint32_t r = 0; r < strip_rows; ++r) {
      ring.rows[slot][r] = block.get() + (slot * strip_rows + r) * canvas_row;
      ring.picture_rows[slot][r] = ring.rows[slot][r] + at.left_bytes;
    }
  }
  whiten_margins(&ring, 0);
  copy(&ring, spare_cores);
}
