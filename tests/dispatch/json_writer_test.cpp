#include "dispatch/json_writer.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/json.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

std::string json_tree_text(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string written(std::string_view s) {
  ByteBuffer out;
  append_json_string(out, s);
  return out.str();
}

TEST(JsonWriter, StringsMatchTheTreePrinter) {
  std::vector<std::string> cases = {
      "",
      "plain text",
      "tab\there, quote \" and backslash \\",
      std::string("nul \0 inside", 12),
      "\x01\x02\x1f\x7f control",
      "\b\f\n\r",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",        // valid UTF-8
      "\xc2\x85 next line, \xc2\xa0 no-break space",      // C1 and other non-ASCII kept
      "lone \x80 continuation",
      "\xff\xfe bytes that never start a sequence",
      "cut short \xe2\x82",                               // truncated at the end
      "cut short \xe2\x82 in the middle",
      "\xe0\x80\xaf overlong",
      "\xed\xa0\x80 surrogate",
      "\xf4\x90\x80\x80 beyond U+10FFFF",
      "\xc3",
      "ok \xc3\xa9 then bad \xc3 then \t tab",
  };
  std::string all_ascii;
  for (int c = 0; c < 128; ++c) all_ascii += static_cast<char>(c);
  cases.push_back(all_ascii);
  for (const auto& s : cases) EXPECT_EQ(written(s), json_tree_text(s)) << "for " << json_tree_text(s);
}

TEST(JsonWriter, RandomBytesMatchTheTreePrinter) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(0, 40);
  // Biased towards bytes that make and break UTF-8 sequences.
  const unsigned char pool[] = {'a', ' ', '"', '\\', '\n', 0x00, 0x1f, 0x7f, 0x80, 0xbf, 0xc2, 0xc3,
                                0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xa9, 0x82, 0x9f};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (int i = len(rng); i > 0; --i) s += static_cast<char>(pool[pick(rng)]);
    ASSERT_EQ(written(s), json_tree_text(s)) << "round " << round;
  }
}

// Texts around the sizes where the writer changes its way (a padded copy,
// room for the worst case, room taken in blocks), each written after other
// text: escapes and multi-byte runs across its block boundaries, a
// run of non-ASCII longer than a block, and a broken sequence far in (the
// buffer goes back to what it held before the string).
TEST(JsonWriter, LongStringsMatchTheTreePrinter) {
  std::mt19937 rng(3);
  const std::string pieces[] = {"plain words ", "\"q\"", "\\", "\t", std::string(1, '\0'), "\x1f", "caf\xc3\xa9 ",
                                "\xf0\x9f\x98\x80", "0123456789abcdef"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::vector<std::string> texts;
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 127u, 128u, 129u, 4095u, 4096u, 4097u, 16u * 1024 - 3, 64u * 1024 + 5, 300u * 1024}) {
    std::string s;
    while (s.size() < size) s += pieces[pick(rng)];
    s.resize(size);  // may cut a sequence: the printer's replacement then shows
    texts.push_back(s);
    texts.push_back(s + "\xc3");              // broken at the very end
    texts.push_back(s + "\xff" + s);          // broken in the middle
  }
  std::string wide;
  for (int i = 0; i < 70000; ++i) wide += "\xc3\xa9";
  texts.push_back("x\"" + wide + "\"y");
  texts.push_back(std::string(100000, '\n'));  // every byte a 2-byte escape
  texts.push_back(std::string(100000, '\x01'));  // every byte a 6-byte escape
  for (const auto& s : texts) {
    ByteBuffer out;
    out.append("[1,");
    append_json_string(out, s);
    ASSERT_EQ(out.str(), "[1," + json_tree_text(s)) << "for a text of " << s.size() << " bytes";
  }
  // An empty view without bytes behind it.
  ByteBuffer empty;
  append_json_string(empty, std::string_view{});
  EXPECT_EQ(empty.str(), "\"\"");
}

TEST(JsonWriter, StructureMatchesTheTreePrinter) {
  JsonWriter w;
  w.begin_object();
  w.key("files");
  w.begin_array();
  w.own_string("own");
  w.begin_object();
  w.key("n");
  w.number(4294967295u);
  w.key("none");
  w.null();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("obj");
  w.begin_object();
  w.end_object();
  w.key("flag");
  w.boolean(false);
  w.end_object();
  w.raw_value("[1,2]");
  w.string("x");
  w.own_string("unchanged");
  w.end_array();
  w.key("kind");
  w.own_string("");
  w.key("opt");
  w.optional_number(std::nullopt);
  w.end_object();

  Json tree;
  Json file;
  file["n"] = 4294967295u;
  file["none"] = nullptr;
  file["empty"] = Json::array();
  file["obj"] = Json::object();
  file["flag"] = false;
  tree["files"] = Json::array({"own", file, Json::array({1, 2}), "x", "unchanged"});
  tree["kind"] = "";
  tree["opt"] = nullptr;
  EXPECT_EQ(w.text(), tree.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// One odd piece (a byte to escape, a character past ASCII, a broken or cut
// sequence) at every place in plain texts of every length up to a few
// blocks: the whole-text scan and its short and overlapping blocks see each
// of them wherever it stands.
TEST(JsonWriter, OneOddPieceAnywhereMatchesTheTreePrinter) {
  const std::vector<std::string> odd = {
      "\"", "\\", "\n", "\x1f", std::string(1, '\0'), "\x7f", "\xc3\xa9", "\xe2\x80\xa8", "\xe2\x80\xa9",
      "\xc2\x85", "\xef\xbb\xbf", "\xf0\x9f\x98\x80", "\xc3", "\xff", "\x80", "\xed\xa0\x80", "\xe0\x80\xaf",
      "\xf4\x90\x80\x80", "\xe2\x82"};
  for (std::size_t length = 0; length <= 50; ++length) {
    const std::string plain(length, 'p');
    ASSERT_EQ(written(plain), json_tree_text(plain));
    for (const auto& piece : odd)
      for (std::size_t at = 0; at <= length; ++at) {
        std::string s = plain;
        s.insert(at, piece);
        ASSERT_EQ(written(s), json_tree_text(s)) << "for " << json_tree_text(s);
        // A valid character first, so the broken one is not the first past ASCII.
        std::string t = "\xc3\xa9" + s;
        ASSERT_EQ(written(t), json_tree_text(t)) << "for " << json_tree_text(t);
      }
  }
}

// Mostly printable text with characters past ASCII and nothing to escape
// (the common case of names and values), now and then broken.
TEST(JsonWriter, RandomTextWithoutEscapesMatchesTheTreePrinter) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> len(0, 90);
  const std::string pool[] = {"a", "Z", " ", "/", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8", "\x7f"};
  const std::string rare[] = {"\xc3", "\xff", "\xa9", "\xed\xbf\xbf", "\xf5\x80\x80\x80"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1), pick_rare(0, std::size(rare) - 1);
  std::uniform_int_distribution<int> chance(0, 99);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (int i = len(rng); i > 0; --i) s += chance(rng) == 0 ? rare[pick_rare(rng)] : pool[pick(rng)];
    ASSERT_EQ(written(s), json_tree_text(s)) << "round " << round;
  }
}

// valid_string writes valid text as string() does, and nothing at all
// (not even the comma) for text that is not UTF-8.
TEST(JsonWriter, ValidStringWritesNothingForBrokenText) {
  JsonWriter w;
  w.begin_array();
  EXPECT_TRUE(w.valid_string("caf\xc3\xa9 \"q\""));
  EXPECT_FALSE(w.valid_string("bad \xff"));
  EXPECT_FALSE(w.valid_string("also \"bad\" \xc3"));
  EXPECT_TRUE(w.valid_string(""));
  w.number(1);
  w.end_array();
  EXPECT_EQ(w.text(), "[\"caf\xc3\xa9 \\\"q\\\"\",\"\",1]");
  ByteBuffer out;
  out.append("x");
  EXPECT_FALSE(append_valid_json_string(out, "\xe2\x82"));
  EXPECT_EQ(out.str(), "x");
}

// A text fed in pieces of every size reads as the whole text decoded and
// printed by the tree: sequences cut between pieces, broken ones, escapes.
TEST(JsonWriter, StringInPiecesMatchesTheDecodedWhole) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> len(0, 60);
  const unsigned char pool[] = {'a', ' ', '"', '\\', '\n', '\t', 0x00, 0x1f, 0x7f, 0x80, 0xbf, 0xc2, 0xc3,
                                0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xa9, 0x82, 0x9f};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
  std::vector<std::string> texts = {"", "plain", "caf\xc3\xa9 \xf0\x9f\x98\x80 end", "\xe2\x82", "bad \xff\xfe\x80 x"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    for (int i = len(rng); i > 0; --i) s += static_cast<char>(pool[pick(rng)]);
    texts.push_back(s);
  }
  for (const auto& s : texts) {
    const std::string want = json_tree_text(lossy_utf8(s));
    for (std::size_t piece : {1u, 2u, 3u, 5u, 1000u}) {
      ByteBuffer out;
      JsonStringWriter w(out);
      for (std::size_t i = 0; i < s.size(); i += piece) w.feed(std::string_view(s).substr(i, piece));
      w.finish();
      ASSERT_EQ(out.str(), want) << "for " << json_tree_text(s) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tw
