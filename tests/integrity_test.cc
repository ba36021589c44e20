// What a run must never do to the files around it: lose an earlier output, let one
// input's output replace another's, write console text into a picture, hang on an
// output name, or be ended by the kernel for memory it should have refused.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

// Arguments that lead to the same output name: the first input's output stays and
// any other input file gets the error line; the same file named twice is no clash.
struct clash_case {
  const char* name;
  std::vector<std::string> files;     // the first 40x30, the second 30x40
  std::vector<std::string> args;
  std::vector<int> names;             // per argument, the file it names
  std::vector<bool> centered;         // per argument, in the centering pass
  std::string output, centred_input;  // the output left, and whose picture it holds
};

void PrintTo(const clash_case& c, std::ostream* os) { *os << c.name; }

const clash_case clash_cases[] = {
    {"jpg_and_jpeg", {"a.jpg", "a.jpeg"}, {"a.jpg", "a.jpeg"}, {0, 1}, {true, false}, "a-center.jpg", "a.jpg"},
    {"upper_case_extension", {"a.JPG", "a.jpg"}, {"a.JPG", "a.jpg"}, {0, 1}, {true, false}, "a-center.jpg",
     "a.JPG"},
    {"other_folder_spelling", {"d/a.jpg", "d/a.jpeg"}, {"d/a.jpg", "./d/../d/a.jpeg"}, {0, 1}, {true, false},
     "d/a-center.jpg", "d/a.jpg"},
    {"same_file_twice", {"d/a.jpg"}, {"d/a.jpg", "./d/a.jpg"}, {0, 0}, {true, true}, "d/a-center.jpg", "d/a.jpg"},
    {"clash_then_its_own_again", {"a.jpg", "a.jpeg"}, {"a.jpg", "a.jpeg", "a.jpg"}, {0, 1, 0},
     {true, false, true}, "a-center.jpg", "a.jpg"},
};

class output_clash : public ::testing::TestWithParam<clash_case> {};

TEST_P(output_clash, the_first_input_keeps_its_output) {
  const clash_case& c = GetParam();
  scratch_dir dir;
  mkdir((dir / "d").c_str(), 0700);
  const unsigned sizes[][2] = {{40, 30}, {30, 40}};
  std::string survey, centering;
  for (std::size_t i = 0; i < c.files.size(); ++i)
    write_fixture(dir / c.files[i], {.width = sizes[i][0], .height = sizes[i][1], .seed = unsigned(i + 1)});
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    survey += image_line(sizes[c.names[i]][0], sizes[c.names[i]][1], c.args[i]);
    centering += c.centered[i] ? centered_line(c.args[i]) : error_line(c.args[i]);
  }
  const unsigned cw = 40, ch = c.files.size() > 1 ? 40 : 30;
  tool_run run = run_tool(c.args, {.cwd = dir.path()});
  EXPECT_EQ(run.out, console(survey, cw, ch, centering));
  EXPECT_EQ(read_bytes(dir / c.output), reference_center(dir / c.centred_input, 40, 30, cw, ch, dir / "ref.ppm"));
}

INSTANTIATE_TEST_SUITE_P(, output_clash, ::testing::ValuesIn(clash_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// `pendrolo *.jpg` twice in one folder: the second run's inputs include the first
// run's outputs, which it replaces (and centres in their turn), while an original
// that only carries an output's name is kept.
TEST(earlier_outputs, a_glob_run_twice_replaces_them_and_keeps_a_look_alike_original) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 40, .height = 30});
  write_fixture(dir / "b.jpg", {.width = 30, .height = 40, .seed = 2});
  ASSERT_EQ(run_tool({"a.jpg", "b.jpg"}, {.cwd = dir.path()}).status, 0);
  const std::vector<unsigned char> a_out = read_bytes(dir / "a-center.jpg");
  write_fixture(dir / "photo.jpg", {.width = 20, .height = 20, .seed = 3});
  write_fixture(dir / "photo-center.jpg", {.width = 40, .height = 40, .seed = 4});  // the user's own
  const std::vector<unsigned char> look_alike = read_bytes(dir / "photo-center.jpg");

  // As the shell expands *.jpg: '-' sorts before '.'.
  const std::vector<std::string> glob = {"a-center.jpg", "a.jpg", "b-center.jpg", "b.jpg", "photo-center.jpg",
                                         "photo.jpg"};
  tool_run run = run_tool(glob, {.cwd = dir.path()});
  std::string survey;
  for (const std::string& f : glob) {
    unsigned w = f == "a.jpg" ? 40 : f == "b.jpg" ? 30 : f == "photo.jpg" ? 20 : 40;
    unsigned h = f == "a.jpg" ? 30 : f == "photo.jpg" ? 20 : 40;
    survey += image_line(w, h, f);
  }
  EXPECT_EQ(run.out, console(survey, 40, 40,
                             centered_line("a-center.jpg") + centered_line("a.jpg") + centered_line("b-center.jpg") +
                                 centered_line("b.jpg") + centered_line("photo-center.jpg") +
                                 error_line("photo.jpg")));
  EXPECT_EQ(read_bytes(dir / "a-center.jpg"), a_out);
  EXPECT_EQ(read_bytes(dir / "photo-center.jpg"), look_alike);
  EXPECT_EQ(read_bytes(dir / "a-center-center.jpg"),
            reference_center(dir / "a-center.jpg", 40, 40, 40, 40, dir / "ref.ppm"));
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"a-center-center.jpg", "a-center.jpg", "a.jpg", "b-center-center.jpg",
                                      "b-center.jpg", "b.jpg", "photo-center-center.jpg", "photo-center.jpg",
                                      "photo.jpg"}));
}

// What is at the output's name before the run decides: an earlier output, or an
// empty file (what a cut power leaves of one), is replaced; a photo of the user's
// own, given to the run or not, stays byte for byte and the input gets the error line.
struct at_the_name_case {
  const char* name;
  std::vector<unsigned char> (*bytes)();
  bool replaced;
};

void PrintTo(const at_the_name_case& c, std::ostream* os) { *os << c.name; }

const at_the_name_case at_the_name_cases[] = {
    {"a_photo_of_the_users_own", [] { return encode_fixture({.width = 40, .height = 40, .seed = 4}); }, false},
    {"an_empty_file", [] { return std::vector<unsigned char>{}; }, true},
    {"an_earlier_output", [] { return encode_fixture({.width = 40, .height = 40, .quality = 60, .seed = 4}); }, true},
    {"an_earlier_output_cut_in_its_headers",
     [] {
       std::vector<unsigned char> b = encode_fixture({.width = 40, .height = 40, .quality = 60, .seed = 4});
       b.resize(600);
       return b;
     },
     false},
};

class at_the_output_name : public ::testing::TestWithParam<at_the_name_case> {};

TEST_P(at_the_output_name, only_what_the_tool_wrote_or_an_empty_file_is_replaced) {
  const at_the_name_case& c = GetParam();
  scratch_dir dir;
  write_fixture(dir / "beach.jpg", {.width = 30, .height = 20});
  const std::vector<unsigned char> before = c.bytes();
  write_bytes(dir / "beach-center.jpg", before);
  tool_run run = run_tool({"beach.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "beach.jpg"), 30, 20,
                             c.replaced ? centered_line("beach.jpg") : error_line("beach.jpg")));
  EXPECT_EQ(read_bytes(dir / "beach-center.jpg"),
            c.replaced ? reference_center(dir / "beach.jpg", 30, 20, 30, 20, dir / "r.ppm") : before);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"beach-center.jpg", "beach.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(, at_the_output_name, ::testing::ValuesIn(at_the_name_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Started with standard streams closed, the files the tool opens first take their
// numbers; no console text may end up in them. Long names make the centering pass
// print more than a buffer holds, so text goes out while outputs are open.
struct stream_case {
  const char* name;
  bool all;  // standard input, output and error closed; else standard error only
};

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

class closed_streams : public ::testing::TestWithParam<stream_case> {};

TEST_P(closed_streams, leave_every_output_byte_identical) {
  scratch_dir dir;
  std::vector<std::string> args;
  std::string survey, centering;
  const unsigned files = 48;
  auto name = [](unsigned i) { return std::string(180, 'p') + std::to_string(i); };
  auto width = [](unsigned i) { return 16 + i % 4; };
  auto height = [](unsigned i) { return 12 + i % 3; };
  for (unsigned i = 0; i < files; ++i) {
    write_fixture(dir / (name(i) + ".jpg"), {.width = width(i), .height = height(i), .seed = i});
    args.push_back(name(i) + ".jpg");
    survey += image_line(width(i), height(i), args.back());
    centering += centered_line(args.back());
  }
  tool_run run = run_tool(args, {.cwd = dir.path(), .close_standard_streams = GetParam().all,
                                 .close_standard_error = !GetParam().all});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, GetParam().all ? "" : console(survey, 19, 14, centering));
  for (unsigned i = 0; i < files; ++i) {
    EXPECT_EQ(read_bytes(dir / (name(i) + "-center.jpg")),
              reference_center(dir / (name(i) + ".jpg"), width(i), height(i), 19, 14, dir / "ref.ppm"))
        << i;
  }
}

INSTANTIATE_TEST_SUITE_P(, closed_streams,
                         ::testing::Values(stream_case{"input_output_and_error", true},
                                           stream_case{"error_only", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// An output name that is not a regular file gets the error line at once, is left as
// it is, and the run goes on.
struct odd_output_case {
  const char* name;
  int (*make)(const char* output);
};

void PrintTo(const odd_output_case& c, std::ostream* os) { *os << c.name; }

const odd_output_case odd_output_cases[] = {
    {"fifo", [](const char* out) { return mkfifo(out, 0600); }},
    {"folder", [](const char* out) { return mkdir(out, 0700); }},
    {"link_to_dev_null", [](const char* out) { return symlink("/dev/null", out); }},
};

class odd_output : public ::testing::TestWithParam<odd_output_case> {};

TEST_P(odd_output, is_refused_without_waiting) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  write_fixture(dir / "b.jpg", {.width = 20, .height = 30});
  ASSERT_EQ(GetParam().make((dir / "a-center.jpg").c_str()), 0);
  struct stat before, after;
  lstat((dir / "a-center.jpg").c_str(), &before);
  tool_run run = run_tool({"a.jpg", "b.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg") + image_line(20, 30, "b.jpg"), 30, 30,
                             error_line("a.jpg") + centered_line("b.jpg")));
  lstat((dir / "a-center.jpg").c_str(), &after);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(, odd_output, ::testing::ValuesIn(odd_output_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A symbolic link to a regular file stays a link; the file it leads to is replaced.
TEST(earlier_outputs, a_link_to_a_file_replaces_the_file_it_leads_to) {
  scratch_dir dir;
  mkdir((dir / "elsewhere").c_str(), 0700);
  write_bytes(dir / "elsewhere/kept.jpg", {});
  ASSERT_EQ(symlink("elsewhere/kept.jpg", (dir / "a-center.jpg").c_str()), 0);
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  ASSERT_EQ(run_tool({"a.jpg"}, {.cwd = dir.path()}).status, 0);
  struct stat st;
  ASSERT_EQ(lstat((dir / "a-center.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(dir / "elsewhere/kept.jpg"), reference_center(dir / "a.jpg", 30, 20, 30, 20, dir / "r.ppm"));
  EXPECT_EQ(folder_entries(dir / "elsewhere"), std::vector<std::string>{"kept.jpg"});
}

// A write that cannot finish (the disk fills up, or passes a shell's ulimit -f) or
// a signal that ends the run while a large picture is written: the earlier output
// survives byte for byte, and nothing of the new one is left.
struct interruption_case {
  const char* name;
  int signal_number;  // 0: the output is larger than the tool may write
  std::vector<std::string> prefix;
};

void PrintTo(const interruption_case& c, std::ostream* os) { *os << c.name; }

class interrupted_write : public ::testing::TestWithParam<interruption_case> {};

TEST_P(interrupted_write, leaves_the_earlier_output_as_it_was) {
  const int signal_number = GetParam().signal_number;
  scratch_dir dir;
  write_fixture(dir / "big.jpg", {.width = 3000, .height = 2000, .quality = 95});
  write_fixture(dir / "small.jpg", {.width = 8, .height = 8});
  write_fixture(dir / "big-center.jpg", {.width = 64, .height = 64, .quality = 60, .seed = 7});
  const std::vector<unsigned char> earlier = read_bytes(dir / "big-center.jpg");
  tool_options options = {.cwd = dir.path(), .prefix = GetParam().prefix};
  if (signal_number == 0) {
    options.file_size_kib = 256;
  } else {
    // Sent once the output's temporary file is there, while the picture is encoded.
    options.while_running = while_writing_in(dir.path(), [signal_number](int pid) { kill(pid, signal_number); });
  }
  // SIGQUIT would leave a core file beside the pictures.
  struct rlimit core, no_core = {0, 0};
  getrlimit(RLIMIT_CORE, &core);
  no_core.rlim_max = core.rlim_max;
  setrlimit(RLIMIT_CORE, &no_core);
  tool_run run = run_tool({"big.jpg", "small.jpg"}, options);
  setrlimit(RLIMIT_CORE, &core);
  if (signal_number == 0) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(image_line(3000, 2000, "big.jpg") + image_line(8, 8, "small.jpg"), 3000, 2000,
                               error_line("big.jpg") + centered_line("small.jpg")));
  } else {
    EXPECT_EQ(run.signal, signal_number);
  }
  EXPECT_EQ(read_bytes(dir / "big-center.jpg"), earlier);
  std::vector<std::string> left = {"big-center.jpg", "big.jpg", "small.jpg"};
  // On all cores the small picture is written beside the large one, and may be in
  // place, whole, before the signal.
  if (signal_number == 0 || file_exists(dir / "small-center.jpg")) {
    left.insert(left.begin() + 2, "small-center.jpg");
    scratch_dir reference;
    EXPECT_EQ(read_bytes(dir / "small-center.jpg"),
              reference_center(dir / "small.jpg", 8, 8, 3000, 2000, reference / "r.ppm"));
  }
  EXPECT_EQ(folder_entries(dir.path()), left);
}

// A shell's ulimit -f leaves SIGXFSZ as it is, which would end the run mid-write.
const std::vector<std::string> file_size_signal_as_in_a_shell = {"env", "--default-signal=XFSZ"};

INSTANTIATE_TEST_SUITE_P(, interrupted_write,
                         ::testing::Values(interruption_case{"disk_full", 0, {}},
                                           interruption_case{"ulimit_f_in_a_shell", 0, file_size_signal_as_in_a_shell},
                                           interruption_case{"sigint", SIGINT, {}},
                                           interruption_case{"sigterm", SIGTERM, {}},
                                           interruption_case{"sighup", SIGHUP, {}},
                                           interruption_case{"sigquit", SIGQUIT, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A file that another program puts at the output's name while the picture is
// encoded is kept, and the picture gets the error line: the name is checked again
// as the output takes it, whether nothing was there or an earlier output was, and
// so is an earlier output that `cp` writes into, the same file with other bytes.
struct born_meanwhile_case {
  const char* name;
  bool earlier_output;  // one was there when the run began
  bool written_into;    // the earlier output itself is written over, as cp does
};

void PrintTo(const born_meanwhile_case& c, std::ostream* os) { *os << c.name; }

class born_meanwhile : public ::testing::TestWithParam<born_meanwhile_case> {};

TEST_P(born_meanwhile, a_file_put_at_the_output_name_is_kept) {
  scratch_dir dir;
  write_fixture(dir / "big.jpg", {.width = 6000, .height = 4000, .quality = 95});
  if (GetParam().earlier_output)
    write_fixture(dir / "big-center.jpg", {.width = 64, .height = 64, .quality = 60, .seed = 7});
  const std::vector<unsigned char> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  bool put = false;
  tool_run run = run_tool({"big.jpg"}, {.cwd = dir.path(), .while_running = while_writing_in(dir.path(), [&](int) {
                                          if (GetParam().written_into) {
                                            write_bytes(dir / "big-center.jpg", theirs);
                                            put = true;
                                            return;
                                          }
                                          // As an editor saves: written aside, then renamed onto the name.
                                          write_bytes(dir / "theirs.tmp", theirs);
                                          put = rename((dir / "theirs.tmp").c_str(), (dir / "big-center.jpg").c_str()) == 0;
                                        })});
  ASSERT_TRUE(put) << "the picture was written before anything could be put there";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(6000, 4000, "big.jpg"), 6000, 4000, error_line("big.jpg")));
  EXPECT_EQ(read_bytes(dir / "big-center.jpg"), theirs);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"big-center.jpg", "big.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(, born_meanwhile,
                         ::testing::Values(born_meanwhile_case{"where_nothing_was", false, false},
                                           born_meanwhile_case{"over_an_earlier_output", true, false},
                                           born_meanwhile_case{"copied_into_an_earlier_output", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// No output takes its name before its data is on the disk, and the names are on the
// disk before the closing note: in a trace of the system calls, each thread syncs a
// file's data (fdatasync) before it links that file under a name or renames it onto
// one, and the folder is synced (fsync) after the last name is given and before the
// closing note is written. A new output and one over an earlier output, on one core
// and on all.
struct traced_call {
  std::string thread, name, args;
  long result;
};

// The calls of a trace written by strace -f, each as it entered, with the result it
// returned.
std::vector<traced_call> read_trace(const std::string& path) {
  std::vector<traced_call> calls;
  std::map<std::string, std::size_t> unfinished;  // by thread
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The thread's id, padded to five places.
    const std::string::size_type space = line.find(' '), call = line.find_first_not_of(' ', space);
    if (call == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    const std::string rest = line.substr(call);
    const std::string::size_type equals = rest.rfind(") = ");
    const long result = equals == std::string::npos ? 0 : std::atol(rest.c_str() + equals + 4);
    if (rest.rfind("<... ", 0) == 0) {
      auto u = unfinished.find(thread);
      if (u != unfinished.end()) calls[u->second].result = result, unfinished.erase(u);
      continue;
    }
    const std::string::size_type paren = rest.find('(');
    if (paren == std::string::npos) continue;
    calls.push_back({thread, rest.substr(0, paren), rest.substr(paren + 1), result});
    if (rest.find("<unfinished ...>") != std::string::npos) unfinished[thread] = calls.size() - 1;
  }
  return calls;
}

// The quoted strings among a call's arguments.
std::vector<std::string> quoted(const std::string& args) {
  std::vector<std::string> strings;
  for (std::string::size_type at = args.find('"'); at != std::string::npos;) {
    const std::string::size_type end = args.find('"', at + 1);
    if (end == std::string::npos) break;
    strings.push_back(args.substr(at + 1, end - at - 1));
    at = args.find('"', end + 1);
  }
  return strings;
}

TEST(on_the_disk, before_an_output_takes_its_name_and_before_the_closing_note) {
  if (tool_is_windows()) GTEST_SKIP() << "the trace is of Linux system calls";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  if (tool_is_sanitized) GTEST_SKIP() << "the sanitizers' leak checker does not run under ptrace";
  for (const bool on_one_core : {true, false}) {
    SCOPED_TRACE(on_one_core ? "one core" : "all cores");
    scratch_dir dir, traces;
    write_fixture(dir / "a.jpg", {.width = 300, .height = 200});
    write_fixture(dir / "b.jpg", {.width = 200, .height = 300, .seed = 2});
    write_fixture(dir / "c.jpg", {.width = 100, .height = 100, .seed = 3});
    write_fixture(dir / "b-center.jpg", {.width = 64, .height = 64, .quality = 60, .seed = 4});  // earlier
    std::vector<std::string> prefix = {"strace", "-f", "-qq", "-s", "4096", "-o", traces / "trace",
                                       "-e", "trace=openat,fdatasync,fsync,linkat,rename,renameat,renameat2,write"};
    if (on_one_core) prefix.insert(prefix.begin(), one_core.begin(), one_core.end());
    tool_run run = run_tool({"a.jpg", "b.jpg", "c.jpg"}, {.cwd = dir.path(), .prefix = prefix});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.out, console(image_line(300, 200, "a.jpg") + image_line(200, 300, "b.jpg") +
                                   image_line(100, 100, "c.jpg"),
                               300, 300, centered_line("a.jpg") + centered_line("b.jpg") + centered_line("c.jpg")));
    // Per thread: the descriptors whose data it synced, and the names that hold such data.
    std::map<std::string, std::set<long>> synced_files;
    std::map<std::string, std::set<std::string>> synced_names;
    std::map<std::string, std::map<long, std::string>> opened;
    std::set<std::string> named;
    std::size_t last_name = 0, folder_synced = 0, closing_note = 0;
    const std::vector<traced_call> calls = read_trace(traces / "trace");
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const traced_call& c = calls[i];
      const std::vector<std::string> strings = quoted(c.args);
      if (c.name == "openat" && c.result >= 0 && !strings.empty()) {
        synced_files[c.thread].erase(c.result);
        opened[c.thread][c.result] = strings[0];
      } else if (c.name == "fdatasync" && c.result == 0) {
        const long fd = std::atol(c.args.c_str());
        synced_files[c.thread].insert(fd);
        synced_names[c.thread].insert(opened[c.thread][fd]);
      } else if (c.name == "fsync" && c.result == 0) {
        folder_synced = i;
      } else if (c.name == "write" && c.args.find("Find latest version") != std::string::npos) {
        closing_note = i;
      } else if ((c.name == "linkat" || c.name.rfind("rename", 0) == 0) && strings.size() == 2 && c.result == 0) {
        const std::string& from = strings[0];
        bool synced = synced_names[c.thread].count(from) > 0;
        if (from.rfind("/proc/self/fd/", 0) == 0) synced = synced_files[c.thread].count(std::atol(from.c_str() + 14)) > 0;
        EXPECT_TRUE(synced) << c.name << "(" << c.args;
        if (synced) synced_names[c.thread].insert(strings[1]);
        if (strings[1].find("-center.jpg") != std::string::npos) named.insert(strings[1]), last_name = i;
      }
    }
    EXPECT_EQ(named, (std::set<std::string>{"a-center.jpg", "b-center.jpg", "c-center.jpg"}));
    EXPECT_GT(folder_synced, last_name);
    EXPECT_GT(closing_note, folder_synced);
  }
}

// Output on a pipe is buffered, but each prompt reaches the reader before the tool
// waits: a reader that answers only once it sees the prompt gets the whole run.
std::string answer(int, int, void*) { return "\n"; }

TEST(prompts, reach_a_pipe_before_the_tool_waits) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  tool_run run = run_tool_on_pipes({"a.jpg"}, {.cwd = dir.path()}, answer, nullptr);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg"), 30, 20, centered_line("a.jpg")));
}

// A progressive file whose scans go on far past what any encoder writes: the first
// max_scans are decoded as usual, one more fails the file.
std::vector<unsigned char> with_scans(int scans) {
  const std::vector<unsigned char> jpeg = encode_fixture({.width = 24, .height = 16, .progressive = true});
  // Split into the headers up to the frame and the scans, each with the Huffman
  // tables before it, its SOS segment and the entropy-coded data after it.
  std::vector<std::vector<unsigned char>> parts;
  std::size_t i = 2, headers_end = 0, part_start = 0;
  while (i + 4 <= jpeg.size()) {
    unsigned marker = jpeg[i + 1];
    if (marker == 0xD9) break;
    std::size_t end = i + 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    if (marker == 0xC2) headers_end = part_start = end;
    if (marker == 0xDA) {
      end = scan_data_end(jpeg, i);
      parts.emplace_back(jpeg.begin() + part_start, jpeg.begin() + end);
      part_start = end;
    }
    i = end;
  }
  std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + headers_end);
  for (int s = 0; s < scans; ++s) {
    const std::vector<unsigned char>& scan = parts[s % parts.size()];
    out.insert(out.end(), scan.begin(), scan.end());
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

TEST(scan_limit, stops_a_file_one_scan_past_the_limit) {
  scratch_dir dir;
  write_bytes(dir / "limit.jpg", with_scans(500));
  write_bytes(dir / "past.jpg", with_scans(501));
  tool_run run = run_tool({"past.jpg", "limit.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.out, console(image_line(24, 16, "past.jpg") + image_line(24, 16, "limit.jpg"), 24, 16,
                             error_line("past.jpg") + centered_line("limit.jpg")));
  EXPECT_EQ(read_bytes(dir / "limit-center.jpg"), reference_center(dir / "limit.jpg", 24, 16, 24, 16, dir / "r.ppm"));
}

std::uint64_t mem_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  std::uint64_t kib = 0;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib << 10;
  return 0;
}

// A few bytes that claim a progressive 65500 x 65500 picture of full-size colour
// components: its coefficients, held whole, ask for more than the machine has. The
// file is refused before anything is allocated, and the run goes on to the end.
// (Any other picture would fit that canvas here, and be centred on it, so the one
// after it is refused for its components.) Should the refusal break, the tool is
// ended once it holds 512 MiB.
TEST(memory, a_file_the_machine_cannot_hold_fails_before_it_allocates) {
  const std::uint64_t blocks = std::uint64_t{65500 / 8 + 1} * (65500 / 8 + 1);
  if (mem_available() >= 3 * blocks * 128) GTEST_SKIP() << "this machine could hold the picture";
  scratch_dir dir;
  std::vector<unsigned char> bytes =
      encode_fixture({.width = 16, .height = 16, .progressive = true, .luma_h = 1, .luma_v = 1});
  patch_frame_size(&bytes, 65500, 65500);
  write_bytes(dir / "huge.jpg", bytes);
  write_fixture(dir / "grey.jpg", {.components = 1});
  tool_run run = run_tool({"huge.jpg", "grey.jpg"}, {.cwd = dir.path(), .resident_mib = 512});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(65500, 65500, "huge.jpg") + error_line("grey.jpg"), 65500, 65500,
                             error_line("huge.jpg") + error_line("grey.jpg")));
}

}  // namespace
