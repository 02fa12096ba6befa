/*
 * Checks the reply of the Blueprint diff: the change rows, the merged graph view, and the views of
 * the old and new side. A test commits fixture bytes, overwrites the working file and asks for the
 * diff, so the commit is the old side and the file on disk the new one. The first test reads the
 * reply to one small edit closely. The second runs a table of cases, reduces replies to short
 * strings with the three helpers, and compares the parts that a case sets.
 */
#include <gtest/gtest.h>

#include "commands/uasset/asset_diff.hpp"
#include "support/blueprint_fixture.hpp"
#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"
#include "uasset/diff/asset_comparison.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

using test::TestRepo;

TEST(UassetDiff, BlueprintGraphsOfAnEdit) {
  TestRepo repo = TestRepo::init();
  repo.write("Content/BP.uasset", test::two_node_blueprint("Hello", 100));
  repo.commit_all("add");

  const Json args{{"repoPath", repo.path()}, {"filePath", "Content/BP.uasset"}};
  // Nothing has been edited yet, so both sides hold the same bytes. The graph must still be in the
  // reply, with its nodes and wire marked unchanged, although there are no change rows.
  auto same = test::invoke("uasset_diff", args);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE((*same)["changes"].empty());
  ASSERT_EQ((*same)["graphs"].size(), 1u);
  for (const Json& n : (*same)["graphs"][0]["nodes"]) EXPECT_EQ(n["status"], "unchanged") << n.dump();
  ASSERT_EQ((*same)["graphs"][0]["edges"].size(), 1u);
  EXPECT_EQ((*same)["graphs"][0]["edges"][0]["status"], "unchanged");

  // A new default value and a move: one change row, the node modified, its
  // pin modified, the wire unchanged.
  repo.write("Content/BP.uasset", test::two_node_blueprint("World", 400));
  auto edited = test::invoke("uasset_diff", args);
  ASSERT_TRUE(edited.ok()) << edited.error();
  // A row's path names the node with its class in brackets, then the pin, then the property.
  // Comparing the whole text also catches an extra row or a changed key order.
  EXPECT_EQ((*edited)["changes"].dump(),
            R"([{"path":"Print_0(K2Node_CallFunction)/Pins[InString]/DefaultValue","kind":"changed",)"
            R"("old":"Hello","new":"World"}])");
  // The move to x 400 gives no change row; it is counted here instead.
  EXPECT_EQ((*edited)["stats"]["ignored"], 1);
  // The merged node takes its position from the new side, hence 400. Print_0 is modified, while
  // Begin_0 at the other end of the untouched wire stays unchanged.
  EXPECT_EQ((*edited)["graphs"].dump(),
            R"([{"name":"EventGraph","nodes":[)"
            R"({"name":"Begin_0","class":"K2Node_CallFunction","posX":0,"posY":0,"status":"unchanged"},)"
            R"({"name":"Print_0","class":"K2Node_CallFunction","posX":400,"posY":0,"status":"modified"}],)"
            R"("edges":[{"fromNode":"Begin_0","fromPin":"then","toNode":"Print_0","toPin":"execute",)"
            R"("status":"unchanged"}]}])");
  // Pins are found in the views of each side, not in the merged view above. Index 1 is Print_0.
  const Json& print_new = (*edited)["graphsNew"][0]["nodes"][1];
  ASSERT_EQ(print_new["pins"].size(), 2u);
  // An unchanged pin has no status key at all, unlike an unchanged node or wire of the merged
  // view, which says so.
  EXPECT_FALSE(print_new["pins"][0].contains("status"));
  EXPECT_EQ(print_new["pins"][1]["status"], "modified");
  EXPECT_EQ(print_new["pins"][1]["defaultValue"], "World");
  EXPECT_EQ((*edited)["graphsOld"][0]["nodes"][1]["pins"][1]["defaultValue"], "Hello");
}

// "graph/node:status" of the merged view's nodes.
std::vector<std::string> merged_node_names(const Json& reply) {
  // Keeps the order of the reply without sorting, so the expected lists also fix the order of
  // graphs and nodes.
  std::vector<std::string> out;
  for (const Json& g : reply["graphs"])
    for (const Json& n : g["nodes"])
      out.push_back(g["name"].get<std::string>() + "/" + n["name"].get<std::string>() + ":" +
                    n["status"].get<std::string>());
  return out;
}

// "graph/node.pin:status" of the new side's pins that carry a status.
std::vector<std::string> new_pin_statuses(const Json& reply) {
  // Pins without a status are skipped, so an empty result means that no pin of the new side is
  // marked as changed.
  std::vector<std::string> out;
  for (const Json& g : reply["graphsNew"])
    for (const Json& n : g["nodes"])
      for (const Json& p : n["pins"])
        if (p.contains("status"))
          out.push_back(g["name"].get<std::string>() + "/" + n["name"].get<std::string>() + "." +
                        p["name"].get<std::string>() + ":" + p["status"].get<std::string>());
  return out;
}

// "from.pin>to.pin:status" of the merged view's wires.
std::vector<std::string> merged_edges(const Json& reply) {
  // The merged view holds the wires of both sides, so one that was taken away is listed too, as
  // removed.
  std::vector<std::string> out;
  for (const Json& g : reply["graphs"])
    for (const Json& e : g["edges"])
      out.push_back(e["fromNode"].get<std::string>() + "." + e["fromPin"].get<std::string>() + ">" +
                    e["toNode"].get<std::string>() + "." + e["toPin"].get<std::string>() + ":" +
                    e["status"].get<std::string>());
  return out;
}

// Shapes real editor Blueprints have: nodes of one name in several graphs,
// pins kept as exports renumbered by every save, packages saved without
// versions, nodes with very many links, and paths written the ways a user
// may write them.
TEST(UassetDiff, RealBlueprintShapes) {
  using Strings = std::vector<std::string>;
  const std::string two_functions = test::two_function_blueprint();
  // Each variant sets one option that differs from two_functions, so the changes a case expects
  // all follow from that single edit.
  const std::string aim_unwired = test::two_function_blueprint({.aim_entry_wired = false});
  const std::string move_renamed = test::two_function_blueprint({.move_entry_name = "K2Node_FunctionEntry_1"});
  // An optional left unset is not checked, while an empty list is: .changes = Strings{} demands
  // that there be no change rows. The defaults let a case name only what it is about.
  struct Case {
    const char* name = "";
    std::string old_bytes{}, new_bytes{};
    std::string path = "Content/BP.uasset";  // as sent; the file is always there
    std::string error{};                     // the failure, when the diff must fail
    std::optional<Strings> changes{};        // the change paths
    std::optional<Strings> merged{};         // merged_nodes
    std::optional<Strings> new_pins{};       // new_pin_statuses
    std::optional<Strings> edges{};          // merged_edges
    std::string note_prefix{};               // a note that must begin so
    bool same_cut = false;                   // both views cut, and alike
  };
  // In the first case Aim and Move both hold a K2Node_FunctionEntry_0, so its key also names the
  // graph. Renaming Move's node removes one node and adds K2Node_FunctionEntry_1, whose name is
  // unique and whose key therefore has no graph. Move's call node is modified too, because its
  // execute pin was linked to the renamed node. That pin is the only one listed, since the added
  // node's pins carry no status. Aim's nodes stay unchanged.
  const Case cases[] = {
      {.name = "one of two same-named entry nodes renamed: the other keeps its key",
       .old_bytes = two_functions,
       .new_bytes = move_renamed,
       .changes = Strings{"K2Node_CallFunction_0(K2Node_CallFunction in Move)/Pins[execute]/LinkedTo",
                          "K2Node_FunctionEntry_0(K2Node_FunctionEntry in Move)/ExtraFlags",
                          "K2Node_FunctionEntry_0(K2Node_FunctionEntry in Move)/Pins[then]",
                          "K2Node_FunctionEntry_0(K2Node_FunctionEntry in Move)/Pins[then]/LinkedTo",
                          "K2Node_FunctionEntry_1(K2Node_FunctionEntry)/ExtraFlags",
                          "K2Node_FunctionEntry_1(K2Node_FunctionEntry)/Pins[then]",
                          "K2Node_FunctionEntry_1(K2Node_FunctionEntry)/Pins[then]/LinkedTo"},
       .merged = Strings{"Aim/K2Node_CallFunction_0:unchanged", "Aim/K2Node_FunctionEntry_0:unchanged",
                         "Move/K2Node_CallFunction_0:modified", "Move/K2Node_FunctionEntry_0:removed",
                         "Move/K2Node_FunctionEntry_1:added"},
       .new_pins = Strings{"Move/K2Node_CallFunction_0.execute:modified"}},
      {.name = "one of two same-named entry nodes rewired: only its graph changes",
       .old_bytes = two_functions,
       .new_bytes = aim_unwired,
       .changes = Strings{"K2Node_CallFunction_0(K2Node_CallFunction in Aim)/Pins[execute]/LinkedTo",
                          "K2Node_FunctionEntry_0(K2Node_FunctionEntry in Aim)/Pins[then]/LinkedTo"},
       .merged = Strings{"Aim/K2Node_CallFunction_0:modified", "Aim/K2Node_FunctionEntry_0:modified",
                         "Move/K2Node_CallFunction_0:unchanged", "Move/K2Node_FunctionEntry_0:unchanged"},
       .new_pins = Strings{"Aim/K2Node_CallFunction_0.execute:modified", "Aim/K2Node_FunctionEntry_0.then:modified"}},
      {.name = "pin exports only renumbered by a re-save: no change",
       .old_bytes = test::pin_export_blueprint({.first_pin = 100}),
       .new_bytes = test::pin_export_blueprint({.first_pin = 104300}),
       .changes = Strings{},
       .merged = Strings{"EventGraph/Begin_0:unchanged", "EventGraph/Print_0:unchanged"},
       .new_pins = Strings{},
       .edges = Strings{"Begin_0.then>Print_0.execute:unchanged"}},
      {.name = "a pin export's default changed in a re-save: keyed by node and pin",
       .old_bytes = test::pin_export_blueprint({.first_pin = 100}),
       .new_bytes = test::pin_export_blueprint({.first_pin = 200, .greeting = "World"}),
       .changes = Strings{"Print_0(K2Node_CallFunction)/Pins[InString]/DefaultValue"},
       .merged = Strings{"EventGraph/Begin_0:unchanged", "EventGraph/Print_0:modified"},
       .new_pins = Strings{"EventGraph/Print_0.InString:modified"},
       .edges = Strings{"Begin_0.then>Print_0.execute:unchanged"}},
      {.name = "a wire between pin exports removed in a re-save: keyed by node and pin",
       .old_bytes = test::pin_export_blueprint({.first_pin = 100}),
       .new_bytes = test::pin_export_blueprint({.first_pin = 200, .wired = false}),
       .changes = Strings{"Begin_0(K2Node_CallFunction)/Pins[then]/LinkedTo",
                          "Print_0(K2Node_CallFunction)/Pins[execute]/LinkedTo"},
       .merged = Strings{"EventGraph/Begin_0:modified", "EventGraph/Print_0:modified"},
       .new_pins = Strings{"EventGraph/Begin_0.then:modified", "EventGraph/Print_0.execute:modified"},
       .edges = Strings{"Begin_0.then>Print_0.execute:removed"}},
      {.name = "a state machine's pin exports only renumbered by a re-save: no change",
       .old_bytes = test::pin_export_state_machine_blueprint({.first_pin = 100}),
       .new_bytes = test::pin_export_state_machine_blueprint({.first_pin = 9000}),
       .changes = Strings{},
       .merged = Strings{"Transition (Idle to Run)/K2Node_VariableGet_0:unchanged"}},
      // The rule graph is the same graph under its new name: its node did
      // not change.
      {.name = "a state machine's transition rewired in a re-save: keyed by state and pin",
       .old_bytes = test::pin_export_state_machine_blueprint({.first_pin = 100}),
       .new_bytes = test::pin_export_state_machine_blueprint({.first_pin = 9000, .to_run = false}),
       .changes = Strings{"AnimStateNode_1(AnimStateNode)/Pins[In]/LinkedTo",
                          "AnimStateNode_2(AnimStateNode)/Pins[In]/LinkedTo",
                          "AnimStateTransitionNode_0(AnimStateTransitionNode)/Pins[Out]/LinkedTo"},
       .merged = Strings{"Transition (Idle to Idle)/K2Node_VariableGet_0:unchanged"}},
      {.name = "packages saved without versions are refused, not read as empty",
       .old_bytes = test::unversioned_package("A"),
       .new_bytes = test::unversioned_package("B"),
       .error = "The old version of this asset is an unversioned (cooked) package; only editor packages can be "
                "read."},
      {.name = "a node of very many links: the views are cut and say so",
       .old_bytes = test::many_links_blueprint(16, 4096, 0),
       .new_bytes = test::many_links_blueprint(16, 4096, 1),
       .note_prefix = "merged graph view truncated to "},
      {.name = "a package diffed against itself: both views are cut at the same pin and wire",
       .old_bytes = test::many_links_blueprint(16, 4096, 0),
       .new_bytes = test::many_links_blueprint(16, 4096, 0),
       .same_cut = true},
      {.name = "a doubled separator names the same asset",
       .old_bytes = two_functions,
       .new_bytes = two_functions,
       .path = "Content//BP.uasset",
       .changes = Strings{}},
      {.name = "backslashes name the same asset",
       .old_bytes = two_functions,
       .new_bytes = two_functions,
       .path = "Content\\BP.uasset",
       .changes = Strings{}},
  };
  // The re-save cases give the pin exports new numbers, such as first_pin 100 becoming 104300, and
  // expect no rows from that alone: pins are matched by node and pin name. Removing a wire gives
  // two rows, one for the pin at each end. Rewiring the transition gives three: the target it
  // left, the target it now has, and its own Out pin.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so no commit or file carries over from the one before.
    TestRepo repo = TestRepo::init();
    repo.write("Content/BP.uasset", c.old_bytes);
    repo.commit_all("old");
    // Left uncommitted, as the new side. The file is written under its plain name even when c.path
    // has a doubled separator or a backslash, so those cases pass only if the path sent is brought
    // to the same form.
    repo.write("Content/BP.uasset", c.new_bytes);
    // The written text itself, so a large reply is measured as sent.
    auto written = uasset_diff(repo.path(), c.path, std::nullopt, std::nullopt, false);
    // Both packages of the error case are unversioned, and the message names the old one. A failed
    // diff has no reply to look at, so the loop goes on to the next case.
    if (!c.error.empty()) {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), c.error);
      continue;
    }
    ASSERT_TRUE(written.ok()) << written.error();
    // The size is taken from this text before any parsing. Its bound is the fixed view budget,
    // twice the bytes of both packages, and 2u << 20, which is 2097152 bytes, so a node with very
    // many links cannot make the reply grow without limit.
    const std::string text = written->str();
    // The reply stays within the views' bound and a little more.
    EXPECT_LT(text.size(), uasset::kGraphViewBudgetFloor + 2 * (c.old_bytes.size() + c.new_bytes.size()) + (2u << 20));
    // The opening quote is part of the search, so the note must begin with the prefix and not
    // merely contain it. The reply is not parsed in this case.
    if (!c.note_prefix.empty()) {
      EXPECT_NE(text.find("\"" + c.note_prefix), std::string::npos);
      continue;
    }
    const Json reply = Json::parse(text);
    // Both sides are the same package, so the cuts must fall at the same place. The words old and
    // new with their blank take four characters; substr(4) drops them, and what is left of the two
    // notes can be compared directly.
    if (c.same_cut) {
      std::string old_cut, new_cut;
      for (const Json& note : reply["unparsedNotes"]) {
        const std::string n = note;
        // rfind from position 0 matches only at the start of the note, so one that has these words
        // further on is passed over.
        if (n.rfind("old graph view truncated to ", 0) == 0) old_cut = n.substr(4);
        if (n.rfind("new graph view truncated to ", 0) == 0) new_cut = n.substr(4);
      }
      // Needed before the comparison: if neither note were there, two empty strings would compare
      // equal. The notes are printed on failure to show what was sent instead.
      EXPECT_FALSE(old_cut.empty()) << reply["unparsedNotes"].dump();
      EXPECT_EQ(old_cut, new_cut);
      // Every pin was kept: the notes name only the wires.
      EXPECT_EQ(old_cut.find("pins"), std::string::npos) << old_cut;
    }
    // Both sides must really have been found. Otherwise a path that named no asset might pass the
    // separator cases, which expect nothing but an empty list of changes.
    EXPECT_TRUE(reply["exportsSummary"]["oldPresent"].get<bool>());
    EXPECT_TRUE(reply["exportsSummary"]["newPresent"].get<bool>());
    // Only the paths and their order are compared here; the old and new values of a row are
    // covered by the first test.
    if (c.changes) {
      Strings paths;
      for (const Json& row : reply["changes"]) paths.push_back(row["path"]);
      EXPECT_EQ(paths, *c.changes);
    }
    if (c.merged) {
      EXPECT_EQ(merged_node_names(reply), *c.merged);
    }
    if (c.new_pins) {
      EXPECT_EQ(new_pin_statuses(reply), *c.new_pins);
    }
    if (c.edges) {
      EXPECT_EQ(merged_edges(reply), *c.edges);
    }
  }
}

}  // namespace
}  // namespace tw
