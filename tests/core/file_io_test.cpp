#include "core/file_io.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "core/text.hpp"
#include "support/invoke_path.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::put;
using test::slurp;
using test::age;
using test::ended_pid;
using test::TempDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// How the child that runs tarnwell-invoke is set up before it starts.
struct ChildSetup {
  bool as_nobody = true;                  // root, who runs the tests, may write anything
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, SIGXFSZ left at its default
};

// tarnwell-invoke run in a child: as the user nobody, what a plain write
// refuses a user is seen; under a file-size limit, what a write past it does.
Outcome invoke_in_child(const std::string& name, const Json& args, ChildSetup setup = {}) {
  std::string program = test::invoke_path(), command = name, json = args.dump();
  char* argv[] = {program.data(), command.data(), json.data(), nullptr};
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::signal(SIGXFSZ, SIG_DFL);
    if (setup.file_size_limit) {
      struct rlimit lim = {*setup.file_size_limit, *setup.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(125);
    }
    if (setup.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
      ::_exit(126);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(out[1]);
  Outcome o;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    o.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  while (::waitpid(pid, &o.status, 0) < 0 && errno == EINTR) {
  }
  return o;
}

Outcome invoke_as_nobody(const std::string& name, const Json& args) { return invoke_in_child(name, args); }

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

std::vector<std::string> file_names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void own(const fs::path& p, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}


// Each row writes "new" over the file "a.md" (holding "old") in a folder
// of its own and checks what a plain write would have kept or refused.
TEST(PlainWrites, TheAtomicWriteKeepsWhatAPlainWriteKeeps) {
  TempDir top;
  ::chmod(top.path().c_str(), 0755);  // nobody reaches the rows' folders
  std::vector<std::string> kept;      // what the leftover row expects to stay
  struct Row {
    std::string label;
    std::function<void(const fs::path& dir)> setup;
    bool as_nobody;
    std::string want;  // "" for success, else the error text
    std::function<void(const fs::path& dir, ino_t old_inode)> check;
  } rows[] = {
      {"a read-only file is refused as a plain write would refuse it",
       [](const fs::path& d) {
         own(d, kNobody, kNogroup, 0755);
         own(d / "a.md", kNobody, kNogroup, 0444);
       },
       true, "Failed to write file: Permission denied (os error 13)",
       [](const fs::path& d, ino_t) { EXPECT_EQ(slurp(d / "a.md"), "old"); }},
      {"a file of another user is refused even where the folder would allow a rename",
       [](const fs::path& d) {
         own(d, kNobody, kNogroup, 0755);
         own(d / "a.md", 0, 0, 0644);
       },
       true, "Failed to write file: Permission denied (os error 13)",
       [](const fs::path& d, ino_t) {
         EXPECT_EQ(slurp(d / "a.md"), "old");
         EXPECT_EQ(stat_of(d / "a.md").st_uid, 0u);
       }},
      {"a writable file in a folder that allows no new file is rewritten in place",
       [](const fs::path& d) {
         own(d, 0, 0, 0755);
         own(d / "a.md", kNobody, kNogroup, 0664);
       },
       true, "",
       [](const fs::path& d, ino_t inode) {
         EXPECT_EQ(slurp(d / "a.md"), "new");
         EXPECT_EQ(stat_of(d / "a.md").st_ino, inode);
         EXPECT_EQ(stat_of(d / "a.md").st_mode & 07777, 0664u);
         EXPECT_EQ(file_names_in(d), std::vector<std::string>{"a.md"});
       }},
      {"owner, group and mode are kept across the rename",
       [](const fs::path& d) { own(d / "a.md", kNobody, kNogroup, 0640); }, false, "",
       [](const fs::path& d, ino_t inode) {
         struct stat st = stat_of(d / "a.md");
         EXPECT_EQ(slurp(d / "a.md"), "new");
         EXPECT_NE(st.st_ino, inode);  // replaced whole
         EXPECT_EQ(st.st_uid, kNobody);
         EXPECT_EQ(st.st_gid, kNogroup);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"a file with further hard links is rewritten in place, so every name sees the new content",
       [](const fs::path& d) { fs::create_hard_link(d / "a.md", d / "b.md"); }, false, "",
       [](const fs::path& d, ino_t inode) {
         EXPECT_EQ(slurp(d / "b.md"), "new");
         EXPECT_EQ(stat_of(d / "a.md").st_ino, inode);
         EXPECT_EQ(stat_of(d / "a.md").st_nlink, 2u);
         EXPECT_EQ(file_names_in(d), (std::vector<std::string>{"a.md", "b.md"}));
       }},
      {"as a user outside the file's group, the file is rewritten in place and keeps its group",
       [](const fs::path& d) {
         own(d, kNobody, kNogroup, 0755);  // the folder would take the temporary file
         own(d / "a.md", kNobody, 0, 0640);
       },
       true, "",
       [](const fs::path& d, ino_t inode) {
         struct stat st = stat_of(d / "a.md");
         EXPECT_EQ(slurp(d / "a.md"), "new");
         EXPECT_EQ(st.st_ino, inode);
         EXPECT_EQ(st.st_uid, kNobody);
         EXPECT_EQ(st.st_gid, 0u);  // members of root still read it
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         EXPECT_EQ(file_names_in(d), std::vector<std::string>{"a.md"});
       }},
      {"only a killed write's temporary file of this same target goes",
       [&kept](const fs::path& d) {
         const std::string gone = std::to_string(ended_pid());
         const std::string self = std::to_string(::getpid());
         // Written long ago: of a writer that has ended, or of one whose
         // number this process, started since, was given again.
         const std::vector<std::string> leftovers = {".a.md.tarnwell-tmp-" + gone + "-00ff3a0123456789",
                                                     ".a.md.tarnwell-tmp-" + self + "-00ff3a0123456789"};
         const std::vector<std::string> aged = {
             ".b.md.tarnwell-tmp-" + gone + "-00ff3a0123456789",  // another file's
             ".a.md.tarnwell-tmp-" + gone + "-00ff3a",            // not a name this writer gives
             ".a.md.tarnwell-tmp-0-00ff3a0123456789",             // no writer's number
             ".notes.0123456789abcdef.tmp",                       // a look-alike of the user's
             ".a.md.tmp",
             "a.md.tarnwell-tmp-" + gone + "-00ff3a0123456789"};
         for (const std::string& n : leftovers) put(d / n, "leftover");
         for (const std::string& n : aged) put(d / n, "not ours");
         for (const std::string& n : leftovers) age(d / n, std::chrono::minutes(60));
         for (const std::string& n : aged) age(d / n, std::chrono::minutes(60));
         // Just written, by a writer that has ended: it goes too.
         put(d / (".a.md.tarnwell-tmp-" + gone + "-1111111111111111"), "young");
         // Being written by a live writer (this process): it stays.
         const std::string live = ".a.md.tarnwell-tmp-" + self + "-3333333333333333";
         put(d / live, "being written");
         const std::string folder = ".a.md.tarnwell-tmp-" + gone + "-2222222222222222";
         fs::create_directory(d / folder);
         age(d / folder, std::chrono::minutes(60));
         kept = aged;
         kept.insert(kept.end(), {live, folder, "a.md"});
         std::sort(kept.begin(), kept.end());
       },
       false, "", [&kept](const fs::path& d, ino_t) { EXPECT_EQ(file_names_in(d), kept); }},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path dir = top.path() / std::to_string(n++);
    fs::create_directory(dir);
    put(dir / "a.md", "old");
    row.setup(dir);
    const ino_t inode = stat_of(dir / "a.md").st_ino;
    const Json args = {{"path", (dir / "a.md").string()}, {"content", "new"}};
    if (row.as_nobody) {
      Outcome o = invoke_as_nobody("write_text_file", args);
      ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
      if (row.want.empty()) {
        EXPECT_EQ(WEXITSTATUS(o.status), 0) << o.output;
      } else {
        EXPECT_EQ(o.output, row.want + "\n");
      }
    } else {
      auto r = test::invoke("write_text_file", args);
      EXPECT_EQ(r.ok() ? "" : r.error(), row.want);
    }
    row.check(dir, inode);
  }
}


// A writer killed before its rename leaves its temporary file behind: the
// next write of the same file takes it away as soon as that writer is gone
// (however young the file), and keeps the file of a writer that still
// lives until it is gone too.
TEST(PlainWrites, ALeftoverOfAKilledWriterGoesAndALiveWritersStays) {
  TempDir dir;
  const fs::path target = dir.path() / ".gitattributes";
  put(target, "old\n");
  // A writer stopped just before its rename: its temporary file named as
  // the writer names it, with part of the content; it then waits until
  // the test ends it.
  struct Writer {
    pid_t pid;
    std::string file;
    int hold;  // the writer waits until this closes
  };
  auto stopped_writer = [&]() -> Writer {
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string name = temp_file_name(".gitattributes");
      const int fd = ::open((dir.path() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, "*.psd filt", 10) != 10) ::_exit(1);
      if (::write(ready[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
      ::close(ready[1]);
      char c;
      while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    std::string name;
    char buf[256];
    ssize_t n;
    while ((n = ::read(ready[0], buf, sizeof buf)) > 0) name.append(buf, static_cast<std::size_t>(n));
    ::close(ready[0]);
    return {pid, name, hold[1]};
  };
  auto end = [](const Writer& w) {
    ::kill(w.pid, SIGKILL);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(w.hold);
  };
  const Writer killed = stopped_writer();
  const Writer live = stopped_writer();
  ASSERT_FALSE(killed.file.empty());
  ASSERT_FALSE(live.file.empty());
  end(killed);

  auto w = replace_file(target.string(), "new\n");
  ASSERT_FALSE(w) << w->text;
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_EQ(file_names_in(dir.path()), (std::vector<std::string>{live.file, ".gitattributes"}));  // sorted

  end(live);
  w = replace_file(target.string(), "newer\n");
  ASSERT_FALSE(w) << w->text;
  EXPECT_EQ(slurp(target), "newer\n");
  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{".gitattributes"});
}

// A writer whose number names no process here (one in another process
// namespace, or on another machine sharing the folder) still holds the lock
// on its temporary file: its file stays until it lets go.
TEST(PlainWrites, ALockedTemporaryOfAnUnknownWriterStays) {
  TempDir dir;
  const fs::path target = dir.path() / ".gitattributes";
  put(target, "old\n");
  const std::string file = "..gitattributes.tarnwell-tmp-" + std::to_string(ended_pid()) + "-0123456789abcdef";
  put(dir.path() / file, "*.psd filt");
  const int held = ::open((dir.path() / file).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  auto w = replace_file(target.string(), "new\n");
  ASSERT_FALSE(w) << w->text;
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_EQ(file_names_in(dir.path()), (std::vector<std::string>{file, ".gitattributes"}));  // sorted

  ::close(held);
  w = replace_file(target.string(), "newer\n");
  ASSERT_FALSE(w) << w->text;
  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{".gitattributes"});
}

// A small file system of our own (tmpfs), so that a write can run out of
// space; unmounted when the object goes.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : at_(at) {
    fs::create_directory(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=3m,mode=0755") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Fills it until only `room` bytes are free.
  void leave_free(std::uintmax_t room) const {
    struct statvfs sv {};
    ASSERT_EQ(::statvfs(at_.c_str(), &sv), 0);
    const std::uintmax_t free = static_cast<std::uintmax_t>(sv.f_bavail) * sv.f_bsize;
    ASSERT_GT(free, room);
    put(at_ / "filler", std::string(free - room, 'f'));
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// The rows below make the only write that can keep the file's links or
// owner — the rewrite in place — fail (past the file-size limit, out of
// space), or the rename path fail past the limit, and check that the old
// bytes are all still there, that nothing else is left, that the process
// was not killed, and that the reply names the step that failed.
enum class Target { hard_linked, folder_takes_no_file, plain };
struct FailingWrite {
  std::string label;
  Target target;
  std::string want;
};

const std::string kOverLimit =
    "Failed to write file: the new content is over the file-size limit: File too large (os error 27)";
const std::string kNoSpace =
    "Failed to write file: reserving space for the new content: No space left on device (os error 28)";

// `fill` leaves the file system nearly full once the file is there.
void run_failing_writes(const fs::path& top, const std::vector<FailingWrite>& rows, std::optional<rlim_t> limit,
                        const std::function<void()>& fill, const std::function<void()>& unfill) {
  std::string old_content;
  for (int i = 0; old_content.size() < 20000; ++i) old_content += "old line " + std::to_string(i) + "\n";
  const std::string new_content(60000, 'n');
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path dir = top / std::to_string(n++);
    fs::create_directory(dir);
    const fs::path file = dir / "a.md";
    put(file, old_content);
    if (row.target == Target::hard_linked) fs::create_hard_link(file, dir / "b.md");
    ChildSetup setup{.as_nobody = false, .file_size_limit = limit};
    if (row.target == Target::folder_takes_no_file) {
      own(dir, 0, 0, 0755);
      own(file, kNobody, kNogroup, 0664);
      setup.as_nobody = true;
    }
    fill();
    Outcome o = invoke_in_child("write_text_file", {{"path", file.string()}, {"content", new_content}}, setup);
    unfill();
    ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << (WIFSIGNALED(o.status) ? WTERMSIG(o.status) : 0);
    EXPECT_EQ(o.output, row.want + "\n");
    EXPECT_EQ(slurp(file), old_content);
    if (row.target == Target::hard_linked) {
      EXPECT_EQ(slurp(dir / "b.md"), old_content);
      EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"a.md", "b.md"}));
    } else {
      EXPECT_EQ(file_names_in(dir), std::vector<std::string>{"a.md"});
    }
  }
}

TEST(FailingWrites, PastTheFileSizeLimitLeaveTheOldContentWhole) {
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  run_failing_writes(top.path(),
                     {{"hard-linked", Target::hard_linked, kOverLimit},
                      {"in a folder that takes no new file", Target::folder_takes_no_file, kOverLimit},
                      {"through the rename", Target::plain, kOverLimit}},
                     32768, [] {}, [] {});
}

TEST(FailingWrites, OnAFullFileSystemLeaveTheOldContentWhole) {
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  SmallFileSystem small(top.path() / "small");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a 3 MB tmpfs to fill (" << small.why() << ")";
  run_failing_writes(top.path() / "small",
                     {{"hard-linked", Target::hard_linked, kNoSpace},
                      {"in a folder that takes no new file", Target::folder_takes_no_file, kNoSpace}},
                     std::nullopt, [&] { small.leave_free(32768); },
                     [&] { fs::remove(top.path() / "small" / "filler"); });
}

}  // namespace
}  // namespace tw
