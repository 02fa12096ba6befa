#include "commands/uasset/asset_diff.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/stat.h>

#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TestRepo;

// A Blueprint asset with two properties on its main export.
std::string hero_package(int speed, const std::string& title = "Hero") {
  test::PackageBuilder b;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
  auto s = b.stream();
  s.prop("Speed", test::type("IntProperty"), test::i32_bytes(speed));
  s.prop("Title", test::type("StrProperty"), test::ByteWriter().ascii(title).bytes());
  s.prop("NodePosX", test::type("IntProperty"), test::i32_bytes(speed * 10)).none();
  b.add_export(cls, "Hero", s.bytes());
  return b.build().uasset;
}

// Removes from a Git LFS store the object that a pointer names.
void remove_lfs_object(const fs::path& store, const std::string& pointer) {
  const std::size_t at = pointer.find("oid sha256:");
  ASSERT_NE(at, std::string::npos);
  const std::string oid = pointer.substr(at + 11, 64);
  ASSERT_TRUE(fs::remove(store / oid.substr(0, 2) / oid.substr(2, 2) / oid)) << store;
}

Result<Json> diff(const TestRepo& repo, Json extra = Json::object()) {
  Json args{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}};
  for (auto& [k, v] : extra.items()) args[k] = v;
  return test::invoke("uasset_diff", args);
}

TEST(UassetDiff, CommitThenEditGivesExactlyTheEditedRows) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.uasset", hero_package(3));
  repo.commit_all("add hero");
  repo.write("Content/Hero.uasset", hero_package(5));
  auto reply = diff(repo);
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json expect = Json::parse(R"({
    "assetClass": "Blueprint",
    "exportsSummary": {"oldPresent": true, "newPresent": true, "oldExportCount": 1, "newExportCount": 1,
                       "oldParsedClean": 1, "newParsedClean": 1, "oldPropertyCount": 3, "newPropertyCount": 3},
    "changes": [{"path": "Hero(Blueprint)/Speed", "kind": "changed", "old": "3", "new": "5"}],
    "stats": {"added": 0, "removed": 0, "changed": 1, "payloadChanged": 0, "unchanged": 1, "ignored": 1},
    "graphs": [], "graphsOld": [], "graphsNew": [], "unparsedNotes": []})");
  EXPECT_EQ(reply->dump(), expect.dump());

  // The editor-internal row, when asked for; null means false.
  auto shown = diff(repo, {{"includeEditorInternal", true}});
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ((*shown)["changes"].size(), 2u);
  EXPECT_EQ((*shown)["changes"][0]["path"], "Hero(Blueprint)/NodePosX");
  auto null_flag = diff(repo, {{"includeEditorInternal", nullptr}, {"oldRev", nullptr}, {"newRev", nullptr}});
  ASSERT_TRUE(null_flag.ok());
  EXPECT_EQ(null_flag->dump(), reply->dump());
}

TEST(UassetDiff, UnchangedAssetAndTwoRevisions) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.uasset", hero_package(3));
  const std::string first = repo.commit_all("add hero");
  repo.write("Content/Hero.uasset", hero_package(4, "Brave"));
  const std::string second = repo.commit_all("edit hero");

  auto same = diff(repo);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE((*same)["changes"].empty());
  EXPECT_EQ((*same)["stats"]["unchanged"], 3);

  auto between = diff(repo, {{"oldRev", first}, {"newRev", second}});
  ASSERT_TRUE(between.ok()) << between.error();
  ASSERT_EQ((*between)["changes"].size(), 2u);
  EXPECT_EQ((*between)["changes"][0].dump(),
            R"({"path":"Hero(Blueprint)/Speed","kind":"changed","old":"3","new":"4"})");
  EXPECT_EQ((*between)["changes"][1].dump(),
            R"({"path":"Hero(Blueprint)/Title","kind":"changed","old":"\"Hero\"","new":"\"Brave\""})");
}

TEST(UassetDiff, AddedAndDeletedAssets) {
  // A repository without any commit: the old side at HEAD is absent.
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.uasset", hero_package(3));
  auto added = diff(repo);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ((*added)["exportsSummary"]["oldPresent"], false);
  EXPECT_EQ((*added)["exportsSummary"]["oldExportCount"], 0);
  EXPECT_EQ((*added)["stats"]["added"], 2);
  EXPECT_EQ((*added)["stats"]["ignored"], 1);
  for (const Json& row : (*added)["changes"]) {
    EXPECT_EQ(row["kind"], "added");
    EXPECT_FALSE(row.contains("old"));
  }
  // ... and the summary at HEAD says the file is not there.
  auto summary = test::invoke("uasset_summary",
                              {{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}, {"rev", "HEAD"}});
  EXPECT_EQ(summary.error(), "'Content/Hero.uasset' does not exist at revision 'HEAD'");

  repo.commit_all("add hero");
  repo.remove("Content/Hero.uasset");
  auto deleted = diff(repo);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ((*deleted)["exportsSummary"]["newPresent"], false);
  EXPECT_EQ((*deleted)["stats"]["removed"], 2);
  EXPECT_EQ((*deleted)["stats"]["ignored"], 1);
  EXPECT_TRUE((*deleted)["graphsNew"].empty());
  for (const Json& row : (*deleted)["changes"]) EXPECT_FALSE(row.contains("new"));
}

TEST(UassetDiff, Failures) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.UASSET", hero_package(1));
  repo.write("Content/Bad.uasset", "garbage!");
  const std::string rev = repo.commit_all("add");
  test::TempDir not_repo;
  struct Case {
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {{{"repoPath", not_repo.str()}, {"filePath", "Content/Hero.UASSET"}}, "Not a valid git repository"},
      {{{"repoPath", repo.path()}, {"filePath", "../x.uasset"}}, "Path traversal ('..') is not allowed"},
      {{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uexp"}}, "Asset diff supports .uasset and .umap files only"},
      {{{"repoPath", repo.path()}, {"filePath", "Content/Hero.UASSET"}, {"oldRev", "-x"}}, "Invalid revision '-x'"},
      {{{"repoPath", repo.path()}, {"filePath", "Content/Hero.UASSET"}, {"newRev", "nosuch"}},
       "Revision 'nosuch' was not found in this repository"},
      {{{"repoPath", repo.path()}, {"filePath", "Content/Gone.uasset"}},
       "'Content/Gone.uasset' was not found in the working tree or at revision 'HEAD'"},
      // The text names the old revision even when a new one was given.
      {{{"repoPath", repo.path()}, {"filePath", "Content/Gone.uasset"}, {"oldRev", rev}, {"newRev", "HEAD"}},
       "'Content/Gone.uasset' was not found in the working tree or at revision '" + rev + "'"},
      {{{"repoPath", repo.path()}, {"filePath", "Content/Bad.uasset"}},
       "Could not parse the old version of this asset: not a .uasset package (bad magic). The file may be corrupted "
       "or saved by an unsupported engine version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = test::invoke("uasset_diff", c.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.message);
  }
  // Upper-case extension accepted.
  auto upper = test::invoke("uasset_diff", {{"repoPath", repo.path()}, {"filePath", "Content/Hero.UASSET"}});
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_EQ((*upper)["changes"].size(), 0u);
}

// The old side is parsed while the new one is loaded and parsed: a failure
// still names the first step that failed, the new side's loading before
// the old side's parse, and that before the new side's parse.
TEST(UassetDiff, FailuresComeInTheOrderOfTheSteps) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/Bad.uasset", "garbage!");
  repo.write("Content/Good.uasset", hero_package(1));
  repo.commit_all("add");
  repo.write("Content/Good.uasset", "garbage!");
  const std::string old_bad = "Could not parse the old version of this asset: not a .uasset package (bad magic).";
  const std::string new_bad = "Could not parse the new version of this asset: not a .uasset package (bad magic).";
  struct Case {
    std::string file;
    bool unreadable_companion;
    std::string starts;
  };
  const Case cases[] = {
      {"Content/Bad.uasset", true, "Failed to read 'Content/Bad.uexp': not a regular file"},
      {"Content/Bad.uasset", false, old_bad},
      {"Content/Good.uasset", false, new_bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.unreadable_companion ? " with a FIFO for a companion" : ""));
    const fs::path companion = fs::path(repo.path()) / fs::path(c.file).replace_extension(".uexp");
    if (c.unreadable_companion) ASSERT_EQ(::mkfifo(companion.c_str(), 0600), 0);
    auto reply = test::invoke("uasset_diff", {{"repoPath", repo.path()}, {"filePath", c.file}});
    if (c.unreadable_companion) fs::remove(companion);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind(c.starts, 0), 0u) << reply.error();
  }
}

TEST(UassetDiff, ReplyIsBoundedForLargeAssets) {
  TestRepo repo = TestRepo::init();
  test::PackageBuilder b;
  auto s = b.stream();
  test::ByteWriter items = s.value();
  items.i32(4000);
  for (int i = 0; i < 4000; ++i) items.i32(i);
  s.prop("Items", test::array_of(test::type("IntProperty")), items.bytes());
  test::ByteWriter more = s.value();
  more.i32(1500);
  for (int i = 0; i < 1500; ++i) more.i32(i);
  s.prop("More", test::array_of(test::type("IntProperty")), more.bytes()).none();
  b.add_export(0, "Big", s.bytes());
  repo.write("Content/Hero.uasset", b.build().uasset);
  auto reply = diff(repo);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["changes"].size(), 5000u);
  // Two container rows and 5500 element rows.
  EXPECT_EQ((*reply)["stats"]["added"], 5502);
  EXPECT_EQ((*reply)["unparsedNotes"].back(), "change list truncated to 5000 of 5502 rows");
}

// An asset kept in Git LFS on a file:// remote, in a clone made without
// downloading any LFS content: both sides are read through git's filters.
TEST(UassetDiff, LfsTrackedAssetAtRevisions) {
  TestRepo origin = TestRepo::init_bare();
  TestRepo work = TestRepo::clone(origin);
  work.git({"lfs", "install", "--local"});
  work.git({"lfs", "track", "*.uasset"});
  work.write("Content/Hero.uasset", hero_package(3));
  const std::string first = work.commit_all("add hero");
  work.write("Content/Hero.uasset", hero_package(7));
  const std::string second = work.commit_all("edit hero");
  work.git({"push", "-q", "origin", "main"});

  test::TempDir dir;
  const std::string clone = (dir.path() / "clone").string();
  const auto cloned = test::run({"env", "GIT_LFS_SKIP_SMUDGE=1", "git", "clone", "-q", "-c",
                                 "filter.lfs.process=git-lfs filter-process", "-c", "filter.lfs.required=true", "-c",
                                 "filter.lfs.smudge=git-lfs smudge -- %f", "-c", "filter.lfs.clean=git-lfs clean -- %f",
                                 origin.url(), clone});
  ASSERT_TRUE(cloned.success()) << cloned.err;
  // The working tree holds only the pointer.
  std::string head_bytes;
  {
    std::ifstream in(fs::path(clone) / "Content/Hero.uasset", std::ios::binary);
    head_bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(head_bytes.rfind("version https://git-lfs.github.com/spec/", 0), 0u);

  auto reply = test::invoke("uasset_diff",
                            {{"repoPath", clone}, {"filePath", "Content/Hero.uasset"}, {"oldRev", first}, {"newRev", second}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_EQ((*reply)["changes"].size(), 1u);
  EXPECT_EQ((*reply)["changes"][0].dump(),
            R"({"path":"Hero(Blueprint)/Speed","kind":"changed","old":"3","new":"7"})");
  auto summary = test::invoke("uasset_summary", {{"repoPath", clone}, {"filePath", "Content/Hero.uasset"}, {"rev", first}});
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ((*summary)["propertyCount"], 3);
  // Against the pointer in the working tree: the pointer message.
  auto pointer = test::invoke("uasset_diff", {{"repoPath", clone}, {"filePath", "Content/Hero.uasset"}});
  EXPECT_EQ(pointer.error(),
            "'Content/Hero.uasset' is a Git LFS pointer, not the asset: its content has not been downloaded. Run 'git "
            "lfs pull' and try again.");

  // Only the new side's object gone: the message says which side it is.
  const std::string second_pointer = work.git({"cat-file", "blob", second + ":Content/Hero.uasset"});
  remove_lfs_object(fs::path(origin.path()) / "lfs/objects", second_pointer);
  remove_lfs_object(fs::path(clone) / ".git/lfs/objects", second_pointer);
  auto new_missing = test::invoke(
      "uasset_diff", {{"repoPath", clone}, {"filePath", "Content/Hero.uasset"}, {"oldRev", first}, {"newRev", second}});
  EXPECT_EQ(new_missing.error(),
            "The new version of this file is stored in Git LFS and could not be retrieved. Run 'git lfs pull' or check "
            "your network connection, then try again.");

  // The object gone from the remote and from the clone's store: git's filter
  // fails, and the reply says where the content was to come from.
  fs::remove_all(fs::path(origin.path()) / "lfs/objects");
  fs::remove_all(fs::path(clone) / ".git/lfs/objects");
  auto missing = test::invoke("uasset_diff",
                              {{"repoPath", clone}, {"filePath", "Content/Hero.uasset"}, {"oldRev", first}, {"newRev", second}});
  EXPECT_EQ(missing.error(),
            "The old version of this file is stored in Git LFS and could not be retrieved. Run 'git lfs pull' or check "
            "your network connection, then try again.");
}

// A Blueprint split as the editor saves it: the tables in the .uasset, the
// export data (a property export and a script export) in the .uexp. Only
// the .uexp changes with `speed`.
test::BuiltPackage split_hero(int speed) {
  test::PackageBuilder b;
  b.split = true;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
  const std::int32_t fn = b.add_import("/Script/CoreUObject", "Class", "Function");
  auto s = b.stream();
  s.prop("Speed", test::type("IntProperty"), test::i32_bytes(speed));
  s.prop("Title", test::type("StrProperty"), test::ByteWriter().ascii("Hero").bytes()).none();
  b.add_export(cls, "Hero", s.bytes());
  b.add_export(fn, "ExecuteUbergraph", "script " + std::to_string(speed));
  return b.build();
}

// The .uexp companion of an asset kept in Git LFS, in each state a game
// team's clone can leave it in: read when it is there, refused by name when
// Git LFS cannot supply it, and noted export by export when it is missing.
TEST(UassetDiff, SplitPackageCompanionInGitLfs) {
  const std::string uexp = "Content/Hero.uexp", ubulk = "Content/Hero.ubulk";
  struct Row {
    const char* name;
    std::function<void(const TestRepo&, const std::string& first, const std::string& second)> damage;
    bool between_commits;  // first and second commit, else HEAD and the working tree
    std::string error;
    std::vector<std::string> changes;  // "kind path", when it succeeds
    std::vector<std::string> notes;
  };
  const auto missing_note = [](const std::string& why) {
    return std::vector<std::string>{"new: Hero (Blueprint): serial range out of file (the .uexp companion is " + why + ")",
                                    "new: ExecuteUbergraph (Function): serial range out of file (the .uexp companion "
                                    "is " + why + ")"};
  };
  const std::vector<std::string> all_gone = {"payloadChanged ExecuteUbergraph(Function)", "removed Hero(Blueprint)/Speed",
                                             "removed Hero(Blueprint)/Title"};
  const auto drop_object = [](const std::string& path, bool first, bool second) {
    return [=](const TestRepo& repo, const std::string& first_rev, const std::string& second_rev) {
      const fs::path store = fs::path(repo.path()) / ".git/lfs/objects";
      if (first) remove_lfs_object(store, repo.git({"cat-file", "blob", first_rev + ":" + path}));
      if (second) remove_lfs_object(store, repo.git({"cat-file", "blob", second_rev + ":" + path}));
    };
  };
  const auto pointer_in_worktree = [](const std::string& path) {
    return [=](const TestRepo& repo, const std::string&, const std::string&) {
      repo.write(path, repo.git({"cat-file", "blob", "HEAD:" + path}));
    };
  };
  const auto not_retrieved = [](const std::string& path, const char* rev) {
    return "'" + path + "' at '" + rev +
           "' is stored in Git LFS and could not be retrieved. Run 'git lfs pull' or check your network connection, "
           "then try again.";
  };
  const auto pointer_message = [](const std::string& path) {
    return "'" + path + "' is a Git LFS pointer, not the asset's data: its content has not been downloaded. Run 'git "
           "lfs pull' and try again.";
  };
  const Row rows[] = {
      {"an edit made only in the companions", {}, true, "", {"payloadChanged BulkData(.ubulk)",
       "payloadChanged ExecuteUbergraph(Function)", "changed Hero(Blueprint)/Speed"}, {}},
      {"the companion's LFS object is not in the local store", drop_object(uexp, true, false), true,
       not_retrieved(uexp, "<first>"), {}, {}},
      {"the companion is a pointer in the working tree (a checkout that skipped smudging)", pointer_in_worktree(uexp),
       false, pointer_message(uexp), {}, {}},
      {"the bulk companion's object is missing on the old side", drop_object(ubulk, true, false), true,
       not_retrieved(ubulk, "<first>"), {}, {}},
      {"the bulk companion's object is missing on the new side", drop_object(ubulk, false, true), true,
       not_retrieved(ubulk, "<second>"), {}, {}},
      {"the bulk companion's objects are missing on both sides", drop_object(ubulk, true, true), true,
       not_retrieved(ubulk, "<first>"), {}, {}},
      {"the bulk companion is a pointer in the working tree", pointer_in_worktree(ubulk), false,
       pointer_message(ubulk), {}, {}},
      {"the companion is missing from the working tree",
       [&](const TestRepo& repo, const std::string&, const std::string&) { repo.remove(uexp); }, false, "", all_gone,
       missing_note("missing")},
      {"the companion is empty in the working tree",
       [&](const TestRepo& repo, const std::string&, const std::string&) { repo.write(uexp, ""); }, false, "", all_gone,
       missing_note("empty")},
      {"nothing changed", {}, false, "", {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestRepo repo = TestRepo::init();
    repo.git({"lfs", "install", "--local"});
    repo.git({"lfs", "track", "*.uasset", "*.uexp", "*.ubulk"});
    const test::BuiltPackage old_package = split_hero(3), new_package = split_hero(5);
    ASSERT_EQ(old_package.uasset, new_package.uasset);
    repo.write("Content/Hero.uasset", old_package.uasset);
    repo.write(uexp, old_package.uexp);
    repo.write(ubulk, std::string(5000, 'b'));
    const std::string first = repo.commit_all("add hero");
    repo.write(uexp, new_package.uexp);
    repo.write(ubulk, std::string(130, 'c'));
    const std::string second = repo.commit_all("faster hero");
    // The store holds the content; the commits hold pointers.
    ASSERT_EQ(repo.git({"cat-file", "blob", "HEAD:" + uexp}).rfind("version https://git-lfs.github.com/spec/", 0), 0u);
    if (r.damage) r.damage(repo, first, second);
    auto reply = r.between_commits ? diff(repo, {{"oldRev", first}, {"newRev", second}}) : diff(repo);
    if (!r.error.empty()) {
      std::string want = r.error;
      if (auto at = want.find("<first>"); at != std::string::npos) want.replace(at, 7, first);
      if (auto at = want.find("<second>"); at != std::string::npos) want.replace(at, 8, second);
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), want);
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.error();
    std::vector<std::string> changes;
    for (const Json& row : (*reply)["changes"])
      changes.push_back(row["kind"].get<std::string>() + " " + row["path"].get<std::string>());
    EXPECT_EQ(changes, r.changes);
    EXPECT_EQ((*reply)["unparsedNotes"].get<std::vector<std::string>>(), r.notes);
  }
}

// A package of UE4 file version 506, whose export table gives 32-bit serial
// sizes and offsets: an edit inside its one export shows as that edit.
TEST(UassetDiff, PackageBeforeSixtyFourBitExportSizes) {
  const auto package = [](int speed) {
    test::PackageBuilder b(test::PackageVersions{-6, 506, 0});
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
    auto s = b.stream();
    s.prop("Speed", test::type("IntProperty"), test::i32_bytes(speed));
    s.prop("Title", test::type("StrProperty"), test::ByteWriter().ascii("Hero").bytes()).none();
    b.add_export(cls, "Hero", s.bytes());
    return b.build().uasset;
  };
  ASSERT_EQ(package(3).size(), package(4).size());
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.uasset", package(3));
  repo.commit_all("add hero");
  repo.write("Content/Hero.uasset", package(4));
  auto reply = diff(repo);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["changes"].dump(), R"([{"path":"Hero(Blueprint)/Speed","kind":"changed","old":"3","new":"4"}])");
  EXPECT_EQ((*reply)["exportsSummary"]["newParsedClean"], 1);
  EXPECT_EQ((*reply)["unparsedNotes"], Json::array());
}

// The rows of a comparison with its sides swapped: what one order adds the
// other removes, and a change reads the other way.
Json mirrored(const Json& changes) {
  Json out = Json::array();
  for (const Json& row : changes) {
    const std::string kind = row["kind"];
    Json m{{"path", row["path"]}};
    m["kind"] = kind == "added" ? "removed" : kind == "removed" ? "added" : kind;
    if (row.contains("new")) m["old"] = row["new"];
    if (row.contains("old")) m["new"] = row["old"];
    out.push_back(m);
  }
  return out;
}

// Comparisons of one asset path at revisions its history offers, some from
// before the asset had that path.
struct RevisionPair {
  const char* name;
  Json args;  // oldRev, and newRev unless the new side is the working tree
  std::string changes;
};

// Each pair finds both sides and gives `changes`; given the other way
// round, it gives their mirror over the same unchanged rows.
void expect_sides_found_both_ways(const TestRepo& repo, const std::string& file_path,
                                  const std::vector<RevisionPair>& pairs) {
  for (const RevisionPair& r : pairs) {
    SCOPED_TRACE(r.name);
    Json args = r.args;
    args["repoPath"] = repo.path();
    args["filePath"] = file_path;
    auto reply = test::invoke("uasset_diff", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["exportsSummary"]["oldPresent"], true);
    EXPECT_EQ((*reply)["exportsSummary"]["newPresent"], true);
    EXPECT_EQ((*reply)["changes"].dump(), r.changes);
    if (!r.args.contains("newRev")) continue;
    SCOPED_TRACE("newer to older");
    std::swap(args["oldRev"], args["newRev"]);
    auto swapped = test::invoke("uasset_diff", args);
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    EXPECT_EQ((*swapped)["exportsSummary"], (*reply)["exportsSummary"]);
    EXPECT_EQ((*swapped)["changes"], mirrored((*reply)["changes"]));
    EXPECT_EQ((*swapped)["stats"]["unchanged"], (*reply)["stats"]["unchanged"]);
    EXPECT_EQ((*swapped)["stats"]["added"], (*reply)["stats"]["removed"]);
    EXPECT_EQ((*swapped)["stats"]["removed"], (*reply)["stats"]["added"]);
  }
}

const std::string kSpeedRow = R"([{"path":"Hero(Blueprint)/Speed","kind":"changed","old":"3","new":"5"}])";

// An asset renamed since a revision its history offers: compared by the one
// path the history was asked for, the side at that revision is the file
// under the name it had there, and only the real change shows, in either
// order of the revisions.
TEST(UassetDiff, RevisionFromBeforeARename) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/Old/Hero.uasset", hero_package(3));
  repo.commit_all("add hero");
  repo.git({"mv", "Content/Old/Hero.uasset", "Content/Hero.uasset"});
  repo.commit_all("move hero");
  repo.write("Content/Hero.uasset", hero_package(5));
  repo.commit_all("faster hero");

  auto history = test::invoke("get_uasset_file_history", {{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}});
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 3u);
  const Json& before = (*history)[2];
  EXPECT_EQ(before["subject"], "add hero");
  EXPECT_EQ(before["filePath"], "Content/Old/Hero.uasset");
  expect_sides_found_both_ways(repo, "Content/Hero.uasset",
                               {
                                   {"against HEAD", {{"oldRev", before["hash"]}, {"newRev", "HEAD"}}, kSpeedRow},
                                   {"against the working tree", {{"oldRev", before["hash"]}}, kSpeedRow},
                                   {"against the move", {{"oldRev", before["hash"]}, {"newRev", (*history)[1]["hash"]}}, "[]"},
                               });
  // A rename staged in the working tree is followed from HEAD too, and the
  // old name at HEAD finds its new one in the working tree.
  repo.git({"mv", "Content/Hero.uasset", "Content/Renamed.uasset"});
  for (const char* path : {"Content/Renamed.uasset", "Content/Hero.uasset"}) {
    SCOPED_TRACE(path);
    auto staged = test::invoke("uasset_diff", {{"repoPath", repo.path()}, {"filePath", path}});
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ((*staged)["exportsSummary"]["oldPresent"], true);
    EXPECT_EQ((*staged)["exportsSummary"]["newPresent"], true);
    EXPECT_EQ((*staged)["changes"], Json::array());
  }
}

// An asset copied since a revision its history offers (as `log --follow`
// finds copies) is compared with the copy's source there, whatever the
// user's rename settings, in either order of the revisions.
TEST(UassetDiff, RevisionFromBeforeACopy) {
  TestRepo repo = TestRepo::init();
  repo.git({"config", "diff.renames", "false"});
  repo.git({"config", "diff.renameLimit", "1"});
  repo.write("Content/Hero.uasset", hero_package(3));
  repo.write("Content/Other.uasset", hero_package(9, "Other hero"));
  repo.commit_all("add hero");
  repo.write("Content/Copy.uasset", hero_package(3));
  repo.commit_all("copy hero");
  repo.write("Content/Copy.uasset", hero_package(5));
  repo.commit_all("faster copy");

  auto history = test::invoke("get_uasset_file_history", {{"repoPath", repo.path()}, {"filePath", "Content/Copy.uasset"}});
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 3u);
  const Json& before = (*history)[2];
  EXPECT_EQ(before["subject"], "add hero");
  EXPECT_EQ(before["filePath"], "Content/Hero.uasset");
  expect_sides_found_both_ways(repo, "Content/Copy.uasset",
                               {
                                   {"against HEAD", {{"oldRev", before["hash"]}, {"newRev", "HEAD"}}, kSpeedRow},
                                   {"against the working tree", {{"oldRev", before["hash"]}}, kSpeedRow},
                                   {"against the copy", {{"oldRev", before["hash"]}, {"newRev", (*history)[1]["hash"]}}, "[]"},
                               });
  // A copy staged beside its source, compared with no revision named, is a
  // new asset: nothing was asked of the source's history.
  repo.write("Content/Fresh.uasset", hero_package(3));
  repo.git({"add", "Content/Fresh.uasset"});
  auto fresh = test::invoke("uasset_diff", {{"repoPath", repo.path()}, {"filePath", "Content/Fresh.uasset"}});
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ((*fresh)["exportsSummary"]["oldPresent"], false);
  EXPECT_EQ((*fresh)["stats"]["added"], 2);
}

// An asset moved, edited, moved again and edited, as teams reorganise
// their content folders: every two revisions its history lists, in either
// order and against the working tree, compare the bytes the asset had at
// each, whatever lies between them; a revision from before the asset
// existed holds none of it.
TEST(UassetDiff, RevisionsAlongAHistoryOfMoves) {
  struct State {
    int speed;
    std::string title;
  };
  TestRepo repo = TestRepo::init();
  repo.commit_file("README.md", "game\n", "before the hero");
  repo.write("Content/Old/Hero.uasset", hero_package(3));
  repo.commit_all("add hero");
  fs::create_directories(fs::path(repo.path()) / "Content/Mid");
  repo.git({"mv", "Content/Old/Hero.uasset", "Content/Mid/Hero.uasset"});
  repo.commit_all("move hero");
  repo.write("Content/Mid/Hero.uasset", hero_package(5));
  repo.commit_all("faster hero");
  repo.git({"mv", "Content/Mid/Hero.uasset", "Content/Hero.uasset"});
  repo.commit_all("move hero again");
  repo.write("Content/Hero.uasset", hero_package(5, "Hero II"));
  repo.commit_all("retitle hero");
  repo.write("Content/Hero.uasset", hero_package(7, "Hero II"));

  auto history = test::invoke("get_uasset_file_history", {{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}});
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 5u);
  // Newest first, as listed; the working tree is the newest side of all.
  const std::vector<State> at = {{5, "Hero II"}, {5, "Hero"}, {5, "Hero"}, {3, "Hero"}, {3, "Hero"}};
  const State worktree = {7, "Hero II"};
  const std::vector<std::string> paths = {"Content/Hero.uasset", "Content/Hero.uasset", "Content/Mid/Hero.uasset",
                                          "Content/Mid/Hero.uasset", "Content/Old/Hero.uasset"};
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ((*history)[i]["filePath"], paths[i]) << i;

  // The rows the edits between two states make.
  const auto rows = [](const State& from, const State& to) {
    Json changes = Json::array();
    if (from.speed != to.speed)
      changes.push_back({{"path", "Hero(Blueprint)/Speed"}, {"kind", "changed"}, {"old", std::to_string(from.speed)},
                         {"new", std::to_string(to.speed)}});
    if (from.title != to.title)
      changes.push_back({{"path", "Hero(Blueprint)/Title"}, {"kind", "changed"}, {"old", Json(from.title).dump()},
                         {"new", Json(to.title).dump()}});
    return changes.dump();
  };
  std::vector<RevisionPair> pairs;
  std::vector<std::string> names;
  names.reserve(at.size() * at.size());
  for (std::size_t older = 0; older < at.size(); ++older) {
    const Json& old_entry = (*history)[older];
    names.push_back(old_entry["subject"].get<std::string>() + " against the working tree");
    pairs.push_back({names.back().c_str(), {{"oldRev", old_entry["hash"]}}, rows(at[older], worktree)});
    for (std::size_t newer = 0; newer < older; ++newer) {
      const Json& new_entry = (*history)[newer];
      names.push_back(old_entry["subject"].get<std::string>() + " against " + new_entry["subject"].get<std::string>());
      pairs.push_back({names.back().c_str(), {{"oldRev", old_entry["hash"]}, {"newRev", new_entry["hash"]}},
                       rows(at[older], at[newer])});
    }
  }
  expect_sides_found_both_ways(repo, "Content/Hero.uasset", pairs);

  // The history does not reach the commit before the asset was added.
  const std::string before = repo.git({"rev-parse", "HEAD~5"}).substr(0, 40);
  for (const Json& sides : {Json{{"oldRev", before}, {"newRev", (*history)[4]["hash"]}},
                            Json{{"oldRev", (*history)[4]["hash"]}, {"newRev", before}}, Json{{"oldRev", before}}}) {
    SCOPED_TRACE(sides.dump());
    auto reply = diff(repo, sides);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const bool old_absent = sides["oldRev"] == before;
    EXPECT_EQ((*reply)["exportsSummary"]["oldPresent"], !old_absent);
    EXPECT_EQ((*reply)["exportsSummary"]["newPresent"], old_absent);
    EXPECT_EQ((*reply)["stats"][old_absent ? "added" : "removed"], 2);
  }
}

// A sound asset that keeps its bulk data inline after its exports, in the
// package file or, split, at the end of its uexp companion, ended by the
// package tag as the engine saves it.
test::BuiltPackage sound_package(const std::string& bulk, bool split) {
  test::PackageBuilder b;
  b.split = split;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "SoundWave");
  auto s = b.stream();
  s.prop("Duration", test::type("FloatProperty"), test::f32_bytes(1.5f)).none();
  b.add_export(cls, "Beep", s.bytes());
  test::BuiltPackage built = b.build();
  (split ? built.uexp : built.uasset) += bulk + "\xC1\x83\x2A\x9E";
  return built;
}

// The bytes no export covers are compared as a bulk companion is: a change
// of the sound alone is a payload row, and the tag that ends every package
// is no bulk data.
TEST(UassetDiff, InlineBulkData) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "in the uexp companion" : "in the package file");
    TestRepo repo = TestRepo::init();
    const auto write = [&](const std::string& bulk) {
      const test::BuiltPackage built = sound_package(bulk, split);
      repo.write("Content/Beep.uasset", built.uasset);
      if (split) repo.write("Content/Beep.uexp", built.uexp);
    };
    write("");
    const std::string silent = repo.commit_all("silent beep");
    write("AAAAAAAA");
    const std::string first = repo.commit_all("beep");
    write("AAAABAAA");
    struct Case {
      const char* name;
      Json args;
      std::string changes;
    };
    const Case cases[] = {
        {"bulk data added", {{"oldRev", silent}, {"newRev", first}},
         R"j([{"path":"BulkData(inline)","kind":"added","new":"payload 8 bytes"}])j"},
        {"bulk data changed", Json::object(),
         R"j([{"path":"BulkData(inline)","kind":"payloadChanged","old":"payload 8 bytes","new":"payload 8 bytes"}])j"},
        {"unchanged", {{"oldRev", first}, {"newRev", first}}, "[]"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Json args = c.args;
      args["repoPath"] = repo.path();
      args["filePath"] = "Content/Beep.uasset";
      auto reply = test::invoke("uasset_diff", args);
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ((*reply)["changes"].dump(), c.changes);
      EXPECT_EQ((*reply)["stats"]["unchanged"], 1);
      EXPECT_EQ((*reply)["unparsedNotes"], Json::array());
    }
  }
}

}  // namespace
}  // namespace tw
