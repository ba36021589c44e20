// Output names, and the file destination against real files.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "centering/center_file.h"
#include "centering/output_rules.h"
#include "codec/file_destination_mgr.h"
#include "codec/output_name.h"
#include "codec/processing_failure.h"
#include "codec/throwing_error_mgr.h"
#include "jpeg_fixture.h"
#include "platform/output_file.h"
#include "platform/stop.h"
#include "tool_runner.h"

namespace {

TEST(make_output_name, replaces_the_extension_or_appends_the_suffix) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"x.jpg", "x-center.jpg"},
      {"/photos/beach.JPG", "/photos/beach-center.jpg"},
      {"a.b/c.d.JPEG", "a.b/c.d-center.jpg"},
      {"x-center.jpg", "x-center-center.jpg"},
      {"dir/photo", "dir/photo-center.jpg"},
      {"./photo", "./photo-center.jpg"},
      {"a.b/photo", "a.b/photo-center.jpg"},
      {"back\\slash.jpg", "back\\slash-center.jpg"},
      {"dir\\photo.", "dir\\photo-center.jpg"},
      {"ünïcødé/фото.jpeg", "ünïcødé/фото-center.jpg"},
      {"相片.jpg", "相片-center.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_output_name(c.input), c.output) << c.input;
  std::string long_path = std::string(300, 'd') + "/" + std::string(200, 'n') + ".jpg";
  EXPECT_EQ(make_output_name(long_path.c_str()),
            long_path.substr(0, long_path.size() - 4) + "-center.jpg");
}

TEST(make_output_name, a_path_without_slash_or_dot_has_no_output_name) {
  for (const char* input : {"photo", "", "back\\slash"}) {
    try {
      make_output_name(input);
      ADD_FAILURE() << input;
    } catch (int value) {
      EXPECT_EQ(value, check_failure);
    }
  }
}

// The name as the pass holds it; none when its folder is not there.
held_name held(const std::string& path) {
  held_name h;
  hold_path(path.c_str(), &h);
  return h;
}

// Encodes a picture through file_destination_mgr to the output named after `input`,
// over whatever is there (the rules are not asked).
void encode_to_destination(const std::string& input, const jpeg_fixture& f) {
  throwing_error_mgr err;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = init_throwing_error_mgr(&err);
  jpeg_create_compress(&cinfo);
  struct destroyer {
    jpeg_compress_struct* c;
    ~destroyer() { jpeg_destroy_compress(c); }
  } destroy{&cinfo};
  file_destination_mgr mgr;
  const std::string output = make_output_name(input.c_str());
  replaced_file there;
  may_replace(held(output), &there);
  file_destination_holder dest(&mgr, held(output), there, -1);
  cinfo.image_width = f.width;
  cinfo.image_height = f.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, f.quality, TRUE);
  cinfo.dest = dest.get();
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> pixels = fixture_pixels(f);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + std::size_t{cinfo.next_scanline} * f.width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  commit_file_destination(&mgr);
}

TEST(file_destination, writes_the_library_stream_exactly) {
  scratch_dir dir;
  for (const jpeg_fixture& f : {jpeg_fixture{.width = 8, .height = 8}, jpeg_fixture{.width = 300, .height = 200}}) {
    SCOPED_TRACE(f.width);
    write_bytes(dir / "out-center.jpg", std::vector<unsigned char>(100000, 7));  // replaced
    encode_to_destination(dir / "out.jpg", f);
    EXPECT_EQ(read_bytes(dir / "out-center.jpg"), encode_fixture(f));
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out-center.jpg"}));
  }
}

// Drives the callbacks by hand: the library calls empty_output_buffer only with a full
// buffer, and a stream that ends on a block boundary leaves term_destination nothing.
TEST(file_destination, whole_blocks_then_nothing_at_the_end) {
  scratch_dir dir;
  file_destination_mgr mgr;
  jpeg_compress_struct cinfo;
  replaced_file nothing;
  ASSERT_TRUE(may_replace(held(dir / "k-center.jpg"), &nothing));
  cinfo.dest = open_file_destination(&mgr, held(dir / "k-center.jpg"), nothing, -1);
  mgr.pub.init_destination(&cinfo);
  for (int block = 0; block < 3; ++block) {
    std::memset(mgr.pub.next_output_byte, 'a' + block, mgr.pub.free_in_buffer);
    mgr.pub.next_output_byte += mgr.pub.free_in_buffer;
    mgr.pub.free_in_buffer = 0;
    EXPECT_TRUE(mgr.pub.empty_output_buffer(&cinfo));
    EXPECT_EQ(mgr.pub.free_in_buffer, 4096u);
    EXPECT_EQ(mgr.pub.next_output_byte, mgr.buffer);
  }
  // Nothing more is written at the end.
  EXPECT_NO_THROW(mgr.pub.term_destination(&cinfo));
  EXPECT_EQ(file_size(mgr.output.file), 3u * 4096);
  commit_file_destination(&mgr);
  close_file_destination(&mgr);
  std::vector<unsigned char> written = read_bytes(dir / "k-center.jpg");
  ASSERT_EQ(written.size(), 3u * 4096);
  EXPECT_EQ(written[0], 'a');
  EXPECT_EQ(written[4096], 'b');
  EXPECT_EQ(written[3 * 4096 - 1], 'c');
}

// A write that fails leaves what had the output's name as it was, and no trace of
// its own; a name that is not a regular file gets nothing written at all.
TEST(file_destination, a_failed_or_refused_output_leaves_the_name_as_it_was) {
  const struct {
    const char* name;
    const char* input;  // in the scratch folder
    void (*make)(const std::string& output);
    int thrown;
  } cases[] = {
      {"folder missing", "gone/x.jpg", [](const std::string&) {}, library_failure},
      {"file size limit", "x.jpg", [](const std::string& out) { write_bytes(out, {1, 2, 3}); }, library_failure},
      {"folder", "x.jpg", [](const std::string& out) { mkdir(out.c_str(), 0700); }, library_failure},
      {"fifo", "x.jpg", [](const std::string& out) { mkfifo(out.c_str(), 0600); }, library_failure},
      {"link to a device", "x.jpg", [](const std::string& out) { symlink("/dev/null", out.c_str()); },
       library_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const std::string output = dir / "x-center.jpg";
    c.make(output);
    struct stat before = {}, after = {};
    lstat(output.c_str(), &before);
    // A limit on the size of any file this process writes, as a full disk would be.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 2000;
    signal(SIGXFSZ, SIG_IGN);
    if (std::string(c.name) == "file size limit") setrlimit(RLIMIT_FSIZE, &small);
    try {
      encode_to_destination(dir / c.input, {.width = 400, .height = 300});
      ADD_FAILURE() << "no failure reported";
    } catch (int value) {
      EXPECT_EQ(value, c.thrown);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    lstat(output.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(read_bytes(output), (std::vector<unsigned char>{1, 2, 3}));
    }
    EXPECT_EQ(folder_entries(dir.path()).size(), before.st_mode ? 1u : 0u);
  }
}

// What the stop's report asks: whether the output of argument 3, the one made, is in
// place, and of argument 2, made by nobody.
struct stop_report {
  int to;  // the pipe the answers go to
};

bool report_what_is_in_place(void* context) {
  const char told[2] = {argument_in_place(3) ? '1' : '0', argument_in_place(2) ? '1' : '0'};
  return write(static_cast<stop_report*>(context)->to, told, 2) == 2;
}

// What a stop finds of an output in each of its states, and what it leaves: one being
// written, with a name or without, leaves nothing of itself and the name as it was;
// one in place stays, and the stop tells its argument's output, and only that one, as
// in place; one given up leaves the name as it was. Each row runs in a process of its
// own, taken to its state and stopped there by SIGTERM. Under a temporary name is
// where /proc cannot name an unnamed file: in a mount namespace without it.
TEST(output_file, what_a_stop_finds_in_each_state) {
  enum step { begun, finished, abandoned };
  const struct {
    const char* label;
    bool earlier;         // the name holds an earlier file, checked
    bool changed;         // and it changed after it was checked
    bool without_proc;
    step taken;
    output_state state;   // reached before the stop
  } cases[] = {
      {"written without a name", false, false, false, begun, output_unnamed},
      {"written without a name over an earlier file", true, false, false, begun, output_unnamed},
      {"written under a temporary name", false, false, true, begun, output_temporary},
      {"written under a temporary name over an earlier file", true, false, true, begun, output_temporary},
      {"in place", false, false, false, finished, output_in_place},
      {"in place over an earlier file", true, false, false, finished, output_in_place},
      {"in place from a temporary name", false, false, true, finished, output_in_place},
      {"in place from a temporary name over an earlier file", true, false, true, finished, output_in_place},
      {"given up after writing", true, false, false, abandoned, output_given_up},
      {"given up after writing under a temporary name", true, false, true, abandoned, output_given_up},
      {"given up at once: the name changed since it was checked", true, true, false, begun, output_given_up},
      {"given up when it could not move: the name changed while it was written", true, true, false, finished,
       output_given_up},
      {"given up when it could not move from a temporary name: the name changed while it was written", true, true,
       true, finished, output_given_up},
  };
  const std::vector<unsigned char> earlier = {1, 2, 3}, written = {4, 5, 6, 7}, changed = {9, 9, 9, 9, 9};
  int left_out = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.without_proc && tool_is_sanitized) continue;  // the sanitizers read /proc
    scratch_dir dir;
    const std::string target = dir / "a-center.jpg";
    if (c.earlier) write_bytes(target, earlier);
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(answers[0]);
      // /proc alone is made a slave first, so its unmounting stays in this process.
      if (c.without_proc &&
          (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/proc", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
           umount2("/proc", MNT_DETACH) != 0))
        _exit(77);
      // Never back into the test runner: the child ends here, by the stop.
      try {
        const stop_handling stops;
        stop_report report = {answers[1]};
        report_on_stop(report_what_is_in_place, &report);
        replaced_file checked = {false, {0, 0}, 0, 0, 0};
        if (c.earlier) {
          const platform_file there = open_for_reading(target.c_str());
          checked = stamp_of(there);
          close_file(there);
        }
        const auto change = [&] { write_bytes(target, changed); };
        if (c.changed && c.taken == begun) change();
        output_file out;
        begin_output(&out, held(target), checked, 3);
        write_fully(out.file, written.data(), written.size());
        if (c.changed && c.taken == finished) change();
        if (c.taken == finished) finish_output(&out);
        if (c.taken == abandoned) abandon_output(&out);
        const char state = static_cast<char>('0' + out.state);
        if (write(answers[1], &state, 1) != 1) _exit(1);
        kill(getpid(), SIGTERM);
        for (;;) pause();
      } catch (...) {
        _exit(1);
      }
    }
    close(answers[1]);
    std::string told;
    char buffer[8];
    for (ssize_t n; (n = read(answers[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
    close(answers[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      ++left_out;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const bool in_place = c.state == output_in_place;
    EXPECT_EQ(told, std::string(1, char('0' + c.state)) + (in_place ? "10" : "00"));
    if (in_place || c.earlier) {
      EXPECT_EQ(read_bytes(target), in_place ? written : c.changed ? changed : earlier);
    }
    EXPECT_EQ(folder_entries(dir.path()),
              in_place || c.earlier ? std::vector<std::string>{"a-center.jpg"} : std::vector<std::string>{});
  }
  if (left_out)
    GTEST_SKIP() << left_out << " rows under a temporary name left out: no mount namespace without /proc here";
}

// The run's rules for what an output may replace, as a table: what is at the name,
// and what the run wrote before. Only an earlier output or an empty file may go.
TEST(output_rules, what_an_output_may_replace) {
  scratch_dir dir;
  write_fixture(dir / "photo.jpg", {.width = 8, .height = 8});
  // An output of this program, which the rules tell by its headers.
  write_fixture(dir / "output.jpg", {.width = 8, .height = 8, .seed = 2});
  center_result made;
  center_file((dir / "output.jpg").c_str(), 16, 16, &made);
  ASSERT_TRUE(made.centered);
  ASSERT_EQ(rename((dir / "output-center.jpg").c_str(), (dir / "output.jpg").c_str()), 0);
  std::vector<unsigned char> cut = read_bytes(dir / "output.jpg");
  cut.resize(622);
  write_bytes(dir / "cut-in-its-headers.jpg", cut);
  write_bytes(dir / "empty.jpg", {});
  write_bytes(dir / "one-byte.jpg", {0});
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("photo.jpg", (dir / "link-to-photo").c_str()), 0);
  ASSERT_EQ(symlink("output.jpg", (dir / "link-to-output").c_str()), 0);
  ASSERT_EQ(symlink("empty.jpg", (dir / "link-to-empty").c_str()), 0);
  const struct {
    const char* name;
    bool may;
  } cases[] = {
      {"missing.jpg", true},    {"output.jpg", true},     {"link-to-output", true},
      {"empty.jpg", true},      {"link-to-empty", true},  {"photo.jpg", false},
      {"link-to-photo", false}, {"one-byte.jpg", false},  {"cut-in-its-headers.jpg", false},
      {"folder", false},        {"fifo", false},
  };
  for (const auto& c : cases) {
    replaced_file checked;
    EXPECT_EQ(may_replace(held(dir / c.name), &checked), c.may) << c.name;
  }
  EXPECT_TRUE(is_earlier_output(held(dir / "output.jpg")));
  EXPECT_FALSE(is_earlier_output(held(dir / "photo.jpg")));

  output_ledger ledger;

  const name_key out = key_of((dir / "a-center.jpg").c_str()), a = key_of((dir / "a.jpg").c_str()),
                 b = key_of((dir / "b.jpg").c_str());
  EXPECT_FALSE(written_for_other_input(ledger, out, a));
  record_written(&ledger, out, a);
  EXPECT_FALSE(written_for_other_input(ledger, out, a));  // the same file named twice
  EXPECT_TRUE(written_for_other_input(ledger, out, b));
}

}  // namespace
