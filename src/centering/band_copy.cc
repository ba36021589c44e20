// How the threads share one picture. The picture's rows are cut into bands of
// band_rows rows, and a window of window_bands slots holds the bands being decoded;
// band b lives in slot b % window_bands. The canvas's rows are cut into stripes of as
// many rows from its top, each begun at a multiple of the encoder's rows at a time:
// the library encodes each stripe as a JPEG of its own, and the stripes joined in
// order are the canvas's JPEG to the byte (codec/stripe_join.h).
//   - One thread runs the file's own decoder from its start, a band after the
//     other, as one thread would, from the moment the threads begin.
//   - Every other thread, the calling thread, and the file's own decoder once
//     stopped, take what there is to do, in this order:
//       - the calling thread joins the next stripe into the output once it is
//         encoded;
//       - a part of the scan's data, read from the file at offsets through a handle
//         of the thread's own, up to its first marker (which the calling thread
//         finds before anything), for the places a decoder can begin
//         (codec/scan_entries.h); there are as many parts as the threads the file may
//         come to have. The one that finishes the last part joins them and plans: the
//         thread from the file's start stops after the band it is in, and the bands
//         after it are taken, one at a time and in order, each by a decoder of its
//         own begun at an entry two MCU rows above the band (codec/entry_stream.h)
//         and ended once it has the band's rows;
//       - a stripe whose rows are all decoded, among the window_bands stripes after
//         the last one joined;
//       - the next band, once its slot is free.
//   - Whenever the calling thread finds one of the run's cores spare while parts or
//     bands are left that no thread has taken, it takes the core and goes on beside
//     one more thread, which takes tasks as the others do; the core goes
//     back once that thread has ended. So a file that began with few cores takes
//     those of the files that end before it.
// Ordering: a task is taken only once nothing can hold it up (a stripe once its rows
// are decoded, a band once its slot is free), so the one thread that ever waits
// in the middle of its work is the file's own decoder, for a slot. A slot is free
// once every stripe with rows of the band before it there is encoded; those rows were
// decoded before, and the calling thread, which never waits while a task is there,
// encodes those stripes if no other thread does: no wait closes a circle. Everything
// that changes once the threads begin is guarded by `lock`; `failed` ends every
// wait, and each thread catches what its library calls throw, sets it and returns.
// Whoever decodes the last band finishes its decoder, which reads the rest of the
// file as one thread's decoder does. When the parts do not join (data the scan cannot
// be read through), the thread from the file's start decodes every band.
#include "centering/band_copy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "centering/row_copy.h"
#include "centering/spare_cores.h"
#include "codec/codec_objects.h"
#include "codec/entry_stream.h"
#include "codec/file_source_mgr.h"
#include "codec/heap_block.h"
#include "codec/output_format.h"
#include "codec/processing_failure.h"
#include "codec/scan_entries.h"
#include "codec/scan_limit.h"
#include "codec/stripe_join.h"
#include "platform/threads.h"

namespace {

// The most a file's window of bands holds: eight bands of a 24 MP photo, so that on
// eight cores the threads decode bands while the stripes of others are encoded
// (with five, the decoders waited for slots). A picture too wide for two bands in it
// has smaller bands.
const std::uint64_t window_budget = std::uint64_t{40} << 20;
// A band is this many MCU rows, at most: a decoder begun at an entry decodes two
// more above the band that it throws away.
const std::uint32_t band_mcu_rows = 16;
// The rows handed to a decoder or an encoder at a time: an MCU row of 2x2 sampling.
const std::uint32_t rows_at_once = 16;

// Where a stripe is.
enum stripe_state { stripe_waiting, stripe_taken, stripe_encoded, stripe_joined };

struct band_work {
  // Set before the threads begin, then only read.
  j_compress_ptr out;
  placement at;
  std::uint32_t width, height;  // of the picture
  std::uint32_t canvas_width, canvas_height;
  std::size_t image_row;        // bytes
  j_decompress_ptr in;  // the file's own decoder
  // Read through the handle of the threads beside it; its size, to where the scan's
  // data ends, is found by the calling thread, once they have begun.
  scan_data scan;
  std::uint64_t file_size;
  const JOCTET* header;  // the file up to its scan's data
  file_header_layout header_layout;
  std::unique_ptr<scan_layout> layout;
  std::uint32_t band_rows, bands, window_bands;
  std::uint32_t stripes;       // of band_rows canvas rows, the last one shorter
  int parts;                   // of the scan
  // The run's, of which the calling thread takes more (null for none), and the threads
  // beside it so far, up to the most; both the calling thread's alone.
  std::atomic<int>* spare_cores;
  int threads, most_threads;
  unsigned char* window;       // window_bands * band_rows rows of the picture
  const unsigned char* white;  // a white canvas row
  std::atomic<int> next_role{0};
  std::vector<scan_part> found;        // each part's, written by its own thread only
  std::vector<stripe_destination_mgr> encoded;  // each stripe's, written by the thread that takes it

  // Guarded by `lock`.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint32_t> rows_done;  // of each band
  std::vector<stripe_state> stripe_states;
  std::uint32_t next_join = 0;           // the next stripe to join
  std::uint32_t first_band = 0;          // the band the thread from the file's start is at
  std::uint32_t first_end;               // the band it stops before
  std::uint32_t next_band;               // the next band no thread has taken, once planned
  int next_part = 0, parts_done = 0;
  bool scan_found = false, planned = false, unplanned = false, failed = false;
  std::vector<scan_entry> entries;
};

// One band decoder's objects, destroyed with the holder.
struct band_decoder {
  entry_source_mgr source;
  scan_limit_mgr scan_limit;
  entry_stream stream;
  decompressor d;
};

void start_decoder(band_decoder* b) {
  j_decompress_ptr cinfo = &b->d.cinfo;
  init_entry_source(cinfo, &b->source, &b->stream);
  cinfo->progress = init_scan_limit(&b->scan_limit);
  jpeg_read_header(cinfo, TRUE);
  jpeg_start_decompress(cinfo);
}

void fail(band_work* w) {
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->failed = true;
  }
  w->changed.notify_all();
}

std::uint32_t band_begin(const band_work& w, std::uint32_t b) { return b * w.band_rows; }
std::uint32_t band_end(const band_work& w, std::uint32_t b) { return std::min(w.height, (b + 1) * w.band_rows); }

unsigned char* slot_row(const band_work& w, std::uint32_t b, std::uint32_t row) {
  return w.window + (std::size_t{b % w.window_bands} * w.band_rows + row) * w.image_row;
}

// The canvas rows of stripe `j`, and the picture rows among them.
std::uint32_t stripe_begin(const band_work& w, std::uint32_t j) { return j * w.band_rows; }
std::uint32_t stripe_end(const band_work& w, std::uint32_t j) {
  return std::min(w.canvas_height, (j + 1) * w.band_rows);
}
std::uint32_t picture_row(const band_work& w, std::uint32_t canvas_row) {
  return std::min(w.height, canvas_row - std::min(canvas_row, w.at.top));
}

// Whether every row stripe `j` takes from the picture is decoded, under the lock.
bool stripe_ready(const band_work& w, std::uint32_t j) {
  const std::uint32_t begin = picture_row(w, stripe_begin(w, j)), end = picture_row(w, stripe_end(w, j));
  for (std::uint32_t b = begin / w.band_rows; begin < end && b <= (end - 1) / w.band_rows; ++b)
    if (band_begin(w, b) + w.rows_done[b] < std::min(end, band_end(w, b))) return false;
  return true;
}

// Whether band `b`'s rows are all encoded, so that its slot may take another band,
// under the lock.
bool band_encoded(const band_work& w, std::uint32_t b) {
  const std::uint32_t first = (w.at.top + band_begin(w, b)) / w.band_rows;
  const std::uint32_t last = (w.at.top + band_end(w, b) - 1) / w.band_rows;
  for (std::uint32_t j = first; j <= last; ++j)
    if (w.stripe_states[j] != stripe_encoded && w.stripe_states[j] != stripe_joined) return false;
  return true;
}

bool slot_free(const band_work& w, std::uint32_t b) {
  return b < w.window_bands || band_encoded(w, b - w.window_bands);
}

// Band `b` from `cinfo`, whose first row is the picture's row `first_row`, into its
// slot once the slot is free; false when another thread failed first.
bool decode_band(band_work* w, j_decompress_ptr cinfo, std::int64_t first_row, std::uint32_t b) {
  {
    std::unique_lock<std::mutex> hold(w->lock);
    w->changed.wait(hold, [&] { return w->failed || slot_free(*w, b); });
    if (w->failed) return false;
  }
  const std::uint32_t begin = band_begin(*w, b), end = band_end(*w, b);
  JSAMPROW rows[rows_at_once];
  // The rows above the band are thrown away into its slot.
  while (std::int64_t{cinfo->output_scanline} + first_row < begin) {
    rows[0] = slot_row(*w, b, 0);
    jpeg_read_scanlines(cinfo, rows, 1);
  }
  for (std::uint32_t y = begin; y < end;) {
    const std::uint32_t n = std::min(rows_at_once, end - y);
    for (std::uint32_t i = 0; i < n; ++i) rows[i] = slot_row(*w, b, y - begin + i);
    for (std::uint32_t got = 0; got < n;) got += jpeg_read_scanlines(cinfo, rows + got, n - got);
    y += n;
    {
      std::lock_guard<std::mutex> hold(w->lock);
      w->rows_done[b] = y - begin;
      if (w->failed) return false;
    }
    w->changed.notify_all();
  }
  if (end == w->height) jpeg_finish_decompress(cinfo);
  return true;
}

// The entry a decoder of band `b` begins at: the last two MCU rows or more above it.
const scan_entry& entry_for(const band_work& w, std::uint32_t b) {
  const std::uint32_t row = band_begin(w, b) / w.layout->mcu_row_height;
  if (row < 2) return w.entries.front();
  const std::uint32_t before = (row - 1) * w.layout->mcus_per_row;
  auto after = std::lower_bound(w.entries.begin(), w.entries.end(), before,
                                [](const scan_entry& e, std::uint32_t mcu) { return e.mcu < mcu; });
  return *(after - 1);
}

bool make_stream(const band_work& w, const scan_entry& entry, entry_stream* stream) {
  return make_entry_stream(*w.layout, w.header_layout, w.header, w.scan.file, w.file_size, w.height, entry, stream);
}

void decode_taken_band(band_work* w, std::uint32_t b) {
  band_decoder d;
  if (!make_stream(*w, entry_for(*w, b), &d.stream)) make_stream(*w, w->entries.front(), &d.stream);
  start_decoder(&d);
  decode_band(w, &d.d.cinfo, d.stream.first_row, b);
}

// Stripe `j` through an encoder of its own into w->encoded[j], its rows decoded.
void encode_stripe(band_work* w, std::uint32_t j) {
  const std::uint32_t begin = stripe_begin(*w, j), end = stripe_end(*w, j);
  const std::size_t canvas_row = pixel_buffer_bytes(w->canvas_width, 1);
  heap_block rows_block = allocate_block(pixel_buffer_bytes(w->canvas_width, rows_at_once));
  JSAMPROW rows[rows_at_once];
  for (std::uint32_t i = 0; i < rows_at_once; ++i) {
    rows[i] = rows_block.get() + i * canvas_row;
    std::memset(rows[i], 255, w->at.left_bytes);
    std::memset(rows[i] + w->at.left_bytes + w->image_row, 255, w->at.right_bytes);
  }
  compressor e;
  set_output_format(&e.cinfo, w->canvas_width, end - begin);
  e.cinfo.dest = open_stripe_destination(&w->encoded[j]);
  jpeg_start_compress(&e.cinfo, TRUE);
  for (std::uint32_t y = begin; y < end;) {
    const std::uint32_t n = std::min(rows_at_once, end - y);
    JSAMPROW now[rows_at_once];
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t c = y + i;
      if (c < w->at.top || c >= w->at.top + w->height) {
        now[i] = const_cast<JSAMPROW>(w->white);
      } else {
        const std::uint32_t p = c - w->at.top, b = p / w->band_rows;
        std::memcpy(rows[i] + w->at.left_bytes, slot_row(*w, b, p - band_begin(*w, b)), w->image_row);
        now[i] = rows[i];
      }
    }
    jpeg_write_scanlines(&e.cinfo, now, n);
    y += n;
  }
  jpeg_finish_compress(&e.cinfo);
  if (!read_stripe(&w->encoded[j])) throw library_failure;
}

// Part `k`'s scan; the last part done joins them all and plans.
void scan_the_part(band_work* w, int k) {
  scan_part_of(*w->layout, w->scan, k, w->parts, &w->found[k]);
  {
    std::lock_guard<std::mutex> hold(w->lock);
    if (++w->parts_done < w->parts) return;
  }
  std::vector<scan_entry> entries;
  const bool joined = join_scan_parts(*w->layout, w->scan, w->found, &entries);
  {
    std::lock_guard<std::mutex> hold(w->lock);
    if (joined) {
      w->entries = std::move(entries);
      w->planned = true;
      w->first_end = w->first_band + 1;
      w->next_band = w->first_end;
    } else {
      w->unplanned = true;
    }
  }
  w->changed.notify_all();
}

// What a thread does next, chosen under the lock.
enum task_kind { task_none, task_join, task_part, task_stripe, task_band, task_done };
struct task {
  task_kind kind;
  std::uint32_t index;
};

task next_task(band_work* w, bool joins) {
  if (w->failed) return {task_done, 0};
  if (joins && w->next_join < w->stripes && w->stripe_states[w->next_join] == stripe_encoded)
    return {task_join, w->next_join};
  if (w->scan_found && !w->unplanned && w->next_part < w->parts) return {task_part, std::uint32_t(w->next_part++)};
  const std::uint32_t last = std::min(w->stripes, w->next_join + w->window_bands);
  bool untaken = false;
  for (std::uint32_t j = w->next_join; j < w->stripes; ++j) {
    if (w->stripe_states[j] != stripe_waiting) continue;
    untaken = true;
    if (j < last && stripe_ready(*w, j)) {
      w->stripe_states[j] = stripe_taken;
      return {task_stripe, j};
    }
    if (j >= last) break;
  }
  if (w->planned && w->next_band < w->bands && slot_free(*w, w->next_band)) return {task_band, w->next_band++};
  if (joins) return {w->next_join == w->stripes ? task_done : task_none, 0};
  const bool bands_left = !w->unplanned && (!w->planned || w->next_band < w->bands);
  return {untaken || bands_left ? task_none : task_done, 0};
}

// Whether one more thread would find work no thread has taken, under the lock.
bool more_threads_help(const band_work& w) {
  return w.threads < w.most_threads && w.scan_found && !w.failed && !w.unplanned &&
         (w.next_part < w.parts || (w.planned && w.next_band < w.bands));
}

// How take_tasks ends.
enum tasks_outcome { tasks_done, tasks_failed, core_taken };

// Takes tasks until none is left; the calling thread (`joins`) joins the stripes,
// in order, into the output, and returns core_taken, having taken a spare core of the
// run's, when one more thread would help.
tasks_outcome take_tasks(band_work* w, bool joins, stripe_joiner* joiner) {
  std::atomic<int>* spare = joins ? w->spare_cores : nullptr;
  for (;;) {
    task t;
    bool failed, grow = false;
    {
      std::unique_lock<std::mutex> hold(w->lock);
      w->changed.wait(hold, [&] {
        // Looked at first: next_task takes the task it returns.
        grow = spare && spare->load() > 0 && more_threads_help(*w);
        t = grow ? task{task_none, 0} : next_task(w, joins);
        return grow || t.kind != task_none;
      });
      failed = w->failed;
    }
    if (grow) {
      if (claim_core(spare)) return core_taken;
      continue;
    }
    if (t.kind == task_done) return failed ? tasks_failed : tasks_done;
    if (t.kind == task_join) {
      if (!join_next_stripe(joiner, &w->encoded[t.index])) throw library_failure;
      std::vector<JOCTET>().swap(w->encoded[t.index].bytes);
    } else if (t.kind == task_stripe) {
      encode_stripe(w, t.index);
    } else if (t.kind == task_part) {
      scan_the_part(w, int(t.index));
      continue;
    } else {
      decode_taken_band(w, t.index);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(w->lock);
      if (t.kind == task_join) {
        w->stripe_states[t.index] = stripe_joined;
        ++w->next_join;
      } else {
        w->stripe_states[t.index] = stripe_encoded;
      }
    }
    w->changed.notify_all();
  }
}

// The file's own decoder: bands in turn until the plan stops it.
void decode_from_start(band_work* w) {
  jpeg_start_decompress(w->in);
  for (std::uint32_t b = 0; b < w->bands; ++b) {
    {
      std::lock_guard<std::mutex> hold(w->lock);
      if (w->planned && b >= w->first_end) return;
      w->first_band = b;
    }
    if (!decode_band(w, w->in, 0, b)) return;
  }
  // Every band decoded here: a plan that never comes (a part's thread could not be
  // started) is waited for no more.
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->unplanned = true;
  }
  w->changed.notify_all();
}

// A thread beside the calling one: the file's own decoder, the first to begin, then
// the tasks.
void thread_beside(void* context) {
  band_work* w = static_cast<band_work*>(context);
  try {
    if (w->next_role++ == 0) decode_from_start(w);
    take_tasks(w, false, nullptr);
  } catch (...) {
    fail(w);
  }
}

// The calling thread's tasks from a core it took on: one more thread beside it, which
// gives the core back as it ends, and the tasks go on here.
struct taken_core {
  band_work* w;
  stripe_joiner* joiner;
  std::atomic<int>* spare_cores;
  bool joined;  // every stripe, the tasks having ended well
};

bool join_every_stripe(band_work* w, stripe_joiner* joiner);

void thread_on_taken_core(void* context) {
  taken_core* c = static_cast<taken_core*>(context);
  thread_beside(c->w);
  c->spare_cores->fetch_add(1);
}

void tasks_beside_taken_core(void* context) {
  taken_core* c = static_cast<taken_core*>(context);
  try {
    c->joined = join_every_stripe(c->w, c->joiner);
  } catch (...) {
    fail(c->w);
  }
}

// The calling thread's tasks until every stripe is joined, a thread more beside it
// for each core it takes: run_beside nests, a level for each. False when a thread
// failed.
bool join_every_stripe(band_work* w, stripe_joiner* joiner) {
  for (;;) {
    const tasks_outcome outcome = take_tasks(w, true, joiner);
    if (outcome != core_taken) return outcome == tasks_done;
    taken_core core = {w, joiner, w->spare_cores, false};
    ++w->threads;
    if (run_beside(1, thread_on_taken_core, tasks_beside_taken_core, &core) == 1) return core.joined;
    // No thread can be started: the core goes back, and none is taken again.
    w->spare_cores->fetch_add(1);
    w->spare_cores = nullptr;
  }
}

// The calling thread: where the scan's data ends, then the tasks, joining every
// stripe into the output.
void calling_thread(void* context) {
  band_work* w = static_cast<band_work*>(context);
  try {
    const std::uint32_t end = find_scan_end(w->scan);
    {
      std::lock_guard<std::mutex> hold(w->lock);
      w->scan.size = end;
      w->scan_found = true;
    }
    w->changed.notify_all();
    stripe_joiner joiner;
    start_joining(&joiner, w->out, w->canvas_height);
    if (join_every_stripe(w, &joiner) && !finish_joining(&joiner)) throw library_failure;
  } catch (...) {
    fail(w);
  }
}

}  // namespace

bool plan_bands(j_decompress_ptr in, std::uint64_t file_size, int threads, int most_threads, band_plan* plan) {
  most_threads = std::max(threads, most_threads);
  if (threads < 1 || most_threads < 2) return false;
  std::unique_ptr<scan_layout> layout(new scan_layout);
  if (!init_scan_layout(in, layout.get())) return false;
  const std::uint64_t image_row = std::uint64_t{in->image_width} * 3;
  std::uint32_t band_rows = band_mcu_rows * layout->mcu_row_height;
  std::uint64_t window_bands = std::min<std::uint64_t>(most_threads + 1, window_budget / (band_rows * image_row));
  while (window_bands < 2 && band_rows > 4 * layout->mcu_row_height) {
    band_rows /= 2;
    window_bands = std::min<std::uint64_t>(most_threads + 1, window_budget / (band_rows * image_row));
  }
  const std::uint32_t bands = (in->image_height + band_rows - 1) / band_rows;
  if (window_bands < 2 || bands < 3) return false;
  plan->threads = threads;
  plan->most_threads = most_threads;
  plan->band_rows = band_rows;
  plan->window_bands = std::uint32_t(std::min<std::uint64_t>(window_bands, bands));
  plan->file_size = file_size;
  plan->window_bytes = plan->window_bands * band_rows * image_row;
  plan->decoders = std::min<int>(most_threads, int(plan->window_bands));
  // A reader's block for each thread that scans, what the parts (one for each of the
  // most threads) keep, as many again in the join's index and at most as many among
  // the entries.
  const std::uint64_t kept =
      std::uint64_t(most_threads) * (scan_dense_mcus + 4 * std::uint64_t{layout->mcu_rows} + 1);
  plan->scan_bytes = most_threads * std::uint64_t{scan_block_bytes} + 3 * kept * sizeof(scan_entry);
  return true;
}

// A second handle to the input, closed with the holder.
struct second_handle {
  platform_file file;
  ~second_handle() { close_file(file); }
};

// What the threads share, made before they begin: false, having started nothing,
// where the file cannot be read at offsets, its header is not one an entry stream
// can be made of, or the memory cannot be had after all.
bool set_up(band_work* w, j_decompress_ptr in, const band_plan& plan, std::uint32_t canvas_width,
            platform_file second, heap_block* header, heap_block* window, heap_block* canvas) {
  try {
    w->width = in->image_width;
    w->height = in->image_height;
    w->image_row = std::size_t{w->width} * 3;
    w->file_size = plan.file_size;
    const std::uint64_t scan_start = file_source_offset(in);
    w->layout.reset(new scan_layout);
    if (second == invalid_platform_file || scan_start >= w->file_size || !init_scan_layout(in, w->layout.get()))
      return false;
    *header = allocate_block(std::size_t(scan_start));
    w->header = header->get();
    if (read_at(second, 0, header->get(), std::size_t(scan_start)) != scan_start ||
        !find_header_layout(w->header, std::size_t(scan_start), &w->header_layout))
      return false;
    w->scan = {second, scan_start, std::uint32_t(w->file_size - scan_start)};
    w->band_rows = plan.band_rows;
    w->bands = (w->height + w->band_rows - 1) / w->band_rows;
    w->window_bands = plan.window_bands;
    w->parts = plan.most_threads;
    w->found.resize(w->parts);
    w->rows_done.assign(w->bands, 0);
    w->first_end = w->bands;
    w->next_band = w->bands;
    *window = allocate_block(std::size_t(plan.window_bytes));
    w->window = window->get();
    w->canvas_width = canvas_width;
    w->canvas_height = w->out->image_height;
    // Each stripe but the last begins where the encoder begins its rows at a time.
    if (w->band_rows % stripe_row_unit(w->out) != 0) return false;
    w->stripes = (w->canvas_height + w->band_rows - 1) / w->band_rows;
    w->stripe_states.assign(w->stripes, stripe_waiting);
    w->encoded.resize(w->stripes);
    *canvas = allocate_block(pixel_buffer_bytes(canvas_width, 1));
    std::memset(canvas->get(), 255, pixel_buffer_bytes(canvas_width, 1));
    w->white = canvas->get();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void decode_in_bands(j_decompress_ptr in, platform_file file, const band_plan& plan, j_compress_ptr out,
                     std::uint32_t canvas_width, const placement& at, std::atomic<int>* spare_cores) {
  band_work w;
  w.in = in;
  w.out = out;
  w.at = at;
  w.spare_cores = spare_cores;
  w.threads = plan.threads;
  w.most_threads = plan.most_threads;
  const second_handle second = {reopen_for_reading(file)};
  heap_block header, window, canvas;
  if (!set_up(&w, in, plan, canvas_width, second.file, &header, &window, &canvas) ||
      run_beside(plan.threads, thread_beside, calling_thread, &w) == 0) {
    // One thread, as the file would have had with no core spare.
    header.reset();
    window.reset();
    canvas.reset();
    decode_and_encode(in, out, canvas_width, at, nullptr);
    return;
  }
  if (w.failed) throw library_failure;
}
