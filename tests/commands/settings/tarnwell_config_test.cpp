#include "commands/settings/tarnwell_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestRepo;
using test::slurp;
using test::put;

const Json kDefaults = Json::parse(R"({"ignoreRules":[],"defaultProfile":null,"defaultFocusAreas":[]})");

TEST(TarnwellConfig, ReadsFileContents) {
  struct Row {
    std::string label, text;
    Json want;
  };
  std::vector<Row> rows = {
      {"no known keys", "{}", kDefaults},
      {"unknown keys dropped", R"({"extra":{"a":[1,2]},"x":1,"x":2})", kDefaults},
      {"explicit null profile", R"({"defaultProfile":null})", kDefaults},
      {"all keys, any order, free white space",
       "\n { \"defaultFocusAreas\" : [\"security\", \"\"],\r\n\t\"ignoreRules\":[\"*.lock\",\"*.lock\"],"
       "\"defaultProfile\":\"deep\" }  \n",
       Json::parse(R"({"ignoreRules":["*.lock","*.lock"],"defaultProfile":"deep","defaultFocusAreas":["security",""]})")},
      {"escapes", R"({"ignoreRules":["a\"b\\c\nd","\u00e9\ud83d\udc1f"]})",
       Json::parse(R"({"ignoreRules":["a\"b\\c\nd","é🐟"],"defaultProfile":null,"defaultFocusAreas":[]})")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    TempDir dir;
    put(dir.path() / ".tarnwell.json", r.text);
    auto c = read_tarnwell_config(dir.str());
    ASSERT_TRUE(c.ok()) << c.error();
    ASSERT_TRUE(c->has_value());
    Json got = to_json(**c);
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(got.dump(), r.want.dump());  // key order too
  }
}

TEST(TarnwellConfig, ParseFailures) {
  const std::string p = "Failed to parse .tarnwell.json: ";
  struct Row {
    std::string text, want;
  };
  std::vector<Row> rows = {
      {"", p + "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
               "expected '[', '{', or a literal"},
      {"  \n ", p + "parse error at line 2, column 2: syntax error while parsing value - unexpected end of "
                   "input; expected '[', '{', or a literal"},
      {"{\"ignoreRules\":[]} x", p + "parse error at line 1, column 20: syntax error while parsing value - "
                                     "invalid literal"},  // the text read is not quoted
      {R"("text")", p + "invalid type: string, expected struct TarnwellConfig"},
      {"12", p + "invalid type: integer, expected struct TarnwellConfig"},
      {"true", p + "invalid type: boolean, expected struct TarnwellConfig"},
      {"null", p + "invalid type: null, expected struct TarnwellConfig"},
      {"[[],null,[]]", p + "invalid type: sequence, expected struct TarnwellConfig"},
      {R"({"ignoreRules":[1]})", p + "invalid type: integer, expected a string"},
      {R"({"ignoreRules":null})", p + "invalid type: null, expected a sequence"},
      {R"({"defaultFocusAreas":"security"})", p + "invalid type: string, expected a sequence"},
      {R"({"defaultProfile":3.5})", p + "invalid type: floating point, expected a string"},
      {R"({"ignoreRules":[],"ignoreRules":["a"]})", p + "duplicate field `ignoreRules`"},
      {R"({"defaultProfile":null,"x":{"defaultProfile":1},"defaultProfile":"a"})",
       p + "duplicate field `defaultProfile`"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    TempDir dir;
    put(dir.path() / ".tarnwell.json", r.text);
    auto c = read_tarnwell_config(dir.str());
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), r.want);
  }
}

TEST(TarnwellConfig, MissingOrUnreadable) {
  TempDir dir;
  test::put(dir.path() / "plain-file", "x");
  // Only what is not there reads as missing: a repository path that does
  // not exist, or one that is a file.
  for (const std::string& repo : {dir.str(), dir.str() + "/does/not/exist", dir.str() + "/plain-file"}) {
    SCOPED_TRACE(repo);
    auto c = read_tarnwell_config(repo);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_FALSE(c->has_value());
  }
  TempDir folder, latin1;
  fs::create_directory(folder.path() / ".tarnwell.json");
  fs::create_directory_symlink("loop", dir.path() / "loop");
  put(latin1.path() / ".tarnwell.json", "{\"defaultProfile\":\"caf\xe9\"}");
  struct Row {
    std::string repo, want;
  };
  for (const Row& r : std::vector<Row>{
           {folder.str(), "Failed to read .tarnwell.json: Is a directory (os error 21)"},
           {latin1.str(), "Failed to read .tarnwell.json: stream did not contain valid UTF-8"},
           // A lookup that fails is an error, not a file that is missing.
           {dir.str() + "/loop", "Failed to read .tarnwell.json: Too many levels of symbolic links (os error 40)"},
           {dir.str() + "/" + std::string(300, 'n'), "Failed to read .tarnwell.json: File name too long (os error 36)"},
       }) {
    SCOPED_TRACE(r.repo);
    auto c = read_tarnwell_config(r.repo);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), r.want);
  }
}

TEST(TarnwellConfig, WrittenForm) {
  struct Row {
    TarnwellConfig config;
    std::string want;
  };
  std::vector<Row> rows = {
      {{{"a", "b"}, std::nullopt, {}},
       "{\n  \"ignoreRules\": [\n    \"a\",\n    \"b\"\n  ],\n  \"defaultProfile\": null,\n"
       "  \"defaultFocusAreas\": []\n}"},
      {{{}, "security", {"perf", "perf", ""}},
       "{\n  \"ignoreRules\": [],\n  \"defaultProfile\": \"security\",\n"
       "  \"defaultFocusAreas\": [\n    \"perf\",\n    \"perf\",\n    \"\"\n  ]\n}"},
      {{{"q\"b\\n\nt\tc\x01", "\xc3\xa9\xf0\x9f\x90\x9f"}, std::nullopt, {}},
       "{\n  \"ignoreRules\": [\n    \"q\\\"b\\\\n\\nt\\tc\\u0001\",\n    \"\xc3\xa9\xf0\x9f\x90\x9f\"\n  ],\n"
       "  \"defaultProfile\": null,\n  \"defaultFocusAreas\": []\n}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    TempDir dir;
    ASSERT_TRUE(write_tarnwell_config(dir.str(), r.config).ok());
    std::string written = slurp(dir.path() / ".tarnwell.json");
    EXPECT_EQ(written, r.want);
    // Read back and written again: the same bytes.
    auto back = read_tarnwell_config(dir.str());
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(to_json(**back), to_json(r.config));
    ASSERT_TRUE(write_tarnwell_config(dir.str(), **back).ok());
    EXPECT_EQ(slurp(dir.path() / ".tarnwell.json"), written);
  }
}

TEST(TarnwellConfig, WriteFailures) {
  TempDir dir;
  auto missing = write_tarnwell_config(dir.str() + "/no/such/folder", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to write .tarnwell.json: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "no"));  // no folder is created
  TarnwellConfig invalid{{"\xff"}, std::nullopt, {}};
  auto s = write_tarnwell_config(dir.str(), invalid);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Failed to serialize config: invalid UTF-8 byte at index 0: 0xFF");
  EXPECT_FALSE(fs::exists(dir.path() / ".tarnwell.json"));
}

TEST(TarnwellConfig, CommandsRoundTripAndRefuseBadRecords) {
  auto repo = TestRepo::init();
  auto none = test::invoke("read_tarnwell_config", {{"repoPath", repo.path()}});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->is_null());

  Json config = Json::parse(R"({"defaultProfile":"quick","unknown":true,"ignoreRules":["dist/**"]})");
  auto w = test::invoke("write_tarnwell_config", {{"repoPath", repo.path()}, {"config", config}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE(w->is_null());
  EXPECT_EQ(repo.read(".tarnwell.json"),
            "{\n  \"ignoreRules\": [\n    \"dist/**\"\n  ],\n  \"defaultProfile\": \"quick\",\n"
            "  \"defaultFocusAreas\": []\n}");
  auto r = test::invoke("read_tarnwell_config", {{"repoPath", repo.path()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"ignoreRules":["dist/**"],"defaultProfile":"quick","defaultFocusAreas":[]})");

  const std::string prefix = "invalid args `config` for command `write_tarnwell_config`: ";
  struct Row {
    Json config;
    std::string want;
  };
  for (const Row& row : std::vector<Row>{
           {Json::parse(R"({"ignoreRules":[1]})"), prefix + "invalid type: integer `1`, expected a string"},
           {Json::parse(R"({"defaultFocusAreas":null})"), prefix + "invalid type: null, expected a sequence"},
           {Json("quick"), prefix + "invalid type: string \"quick\", expected struct TarnwellConfig"},
       }) {
    SCOPED_TRACE(row.config.dump());
    auto bad = test::invoke("write_tarnwell_config", {{"repoPath", repo.path()}, {"config", row.config}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), row.want);
  }
  // Nothing was written by the refused calls.
  EXPECT_EQ(repo.read(".tarnwell.json"),
            "{\n  \"ignoreRules\": [\n    \"dist/**\"\n  ],\n  \"defaultProfile\": \"quick\",\n"
            "  \"defaultFocusAreas\": []\n}");
}

}  // namespace
}  // namespace tw
