#include "driver/memory_pool.h"

namespace {

// The ask of `share` is no longer that of a file reading its header.
void done_reading_header(memory_pool* pool, pool_share* share) {
  if (!share->reading_header) return;
  share->reading_header = false;
  --pool->reading_headers;
}

// Holds the claim on the memory group that `share` needs, whole or shared; false
// when it had to wait for another run's claim, so that what is free must be read
// again: that run may have taken memory meanwhile.
bool claim_group_as_needed(memory_pool* pool, pool_share* share, bool whole) {
  if (!pool->claims_group || (share->claimed && share->claimed_whole == whole)) return true;
  release_memory_group(&share->claim);
  const bool waited = claim_memory_group(&share->claim, whole);
  share->claimed = true;
  share->claimed_whole = whole;
  return !waited;
}

// Whether a file that would hold `bytes` fits beside the others when the pool's
// admitted bytes grow by `more`: both within half of what is free now, with room to
// spare, a sixteenth of it and 1 MiB.
bool fits_beside(memory_pool* pool, std::uint64_t bytes, std::uint64_t more) {
  const std::uint64_t free = pool->free_now();
  const std::uint64_t spare = free / 16 + (std::uint64_t{1} << 20);
  return bytes <= free / 2 && pool->admitted_bytes + more + spare <= free / 2;
}

void give_up_group_claim(pool_share* share) {
  release_memory_group(&share->claim);
  share->claimed = false;
}

}  // namespace

void enter_memory_pool(memory_pool* pool, pool_share* share) {
  std::unique_lock<std::mutex> hold(pool->lock);
  // One file at a time between its header and its verdict: a file judged alone then
  // finds no other file's header state beside it, as on one core.
  pool->changed.wait(hold, [pool] {
    return !pool->held_alone && !pool->waiting_for_empty && pool->reading_headers == 0 &&
           pool->next_ticket == pool->serving;
  });
  ++pool->reading_headers;
  share->reading_header = true;
}

pool_verdict judge_memory_ask(memory_pool* pool, const memory_need& need, pool_share* share) {
  if (pool->held_alone) return pool_waits;
  const std::uint64_t bytes = need.in_heap + need.mapped;
  for (;;) {
    const bool fits_beside_others = fits_beside(pool, bytes, bytes);
    // With nothing else held or being read, exactly the question one core asks.
    if (pool->holders > 0 ? !fits_beside_others : pool->reading_headers > 0) {
      give_up_group_claim(share);
      pool->waiting_for_empty = !fits_beside_others;
      return pool_waits;
    }
    if (!claim_group_as_needed(pool, share, !fits_beside_others)) continue;
    pool->waiting_for_empty = false;
    // One that fits beside others fits alone: only one that does not is asked again.
    if (pool->holders == 0 && !fits_beside_others && !pool->can_be_had(need)) {
      give_up_group_claim(share);
      return pool_refused;
    }
    share->bytes = bytes;
    share->admitted = true;
    share->held_alone = !fits_beside_others;
    pool->admitted_bytes += bytes;
    ++pool->holders;
    pool->held_alone = share->held_alone;
    return pool_admitted;
  }
}

bool ask_memory_pool(memory_pool* pool, const memory_need& need, pool_share* share) {
  std::unique_lock<std::mutex> hold(pool->lock);
  // The first in line may be waiting for the headers being read.
  done_reading_header(pool, share);
  pool->changed.notify_all();
  const std::uint64_t ticket = pool->next_ticket++;
  pool_verdict verdict;
  for (;;) {
    verdict = ticket == pool->serving ? judge_memory_ask(pool, need, share) : pool_waits;
    if (verdict != pool_waits) break;
    pool->changed.wait(hold);
  }
  ++pool->serving;
  pool->changed.notify_all();
  return verdict == pool_admitted;
}

bool widen_memory_share(memory_pool* pool, std::uint64_t extra, pool_share* share) {
  std::lock_guard<std::mutex> hold(pool->lock);
  if (!share->admitted || share->held_alone || !fits_beside(pool, share->bytes + extra, extra)) return false;
  share->bytes += extra;
  pool->admitted_bytes += extra;
  return true;
}

void leave_memory_pool(memory_pool* pool, pool_share* share) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    done_reading_header(pool, share);
    if (share->admitted) {
      pool->admitted_bytes -= share->bytes;
      --pool->holders;
      if (share->held_alone) pool->held_alone = false;
    }
  }
  give_up_group_claim(share);
  *share = pool_share();
  pool->changed.notify_all();
}
