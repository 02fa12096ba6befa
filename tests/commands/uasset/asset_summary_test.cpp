/*
 * Tests the summary of a package at two levels: the uasset_summary command, run on files in a
 * temporary git repository, and the functions summarize_package, truncate_text and asset_class_of,
 * called directly. Most packages are built in memory by PackageBuilder, written into the
 * repository and named to the command in JSON arguments. Replies are held against a literal,
 * against summarize_package on a full read, or against the reply for another source of the same
 * bytes. The direct tests pin the limits: 1000 export rows, 5000 property rows and 200 characters
 * for a value.
 */
#include "commands/uasset/asset_summary.hpp"

#include <gtest/gtest.h>

#include "support/blueprint_fixture.hpp"
#include "support/graph_package.hpp"
#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// Every export gets the same bytes, an empty property list, so the number of exports can grow
// without adding property rows.
std::string package_with_exports(int count) {
  test::PackageBuilder b;
  auto s = b.stream();
  s.none();
  for (int i = 0; i < count; ++i) b.add_export(0, "E" + std::to_string(i), s.bytes());
  return b.build().uasset;
}

TEST(UassetSummary, ReplyShape) {
  TestRepo repo = TestRepo::init();
  test::PackageBuilder b;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "Blueprint");
  auto s = b.stream();
  // Title is written before Count, yet the reply lists Count first: property rows come in path
  // order, not in the order they are stored.
  s.prop("Title", test::type("StrProperty"), test::ByteWriter().ascii(std::string(201, 'a')).bytes());
  s.prop("Count", test::type("IntProperty"), test::i32_bytes(2)).none();
  b.add_export(cls, "Hero", s.bytes());
  // The package has a single import, so -99 points at none: the class falls back to the raw index,
  // and the empty data leaves the export unparsed but still listed.
  b.add_export(-99, "Other", "");
  repo.write("Content/Hero.uasset", b.build().uasset);
  // A missing rev and a null rev mean the same, the working tree; the test never commits the file.
  for (const Json& args : {Json{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}},
                           Json{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}, {"rev", nullptr}}}) {
    auto reply = test::invoke("uasset_summary", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json expect = Json::parse(R"({
      "assetClass": "Blueprint",
      "format": {"legacyFileVersion": -7, "fileVersionUe4": 522, "fileVersionUe5": 0},
      "exportCount": 2, "importCount": 1, "propertyCount": 2,
      "exports": [
        {"name": "Hero", "class": "Blueprint", "parsed": true, "payloadOnly": false, "propCount": 2,
         "payloadSize": 268, "note": "2 props, 268/268 serial bytes"},
        {"name": "Other", "class": "import#-99", "parsed": false, "payloadOnly": false, "propCount": 0,
         "payloadSize": 0, "note": "no serial data"}],
      "properties": [
        {"path": "Hero(Blueprint)/Count", "value": "2"},
        {"path": "Hero(Blueprint)/Title", "value": "shown below"}],
      "exportsTruncated": false, "propertiesTruncated": false})");
    Json shaped = expect;
    // 203 characters with the quotes: the first 200 and the ellipsis.
    shaped["properties"][1]["value"] = "\"" + std::string(199, 'a') + "\u2026";
    EXPECT_EQ(reply->dump(), shaped.dump());
  }
}

// Each row breaks one thing and expects the exact error text, since callers are shown that text as
// it stands.
TEST(UassetSummary, Failures) {
  TestRepo repo = TestRepo::init();
  repo.write("Bad.uasset", "garbage!");
  repo.write("Hero.uasset", package_with_exports(1));
  repo.write("Cooked.uasset", test::unversioned_package("Cooked"));
  // Gone.uasset is missing from this commit as well as from the working tree, so the two rows that
  // ask for it show that each source has its own message.
  const std::string rev = repo.commit_all("add");
  test::TempDir not_repo;
  struct Row {
    Json args;
    std::string error;
  };
  // Hero.uexp was never written, yet its row expects the error about extensions: the extension is
  // judged before the file is looked for.
  const Row rows[] = {
      {{{"repoPath", not_repo.str()}, {"filePath", "Hero.uasset"}}, "Not a valid git repository"},
      {{{"repoPath", repo.path()}, {"filePath", "../Hero.uasset"}}, "Path traversal ('..') is not allowed"},
      {{{"repoPath", repo.path()}, {"filePath", "Hero.uexp"}}, "Asset summary supports .uasset and .umap files only"},
      {{{"repoPath", repo.path()}, {"filePath", "Gone.uasset"}}, "File not found: Gone.uasset"},
      {{{"repoPath", repo.path()}, {"filePath", "Gone.uasset"}, {"rev", rev}},
       "'Gone.uasset' does not exist at revision '" + rev + "'"},
      {{{"repoPath", repo.path()}, {"filePath", "Hero.uasset"}, {"rev", "-bad"}}, "Invalid revision '-bad'"},
      {{{"repoPath", repo.path()}, {"filePath", "Bad.uasset"}},
       "Could not parse the requested version of this asset: not a .uasset package (bad magic). The file may be "
       "corrupted or saved by an unsupported engine version."},
      {{{"repoPath", repo.path()}, {"filePath", "Cooked.uasset"}},
       "The requested version of this asset is an unversioned (cooked) package; only editor packages can be read."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.dump());
    auto reply = test::invoke("uasset_summary", r.args);
    ASSERT_FALSE(reply.ok()) << reply->dump();
    EXPECT_EQ(reply.error(), r.error);
  }
  // Upper-case extensions are assets too, and revisions are read.
  repo.write("HERO.UASSET", package_with_exports(1));
  EXPECT_TRUE(test::invoke("uasset_summary", {{"repoPath", repo.path()}, {"filePath", "HERO.UASSET"}}).ok());
  EXPECT_TRUE(
      test::invoke("uasset_summary", {{"repoPath", repo.path()}, {"filePath", "Hero.uasset"}, {"rev", rev}}).ok());
}

// Both sides of the limit: 1000 exports are all shown and the flag stays false, while 1001 give
// 1000 rows, a count of 1001 and the flag set. The count must come from the package, not from the
// rows.
TEST(SummarizePackage, ExportRowCap) {
  for (int count : {1000, 1001}) {
    SCOPED_TRACE(count);
    auto pkg = uasset::read_package(package_with_exports(count), std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    const Json j = summarize_package(*pkg, std::nullopt);
    EXPECT_EQ(j["exports"].size(), 1000u);
    EXPECT_EQ(j["exportCount"], count);
    EXPECT_EQ(j["exportsTruncated"], count > 1000);
  }
}

TEST(SummarizePackage, PropertyRowCap) {
  uasset::UassetPackage pkg;
  // One property more than the 5000 rows shown. The package is filled by hand and has no exports.
  for (int i = 0; i < 5001; ++i) pkg.properties["P" + std::to_string(100000 + i)] = "v";
  Json j = summarize_package(pkg, std::nullopt);
  EXPECT_EQ(j["properties"].size(), 5000u);
  EXPECT_EQ(j["propertyCount"], 5001);
  EXPECT_TRUE(j["propertiesTruncated"]);
  // Exactly 5000 properties remain: the number of rows is the same as before, but now nothing is
  // left out, so the flag must clear.
  pkg.properties.erase(pkg.properties.begin());
  j = summarize_package(pkg, std::nullopt);
  EXPECT_EQ(j["properties"].size(), 5000u);
  EXPECT_FALSE(j["propertiesTruncated"]);
  // Without exports there is no class to take.
  EXPECT_EQ(j["assetClass"], "Unknown");
}

// The command reads only the rows it shows, yet replies as a summary of
// the whole package: the rows first in path order, and the count of all.
TEST(UassetSummary, ManyRowsAsAWholeReadShowsThem) {
  test::PackageBuilder b;
  const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMeshActor");
  // Exports out of path order, together past the rows shown.
  for (const char* name : {"Zed", "Bob", "Max", "Amy"}) {
    auto s = b.stream();
    for (int i = 0; i < 1800; ++i) s.prop("P" + std::to_string(i), test::type("IntProperty"), test::i32_bytes(i));
    s.none();
    // Zed is stored first but sorts last. In path order the 5000 rows shown are the 1800 of Amy,
    // the 1800 of Bob and 1400 of Max, so a reader that stopped after the first 5000 stored
    // properties would show the wrong ones.
    b.add_export(cls, name, s.bytes());
  }
  const std::string bytes = b.build().uasset;
  TestRepo repo = TestRepo::init();
  repo.write("Content/Many.uasset", bytes);
  auto reply = test::invoke("uasset_summary", {{"repoPath", repo.path()}, {"filePath", "Content/Many.uasset"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto whole = uasset::read_joined_package(bytes);
  ASSERT_TRUE(whole.ok()) << whole.error();
  ASSERT_EQ(whole->properties.size(), 4u * 1800u);
  // "Many" is the file's name without its extension. No export bears it, so the class is found by
  // the fallback in asset_class_of.
  EXPECT_EQ(*reply, summarize_package(*whole, std::string("Many")));
  EXPECT_EQ((*reply)["propertyCount"], 4 * 1800);
  EXPECT_TRUE((*reply)["propertiesTruncated"]);
}

TEST(UassetSummary, AtARevisionAsInTheWorkingTree) {
  // At a revision the package is read as git writes it, in the working
  // tree once it is read; a package with a uexp companion is read whole
  // first. Each summary is the same.
  const auto many_rows = [](bool split) {
    test::PackageBuilder b;
    b.split = split;
    const std::int32_t cls = b.add_import("/Script/Engine", "Class", "StaticMeshActor");
    for (int e = 0; e < 1500; ++e) {  // over a megabyte: parsed as it arrives
      auto s = b.stream();
      // The value depends on both the export and the property, such as 15 for P5 of Actor_3, so a
      // row given another export's value would usually show up.
      for (int i = 0; i < 40; ++i) s.prop("P" + std::to_string(i), test::type("IntProperty"), test::i32_bytes(e * i));
      s.none();
      b.add_export(cls, "Actor_" + std::to_string(e), s.bytes());
    }
    return b.build();
  };
  test::GraphPackageShape shape;
  shape.target_bytes = 9u << 20;  // read in shares
  // Built once and kept, because the two files written below must be halves of the same package.
  const test::BuiltPackage split = many_rows(true);
  TestRepo repo = TestRepo::init();
  repo.write("Content/Graph.uasset", test::graph_package(shape, false));
  repo.write("Content/Rows.uasset", many_rows(false).uasset);
  repo.write("Content/Split.uasset", split.uasset);
  repo.write("Content/Split.uexp", split.uexp);
  // The files are not touched after this commit, so HEAD and the working tree hold the same bytes
  // and the replies can differ only by how they were read.
  repo.commit_all("packages");
  for (const char* path : {"Content/Graph.uasset", "Content/Rows.uasset", "Content/Split.uasset"}) {
    SCOPED_TRACE(path);
    auto in_tree = test::invoke("uasset_summary", {{"repoPath", repo.path()}, {"filePath", path}});
    auto at_head = test::invoke("uasset_summary", {{"repoPath", repo.path()}, {"filePath", path}, {"rev", "HEAD"}});
    ASSERT_TRUE(in_tree.ok()) << in_tree.error();
    ASSERT_TRUE(at_head.ok()) << at_head.error();
    // Above the row limit, so the comparison also covers which rows are chosen and the count of
    // those not shown.
    EXPECT_GT((*at_head)["propertyCount"].get<int>(), 5000);
    EXPECT_EQ(at_head->dump(), in_tree->dump());
  }
}

// Two hundred two-byte letters take 400 bytes and stay whole. One character more and the 201st
// gives way to the ellipsis, which comes on top of the 200 kept.
TEST(TruncateText, CountsCharactersNotBytes) {
  const std::string e_acute = "\xC3\xA9";
  std::string s200, s201;
  for (int i = 0; i < 200; ++i) s200 += e_acute;
  s201 = s200 + "x";
  EXPECT_EQ(truncate_text(s200), s200);
  EXPECT_EQ(truncate_text(s201), s200 + "\u2026");
  EXPECT_EQ(truncate_text(""), "");
}

// Each value shows as truncate_text makes it, whichever way the summary
// gets there: short values that are valid text, and those that are not
// (mended), at the length limit in bytes and past it.
TEST(UassetSummary, ValuesShowAsTruncateTextMakesThem) {
  const std::string e_acute = "\xC3\xA9";
  std::string wide200;
  for (int i = 0; i < 200; ++i) wide200 += e_acute;
  // The lengths sit on both sides of the limit in bytes and in characters: wide200 is 400 bytes
  // but only 200 characters, so it must not be cut. The 199 letters with a lone lead byte make
  // exactly 200 bytes that need mending. The explicit length 9 carries the text past its inner
  // zero byte and takes in the literal's closing one.
  const std::vector<std::string> values = {
      "", "2", "quote \" and \\ and \n", std::string(200, 'a'), std::string(201, 'a'),
      std::string(199, 'a') + "\xC3", "bad \xff byte", "cut \xe2\x82", std::string("nul \0 in", 9),
      "line \xe2\x80\xa8 separator", wide200, wide200 + "x", std::string(150, 'a') + "\xff" + std::string(60, 'b')};
  uasset::UassetPackage package;
  // Starting at 100 keeps every key at three digits, P100 to P112, so path order is also the order
  // of values and row i belongs to value i. Counting from 0 would sort P10 before P2.
  for (std::size_t i = 0; i < values.size(); ++i) package.properties.emplace("P" + std::to_string(100 + i), values[i]);
  const Json summary = summarize_package(package, std::nullopt);
  ASSERT_EQ(summary["properties"].size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Json& row = summary["properties"][i];
    EXPECT_EQ(row["path"], "P" + std::to_string(100 + i));
    EXPECT_EQ(row["value"].get<std::string>(), truncate_text(values[i])) << "value " << i;
  }
}

// An export named like the file wins whatever its size; otherwise size decides.
TEST(AssetClassOf, StemThenLargestThenUnknown) {
  auto exp = [](std::string name, std::string cls, std::int64_t size) {
    uasset::PackageExport e;
    e.object_name = std::move(name);
    e.class_name = std::move(cls);
    e.serial_size = size;
    return e;
  };
  const std::vector<uasset::PackageExport> exports = {exp("Default__Hero", "A", 900), exp("HERO", "B", 1),
                                                      exp("Big", "C", 900)};
  // HERO matches Hero without regard to case and wins with size 1 against 900; Default__Hero does
  // not count as a match.
  EXPECT_EQ(asset_class_of(exports, std::string("Hero")), "B");
  // Default__Hero and Big tie at 900, and the answer is Big's class.
  EXPECT_EQ(asset_class_of(exports, std::string("Nothing")), "C");
  EXPECT_EQ(asset_class_of(exports, std::nullopt), "C");
  // Sizes below zero still yield a class: -5 is the larger of the two, so N is chosen rather than
  // Unknown.
  EXPECT_EQ(asset_class_of({exp("x", "N", -5), exp("y", "M", -7)}, std::nullopt), "N");
  EXPECT_EQ(asset_class_of({}, std::string("Hero")), "Unknown");
}

}  // namespace
}  // namespace tw
