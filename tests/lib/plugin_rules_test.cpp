/*
 * Checks the rules applied to values that arrive in plugin calls: addresses to open, window pages,
 * window labels, event names and dialog texts. The rules are plain functions without shared state,
 * so most tests are tables of an input and its expected answer. The address, label and event rules
 * say yes or no, the page rule returns a path or nothing, and the text rules return a shortened
 * copy.
 */
#include "lib/plugin_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(PluginRules, AddressesTheShellMayOpen) {
  struct Row {
    std::string address;
    bool allowed;
  };
  const std::string longest = "https://example.com/" + std::string(kMaxOpenAddress - 20, 'a');
  const Row rows[] = {
      {"https://example.com/docs", true},
      {"http://example.com", true},
      {"HTTPS://example.com", false},  // the rule is case-sensitive
      {"mailto:dev@example.com", true},
      {"tel:12345", true},
      {"https://", false},
      {"https://x", false},  // the rule wants one more character after the first word character
      {"https://ab", true},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"~/Documents", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/f", false},
      {"smb://server/share", false},
      {"-https://example.com", false},
      {" https://example.com", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"https://example.com/\x01", false},
      {"", false},
      {"tel:1", false},
      {"https://_x", true},
      {"https://\xc3\xa9x", false},  // word characters are ASCII
      {longest, true},
      {longest + "a", false},
      {"https://a" + std::string(40000, '/'), false},
  };
  for (const Row& r : rows) {
    // Shortened because some rows are very long and would flood the failure message.
    SCOPED_TRACE(r.address.substr(0, 80));
    EXPECT_EQ(may_open_address(r.address), r.allowed);
  }
}

TEST(PluginRules, PagesOfTheApplication) {
  struct Row {
    const char* url;
    std::optional<std::string> page;
  };
  // A relative address gains a leading slash, and an absolute one loses its scheme and host; query
  // and fragment are kept in both. The scheme is compared without regard to case, but the host has
  // to be localhost exactly. "//example.com/index.html" is refused although it starts with a
  // slash, since it names another host.
  const Row rows[] = {
      {"index.html", "/index.html"},
      {"index.html?window=blueprint-diff&repo=%2Fa", "/index.html?window=blueprint-diff&repo=%2Fa"},
      {"/index.html#x", "/index.html#x"},
      {"tarnwell://localhost/index.html?window=blueprint-diff", "/index.html?window=blueprint-diff"},
      {"TARNWELL://localhost/index.html", "/index.html"},
      {"tarnwell://localhost", "/"},
      {"tarnwell://localhost.evil.com/index.html", std::nullopt},
      {"tarnwell://evil/index.html", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"http://127.0.0.1:1420/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,<p>x</p>", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"//example.com/index.html", std::nullopt},
      {"\\\\example.com\\x", std::nullopt},
      {"index.html\n", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(app_page_of(r.url), r.page);
  }
}

TEST(PluginRules, LabelsAndEventNames) {
  EXPECT_TRUE(valid_window_label("blueprint-diff-1x9z"));
  EXPECT_TRUE(valid_window_label("a/b:c_d-e"));
  EXPECT_FALSE(valid_window_label(""));
  EXPECT_FALSE(valid_window_label("blueprint diff"));
  EXPECT_FALSE(valid_window_label("blueprint-diff-\xc3\xa9"));
  // Too long at 256 characters; the characters themselves would be accepted.
  EXPECT_FALSE(valid_window_label(std::string(256, 'a')));
  EXPECT_TRUE(valid_event_name("blueprint-diff:ready"));
  EXPECT_FALSE(valid_event_name(""));
  // A dot is refused, while the hyphen and colon in "blueprint-diff:ready" are accepted.
  EXPECT_FALSE(valid_event_name("a.b"));
  EXPECT_FALSE(valid_event_name("a b"));
}

TEST(PluginRules, LongDialogTextsAreCut) {
  auto repeat = [](const std::string& part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  const std::string e = "\xc3\xa9";  // two bytes, one character
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  // Two bounds apply: 1500 characters and 24 lines. Characters are counted, not bytes, so 1500 of
  // the two-byte letters take 3000 bytes and still pass whole. Lines are one more than the breaks:
  // 23 breaks and "end" make 24 lines and pass, 24 breaks make 25 and are cut. The text of only
  // breaks exceeds both bounds, but its first 24 lines are just 23 characters, so the notice
  // speaks of lines.
  const std::vector<Row> rows = {
      {"short", "Could not open <b>repo</b>", "Could not open <b>repo</b>"},
      {"empty", "", ""},
      {"exactly the bound", repeat(e, 1500), repeat(e, 1500)},
      {"one character over", repeat(e, 1501),
       repeat(e, 1500) + "\n\n(The message was cut: the first 1500 of its 1501 characters are shown.)"},
      {"ten megabytes on one line", repeat("0123456789", 1 << 20),
       repeat("0123456789", 150) + "\n\n(The message was cut: the first 1500 of its 10485760 characters are shown.)"},
      {"exactly the lines", repeat("line\n", 23) + "end", repeat("line\n", 23) + "end"},
      {"one line over", repeat("line\n", 24) + "end",
       repeat("line\n", 23) + "line\n\n(The message was cut: the first 24 of its 25 lines are shown.)"},
      {"only line breaks", std::string(1 << 20, '\n'),
       std::string(23, '\n') + "\n\n(The message was cut: the first 24 of its 1048577 lines are shown.)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(shown_message(r.text), r.shown);
  }
  // Labels have a tighter bound of 200 characters and stay on one line. A cut is marked by an
  // ellipsis added after the kept text, not counted within the 200, and a line break cuts even a
  // short label.
  EXPECT_EQ(shown_label("Export review"), "Export review");
  EXPECT_EQ(shown_label(repeat(e, 200)), repeat(e, 200));
  EXPECT_EQ(shown_label(repeat(e, 5000)), repeat(e, 200) + "…");
  EXPECT_EQ(shown_label("first line\nsecond"), "first line…");
}

}  // namespace
}  // namespace tw
