#include "driver/memory_pool.h"

pool_verdict consider(memory_pool* pool, std::uint64_t bytes, pool_share* share) {
  if (pool->alone) return pool_waits;
  const std::uint64_t spare = pool->budget / 16 + (std::uint64_t{1} << 20);
  const bool fits_beside_others = bytes <= pool->budget && pool->reserved + bytes + spare <= pool->budget;
  if (pool->holders > 0 && !fits_beside_others) return pool_waits;
  // With nothing else held, exactly the question one core asks.
  if (pool->holders == 0 && !pool->can_be_had(bytes)) return pool_refused;
  *share = {bytes, true, !fits_beside_others};
  pool->reserved += bytes;
  ++pool->holders;
  pool->alone = share->alone;
  return pool_admitted;
}

bool admit(memory_pool* pool, std::uint64_t bytes, pool_share* share) {
  std::unique_lock<std::mutex> hold(pool->lock);
  const std::uint64_t ticket = pool->next_ticket++;
  pool_verdict verdict;
  for (;;) {
    verdict = ticket == pool->serving ? consider(pool, bytes, share) : pool_waits;
    if (verdict != pool_waits) break;
    pool->changed.wait(hold);
  }
  ++pool->serving;
  pool->changed.notify_all();
  return verdict == pool_admitted;
}

void release(memory_pool* pool, pool_share* share) {
  if (!share->admitted) return;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->reserved -= share->bytes;
    --pool->holders;
    if (share->alone) pool->alone = false;
  }
  *share = pool_share();
  pool->changed.notify_all();
}
