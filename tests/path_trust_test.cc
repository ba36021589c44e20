// Every component of a path under the link rule, and a folder swapped during a run:
// links another user leaves on the way to an input or an output, an input that is
// itself another user's link, and a folder renamed and replaced by a link while the
// picture is read or written. The run works in the folder it found when the file's
// work began.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

const unsigned nobody = 65534;

// Whether anything opened `path` between the holder's making and the question.
class open_watch {
 public:
  explicit open_watch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~open_watch() {
    if (fd_ >= 0) close(fd_);
  }
  open_watch(const open_watch&) = delete;
  open_watch& operator=(const open_watch&) = delete;
  bool opened() const {
    char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// links: the chain from the named component on, each with its owner; the last leads
// to `to`.
void plant_links(const std::string& folder, const std::string& first, const std::vector<uid_t>& owners,
                 const std::string& to) {
  for (std::size_t i = 0; i < owners.size(); ++i) {
    const std::string link = folder + "/" + (i == 0 ? first : "hop" + std::to_string(i));
    const std::string target = i + 1 < owners.size() ? "hop" + std::to_string(i + 1) : to;
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), owners[i], owners[i]), 0);
  }
}

struct folder_link_case {
  const char* name;
  mode_t shared_mode;              // of root's folder that holds the link
  std::vector<uid_t> link_owners;  // the chain, from shared/photos on
  uid_t victim_owner;              // of the folder the chain ends at
  unsigned run_as;                 // 0: root
  bool followed;
};

void PrintTo(const folder_link_case& c, std::ostream* os) { *os << c.name; }

const folder_link_case folder_link_cases[] = {
    {"users_link_to_roots_folder_in_sticky_shared_folder", 01777, {nobody}, 0, 0, false},
    {"users_link_to_own_folder_in_sticky_shared_folder", 01777, {nobody}, nobody, 0, false},
    {"users_link_to_roots_folder", 0755, {nobody}, 0, 0, false},
    {"users_link_to_own_folder", 0755, {nobody}, nobody, 0, true},
    {"own_link_in_sticky_shared_folder", 01777, {0}, 0, 0, true},
    {"own_link_to_a_users_link_to_roots_folder", 0755, {0, nobody}, 0, 0, false},
    {"roots_link_to_roots_folder_for_a_user", 0755, {0}, 0, nobody, true},
};

class folder_link : public ::testing::TestWithParam<folder_link_case> {};

// shared/photos -> ../victim, and the run asked for shared/photos/a.jpg: a link the
// rule refuses refuses the input and the output, whichever component it is.
TEST_P(folder_link, is_followed_only_under_the_rule) {
  const folder_link_case& c = GetParam();
  scratch_dir dir;
  const std::string shared = dir / "shared", victim = dir / "victim", path = "shared/photos/a.jpg";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), c.shared_mode), 0);
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(chown(victim.c_str(), c.victim_owner, c.victim_owner), 0);
  // Open to the run's user where it is not root, so that only the links decide.
  ASSERT_EQ(chmod(victim.c_str(), c.run_as == 0 ? (c.victim_owner == 0 ? 0700 : 0755) : 0777), 0);
  write_fixture(victim + "/a.jpg", {.width = 30, .height = 20});
  ASSERT_EQ(chmod((victim + "/a.jpg").c_str(), 0644), 0);
  plant_links(shared, "photos", c.link_owners, "../victim");
  const open_watch input(victim + "/a.jpg");
  tool_run run = run_tool({path}, {.cwd = dir.path(), .user = c.run_as});
  if (run.status == 127) GTEST_SKIP() << "the tool cannot be started as user " << c.run_as << " here";
  EXPECT_EQ(run.status, 0);
  if (c.followed) {
    EXPECT_EQ(run.out, console(image_line(30, 20, path), 30, 20, centered_line(path)));
    EXPECT_EQ(read_bytes(victim + "/a-center.jpg"), reference_center(victim + "/a.jpg", 30, 20, 30, 20, dir / "r.ppm"));
  } else {
    EXPECT_EQ(run.out, console(error_line(path), 0, 0, error_line(path)));
    EXPECT_FALSE(input.opened()) << "the input was read";
    EXPECT_EQ(folder_entries(victim), std::vector<std::string>{"a.jpg"});
  }
  EXPECT_FALSE(has_temporary_file(victim));
}

INSTANTIATE_TEST_SUITE_P(, folder_link, ::testing::ValuesIn(folder_link_cases),
                         [](const auto& p) { return std::string(p.param.name); });

struct input_link_case {
  const char* name;
  mode_t home_mode;       // of the folder the run works in
  uid_t home_owner;
  uid_t link_owner;       // of a.jpg, the link
  uid_t picture_owner;    // of the picture it leads to, in a folder of that user's
  bool followed;
};

void PrintTo(const input_link_case& c, std::ostream* os) { *os << c.name; }

const input_link_case input_link_cases[] = {
    {"users_link_to_roots_private_picture", 0755, nobody, nobody, 0, false},
    {"users_link_to_own_picture", 0755, nobody, nobody, nobody, true},
    {"users_link_to_own_picture_in_sticky_shared_folder", 01777, 0, nobody, nobody, false},
    {"own_link_to_own_picture", 0755, nobody, 0, 0, true},
};

class input_link : public ::testing::TestWithParam<input_link_case> {};

// Root runs `pendrolo a.jpg b.jpg` in the folder, where a.jpg is a link to the
// picture: one the rule refuses is not read, and its output is not made.
TEST_P(input_link, is_read_only_under_the_rule) {
  const input_link_case& c = GetParam();
  scratch_dir dir;
  const std::string home = dir / "home", vault = dir / "vault", picture = dir / "vault/secret.jpg";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(chown(home.c_str(), c.home_owner, c.home_owner), 0);
  ASSERT_EQ(chmod(home.c_str(), c.home_mode), 0);
  ASSERT_EQ(mkdir(vault.c_str(), 0700), 0);
  ASSERT_EQ(chown(vault.c_str(), c.picture_owner, c.picture_owner), 0);
  write_fixture(picture, {.width = 30, .height = 20});
  ASSERT_EQ(chown(picture.c_str(), c.picture_owner, c.picture_owner), 0);
  ASSERT_EQ(chmod(picture.c_str(), 0600), 0);
  write_fixture(home + "/b.jpg", {.width = 20, .height = 10, .seed = 3});
  plant_links(home, "a.jpg", {c.link_owner}, "../vault/secret.jpg");
  const open_watch input(picture);
  tool_run run = run_tool({"a.jpg", "b.jpg"}, {.cwd = home});
  EXPECT_EQ(run.status, 0);
  if (c.followed) {
    EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg") + image_line(20, 10, "b.jpg"), 30, 20,
                               centered_line("a.jpg") + centered_line("b.jpg")));
    EXPECT_EQ(read_bytes(home + "/a-center.jpg"), reference_center(picture, 30, 20, 30, 20, dir / "r.ppm"));
  } else {
    EXPECT_EQ(run.out, console(error_line("a.jpg") + image_line(20, 10, "b.jpg"), 20, 10,
                               error_line("a.jpg") + centered_line("b.jpg")));
    EXPECT_FALSE(input.opened()) << "the picture was read";
    EXPECT_FALSE(file_exists(home + "/a-center.jpg"));
  }
  EXPECT_TRUE(file_exists(home + "/b-center.jpg"));
  EXPECT_FALSE(has_temporary_file(home));
}

INSTANTIATE_TEST_SUITE_P(, input_link, ::testing::ValuesIn(input_link_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Stops the tool, and waits until each of its threads has stopped.
void stop_tool(int pid) {
  kill(pid, SIGSTOP);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (bool all = false; !all; usleep(all ? 0 : 100)) {
    all = true;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::string::size_type close = line.rfind(')');
      // Stopped, or ended before the signal came.
      if (close != std::string::npos && close + 2 < line.size() &&
          std::string("TtZX").find(line[close + 2]) == std::string::npos)
        all = false;
    }
  }
}

struct swap_case {
  const char* name;
  // Whether the tool has come to the moment of the swap: it has read half the input
  // in the pass (the survey reads its header only), or is writing the output.
  bool (*reached)(int pid, const std::string& sub, std::uint64_t input_size);
};

void PrintTo(const swap_case& c, std::ostream* os) { *os << c.name; }

const swap_case swap_cases[] = {
    {"while_the_input_is_read",
     [](int pid, const std::string&, std::uint64_t size) { return proc_field(pid, "io", "rchar:") > size / 2; }},
    {"while_the_output_is_written",
     [](int pid, const std::string& sub, std::uint64_t) { return output_being_written(pid, sub) != 0; }},
};

class swapped_folder : public ::testing::TestWithParam<swap_case> {};

// Root centres mal/sub/a.jpg in nobody's folder; at the moment, nobody renames sub
// away and puts a link to root's private folder in its place. The run goes on in
// the folder it walked to, and writes nothing through the link.
TEST_P(swapped_folder, changes_nothing_the_run_does) {
  scratch_dir dir;
  const std::string mal = dir / "mal", sub = dir / "mal/sub", away = dir / "mal/away", vault = dir / "vault";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mal.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(vault.c_str(), 0700), 0);
  write_bytes(vault + "/own.jpg", {1, 2, 3});
  // Progressive: the pass reads the whole file before the output is begun.
  write_fixture(sub + "/a.jpg", {.width = 4000, .height = 3000, .quality = 95, .progressive = true});
  for (const std::string& p : {mal, sub, sub + "/a.jpg"}) ASSERT_EQ(chown(p.c_str(), nobody, nobody), 0);
  const std::uint64_t size = std::filesystem::file_size(sub + "/a.jpg");
  bool swapped = false, begun_early = false;
  tool_run run = run_tool({"mal/sub/a.jpg"}, {.cwd = dir.path(), .while_running = [&](int pid) {
                                                if (!GetParam().reached(pid, sub, size)) return true;
                                                stop_tool(pid);
                                                // Not in place yet: else the swap would show nothing.
                                                begun_early = file_exists(sub + "/a-center.jpg");
                                                swapped = rename(sub.c_str(), away.c_str()) == 0 &&
                                                          symlink("../vault", sub.c_str()) == 0 &&
                                                          lchown(sub.c_str(), nobody, nobody) == 0;
                                                kill(pid, SIGCONT);
                                                return false;
                                              }});
  ASSERT_TRUE(swapped) << "the picture was centred before the moment came";
  ASSERT_FALSE(begun_early);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            console(image_line(4000, 3000, "mal/sub/a.jpg"), 4000, 3000, centered_line("mal/sub/a.jpg")));
  EXPECT_EQ(folder_entries(vault), std::vector<std::string>{"own.jpg"});
  ASSERT_EQ(folder_entries(away), (std::vector<std::string>{"a-center.jpg", "a.jpg"}));
  EXPECT_EQ(read_bytes(away + "/a-center.jpg"),
            reference_center(away + "/a.jpg", 4000, 3000, 4000, 3000, dir / "r.ppm"));
}

INSTANTIATE_TEST_SUITE_P(, swapped_folder, ::testing::ValuesIn(swap_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
