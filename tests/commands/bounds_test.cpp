// Files the commands read whole are bounded, a writer refuses what its
// reader would refuse, and error texts quote a bounded prefix of a value.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "commands/settings/settings_store.hpp"
#include "core/text.hpp"
#include "support/invoke_path.hpp"
#include "support/temp_repo.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::put;
using test::slurp;
using test::TempDir;
using test::TestRepo;

// Gives every outcome a text that can be compared with one string. An unexpected success becomes
// "ok: " plus the reply, so the failure message shows what was returned.
std::string bound_error(const Result<Json>& r) { return r.ok() ? "ok: " + r->dump() : r.error(); }

// Permission bits of the path itself: lstat does not follow a link, and the mask removes the file
// type.
mode_t bound_mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A file of `size` bytes that takes no room on the disk.
void sparse(const fs::path& p, std::uintmax_t size) {
  // resize_file needs an existing file, so an empty one is written first; the bytes added by the
  // resize read as zeros.
  put(p, "");
  fs::resize_file(p, size);
}

// Rows run from top to bottom and share the repositories, so their order matters: .gitattributes
// in fresh is written by one row, made oversized by the next, removed by the one after and then
// tracked into. A row that is moved or taken out can change what later rows find. Expected texts
// that quote a long value are built with bounded_prefix, the same function that is checked for
// length at the end.
TEST(Bounds, WritersRefuseWhatReadersRefuseAndTextsQuoteAPrefix) {
  TestRepo repo = TestRepo::init();
  TestRepo fresh = TestRepo::init();
  fresh.commit_file("a.txt", "a\n", "first");
  TempDir dir;
  const std::string long_path = std::string(5000, 'p') + ".md";
  const std::string long_rev(100000, 'r');
  const std::string shown = bounded_prefix(long_path);
  // An empty want means that the call must succeed; otherwise it is the exact error. The check
  // runs after the call and looks at the disk, and does nothing unless a row supplies one.
  struct Row {
    std::string label;
    std::function<Result<Json>()> run;
    std::string want;
    std::function<void()> check = [] {};
  } rows[] = {
      {"a .tarnwell.json the reader would refuse is not written",
       [&] {
         Json rules = Json::array();
         // 12000 strings of 100 characters are 1,200,000 bytes before quotes and commas, already
         // above the 1,048,576 of 1 MiB.
         for (int i = 0; i < 12000; ++i) rules.push_back(std::string(100, 'r'));
         return test::invoke("write_tarnwell_config",
                             {{"repoPath", repo.path()}, {"config", {{"ignoreRules", rules}}}});
       },
       "Failed to write .tarnwell.json: the file is larger than 1 MiB",
       [&] { EXPECT_FALSE(repo.exists(".tarnwell.json")); }},
      {"a .tarnwell.json just under the bound round-trips",
       [&] {
         Json rules = Json::array();
         // 9000 strings of 100 characters are 900,000 bytes; quotes and separators add to that but
         // leave the file below 1 MiB. The size check makes sure the row really comes near the
         // bound.
         for (int i = 0; i < 9000; ++i) rules.push_back(std::string(100, 'r'));
         auto w = test::invoke("write_tarnwell_config", {{"repoPath", repo.path()}, {"config", {{"ignoreRules", rules}}}});
         // A failed write is returned at once, so the row reports that error and not whatever the
         // read would say afterwards.
         if (!w) return w;
         return test::invoke("read_tarnwell_config", {{"repoPath", repo.path()}});
       },
       "",
       [&] { EXPECT_GT(fs::file_size(repo.path() + "/.tarnwell.json"), 900000u); }},
      {"a huge .gitignore is refused, not read whole",
       [&] {
         // One byte over 4 MiB is enough to be refused. The size is compared afterwards to show
         // that the refused command left the file as it was.
         sparse(repo.path() + "/.gitignore", (4u << 20) + 1);
         return test::invoke("add_to_gitignore", {{"path", repo.path()}, {"pattern", "*.log"}});
       },
       "Failed to read .gitignore: the file is larger than 4 MiB",
       [&] { EXPECT_EQ(fs::file_size(repo.path() + "/.gitignore"), (4u << 20) + 1); }},
      {"a .gitignore the reader would refuse is not written",
       [&] {
         fresh.write(".gitignore", "*.o\n");
         // The pattern alone fills 4 MiB, so together with the rule already in the file the result
         // must be too large. The old file is small and readable, which puts the refusal on the
         // writing side.
         return test::invoke("add_to_gitignore", {{"path", fresh.path()}, {"pattern", std::string(4u << 20, 'g')}});
       },
       "Failed to write .gitignore: the file is larger than 4 MiB",
       [&] { EXPECT_EQ(fresh.read(".gitignore"), "*.o\n"); }},
      {"a .gitattributes the reader would refuse is not written",
       [&] {
         // The comment line and its newline take 1,048,477 bytes, which is 99 below 1 MiB and
         // still readable. Adding a pattern of 200 characters crosses the bound, so the file must
         // keep its old size.
         fresh.write(".gitattributes", std::string((1u << 20) - 100, '#') + "\n");
         return test::invoke("lfs_track", {{"path", fresh.path()}, {"pattern", std::string(200, 'a')}});
       },
       "Failed to write .gitattributes: the file is larger than 1 MiB",
       [&] { EXPECT_EQ(fs::file_size(fresh.path() + "/.gitattributes"), (1u << 20) - 99) << "unchanged"; }},
      {"the tracked patterns are not answered as none when a file is too large to read",
       [&] {
         // An empty list would look like a repository that tracks nothing, so the oversized file
         // has to come back as an error.
         sparse(fresh.path() + "/.gitattributes", (1u << 20) + 1);
         return test::invoke("lfs_track_patterns", {{"path", fresh.path()}});
       },
       "Failed to read .gitattributes: the file is larger than 1 MiB"},
      {"a pattern whose attribute line git would ignore is not written",
       [&] {
         // Removes the oversized file from the previous row; otherwise the size bound could answer
         // before the line length is looked at.
         fresh.remove(".gitattributes");
         // The pattern fits in 2047 bytes by itself, but its 2020 bytes leave just 27 for the
         // attributes that follow it on the line. The next row's 2000 bytes leave 47, which is
         // enough.
         return test::invoke("lfs_track", {{"path", fresh.path()}, {"pattern", std::string(2020, 'a')}});
       },
       "Invalid track pattern: its attribute line would be longer than the 2047 bytes git reads",
       [&] { EXPECT_FALSE(fresh.exists(".gitattributes")); }},
      {"a pattern just within git's line length is tracked and listed",
       [&] {
         auto w = test::invoke("lfs_track", {{"path", fresh.path()}, {"pattern", std::string(2000, 'a')}});
         if (!w) return w;
         return test::invoke("lfs_track_patterns", {{"path", fresh.path()}});
       },
       "", [&] { EXPECT_TRUE(fresh.exists(".gitattributes")); }},
      {"a revision that was not found is named by a prefix (file preview)",
       [&] {
         return test::invoke("read_file_base64",
                             {{"repoPath", fresh.path()}, {"filePath", "a.txt"}, {"rev", long_rev}});
       },
       "Revision '" + bounded_prefix(long_rev) + "' was not found in this repository"},
      {"a revision that was not found is named by a prefix (asset summary)",
       [&] {
         return test::invoke("uasset_summary",
                             {{"repoPath", fresh.path()}, {"filePath", "a.uasset"}, {"rev", long_rev}});
       },
       "Revision '" + bounded_prefix(long_rev) + "' was not found in this repository"},
      {"a lock path through a link is named by a prefix",
       [&] {
         // The link's name comes first in the path, so the refusal can name the short component
         // 'ln' in full while the whole path is cut to a prefix.
         fs::create_directory_symlink("/tmp", fresh.path() + "/ln");
         return test::invoke("lfs_lock", {{"path", fresh.path()}, {"filePath", "ln/" + long_path}});
       },
       "Refusing '" + bounded_prefix("ln/" + long_path) + "': 'ln' is a symbolic link"},
      {"a huge settings store is refused, not read whole",
       [&] {
         sparse(dir.path() / "big.json", kMaxStoreBytes + 1);
         auto r = read_settings_file(dir.path(), "big");
         // The settings functions return other result types than the commands do. Success is
         // mapped to a JSON null and the error is passed on, so that the call fits the row's
         // signature.
         return r ? Result<Json>(Json(nullptr)) : Result<Json>(r.err());
       },
       "Failed to read settings file: the file is larger than 64 MiB"},
      {"a settings store the reader would refuse is not written",
       [&] {
         auto w = write_settings_file(dir.path(), "big2", std::string(kMaxStoreBytes + 1, 'x'));
         return w ? Result<Json>(Json(nullptr)) : Result<Json>(w.err());
       },
       "Failed to write settings file: the file is larger than 64 MiB",
       [&] { EXPECT_FALSE(fs::exists(dir.path() / "big2.json")); }},
      {"a missing file is named by a prefix",
       [&] {
         return test::invoke("write_repo_file_text",
                             {{"repoPath", repo.path()}, {"filePath", long_path}, {"content", "x"}});
       },
       "File not found: " + shown},
      {"an unregistered submodule is named by a prefix",
       [&] { return test::invoke("init_submodule", {{"repoPath", repo.path()}, {"submodulePath", long_path}}); },
       "Not a registered submodule: '" + shown + "'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto r = row.run();
    if (row.want.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      EXPECT_EQ(bound_error(r), row.want);
    }
    row.check();
  }
  // The rows compare against bounded_prefix itself and would still pass if it returned its input
  // whole. This line is what proves that 5000 characters are really cut down.
  EXPECT_LT(shown.size(), 210u);
}

// The headless driver's own refusal of arguments that are not JSON.
TEST(Bounds, TheDriverQuotesAPrefixOfArgumentsThatAreNotJson) {
  // The value is 10 MiB long and its quote and brace are missing, so the parser runs to the end of
  // the text before it can fail.
  const std::string bad = "{\"path\": \"" + std::string(10 << 20, 'v');  // never closed
  auto run = test::run({test::invoke_path(), "read_settings_file", "-"}, {}, bad);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("arguments are not valid JSON: ")) << bounded_prefix(run.err);
  // The parser's message repeats what it last read, here the huge unfinished string. That part
  // must still be present, but the whole error output has to stay below 1000 bytes.
  EXPECT_NE(run.err.find("last read: "), std::string::npos) << bounded_prefix(run.err);
  EXPECT_LT(run.err.size(), 1000u);
}

// A store folder and file left open to group and others by an earlier build
// are closed when the store is next written.
TEST(Bounds, AStoreLeftOpenIsTightenedOnTheNextWrite) {
  TempDir dir;
  const fs::path folder = dir.path() / "tarnwell";
  fs::create_directory(folder);
  // The modes are set with chmod after creation, because the umask could otherwise have made them
  // tighter than the test needs.
  put(folder / "s.json", "old");
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder / "s.json").c_str(), 0644);
  ASSERT_TRUE(write_settings_file(folder, "s", "new").ok());
  // Both the folder and the file have to be tightened: replacing the file's content alone would
  // leave the folder open at 0755.
  EXPECT_EQ(bound_mode(folder), 0700u);
  EXPECT_EQ(bound_mode(folder / "s.json"), 0600u);
  EXPECT_EQ(slurp(folder / "s.json"), "new");
}

}  // namespace
}  // namespace tw
