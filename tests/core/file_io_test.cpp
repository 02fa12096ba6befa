#include "core/file_io.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/text.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::put;
using test::slurp;
using test::TempDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// tarnwell-invoke run as the user nobody: root, who runs the tests, may
// write anything, so what a plain write refuses a user is seen only there.
Outcome invoke_as_nobody(const std::string& name, const Json& args) {
  std::string program = TARNWELL_INVOKE_PATH, command = name, json = args.dump();
  char* argv[] = {program.data(), command.data(), json.data(), nullptr};
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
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

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void own(const fs::path& p, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

void age(const fs::path& p, std::chrono::minutes by) {
  struct stat st = stat_of(p);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[0].tv_sec -= by.count() * 60;
  times[1].tv_sec -= by.count() * 60;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Each row writes "new" over the file "a.md" (holding "old") in a folder
// of its own and checks what a plain write would have kept or refused.
TEST(PlainWrites, TheAtomicWriteKeepsWhatAPlainWriteKeeps) {
  TempDir top;
  ::chmod(top.path().c_str(), 0755);  // nobody reaches the rows' folders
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
         EXPECT_EQ(names_in(d), std::vector<std::string>{"a.md"});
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
         EXPECT_EQ(names_in(d), (std::vector<std::string>{"a.md", "b.md"}));
       }},
      {"a killed write's old temporary file goes; young ones and other names stay",
       [](const fs::path& d) {
         for (const char* n : {".a.md.tarnwell-tmp-4242-00ff3a", ".s.json.0123456789abcdef.tmp", ".a.md.tmp",
                               "notes.tarnwell-tmp-1-2", ".young.tarnwell-tmp-1-abc"})
           put(d / n, "leftover");
         for (const char* n : {".a.md.tarnwell-tmp-4242-00ff3a", ".s.json.0123456789abcdef.tmp", ".a.md.tmp",
                               "notes.tarnwell-tmp-1-2"})
           age(d / n, std::chrono::minutes(60));
         fs::create_directory(d / ".dir.tarnwell-tmp-1-2");
         age(d / ".dir.tarnwell-tmp-1-2", std::chrono::minutes(60));
       },
       false, "",
       [](const fs::path& d, ino_t) {
         EXPECT_EQ(names_in(d), (std::vector<std::string>{".a.md.tmp", ".dir.tarnwell-tmp-1-2",
                                                          ".young.tarnwell-tmp-1-abc", "a.md",
                                                          "notes.tarnwell-tmp-1-2"}));
       }},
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

}  // namespace
}  // namespace tw
