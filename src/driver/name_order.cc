#include "driver/name_order.h"

#include <map>

#include "centering/output_rules.h"

void order_by_names(name_order* order, const std::vector<std::vector<name_key>>& names) {
  const int count = int(names.size());
  order->waiting_for.assign(count, 0);
  order->waiting_on.assign(count, {});
  order->ready.clear();
  // The last file so far that touched each name: a file waits for it, which waited
  // for the one before, so each file has one edge per name at most.
  std::map<name_key, int, key_order> last_user;
  for (int i = 0; i < count; ++i) {
    int last_before = -1;
    for (const name_key& name : names[i]) {
      auto [user, first] = last_user.try_emplace(name, i);
      if (first || user->second == i) continue;
      if (user->second != last_before) {
        order->waiting_on[user->second].push_back(i);
        ++order->waiting_for[i];
        last_before = user->second;
      }
      user->second = i;
    }
    if (order->waiting_for[i] == 0) order->ready.insert(i);
  }
}

int take_next(name_order* order, const std::vector<std::uint64_t>& sizes, int window) {
  if (order->ready.empty()) return -1;
  auto chosen = order->ready.begin();
  auto it = chosen;
  for (int seen = 0; seen < window && it != order->ready.end(); ++seen, ++it)
    if (sizes[*it] > sizes[*chosen]) chosen = it;
  const int i = *chosen;
  order->ready.erase(chosen);
  return i;
}

void mark_done(name_order* order, int i) {
  for (int later : order->waiting_on[i])
    if (--order->waiting_for[later] == 0) order->ready.insert(later);
}
