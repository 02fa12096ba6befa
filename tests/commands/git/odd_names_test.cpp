// File names that git's plain text output quotes, trims or makes ambiguous
// ("a => b", braces, quotes, tabs, trailing blanks, " b/" inside a folder
// name, line breaks, a leading "-"), each checked against the real path in
// every answer that names files.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base64.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::invoke;
using test::TestRepo;

// One file as one commit leaves it.
struct NameRow {
  std::string commit;  // "root" or "second"
  std::string path;
  std::string letter;     // get_commit_files' status
  std::string status;     // get_diff's status
  std::string old_path;   // of a rename; empty otherwise
  std::string content;    // the bytes at that commit; unused for a deletion
  bool is_binary = false;
};

const Json* find_path(const Json& files, const std::string& path) {
  for (const auto& f : files)
    if (f.at("path") == path) return &f;
  return nullptr;
}

std::vector<std::string> paths_of(const Json& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.at("path").get<std::string>());
  return out;
}

TEST(OddNames, EveryAnswerNamesTheRealPath) {
  auto repo = TestRepo::init();
  const std::string bin("\0\1\2bin", 6);
  // Added by the root commit, as they stand in the tree.
  const std::vector<std::pair<std::string, std::string>> added = {
      {"a => b.txt", "arrow\n"},
      {"br{ace => s}/f.c", "brace\n"},
      {"q\"uote.txt", "quote\n"},
      {"tab\there", "tab\n"},
      {"trailsp ", "trailing blank\n"},
      {"{x}", "braces\n"},
      {"new\nline.txt", "line break\n"},
      {"back\\slash.txt", "backslash\n"},
      {"-lead.txt", "leading dash\n"},
      {"x b/bin.dat", bin},
      {"x b/mode.sh", "echo\n"},
      {"x b/empty", ""},
      {"x b/plain.txt", "plain\n"},
  };
  for (const auto& [path, content] : added) repo.write(path, content);
  const std::string root = repo.commit_all("odd names");

  // Renames of odd names, a mode-only change, the deletion of an empty file
  // and an edit below the folder ending in " b".
  repo.git({"mv", "--", "a => b.txt", "c => d"});
  repo.git({"mv", "--", "{x}", "{y}"});
  std::filesystem::create_directory(std::filesystem::path(repo.path()) / "ren b");
  repo.git({"mv", "--", "trailsp ", "ren b/trailsp "});
  std::filesystem::permissions(std::filesystem::path(repo.path()) / "x b/mode.sh",
                               std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  repo.git({"rm", "-q", "--", "x b/empty"});
  repo.write("x b/plain.txt", "plain\nmore\n");
  const std::string second = repo.commit_all("renames");

  std::vector<NameRow> rows;
  for (const auto& [path, content] : added)
    rows.push_back({"root", path, "A", "added", "", content, content == bin});
  const std::vector<NameRow> changed = {
      {"second", "c => d", "R", "renamed", "a => b.txt", "arrow\n"},
      {"second", "{y}", "R", "renamed", "{x}", "braces\n"},
      {"second", "ren b/trailsp ", "R", "renamed", "trailsp ", "trailing blank\n"},
      {"second", "x b/mode.sh", "M", "modified", "", "echo\n"},
      {"second", "x b/empty", "D", "deleted", "", ""},
      {"second", "x b/plain.txt", "M", "modified", "", "plain\nmore\n"},
  };
  rows.insert(rows.end(), changed.begin(), changed.end());

  auto commit_of = [&](const NameRow& r) { return r.commit == "root" ? root : second; };
  Json files_of[2], diff_of[2];
  for (int i = 0; i < 2; ++i) {
    const std::string c = i == 0 ? root : second;
    auto files = invoke("get_commit_files", {{"path", repo.path()}, {"commit", c}});
    ASSERT_TRUE(files.ok()) << files.error();
    files_of[i] = *files;
    auto diff = invoke("get_diff", {{"path", repo.path()}, {"commit", c}});
    ASSERT_TRUE(diff.ok()) << diff.error();
    diff_of[i] = (*diff)["files"];
  }
  // Nothing beyond the rows: a name cut in two would show up as an extra path.
  std::size_t root_rows = added.size();
  EXPECT_EQ(files_of[0].size(), root_rows) << files_of[0].dump();
  EXPECT_EQ(diff_of[0].size(), root_rows) << Json(paths_of(diff_of[0])).dump();
  EXPECT_EQ(files_of[1].size(), changed.size()) << files_of[1].dump();
  EXPECT_EQ(diff_of[1].size(), changed.size()) << Json(paths_of(diff_of[1])).dump();

  for (const NameRow& r : rows) {
    SCOPED_TRACE(r.commit + " " + Json(r.path).dump());
    const int i = r.commit == "root" ? 0 : 1;
    const Json want_old = r.old_path.empty() ? Json(nullptr) : Json(r.old_path);

    const Json* listed = find_path(files_of[i], r.path);
    ASSERT_NE(listed, nullptr) << files_of[i].dump();
    EXPECT_EQ(listed->at("status"), r.letter);
    EXPECT_EQ(listed->at("is_binary"), r.is_binary);

    const Json* in_diff = find_path(diff_of[i], r.path);
    ASSERT_NE(in_diff, nullptr) << Json(paths_of(diff_of[i])).dump();
    EXPECT_EQ(in_diff->at("status"), r.status);
    EXPECT_EQ(in_diff->at("old_path"), want_old);
    EXPECT_EQ(in_diff->at("is_binary"), r.is_binary);

    // The listed name, passed back, finds the file's diff. (Limited to its
    // new path, git shows a renamed file as added.)
    auto one = invoke("get_file_diff", {{"path", repo.path()}, {"commit", commit_of(r)}, {"filePath", r.path}});
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_EQ(one->at("path"), r.path);
    if (r.old_path.empty()) {
      EXPECT_EQ(one->at("status"), r.status);
      EXPECT_EQ(one->at("additions"), listed->at("additions"));
      EXPECT_EQ(one->at("deletions"), listed->at("deletions"));
      EXPECT_EQ(one->at("is_binary"), r.is_binary);
    } else {
      EXPECT_EQ(one->at("status"), "added");
      EXPECT_FALSE(one->at("hunks").empty());
    }

    if (r.status == "deleted") continue;
    auto bytes = invoke("read_file_base64", {{"repoPath", repo.path()}, {"filePath", r.path}, {"rev", commit_of(r)}});
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, base64_encode(r.content));
  }

  // The working tree: every remaining file edited, one odd name untracked.
  std::vector<std::string> tracked = {"c => d", "{y}", "ren b/trailsp ", "x b/mode.sh", "x b/plain.txt"};
  for (const auto& [path, content] : added)
    if (path != "a => b.txt" && path != "{x}" && path != "trailsp " && path.rfind("x b/", 0) != 0)
      tracked.push_back(path);
  for (const auto& p : tracked) repo.write(p, "edited\n");
  repo.write("un\ttracked b/\"new\" ", "u\n");
  auto status = invoke("get_working_dir_status", {{"path", repo.path()}});
  ASSERT_TRUE(status.ok()) << status.error();
  std::vector<std::string> unstaged = paths_of((*status)["unstaged"]);
  std::sort(unstaged.begin(), unstaged.end());
  std::sort(tracked.begin(), tracked.end());
  EXPECT_EQ(unstaged, tracked);
  EXPECT_EQ((*status)["untracked"], Json::array({"un\ttracked b/\"new\" "}));
  for (const auto& p : tracked) {
    SCOPED_TRACE(Json(p).dump());
    auto local = invoke("get_local_file_diff", {{"path", repo.path()}, {"filePath", p}, {"staged", false}});
    ASSERT_TRUE(local.ok()) << local.error();
    ASSERT_EQ((*local)["files"].size(), 1u);
    EXPECT_EQ((*local)["files"][0]["path"], p);
  }
}

}  // namespace
}  // namespace tw
