/*
 * Feeds text to LineSplitter in pieces and checks the lines its callback receives: they end at a
 * line feed, lose one CR before it, and an unfinished last line comes out of finish(). The
 * callback's result decides whether splitting goes on.
 */
#include "commands/ai/line_splitter.hpp"

#include <gtest/gtest.h>

namespace tw::claude {
namespace {

TEST(LineSplitter, LinesAcrossPieces) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  // A CR may end one piece and its line feed open the next: "b\r" then "\n" must give "b".
  const Row rows[] = {
      {"one piece", {"a\nb\n"}, {"a", "b"}},
      {"line split over pieces", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {"CR LF", {"a\r\nb\r", "\n"}, {"a", "b"}},
      {"only one CR removed", {"a\r\r\n"}, {"a\r"}},
      {"lone CR is no line end", {"a\rb\n"}, {"a\rb"}},
      {"last line without LF", {"a\nb"}, {"a", "b"}},
      {"last line keeps its CR", {"a\r"}, {"a\r"}},
      {"final LF adds no empty line", {"a\n"}, {"a"}},
      {"empty lines kept", {"\n\n"}, {"", ""}},
      {"nothing", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> got;
    LineSplitter s([&](std::string_view l) {
      got.emplace_back(l);
      return true;
    });
    for (const auto& p : row.pieces) EXPECT_TRUE(s.feed(p));
    EXPECT_TRUE(s.finish());
    EXPECT_EQ(got, row.lines);
  }
}

TEST(LineSplitter, SinkCanStopIt) {
  std::vector<std::string> got;
  LineSplitter s([&](std::string_view l) {
    got.emplace_back(l);
    return l != "stop";
  });
  EXPECT_FALSE(s.feed("a\nstop\nb\n"));
  // Stopping is final: "b" in the same piece and "c" in a later one are both dropped, though
  // "stop" itself was delivered.
  EXPECT_FALSE(s.feed("c\n"));
  EXPECT_FALSE(s.finish());
  EXPECT_TRUE(s.stopped());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "stop"}));
}

}  // namespace
}  // namespace tw::claude
