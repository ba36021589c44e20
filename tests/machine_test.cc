// What a real machine does around a run: links other users leave in shared folders,
// outputs with modes and owners of their own, names that come into being during the
// pass, memory groups and their page cache, signals at any moment and readers that
// leave, memory limits on one core and on two.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "memory_group.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

// A link is followed only as the kernel's protected-symlinks rule allows an open to
// follow it: in a folder that is sticky and writable by all, only a link of the
// run's own user or of the folder's owner. And another user's link is followed only
// to a file of that user's own, so it cannot steer the run (root's, say) onto a file
// its owner may not write. Every link of a chain is held to both.
const uid_t folder_owner = 4343, stranger = 4242;
const unsigned nobody = 65534;

struct link_case {
  const char* name;
  mode_t shared_mode;              // of the folder the run works in
  std::vector<uid_t> link_owners;  // the chain, from the output's name on
  uid_t victim_owner;              // of the file the chain ends at
  unsigned run_as;                 // 0: root
  bool followed;
};

void PrintTo(const link_case& c, std::ostream* os) { *os << c.name; }

const link_case link_cases[] = {
    {"strangers_link_in_sticky_shared_folder", 01777, {stranger}, stranger, 0, false},
    {"folder_owners_link", 01777, {folder_owner}, folder_owner, 0, true},
    {"own_link", 01777, {0}, 0, 0, true},
    {"strangers_link_in_a_folder_not_sticky", 0777, {stranger}, stranger, 0, true},
    {"strangers_link_in_a_sticky_folder_only_its_owner_writes", 01755, {stranger}, stranger, 0, true},
    {"own_link_to_a_strangers_link", 01777, {0, stranger}, stranger, 0, false},
    {"users_link_to_roots_file", 0755, {folder_owner}, 0, 0, false},
    {"users_link_to_roots_file_in_a_sticky_folder", 01777, {folder_owner}, 0, 0, false},
    {"own_link_to_a_users_link_to_roots_file", 0777, {0, stranger}, 0, 0, false},
    {"roots_link_to_roots_file_for_a_user", 0777, {0}, 0, nobody, true},
    {"roots_link_to_the_users_own_file", 0777, {0}, nobody, nobody, false},
};

class planted_link : public ::testing::TestWithParam<link_case> {};

TEST_P(planted_link, is_followed_only_where_an_open_would_follow_it) {
  const link_case& c = GetParam();
  scratch_dir dir;
  const std::string shared = dir / "shared", elsewhere = dir / "elsewhere";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // Where the temporary file is made, beside the file the chain ends at.
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(chmod(elsewhere.c_str(), c.run_as == 0 ? 0755 : 0777), 0);
  ASSERT_EQ(chown(shared.c_str(), folder_owner, folder_owner), 0);
  ASSERT_EQ(chmod(shared.c_str(), c.shared_mode), 0);
  write_bytes(elsewhere + "/victim", {});  // what an output may replace
  ASSERT_EQ(chown((elsewhere + "/victim").c_str(), c.victim_owner, c.victim_owner), 0);
  // Writable by the run's user, so that only the links decide.
  ASSERT_EQ(chmod((elsewhere + "/victim").c_str(), c.run_as == 0 ? 0600 : 0666), 0);
  write_fixture(shared + "/a.jpg", {.width = 30, .height = 20});
  // a-center.jpg -> link1 -> ... -> ../elsewhere/victim, all in the shared folder.
  for (std::size_t i = 0; i < c.link_owners.size(); ++i) {
    const std::string link = shared + "/" + (i == 0 ? "a-center.jpg" : "link" + std::to_string(i));
    const std::string to = i + 1 < c.link_owners.size() ? "link" + std::to_string(i + 1) : "../elsewhere/victim";
    ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owners[i], c.link_owners[i]), 0);
  }
  tool_run run = run_tool({"a.jpg"}, {.cwd = shared, .user = c.run_as});
  if (run.status == 127) GTEST_SKIP() << "the tool cannot be started as user " << c.run_as << " here";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            console(image_line(30, 20, "a.jpg"), 30, 20, c.followed ? centered_line("a.jpg") : error_line("a.jpg")));
  if (c.followed)
    EXPECT_EQ(read_bytes(elsewhere + "/victim"), reference_center(shared + "/a.jpg", 30, 20, 30, 20, dir / "r.ppm"));
  else
    EXPECT_EQ(read_bytes(elsewhere + "/victim"), std::vector<unsigned char>{});
  EXPECT_EQ(folder_entries(elsewhere), std::vector<std::string>{"victim"});
  EXPECT_FALSE(has_temporary_file(shared));
}

INSTANTIATE_TEST_SUITE_P(, planted_link, ::testing::ValuesIn(link_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Replacing an earlier output keeps what overwriting it in place kept: its mode, its
// owner and group where the run may set them, and a file the run's user may not
// write is not replaced at all.

struct kept_case {
  const char* name;
  unsigned run_as;      // 0: root
  uid_t owner;          // of the earlier output
  gid_t group;
  mode_t mode;
  bool replaced;
};

void PrintTo(const kept_case& c, std::ostream* os) { *os << c.name; }

const kept_case kept_cases[] = {
    {"own_file_keeps_its_mode", nobody, nobody, nobody, 0640, true},
    {"own_write_protected_file_stays", nobody, nobody, nobody, 0444, false},
    {"others_file_writable_by_all_keeps_owner_it_cannot_set", nobody, stranger, stranger, 0666, true},
    {"root_keeps_owner_group_and_mode", 0, stranger, folder_owner, 0604, true},
    {"root_replaces_a_write_protected_file", 0, stranger, stranger, 0444, true},
};

class kept_on_replace : public ::testing::TestWithParam<kept_case> {};

TEST_P(kept_on_replace, what_an_overwrite_in_place_kept) {
  const kept_case& c = GetParam();
  scratch_dir dir;
  ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  const std::vector<unsigned char> earlier = encode_fixture({.width = 8, .height = 8, .quality = 60, .seed = 5});
  write_bytes(dir / "a-center.jpg", earlier);
  ASSERT_EQ(chown((dir / "a-center.jpg").c_str(), c.owner, c.group), 0);
  ASSERT_EQ(chmod((dir / "a-center.jpg").c_str(), c.mode), 0);
  tool_run run = run_tool({"a.jpg"}, {.cwd = dir.path(), .user = c.run_as});
  if (run.status == 127) GTEST_SKIP() << "the tool cannot be started as user " << c.run_as << " here";
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            console(image_line(30, 20, "a.jpg"), 30, 20, c.replaced ? centered_line("a.jpg") : error_line("a.jpg")));
  EXPECT_EQ(read_bytes(dir / "a-center.jpg"),
            c.replaced ? reference_center(dir / "a.jpg", 30, 20, 30, 20, dir / "r.ppm") : earlier);
  struct stat st;
  ASSERT_EQ(stat((dir / "a-center.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  // An owner the run's user cannot give away stays the run's own.
  const bool owner_kept = c.run_as == 0 || c.owner == c.run_as || !c.replaced;
  EXPECT_EQ(st.st_uid, owner_kept ? c.owner : c.run_as);
  EXPECT_EQ(st.st_gid, owner_kept ? c.group : c.run_as);
  EXPECT_FALSE(has_temporary_file(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(, kept_on_replace, ::testing::ValuesIn(kept_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// While an output is written nobody else may open it, however open the earlier
// output or the umask: the earlier one may have been private. A file without a
// name is made as any new file is, since nobody can open it; one written under a
// temporary name is private. Once in place it has the earlier output's mode, or a
// new file's.
TEST(private_while_written, until_the_output_takes_its_name) {
  for (const bool earlier : {false, true}) {
    scratch_dir dir;
    write_fixture(dir / "big.jpg", {.width = 4000, .height = 3000, .quality = 95});
    if (earlier) {
      write_fixture(dir / "big-center.jpg", {.width = 8, .height = 8, .quality = 60, .seed = 5});
      ASSERT_EQ(chmod((dir / "big-center.jpg").c_str(), 0600), 0);
    }
    const mode_t mask = umask(0);
    mode_t seen = 0;
    bool named = false;
    tool_run run = run_tool({"big.jpg"}, {.cwd = dir.path(), .while_running = [&](int pid) {
                                            seen = output_being_written(pid, dir.path());
                                            named = has_temporary_file(dir.path());
                                            return seen == 0;
                                          }});
    umask(mask);
    ASSERT_EQ(run.status, 0);
    ASSERT_NE(seen, 0u) << "the picture was written before it was seen being written";
    EXPECT_EQ(seen & 07777, named ? 0600u : 0666u) << (earlier ? "over a private output" : "with umask 0");
    struct stat st;
    ASSERT_EQ(stat((dir / "big-center.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, earlier ? 0600u : 0666u);
  }
}

// What an overwrite in place keeps, an access list and the user's own attributes
// among it: a user the list shuts out stays shut out of the new picture.
std::vector<unsigned char> access_list_denying(uid_t user) {
  // The kernel's form of a POSIX access list: a version, then tag, permissions, id.
  std::vector<unsigned char> acl;
  auto put = [&acl](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto put32 = [&put](std::uint32_t v) { put(v, 4); };
  auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    put(tag, 2), put(perm, 2), put(id, 4);
  };
  put32(2);
  entry(0x01, 6, 0xFFFFFFFF);  // owner rw-
  entry(0x02, 0, user);        // the user ---
  entry(0x04, 4, 0xFFFFFFFF);  // group r--
  entry(0x10, 4, 0xFFFFFFFF);  // mask r--
  entry(0x20, 4, 0xFFFFFFFF);  // others r--
  return acl;
}

std::vector<unsigned char> attribute_of(const std::string& path, const char* name) {
  std::vector<unsigned char> value(256);
  ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
  value.resize(n < 0 ? 0 : std::size_t(n));
  return value;
}

TEST(kept_attributes, the_access_list_and_user_attributes) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  write_fixture(dir / "a-center.jpg", {.width = 8, .height = 8, .quality = 60, .seed = 5});
  const std::string earlier = dir / "a-center.jpg";
  const std::vector<unsigned char> acl = access_list_denying(nobody);
  const std::string comment = "holiday";
  if (setxattr(earlier.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      setxattr(earlier.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no access lists or user attributes";
  tool_run run = run_tool({"a.jpg"}, {.cwd = dir.path()});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg"), 30, 20, centered_line("a.jpg")));
  EXPECT_EQ(read_bytes(earlier), reference_center(dir / "a.jpg", 30, 20, 30, 20, dir / "r.ppm"));
  EXPECT_EQ(attribute_of(earlier, "system.posix_acl_access"), acl);
  EXPECT_EQ(attribute_of(earlier, "user.comment"), std::vector<unsigned char>(comment.begin(), comment.end()));
}

// An input is looked at before it is opened: a FIFO under a picture's name is never
// opened, so a writer waiting on it stays waiting, and the run passes it over.
TEST(inputs, a_fifo_is_never_opened) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  ASSERT_EQ(mkfifo((dir / "zz.jpg").c_str(), 0666), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Returns only once someone opens the FIFO for reading.
    const int fd = open((dir / "zz.jpg").c_str(), O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  tool_run run = run_tool({"a.jpg", "zz.jpg"}, {.cwd = dir.path()});
  int status = 0;
  const pid_t waited = waitpid(writer, &status, WNOHANG);
  // Let the writer go, whatever happened.
  const int reader = open((dir / "zz.jpg").c_str(), O_RDONLY | O_NONBLOCK);
  waitpid(writer, &status, 0);
  if (reader >= 0) close(reader);
  EXPECT_EQ(waited, 0) << "the tool opened the FIFO";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg"), 30, 20, centered_line("a.jpg")));
}

// Names that come into being during the pass are known by what they really are: an
// input an earlier file wrote, a link that led nowhere when the pass began. The
// later file that would replace such an output gets the error line, on any number of
// cores.
struct born_case {
  const char* name;
  std::vector<std::string> pictures;  // in the folder before the run, 40x30, 30x40, ...
  const char* dangling_link;          // "from -> to", or nothing
  std::vector<std::string> args;
  std::string centering;              // 'c' centred, 'e' error line, per argument
  std::map<std::string, std::string> outputs;  // output -> the input whose picture it holds
};

void PrintTo(const born_case& c, std::ostream* os) { *os << c.name; }

const born_case born_cases[] = {
    {"an_output_that_becomes_an_input",
     {"a.jpg", "a-center.jpeg"},
     nullptr,
     {"a.jpg", "a-center.jpg", "a-center.jpeg"},
     "cce",
     {{"a-center.jpg", "a.jpg"}, {"a-center-center.jpg", "a-center.jpg"}}},
    {"a_link_that_leads_nowhere_yet",
     {"k.jpg", "j.jpg"},
     "j-center.jpg -> k-center.jpg",
     {"k.jpg", "j.jpg"},
     "ce",
     {{"k-center.jpg", "k.jpg"}}},
};

struct born_run {
  const char* name;
  bool on_one_core;
};

class born_during_the_pass : public ::testing::TestWithParam<std::tuple<born_case, born_run>> {};

TEST_P(born_during_the_pass, keep_the_output_of_the_file_that_wrote_them) {
  const born_case& c = std::get<0>(GetParam());
  scratch_dir dir;
  const unsigned sizes[][2] = {{40, 30}, {30, 40}};
  for (std::size_t i = 0; i < c.pictures.size(); ++i)
    write_fixture(dir / c.pictures[i], {.width = sizes[i][0], .height = sizes[i][1], .seed = unsigned(i + 1)});
  if (c.dangling_link) {
    const std::string link = c.dangling_link;
    const std::string::size_type arrow = link.find(" -> ");
    ASSERT_EQ(symlink(link.substr(arrow + 4).c_str(), (dir / link.substr(0, arrow)).c_str()), 0);
  }
  std::string survey, centering;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    for (std::size_t p = 0; p < c.pictures.size(); ++p)
      if (c.pictures[p] == c.args[i]) survey += image_line(sizes[p][0], sizes[p][1], c.args[i]);
    centering += c.centering[i] == 'c' ? centered_line(c.args[i]) : error_line(c.args[i]);
  }
  tool_options options = {.cwd = dir.path()};
  if (std::get<1>(GetParam()).on_one_core) options.prefix = one_core;
  tool_run run = run_tool(c.args, options);
  EXPECT_EQ(run.out, console(survey, 40, 40, centering));
  for (const auto& [output, input] : c.outputs) {
    // An input written during the pass is of the canvas size already.
    const bool original = c.outputs.count(input) == 0;
    const unsigned w = original ? sizes[0][0] : 40, h = original ? sizes[0][1] : 40;
    EXPECT_EQ(read_bytes(dir / output), reference_center(dir / input, w, h, 40, 40, dir / "r.ppm")) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(, born_during_the_pass,
                         ::testing::Combine(::testing::ValuesIn(born_cases),
                                            ::testing::Values(born_run{"one_core", true},
                                                              born_run{"all_cores", false})),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });


// Files the group read lately stay charged to it as page cache, which the kernel
// takes back before it fails an allocation: a picture that needs more than the
// group has left beside its cache is still centred.
TEST(memory_group_limits, page_cache_does_not_count_as_used) {
  if (tool_is_sanitized) GTEST_SKIP() << "the sanitizer's own memory does not fit a small group";
  memory_group group(400);
  if (!group.made()) GTEST_SKIP() << "no memory control group can be made here";
  scratch_dir dir;
  // A progressive 24 MP picture: about 80 MB of coefficients and file image, more than
  // the 400 MiB group leaves beside 380 MB of cache.
  write_fixture(dir / "large.jpg", {.width = 6000, .height = 4000, .quality = 75, .progressive = true});
  // Written, then read twice, inside the group: the kernel then keeps the pages on
  // its active list, where they look most like memory in use.
  ASSERT_EQ(group.run("dd if=/dev/zero of=cache bs=1M count=380 conv=fsync status=none && "
                      "cat cache >/dev/null && cat cache >/dev/null",
                      dir.path()),
            0);
  tool_run run = run_tool({"large.jpg"}, {.cwd = dir.path(), .prefix = group.inside()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(6000, 4000, "large.jpg"), 6000, 4000, centered_line("large.jpg")));
  EXPECT_EQ(read_bytes(dir / "large-center.jpg"),
            reference_center(dir / "large.jpg", 6000, 4000, 6000, 4000, dir / "r.ppm"));
  unlink((dir / "cache").c_str());
}

// A run stopped at any moment leaves no temporary file, on two cores as on one: a
// signal at a random moment, and a reader of its output that leaves early. Every
// output left is complete.
std::string long_name(unsigned i) { return std::string(150, 'n') + std::to_string(i) + ".jpg"; }

void make_stop_batch(const std::string& dir, std::vector<std::string>* args) {
  for (unsigned i = 0; i < 40; ++i) {
    write_fixture(dir + "/" + long_name(i), {.width = 300 + 7 * i, .height = 200 + 3 * i, .seed = i});
    args->push_back(long_name(i));
  }
}

TEST(stopped_runs, a_signal_at_a_random_moment_leaves_only_whole_outputs) {
  scratch_dir whole, stopped;
  std::vector<std::string> args;
  make_stop_batch(whole.path(), &args);
  const auto inputs = folder_contents(whole.path());
  const tool_run whole_run = run_tool(args, {.cwd = whole.path()});
  ASSERT_EQ(whole_run.status, 0);
  const auto complete = folder_contents(whole.path());
  std::mt19937 random(20261216);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int r = 0; r < 200; ++r) {
    for (const std::string& name : folder_entries(stopped.path())) unlink((stopped / name).c_str());
    for (const auto& [name, bytes] : inputs) write_bytes(stopped / name, bytes);
    const int signal_number = signals[r % 3];
    // Anywhere in the run, the survey and the prompts included, by what it has read
    // and written.
    const run_progress point = part_of(whole_run.progress, unsigned(random() % 1000));
    tool_run run = run_tool(args, {.cwd = stopped.path(), .while_running = signal_at(point, signal_number)});
    ASSERT_TRUE(run.status == 0 || run.signal == signal_number) << "run " << r;
    for (const auto& [name, bytes] : folder_contents(stopped.path())) {
      ASSERT_EQ(complete.count(name), 1u) << "run " << r << " left " << name;
      ASSERT_EQ(bytes, complete.at(name)) << "run " << r << ": " << name;
    }
  }
}

// A run killed outright (SIGKILL, the OOM killer) cannot clean up, so no output may
// have a name before it is complete: where the file system makes unnamed files
// (ext4 here, and tmpfs) a kill at any moment of the pass leaves no temporary file.
// A scratch folder on tmpfs, where there is one; removed with what it holds.
struct tmpfs_dir {
  std::string path = "/dev/shm/pendrolo-test-XXXXXX";
  tmpfs_dir() {
    if (!mkdtemp(path.data())) path.clear();
  }
  ~tmpfs_dir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

TEST(stopped_runs, a_kill_at_any_moment_leaves_no_temporary_file) {
  scratch_dir on_disk;
  tmpfs_dir on_tmpfs;
  std::vector<std::string> folders = {on_disk.path()};
  if (!on_tmpfs.path.empty()) folders.push_back(on_tmpfs.path);
  std::mt19937 random(20261216);
  for (const std::string& dir : folders) {
    SCOPED_TRACE(dir);
    std::vector<std::string> args;
    for (unsigned i = 0; i < 4; ++i) {
      args.push_back("p" + std::to_string(i) + ".jpg");
      write_fixture(dir + "/" + args.back(), {.width = 2400 + 100 * i, .height = 1800, .quality = 95, .seed = i});
    }
    const auto inputs = folder_contents(dir);
    const tool_run whole_run = run_tool(args, {.cwd = dir});
    ASSERT_EQ(whole_run.status, 0);
    const auto complete = folder_contents(dir);
    for (int r = 0; r < 12; ++r) {
      for (const std::string& name : folder_entries(dir)) unlink((dir + "/" + name).c_str());
      for (const auto& [name, bytes] : inputs) write_bytes(dir + "/" + name, bytes);
      const run_progress point = part_of(whole_run.progress, unsigned(random() % 1000));
      tool_run run = run_tool(args, {.cwd = dir, .while_running = signal_at(point, SIGKILL)});
      ASSERT_TRUE(run.status == 0 || run.signal == SIGKILL) << "run " << r;
      EXPECT_FALSE(has_temporary_file(dir)) << "run " << r;
      for (const auto& [name, bytes] : folder_contents(dir)) {
        ASSERT_EQ(complete.count(name), 1u) << "run " << r << " left " << name;
        EXPECT_EQ(bytes, complete.at(name)) << "run " << r << ": " << name;
      }
    }
  }
}

TEST(stopped_runs, a_reader_that_leaves_ends_the_run_as_sigpipe_does) {
  scratch_dir dir;
  std::vector<std::string> args;
  make_stop_batch(dir.path(), &args);
  const auto before = folder_contents(dir.path());
  // The reader takes the survey's first byte and leaves, and only then is Enter
  // pressed at the first prompt (through a pipe of its own): the centering pass's
  // lines then go to a pipe nobody reads, whatever the machine's load.
  scratch_dir keys;
  ASSERT_EQ(mkfifo((keys / "enter").c_str(), 0600), 0);
  const std::vector<std::string> into_head = {
      "bash", "-c",
      "\"$@\" <\"$0\" | { exec 3>\"$0\"; head -c 1 >/dev/null; exec 0<&-; echo >&3; }; exit \"${PIPESTATUS[0]}\"",
      keys / "enter"};
  for (int r = 0; r < 20; ++r) {
    tool_run run = run_tool(args, {.cwd = dir.path(), .prefix = into_head});
    EXPECT_EQ(run.status, 128 + SIGPIPE) << "run " << r;
    EXPECT_FALSE(has_temporary_file(dir.path())) << "run " << r;
  }
  for (const auto& [name, bytes] : before) EXPECT_EQ(read_bytes(dir / name), bytes) << name;
}

// Under an address space limit, four large pictures that each fit alone: two cores
// print what one core prints, at every limit, and leave the same files.
TEST(memory_limits, two_cores_answer_as_one_at_every_limit) {
  if (tool_is_sanitized) GTEST_SKIP() << "address space limits do not apply here";
  scratch_dir single, all;
  const unsigned sizes[][2] = {{2400, 1600}, {2000, 1800}, {2200, 1500}, {1900, 1700}};
  std::vector<std::string> args;
  for (unsigned i = 0; i < 4; ++i) {
    args.push_back("p" + std::to_string(i) + ".jpg");
    for (const scratch_dir* dir : {&single, &all})
      write_fixture(*dir / args.back(),
                    {.width = sizes[i][0], .height = sizes[i][1], .quality = 80, .progressive = true, .seed = i});
  }
  bool some_refused = false, some_centred = false;
  for (unsigned long mib = 12; mib <= 40; mib += 2) {
    for (const scratch_dir* dir : {&single, &all})
      for (unsigned i = 0; i < 4; ++i) unlink((*dir / ("p" + std::to_string(i) + "-center.jpg")).c_str());
    tool_run on_one = run_tool(args, {.cwd = single.path(), .address_space_mib = mib, .prefix = one_core});
    tool_run on_all = run_tool(args, {.cwd = all.path(), .address_space_mib = mib});
    ASSERT_EQ(on_one.status, 0) << mib << " MiB";
    EXPECT_EQ(on_all.out, on_one.out) << mib << " MiB";
    EXPECT_EQ(folder_contents(all.path()), folder_contents(single.path())) << mib << " MiB";
    some_refused = some_refused || on_one.out.find("Error occured") != std::string::npos;
    some_centred = some_centred || on_one.out.find("Picture centered") != std::string::npos;
  }
  // The sweep crosses the limits where files start to fit.
  EXPECT_TRUE(some_refused);
  EXPECT_TRUE(some_centred);
}

// In a folder with a default access list a new output gets what any new file there
// gets, as `touch` makes it (the named user keeps write, the others stay shut out),
// and a replaced output keeps what it had, here no access list at all: written
// without a name, and under a temporary name, as where /proc cannot name the file.
TEST(default_access_list, gives_a_new_output_what_touch_gets_and_a_replaced_one_what_it_had) {
  for (const bool without_proc : {false, true}) {
    SCOPED_TRACE(without_proc ? "under a temporary name" : "without a name");
    if (without_proc && tool_is_sanitized) continue;  // the sanitizers read /proc
    scratch_dir dir;
    write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
    write_fixture(dir / "b.jpg", {.width = 20, .height = 30, .seed = 2});
    write_fixture(dir / "b-center.jpg", {.width = 8, .height = 8, .quality = 60, .seed = 5});  // earlier
    ASSERT_EQ(chmod((dir / "b-center.jpg").c_str(), 0640), 0);
    if (std::system(("setfacl -d -m u:nobody:rw,g::r,o::- " + dir.path() + " 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no default access lists here (setfacl, package acl)";
    ASSERT_EQ(std::system(("touch " + dir / "touched").c_str()), 0);
    tool_options options = {.cwd = dir.path()};
    // In a mount namespace of its own, where /proc is unmounted. The propagation of
    // the root is left as it is, which a chroot, whose root is no mount, cannot
    // change; /proc alone is made a slave first, so its unmounting stays here.
    if (without_proc)
      options.prefix = {"unshare", "--mount", "--propagation", "unchanged", "sh", "-c",
                        "mount --make-rslave /proc && umount -l /proc && exec \"$0\" \"$@\""};
    tool_run run = run_tool({"a.jpg", "b.jpg"}, options);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg") + image_line(20, 30, "b.jpg"), 30, 30,
                               centered_line("a.jpg") + centered_line("b.jpg")));
    struct stat touched, made, replaced;
    ASSERT_EQ(stat((dir / "touched").c_str(), &touched), 0);
    ASSERT_EQ(stat((dir / "a-center.jpg").c_str(), &made), 0);
    ASSERT_EQ(stat((dir / "b-center.jpg").c_str(), &replaced), 0);
    const std::vector<unsigned char> touch_list = attribute_of(dir / "touched", "system.posix_acl_access");
    ASSERT_FALSE(touch_list.empty());
    EXPECT_EQ(attribute_of(dir / "a-center.jpg", "system.posix_acl_access"), touch_list);
    EXPECT_EQ(made.st_mode & 07777, touched.st_mode & 07777);
    EXPECT_EQ(attribute_of(dir / "b-center.jpg", "system.posix_acl_access"), std::vector<unsigned char>{});
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
  }
}

}  // namespace
