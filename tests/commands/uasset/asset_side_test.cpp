/*
 * Checks how one side of an asset comparison is found, read and parsed, from path helpers up to a
 * finished package. Sides are loaded from the work tree or from a revision of a temporary
 * repository, together with the companion files that share the asset's stem. Results have two
 * layers: an error for a side that cannot be used, and an empty optional for one that does not
 * exist. parse_side() takes what the loader gives, so its tests build such sides in memory with
 * side_of() and need no repository.
 */
#include "commands/uasset/asset_side.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"
#include "uasset/parser/fnv1a.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TestRepo;

// One export with the single property Speed = 3, which the last test reads back by its full key.
// Equal calls must give equal bytes, as the loader test compares a stored package with a fresh
// one.
std::string small_package() {
  test::PackageBuilder b;
  auto s = b.stream();
  s.prop("Speed", test::type("IntProperty"), test::i32_bytes(3)).none();
  b.add_export(0, "Hero", s.bytes());
  return b.build().uasset;
}

TEST(AssetPaths, IsAssetPath) {
  // Letter case is ignored and the last extension alone decides, so Hero.uasset.bak is refused. A
  // .uexp is a companion and does not count as an asset itself.
  const std::pair<const char*, bool> rows[] = {
      {"Hero.uasset", true},  {"Hero.UASSET", true},  {"Maps/Level.UMap", true}, {"Level.umap", true},
      {"Hero.uasset.bak", false}, {"Notes.txt", false}, {"Hero.uexp", false},    {"", false},
  };
  for (const auto& [path, expect] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_asset_path(path), expect);
  }
}

TEST(AssetPaths, StemAndCompanion) {
  // The last dot ends the stem, so B.c.uasset gives B.c, but a leading dot is part of the name. A
  // trailing slash is ignored. A path that ends in no file name, such as "a/..", has no stem.
  const std::pair<const char*, std::optional<std::string>> stems[] = {
      {"Content/Maps/Level.umap", "Level"}, {"A/B.c.uasset", "B.c"}, {".hidden", ".hidden"}, {"NoDot", "NoDot"},
      {"Dir/Hero.uasset/", "Hero"},         {"a/..", std::nullopt},  {"", std::nullopt},     {"/", std::nullopt},
  };
  for (const auto& [path, stem] : stems) {
    SCOPED_TRACE(path);
    EXPECT_EQ(asset_file_stem(path), stem);
  }
  EXPECT_EQ(companion_path("Content/Hero.uasset", "uexp"), "Content/Hero.uexp");
  // Without an extension there is nothing to replace, so there is no companion.
  EXPECT_EQ(companion_path("NoDot", "uexp"), std::nullopt);
}

TEST(ReadWorktreeAssetFile, MissingGuardAndSizeBound) {
  TestRepo repo = TestRepo::init();
  repo.write("Hero.uasset", "bytes");
  EXPECT_EQ(read_worktree_asset_file(repo.path(), "Hero.uasset")->value(), "bytes");
  // A missing file is a successful read of nothing, which lets callers treat the asset as added or
  // deleted. Reading an error out of this result would be wrong.
  EXPECT_FALSE(read_worktree_asset_file(repo.path(), "Missing.uasset")->has_value());

  test::TempDir outside;
  std::ofstream(outside.path() / "Out.uasset") << "x";
  // The link itself lies inside the repository and its target exists, so the refusal has to come
  // from where the link leads.
  fs::create_symlink(outside.path() / "Out.uasset", fs::path(repo.path()) / "Link.uasset");
  EXPECT_EQ(read_worktree_asset_file(repo.path(), "Link.uasset").error(), "Path escapes the repository");

  // Sparse files: the size is refused before anything is read.
  struct Row {
    std::uint64_t size;
    const char* message;
  };
  // Sizes are printed in whole megabytes, so one byte over the cap still reads as 512 MB in the
  // message.
  const Row rows[] = {
      {kAssetSizeCap + 1, "'Big.uasset' is too large to diff (512 MB, max 512 MB)"},
      {600ull << 20, "'Big.uasset' is too large to diff (600 MB, max 512 MB)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    repo.write("Big.uasset", "");
    fs::resize_file(fs::path(repo.path()) / "Big.uasset", r.size);
    EXPECT_EQ(read_worktree_asset_file(repo.path(), "Big.uasset").error(), r.message);
  }
}

TEST(ReadWorktreeAssetFile, FifoIsRefusedWithoutBlocking) {
  TestRepo repo = TestRepo::init();
  const fs::path fifo = fs::path(repo.path()) / "Pipe.uasset";
  // Opening a pipe for reading normally waits for a writer, and none exists here. The file type
  // has to be found out without such a wait, or the test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_worktree_asset_file(repo.path(), "Pipe.uasset").error(),
            "Failed to read 'Pipe.uasset': not a regular file");
}

TEST(LoadAssetSide, CompanionsInWorktreeAndAtRevision) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/Hero.uasset", small_package());
  repo.write("Content/Hero.uexp", "EXP");
  // An empty companion still counts as present: it must show up as a payload of size 0.
  repo.write("Content/Hero.ubulk", "");
  const std::string rev1 = repo.commit_all("one companion");
  repo.write("Content/Hero.uptnl", "optional bulk");
  const std::string rev2 = repo.commit_all("two companions");

  struct Row {
    std::optional<std::string> rev;
    std::size_t payloads;
  };
  // The work tree matches rev2, with both bulk files. At rev1 the .uptnl did not exist yet, so one
  // payload is expected there although the file is now on disk.
  const Row rows[] = {{std::nullopt, 2}, {rev1, 1}, {rev2, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rev.value_or("worktree"));
    auto side = load_asset_side(repo.path(), "Content/Hero.uasset", r.rev, "old");
    ASSERT_TRUE(side.ok()) << side.error();
    ASSERT_TRUE(side->has_value());
    const AssetSide& s = **side;
    EXPECT_EQ(s.uasset(), small_package());
    EXPECT_EQ(s.uexp(), "EXP");
    // Fatal, because the lines below index into the list. They also rely on its order, ubulk
    // before uptnl.
    ASSERT_EQ(s.payloads.size(), r.payloads);
    EXPECT_EQ(s.payloads[0].extension, "ubulk");
    EXPECT_EQ(s.payloads[0].size, 0u);
    // The start value of 64-bit FNV-1a, which is what the hash of no bytes comes to.
    EXPECT_EQ(s.payloads[0].hash, 0xcbf29ce484222325ULL);
    if (r.payloads == 2) {
      EXPECT_EQ(s.payloads[1].extension, "uptnl");
      EXPECT_EQ(s.payloads[1].size, 13u);
      EXPECT_EQ(s.payloads[1].hash, uasset::fnv1a64("optional bulk"));
    }
  }
}

TEST(LoadAssetSide, AbsentSidesAndFailures) {
  TestRepo repo = TestRepo::init();
  repo.write("Hero.uasset", small_package());
  const std::string rev = repo.commit_all("add");
  // A file absent from a valid revision is no error, and neither is one absent from the work tree.
  // A revision that cannot be used is one, as the next two checks show.
  EXPECT_FALSE(load_asset_side(repo.path(), "Other.uasset", rev, "old")->has_value());
  EXPECT_FALSE(load_asset_side(repo.path(), "Other.uasset", std::nullopt, "old")->has_value());
  // A leading dash would make git read the revision as an option, so it is refused by its form.
  // "nosuch" is well formed and fails on lookup instead.
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", std::string("-x"), "old").error(), "Invalid revision '-x'");
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", std::string("nosuch"), "old").error(),
            "Revision 'nosuch' was not found in this repository");
  // Without its uexp the side still loads.
  auto side = load_asset_side(repo.path(), "Hero.uasset", rev, "old");
  ASSERT_TRUE(side.ok());
  EXPECT_FALSE((*side)->uexp().has_value());
  EXPECT_TRUE((*side)->payloads.empty());
}

TEST(LoadAssetSide, LfsPointerIsReportedAsSuch) {
  TestRepo repo = TestRepo::init();
  const std::string pointer =
      "version https://git-lfs.github.com/spec/v1\noid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n";
  // No .gitattributes is written, so git stores the pointer as ordinary text and both the work
  // tree and the revision hold it.
  repo.write("Hero.uasset", pointer);
  const std::string rev = repo.commit_all("pointer");
  // The work tree message says the content was not downloaded, while the one for a revision names
  // the revision and says the content is not available.
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", std::nullopt, "old").error(),
            "'Hero.uasset' is a Git LFS pointer, not the asset: its content has not been downloaded. Run 'git lfs "
            "pull' and try again.");
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", rev, "old").error(),
            "'Hero.uasset' at '" + rev +
                "' is a Git LFS pointer, not the asset: its content is not available. Run 'git lfs pull' and try "
                "again.");
  // A companion committed as a pointer (git-lfs absent where it was added)
  // is refused the same way, by its own name.
  repo.write("Hero.uasset", small_package());
  repo.write("Hero.uexp", pointer);
  const std::string companion_rev = repo.commit_all("companion pointer");
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", companion_rev, "old").error(),
            "'Hero.uexp' at '" + companion_rev +
                "' is a Git LFS pointer, not the asset's data: its content is not available. Run 'git lfs pull' and "
                "try again.");
  // A bulk companion too: the fingerprint of a pointer would compare as a
  // change of the data, or hide one.
  repo.write("Hero.uexp", "EXP");
  // The .uexp was made ordinary again just above, so the bulk file is the one pointer left and the
  // error must name it.
  repo.write("Hero.ubulk", pointer);
  const std::string bulk_rev = repo.commit_all("bulk pointer");
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", bulk_rev, "old").error(),
            "'Hero.ubulk' at '" + bulk_rev +
                "' is a Git LFS pointer, not the asset's data: its content is not available. Run 'git lfs pull' and "
                "try again.");
  EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", std::nullopt, "new").error(),
            "'Hero.ubulk' is a Git LFS pointer, not the asset's data: its content has not been downloaded. Run 'git "
            "lfs pull' and try again.");
}

TEST(LoadAssetSide, UnreadableCompanionIsRefusedByName) {
  // The .uexp is kept as bytes and the .ubulk as a size and a hash, but both must be refused in
  // the same words.
  for (const std::string name : {"Hero.uexp", "Hero.ubulk"}) {
    SCOPED_TRACE(name);
    TestRepo repo = TestRepo::init();
    repo.write("Hero.uasset", small_package());
    test::TempDir outside;
    std::ofstream(outside.path() / "Out") << "x";
    fs::create_symlink(outside.path() / "Out", fs::path(repo.path()) / name);
    EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", std::nullopt, "old").error(),
              "Cannot read the companion '" + name + "' of this asset: Path escapes the repository");
    // mkfifo fails if the path exists, so the link has to go first.
    fs::remove(fs::path(repo.path()) / name);
    ASSERT_EQ(::mkfifo((fs::path(repo.path()) / name).c_str(), 0600), 0);
    EXPECT_EQ(load_asset_side(repo.path(), "Hero.uasset", std::nullopt, "old").error(),
              "Failed to read '" + name + "': not a regular file");
  }
}

// A side as the loader lays it out: the package, then its companion.
AssetSide side_of(std::string_view package, std::optional<std::string_view> uexp,
                  std::vector<uasset::CompanionPayload> payloads = {}) {
  // package_size marks where the package ends and the companion begins, so the package must be
  // appended first: "ab" with "EXP" gives five bytes and a package_size of 2.
  AssetSide side;
  side.bytes.append(package);
  side.package_size = package.size();
  // An empty companion adds no bytes, so this flag is what tells it from an absent one.
  side.has_uexp = uexp.has_value();
  if (uexp) side.bytes.append(*uexp);
  side.payloads = std::move(payloads);
  return side;
}

TEST(ParseSide, WrapsTheReaderMessageAndKeepsPayloads) {
  // An absent side passes through as absent, without an attempt to parse it.
  EXPECT_FALSE(parse_side("old", std::nullopt)->has_value());
  std::optional<AssetSide> bad = side_of("not a package", std::nullopt);
  EXPECT_EQ(parse_side("new", bad).error(),
            "Could not parse the new version of this asset: not a .uasset package (bad magic). The file may be "
            "corrupted or saved by an unsupported engine version.");
  // A cooked package that still cannot be read says what it is.
  test::PackageBuilder cooked;
  // The flag must be set before build(), which writes it into the package.
  cooked.package_flags = test::PackageBuilder::kFilterEditorOnly;
  cooked.add_import("/Script/Engine", "Class", "Texture2D");
  test::BuiltPackage built = cooked.build();
  test::ByteWriter w;
  w.raw(built.uasset);
  // Overwrites the name index at the start of the first import with one far beyond the name table,
  // so parsing fails after the header, with the cooked flag already known.
  w.patch_i32(built.import_table_at, 9999);
  const std::string failed = parse_side("old", side_of(w.bytes(), std::nullopt)).error();
  // rfind from position 0 matches at the start alone, so this is a prefix test. The hint about
  // cooked packages is looked for separately, after the reader's own message.
  EXPECT_EQ(failed.rfind("Could not parse the old version of this asset: import table entry 0: FName index 9999", 0), 0u)
      << failed;
  EXPECT_NE(failed.find(". It is a cooked package (saved with its editor data left out), which may be laid out by an "
                        "engine build this reader does not know."),
            std::string::npos)
      << failed;
  // The payload is made up and matches no file: parse_side() has to hand it on as given, hash 7
  // included.
  std::optional<AssetSide> good = side_of(small_package(), "", {{"ubulk", 3, 7}});
  auto pkg = parse_side("requested", good);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  ASSERT_EQ((*pkg)->payloads.size(), 1u);
  EXPECT_EQ((*pkg)->payloads[0].hash, 7u);
  EXPECT_EQ((*pkg)->properties.at("Hero(UObject/Class)/Speed"), "3");
}

}  // namespace
}  // namespace tw
