/*
 * Holds the streamed diff text to the text of the JSON tree, byte for byte. Two optional packages
 * are parsed and compared, and the resulting diff is rendered once by write_uasset_diff_json and
 * once by dumping what uasset_diff_json returns. Each pair of sides runs twice, first with the
 * diff as computed and then with its fields overwritten by extreme numbers and malformed text.
 */
#include "commands/uasset/asset_diff_json.hpp"

#include <gtest/gtest.h>

#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"
#include "uasset/diff/diff_json.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw {
namespace {

using uasset::UassetDiff;
using uasset::UassetPackage;

std::optional<UassetPackage> read_side(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  auto pkg = uasset::read_package(*bytes, std::nullopt);
  // A parse failure is recorded without ending the test, and the side then counts as absent.
  EXPECT_TRUE(pkg) << pkg.error();
  if (!pkg) return std::nullopt;
  return std::move(*pkg);
}

// Every optional graph field set, negative sizes, and texts that are not
// plain ASCII, so each key and escape path of the writer is taken. (The
// package writer takes valid UTF-8 only, so invalid sequences come in here.)
void fill_optional_fields(UassetDiff& d) {
  d.unparsed_notes.push_back("caf\xc3\xa9 \"quoted\" \\ \t\x01 \xff\xfe broken \xe2\x82");
  for (auto& g : d.graphs_new) {
    g.name += " \xe2\x82\xac";
    for (auto& n : g.nodes) {
      n.width = -7;
      n.height = 2147483647;
      // Spelled as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
      // literal would not be an int expression.
      n.pos_x = -2147483647 - 1;
      n.title = "T\xc3";
      n.comment_color = "#ff0000";
      n.enabled_state = "disabled";
      n.pure = true;
      n.comment = "line\nbreak \xf0\x9f\x98\x80";
      n.comment_bubble_visible = true;
      n.advanced_pins_expanded = true;
      for (auto& p : n.pins) {
        p.status = uasset::DiffStatus::added;
        // An overlong encoding of '/', which UTF-8 forbids although both bytes look like a
        // sequence.
        p.default_value = "\xc0\xaf";
        p.sub_object = "Actor";
        p.container = "map";
        p.display_name = "Shown";
        p.hidden = true;
        p.advanced = true;
      }
    }
  }
  for (auto& g : d.graphs)
    for (auto& edge : g.edges) edge.to_pin += "\x80";
  for (auto& g : d.graphs_old)
    for (auto& n : g.nodes) n.pos_y = -1;
  // An encoded surrogate, also invalid UTF-8. The guard matters because front() on an empty vector
  // is undefined, and unchanged sides give no rows.
  if (!d.changes.empty()) d.changes.front().path += "/\xed\xa0\x80";
}

TEST(WrittenAssetDiff, TextEqualsTheTreesText) {
  const std::optional<std::string> before = test::two_node_blueprint("Hello", 100, false);
  const std::optional<std::string> after = test::two_node_blueprint("H\xc3\xa9llo \"x\" \xe2\x82\xac \xf0\x9f\x98\x80", -5, true);
  struct Case {
    const char* name;
    std::optional<std::string> old_side, new_side;
    bool editor_internal;
  };
  const Case cases[] = {
      {"edited", before, after, false},
      {"edited, editor rows kept", before, after, true},
      {"unchanged", before, before, false},
      {"added (no old values)", std::nullopt, after, false},
      {"deleted (no new values)", after, std::nullopt, false},
      {"nothing on either side", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    for (bool filled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (filled ? ", every optional field" : ""));
      // Computed afresh on each pass, since the tree's conversion below moves from it.
      UassetDiff d = uasset::diff_packages(read_side(c.old_side), read_side(c.new_side), "BP", c.editor_internal);
      if (filled) fill_optional_fields(d);
      // Must come before the tree, while d still holds its contents.
      const std::string written = write_uasset_diff_json(d).str();
      const std::string tree =
          uasset::uasset_diff_json(std::move(d)).dump(-1, ' ', false, Json::error_handler_t::replace);
      EXPECT_EQ(written, tree);
    }
  }
  // The cases above do reach what they are meant to.
  const UassetDiff edited = uasset::diff_packages(read_side(before), read_side(after), "BP", false);
  // With no new graphs, the node and pin loops of fill_optional_fields would set nothing.
  EXPECT_FALSE(edited.graphs_new.empty());
  EXPECT_FALSE(edited.unparsed_notes.empty());
  EXPECT_FALSE(edited.changes.empty());
}

}  // namespace
}  // namespace tw
