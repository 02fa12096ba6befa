/*
 * Races commands that read and write repository files against a thread that keeps exchanging a
 * path with a symbolic link to the outside, and checks that outside bytes neither show up in a
 * reply nor change. RENAME_EXCHANGE swaps two names in one step, so the path exists at each
 * moment, as the real entry or as the link. The racing tests start the thread, repeat their calls,
 * join the thread and then check what is left. The last test runs without a thread and holds two
 * ways of opening to one table of paths.
 */
#include "core/repo_beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <filesystem>
#include <thread>

#include "core/beneath.hpp"
#include "support/blueprint_fixture.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::put;
using test::slurp;
using test::TempDir;
using test::TestRepo;

constexpr const char* kOutsideText = "OUTSIDE-BYTES";

// A repository whose folder `sub` a second thread keeps exchanging with a
// link to a folder outside it, as a hostile process could between any two
// steps of a command.
class SwappedFolder {
 public:
  // Both folders hold the same names, so a path resolves whichever of the two is in place. The
  // link lies inside the repository because an exchange needs both names on one filesystem. The
  // snapshot comes last, once the outside files are written.
  SwappedFolder() : repo_(TestRepo::init()) {
    repo_.write("sub/t.txt", "inside text\n");
    repo_.write("sub/a.uasset", "not a package");
    put(outside_.path() / "t.txt", std::string(kOutsideText) + "\n");
    put(outside_.path() / "a.uasset", test::two_node_blueprint("outside", 1));
    fs::create_symlink(outside_.path(), fs::path(repo_.path()) / "swap");
    before_ = listing();
  }
  // Destroying a joinable std::thread ends the process, so the thread is joined here however the
  // test is left.
  ~SwappedFolder() { stop(); }

  // done_ is not set back to false anywhere, so a scene is good for one start.
  void start() {
    swapper_ = std::thread([this] {
      const std::string a = repo_.path() + "/sub", b = repo_.path() + "/swap";
      while (!done_.load()) {
        ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        swaps_.fetch_add(1);
      }
    });
    // Running before the first call.
    while (swaps_.load() < 10) std::this_thread::yield();
  }
  // May run twice, from the test and again from the destructor: by then the thread is no longer
  // joinable and `sub` is a real folder. The join has to precede the link check, as one more
  // exchange could otherwise undo the repair.
  void stop() {
    done_ = true;
    if (swapper_.joinable()) swapper_.join();
    // Back where it began, whatever the last exchange left.
    if (fs::is_symlink(fs::path(repo_.path()) / "sub"))
      ::renameat2(AT_FDCWD, (repo_.path() + "/sub").c_str(), AT_FDCWD, (repo_.path() + "/swap").c_str(),
                  RENAME_EXCHANGE);
  }

  const TestRepo& repo() const { return repo_; }
  const fs::path& outside() const { return outside_.path(); }

  // Every name outside and its bytes.
  std::vector<std::pair<std::string, std::string>> listing() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(outside_.path()))
      out.emplace_back(e.path().filename().string(), slurp(e.path()));
    // Directory order is unspecified; without the sort, equal folders could compare unequal.
    std::sort(out.begin(), out.end());
    return out;
  }
  bool outside_unchanged() const { return listing() == before_; }

 private:
  TestRepo repo_;
  TempDir outside_;
  std::vector<std::pair<std::string, std::string>> before_;
  std::thread swapper_;
  std::atomic<bool> done_{false};
  std::atomic<long> swaps_{0};
};

// An error is searched like a result, so outside bytes quoted in a message count too. The replace
// handler substitutes U+FFFD for invalid UTF-8, where dump would otherwise throw.
std::string reply_text(const Result<Json>& r) {
  return r.ok() ? r->dump(-1, ' ', false, Json::error_handler_t::replace) : r.error();
}

TEST(RepoBeneath, AFolderSwappedForALinkIsNeverFollowedOut) {
  SwappedFolder scene;
  const std::string repo = scene.repo().path();
  // base64 of the outside text's first bytes ("OUTSIDE-BYT").
  const std::string outside_base64 = "T1VUU0lERS1CWV";
  struct Row {
    std::string command;
    Json args;
  } rows[] = {
      {"repo_read_file", {{"repoPath", repo}, {"filePath", "sub/t.txt"}}},
      {"read_file_base64", {{"repoPath", repo}, {"filePath", "sub/t.txt"}, {"rev", nullptr}}},
      {"read_repo_file_text", {{"repoPath", repo}, {"filePath", "sub/t.txt"}}},
      {"get_file_with_changes", {{"path", repo}, {"filePath", "sub/t.txt"}, {"staged", false}}},
      {"uasset_summary", {{"repoPath", repo}, {"filePath", "sub/a.uasset"}}},
      {"write_repo_file_text", {{"repoPath", repo}, {"filePath", "sub/t.txt"}, {"content", "written\n"}}},
  };
  scene.start();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    // Success and refusal are both accepted while the folder is being exchanged; what matters is
    // where the bytes came from.
    for (int i = 0; i < 60; ++i) {
      auto r = test::invoke(row.command, row.args);
      const std::string text = reply_text(r);
      EXPECT_EQ(text.find(kOutsideText), std::string::npos) << text;
      EXPECT_EQ(text.find(outside_base64), std::string::npos) << text;
      // The outside package parses; the inside one does not.
      if (row.command == "uasset_summary") {
        EXPECT_FALSE(r.ok()) << text;
      }
    }
  }
  // Joins and restores `sub` first: the round below expects the real folder in place.
  scene.stop();
  EXPECT_TRUE(scene.outside_unchanged());
  // Left alone, every command reaches the file inside.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " after the swapping");
    auto r = test::invoke(row.command, row.args);
    // uasset_summary still fails here, since the inside file is no package; for the others a
    // refusal would now be an error.
    EXPECT_EQ(r.ok(), row.command != "uasset_summary") << reply_text(r);
  }
  EXPECT_EQ(scene.repo().read("sub/t.txt"), "written\n");
}

// The files committed at the root that commands edit: while each is
// exchanged with a link to a file outside, the edit lands inside or is
// refused, and the outside file never changes.
TEST(RepoBeneath, ARootFileSwappedForALinkIsNeverWrittenThrough) {
  struct Row {
    std::string file, command;
    Json args;
  } rows[] = {
      {".gitattributes", "lfs_track", {{"pattern", "*.psd"}}},
      {".gitattributes", "lfs_untrack", {{"pattern", "*.bin"}}},
      {".gitignore", "add_to_gitignore", {{"pattern", "*.log"}}},
      {".tarnwell.json", "write_tarnwell_config", {{"config", {{"ignoreRules", {"x"}}}}}},
  };
  // Copied, since the repository path is added to the arguments below.
  for (auto row : rows) {
    SCOPED_TRACE(row.command);
    TestRepo repo = TestRepo::init();
    TempDir outside;
    // Inside and outside start out equal, and the *.bin line gives lfs_untrack a rule to remove.
    // An edit written through the link would therefore change `victim`.
    const std::string inside_text = "*.bin filter=lfs diff=lfs merge=lfs -text\n";
    repo.write(row.file, inside_text);
    put(outside.path() / "victim", inside_text);
    fs::create_symlink(outside.path() / "victim", fs::path(repo.path()) / "swap");
    row.args[row.command == "write_tarnwell_config" ? "repoPath" : "path"] = repo.path();
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    const std::string a = repo.path() + "/" + row.file, b = repo.path() + "/swap";
    // The thread uses locals by reference and must be joined before they go. No ASSERT may stand
    // between here and the join, as its early return would destroy a running thread.
    std::thread swapper([&] {
      while (!done.load()) {
        ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        swaps.fetch_add(1);
      }
    });
    while (swaps.load() < 10) std::this_thread::yield();
    for (int i = 0; i < 40; ++i) (void)test::invoke(row.command, row.args);
    done = true;
    swapper.join();
    EXPECT_EQ(slurp(outside.path() / "victim"), inside_text);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside.path())) names.push_back(e.path().filename().string());
    // An edit that put a temporary or renamed file next to the link's target would show up as a
    // second name.
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
  }
}

// The component walk used where openat2 is missing holds the same line.
TEST(RepoBeneath, TheComponentWalkRefusesTheSwappedLinkToo) {
  SwappedFolder scene;
  // Opened before the swapping starts; the root itself is not exchanged, only `sub` below it.
  auto root = Folder::open(scene.repo().path());
  ASSERT_TRUE(root.ok()) << root.error();
  // A refused open gives nullopt. A failed read gives an empty string, which the comparison below
  // rejects.
  auto read_through = [&]() -> std::optional<std::string> {
    auto fd = open_beneath_by_walk(root->fd(), "sub/t.txt", O_RDONLY);
    if (!fd) return std::nullopt;
    char buf[64] = {};
    ssize_t n = ::read(fd->get(), buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  scene.start();
  for (int i = 0; i < 2000; ++i) {
    // Refused, or the inside file: never the outside one.
    if (auto text = read_through()) {
      EXPECT_EQ(*text, "inside text\n");
    }
  }
  scene.stop();
  // With the folder at rest the walk has to succeed, so a walk that refused everything would fail
  // here.
  EXPECT_EQ(read_through().value_or("refused"), "inside text\n");
}

TEST(RepoBeneath, OpeningRefusesLinksAndLeavingTheFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "in" / "d");
  put(dir.path() / "in" / "f.txt", "x");
  // The target lies inside the root, and the link is refused all the same: links are turned down
  // as such, not for where they lead.
  fs::create_symlink("f.txt", dir.path() / "in" / "link");
  fs::create_symlink(dir.path(), dir.path() / "in" / "up");
  auto root = Folder::open((dir.path() / "in").string());
  ASSERT_TRUE(root.ok());
  // ELOOP stands for a link on the way, EXDEV for a path that is absolute or has a `..` part.
  // `./d/../f.txt` would end inside the root and still gets EXDEV.
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const std::string cross = "Invalid cross-device link (os error 18)";
  struct Row {
    std::string path, walk_error, error;  // empty error: opened
  } rows[] = {
      {"f.txt", "", ""},
      {"./d/../f.txt", cross, cross},
      {"../in/f.txt", cross, cross},
      {"/etc/passwd", cross, cross},
      {"link", loop, loop},
      {"up/in/f.txt", loop, loop},
      {"missing", "No such file or directory (os error 2)", "No such file or directory (os error 2)"},
      {"f.txt/x", "Not a directory (os error 20)", "Not a directory (os error 20)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto fast = root->open_beneath(row.path, O_RDONLY);
    auto walk = open_beneath_by_walk(root->fd(), row.path, O_RDONLY);
    EXPECT_EQ(fast.ok() ? "" : fast.error(), row.error);
    EXPECT_EQ(walk.ok() ? "" : walk.error(), row.walk_error);
  }
  // The last part need not exist: `d/new.txt` is never created, and its name comes back beside the
  // opened parent. A link on the way, or `..` as the last part, is refused.
  auto parent = root->open_parent("d/new.txt");
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(parent->name, "new.txt");
  EXPECT_FALSE(root->open_parent("up/x").ok());
  EXPECT_FALSE(root->open_parent("d/..").ok());
}

}  // namespace
}  // namespace tw
