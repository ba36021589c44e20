// The records the centering pass is built of, without threads or files: which files
// wait for which, what the memory pool answers, and in what order lines come out.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "centering/center_file.h"
#include "driver/memory_pool.h"
#include "driver/name_order.h"
#include "driver/ordered_lines.h"

namespace {

// Names by letter: an existing file for each letter.
name_key named(char letter) { return {{1, std::uint64_t(letter)}, ""}; }

struct order_case {
  const char* name;
  std::vector<std::string> files;          // per file, the letters of the names it touches
  std::vector<std::pair<int, int>> waits;  // (earlier, later): later starts once earlier is done
};

const order_case order_cases[] = {
    {"apart", {"aA", "bB", "cC"}, {}},
    {"an_output_read_later", {"aX", "Xy"}, {{0, 1}}},
    {"a_path_given_twice", {"aA", "aA"}, {{0, 1}}},
    {"one_output_for_three_waits_in_a_chain", {"aX", "bX", "cX"}, {{0, 1}, {1, 2}}},
    {"an_output_that_leads_to_its_own_input", {"aa", "b"}, {}},
    {"both_names_of_one_earlier_file_one_wait", {"aA", "Aa"}, {{0, 1}}},
    {"a_file_never_looked_at", {"aA", "", "aB"}, {{0, 2}}},
};

class name_order_table : public ::testing::TestWithParam<order_case> {};
void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

TEST_P(name_order_table, waits_for_every_earlier_file_on_a_common_name) {
  const order_case& c = GetParam();
  std::vector<std::vector<name_key>> names;
  for (const std::string& letters : c.files) {
    names.emplace_back();
    for (char l : letters) names.back().push_back(named(l));
  }
  name_order order;
  order_by_names(&order, names);
  std::vector<std::pair<int, int>> waits;
  for (int i = 0; i < int(c.files.size()); ++i)
    for (int later : order.waiting_on[i]) waits.emplace_back(i, later);
  EXPECT_EQ(waits, c.waits);
  // Ready at first: the files that wait for none; once every file is done in
  // argument order, all of them.
  std::set<int> first_ready, all;
  for (int i = 0; i < int(c.files.size()); ++i) {
    all.insert(i);
    if (order.waiting_for[i] == 0) first_ready.insert(i);
  }
  EXPECT_EQ(order.ready, first_ready);
  for (int i = 0; i < int(c.files.size()); ++i) mark_done(&order, i);
  EXPECT_EQ(order.ready, all);
}

INSTANTIATE_TEST_SUITE_P(, name_order_table, ::testing::ValuesIn(order_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(name_order, takes_the_largest_of_the_first_ready_files) {
  const std::vector<std::uint64_t> sizes = {5, 9, 9, 20, 1};
  struct choice {
    int window;
    std::vector<int> taken;
  };
  for (const choice& c : {choice{1, {0, 1, 2, 3, 4}}, choice{2, {1, 2, 3, 0, 4}}, choice{5, {3, 1, 2, 0, 4}}}) {
    SCOPED_TRACE(c.window);
    name_order order;
    order_by_names(&order, std::vector<std::vector<name_key>>(5));
    std::vector<int> taken;
    for (int i; (i = take_next(&order, sizes, c.window)) >= 0;) taken.push_back(i);
    EXPECT_EQ(taken, c.taken);
  }
}

// What is free beside other files and what the process can have when a file is
// judged alone, in the tables below.
std::uint64_t free_memory = 0, obtainable = 0;
std::uint64_t free_now() { return free_memory; }
bool can_be_had(const memory_need& need) { return need.in_heap + need.mapped <= obtainable; }

const std::uint64_t mib = std::uint64_t{1} << 20;

// One step of a table: a file asks for `bytes` and is answered (holding what it is
// given, by the step's number), or gives back what the file of step `of` holds, or
// enters and stays reading its header, or another process leaves `bytes` free. Only
// an ask has a verdict.
struct pool_step {
  enum { asks, gives_back, reads_header, frees, widens } action;
  std::uint64_t bytes = 0;
  pool_verdict verdict = pool_refused;
  bool held_alone = false;
  int of = -1;
};

pool_step ask(std::uint64_t bytes, pool_verdict verdict, bool held_alone = false) {
  return {pool_step::asks, bytes, verdict, held_alone};
}
pool_step give_back(int of) { return {.action = pool_step::gives_back, .of = of}; }
const pool_step read_header = {pool_step::reads_header};
pool_step free_becomes(std::uint64_t bytes) { return {.action = pool_step::frees, .bytes = bytes}; }
// File `of` asks for `bytes` more without waiting: granted (pool_admitted) or not.
pool_step widen(int of, std::uint64_t bytes, pool_verdict verdict) {
  return {.action = pool_step::widens, .bytes = bytes, .verdict = verdict, .of = of};
}

struct pool_case {
  const char* name;
  std::uint64_t free, obtainable;
  std::vector<pool_step> steps;
};

// Beside others a file must stay, with a sixteenth of what is free and 1 MiB to
// spare, within half of what is free at its ask; with nothing else held it is judged
// by what can be had. A file's widening is judged as an ask beside others.
const pool_case pool_cases[] = {
    {"beside_others_with_room_to_spare",
     64 * mib, 64 * mib,
     {ask(10 * mib, pool_admitted), ask(10 * mib, pool_admitted), ask(10 * mib, pool_waits), give_back(0),
      ask(9 * mib, pool_admitted)}},
    {"alone_when_it_fits_only_by_itself",
     64 * mib, 64 * mib,
     {ask(40 * mib, pool_admitted, true), ask(1, pool_waits), give_back(0), ask(1, pool_admitted)}},
    {"refused_when_it_does_not_fit_alone", 64 * mib, 30 * mib,
     {ask(31 * mib, pool_refused), ask(30 * mib, pool_admitted, true)}},
    {"judged_alone_once_the_others_are_done",
     48 * mib, 22 * mib,
     {ask(4 * mib, pool_admitted), ask(26 * mib, pool_waits), give_back(0), ask(26 * mib, pool_refused),
      ask(22 * mib, pool_admitted, true)}},
    {"judged_alone_once_no_other_header_is_read",
     64 * mib, 64 * mib,
     {read_header, ask(40 * mib, pool_waits), ask(4 * mib, pool_waits), give_back(0),
      ask(40 * mib, pool_admitted, true)}},
    {"one_core_judges_every_file_by_what_can_be_had",
     16 * mib, 8 * mib,
     {ask(8 * mib, pool_admitted, true), give_back(0), ask(9 * mib, pool_refused), ask(1, pool_admitted)}},
    // Free memory is read at each ask: what another run in the group took since the
    // last one counts as used, and what it gave back as free.
    {"what_another_process_takes_counts_at_the_next_ask",
     64 * mib, 64 * mib,
     {ask(10 * mib, pool_admitted), free_becomes(40 * mib), ask(10 * mib, pool_waits), give_back(0),
      ask(10 * mib, pool_admitted), free_becomes(64 * mib), ask(10 * mib, pool_admitted)}},
    // What a file holds more to go faster is judged as an ask beside others, never
    // for a file that has the pool to itself, and is given back with the rest.
    {"widened_as_an_ask_beside_others_is_judged",
     64 * mib, 64 * mib,
     {ask(10 * mib, pool_admitted), widen(0, 10 * mib, pool_admitted), ask(10 * mib, pool_waits),
      widen(0, 10 * mib, pool_refused), give_back(0), ask(20 * mib, pool_admitted)}},
    {"never_widened_for_a_file_alone",
     64 * mib, 64 * mib,
     {ask(40 * mib, pool_admitted, true), widen(0, 1, pool_refused)}},
};

class memory_pool_table : public ::testing::TestWithParam<pool_case> {};
void PrintTo(const pool_case& c, std::ostream* os) { *os << c.name; }

TEST_P(memory_pool_table, answers_each_ask) {
  const pool_case& c = GetParam();
  memory_pool pool;
  pool.free_now = free_now;
  pool.can_be_had = can_be_had;
  free_memory = c.free;
  obtainable = c.obtainable;
  std::vector<pool_share> shares(c.steps.size());
  for (std::size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE(s);
    const pool_step& step = c.steps[s];
    switch (step.action) {
      case pool_step::gives_back:
        leave_memory_pool(&pool, &shares[step.of]);
        break;
      case pool_step::reads_header:
        enter_memory_pool(&pool, &shares[s]);
        break;
      case pool_step::frees:
        free_memory = step.bytes;
        break;
      case pool_step::widens:
        EXPECT_EQ(widen_memory_share(&pool, step.bytes, &shares[step.of]), step.verdict == pool_admitted);
        break;
      case pool_step::asks: {
        std::lock_guard<std::mutex> hold(pool.lock);
        EXPECT_EQ(judge_memory_ask(&pool, {step.bytes, 0}, &shares[s]), step.verdict);
        EXPECT_EQ(shares[s].held_alone, step.held_alone);
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, memory_pool_table, ::testing::ValuesIn(pool_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A file that must wait for the pool to be empty keeps others from entering: they would
// allocate beside it.
TEST(memory_pool, a_file_waiting_for_the_pool_to_be_empty_lets_no_other_enter) {
  memory_pool pool;
  pool.free_now = free_now;
  pool.can_be_had = can_be_had;
  free_memory = obtainable = 64 * mib;
  pool_share small, large;
  std::lock_guard<std::mutex> hold(pool.lock);
  EXPECT_EQ(judge_memory_ask(&pool, {4 * mib, 0}, &small), pool_admitted);
  EXPECT_FALSE(pool.waiting_for_empty);
  EXPECT_EQ(judge_memory_ask(&pool, {30 * mib, 0}, &large), pool_waits);
  EXPECT_TRUE(pool.waiting_for_empty);
  EXPECT_EQ(pool.holders, 1);
}

TEST(memory_pool, a_refused_or_waiting_ask_holds_nothing) {
  memory_pool pool;
  pool.free_now = free_now;
  pool.can_be_had = can_be_had;
  free_memory = obtainable = 16 * mib;
  pool_share refused, first, waiting;
  EXPECT_FALSE(ask_memory_pool(&pool, {17 * mib, 0}, &refused));
  EXPECT_FALSE(refused.admitted);
  EXPECT_TRUE(ask_memory_pool(&pool, {4 * mib, 0}, &first));
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    EXPECT_EQ(judge_memory_ask(&pool, {4 * mib, 0}, &waiting), pool_waits);
  }
  EXPECT_FALSE(waiting.admitted);
  EXPECT_EQ(pool.admitted_bytes, 4 * mib);
  leave_memory_pool(&pool, &first);
  leave_memory_pool(&pool, &refused);
  EXPECT_EQ(pool.admitted_bytes, 0u);
  EXPECT_EQ(pool.holders, 0);
}

// Files finishing in any order print in argument order: each take holds the text of
// the next files that are in.
struct finish_case {
  std::vector<int> finished;
  std::vector<std::string> printed;  // after each file finishes, what may be taken then
};

TEST(ordered_lines, come_out_in_argument_order_whatever_the_finishing_order) {
  const std::vector<const char*> paths = {"a", "b", "c", "d"};
  const finish_case cases[] = {
      {{0, 1, 2, 3}, {"a", "b", "c", "d"}},
      {{3, 2, 1, 0}, {"", "", "", "abcd"}},
      {{1, 0, 3, 2}, {"", "ab", "", "cd"}},
      {{2, 0, 3, 1}, {"", "a", "", "bcd"}},
  };
  for (const finish_case& c : cases) {
    ordered_lines lines;
    init_lines(&lines, paths);
    for (std::size_t k = 0; k < c.finished.size(); ++k) {
      const int i = c.finished[k];
      hand_in(&lines, i, paths[i]);
      std::string text;
      std::unique_lock<std::mutex> console;
      if (lines.done[lines.taken]) {
        ASSERT_TRUE(take_in_order(&lines, &text, &console));
      }
      EXPECT_EQ(text, c.printed[k]) << "after " << paths[i];
    }
    std::string text;
    std::unique_lock<std::mutex> console;
    EXPECT_FALSE(take_in_order(&lines, &text, &console));
  }
}

TEST(ordered_lines, a_stop_tells_what_is_in_and_every_picture_in_place) {
  const std::vector<const char*> paths = {"a", "b", "c", "d", "e"};
  ordered_lines lines;
  init_lines(&lines, paths);
  std::string text;
  std::unique_lock<std::mutex> console;
  hand_in(&lines, 0, "a\n");
  ASSERT_TRUE(take_in_order(&lines, &text, &console));  // printed
  console.unlock();
  hand_in(&lines, 2, "c\n");  // done, behind b
  // b's output has its name, its text not in yet; and e's.
  const auto in_place = [](int argument) { return argument == 1 || argument == 4; };
  EXPECT_EQ(told_at_stop(lines, in_place), centered_line("b") + "c\n" + centered_line("e"));
}

// A file judged alone: the heap's free blocks may serve the blocks the heap gives, in
// the address space they already hold, but not those with mappings of their own, and
// every page must still be made resident.
TEST(memory_gate, free_heap_blocks_serve_only_blocks_from_the_heap) {
  struct gate_case {
    memory_need need;
    memory_obtainable now;
    bool had;
  };
  const gate_case cases[] = {
      {{4 * mib, 0}, {2 * mib, 8 * mib, 4 * mib}, true},
      {{4 * mib, 0}, {2 * mib, 8 * mib, 1 * mib}, false},
      {{0, 4 * mib}, {2 * mib, 8 * mib, 8 * mib}, false},
      {{2 * mib, 2 * mib}, {2 * mib, 8 * mib, 2 * mib}, true},
      {{4 * mib, 0}, {8 * mib, 2 * mib, 8 * mib}, false},
      {{4 * mib, 4 * mib}, {8 * mib, 8 * mib, 0}, true},
  };
  for (const gate_case& c : cases) EXPECT_EQ(can_have(c.need, c.now), c.had) << c.need.in_heap << " " << c.need.mapped;
}

}  // namespace
