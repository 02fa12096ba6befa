// Small Blueprints written by the package writer, for the asset diff tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/package_writer.hpp"

namespace tw::test {

// One graph and two call nodes wired exec to exec; the second node has a
// string input holding `greeting` and sits at x = `print_x`. With `broken`,
// one more export whose bytes do not read as properties (an unparsed note).
std::string two_node_blueprint(const std::string& greeting, std::int32_t print_x, bool broken = false);

// Two function graphs, Aim and Move, as a real editor saves them: each holds
// an entry node named K2Node_FunctionEntry_0 whose `then` pin is wired to a
// call node named K2Node_CallFunction_0, so both names occur once per graph.
struct TwoFunctionBlueprint {
  std::string move_entry_name = "K2Node_FunctionEntry_0";
  bool aim_entry_wired = true;  // false: Aim's entry and call node unwired
};
std::string two_function_blueprint(const TwoFunctionBlueprint& options = {});

// One node with `pins` output pins of `links` links each, every link to a
// distinct pin id of a second node (`seed` varies the ids between sides).
std::string many_links_blueprint(std::int32_t pins, std::int32_t links, std::uint32_t seed);

// A Blueprint saved before UE 4.13, whose pins are exports of their own
// ("EdGraphPin_<n>", numbered from `first_pin`, as each save numbers them
// anew) owned by their node: Begin_0's `then` wired to Print_0's `execute`,
// and Print_0's `InString` holding `greeting`. Print_0 lists its pins in
// another order than the export table holds them. Each pin's `PinType` is
// written as the era of `versions` wrote it: category "exec", or "string"
// for InString.
struct PinExportBlueprint {
  std::int32_t first_pin = 100;
  std::string greeting = "Hello";
  bool wired = true;
  PackageVersions versions{-6, 504, 0};
  std::vector<CustomVersionDesc> custom_versions{};
  // Before UE 4.19 the category and sub-category are counted strings (else
  // names, and a container type byte in place of the array flag); from
  // file version 456 the type holds its const flag.
  bool type_names_as_strings = true;
  bool type_const_flag = true;
  // Names the table holds first, as a re-save may order the table anew.
  std::vector<std::string> leading_names{};
};
std::string pin_export_blueprint(const PinExportBlueprint& options = {});

// An Anim Blueprint's state machine as the editor saves it: states Idle and
// Run, the transitions Idle to Run, Run to Idle and one left unconnected,
// each keeping its rule in a graph named "Transition" that holds a node
// named K2Node_VariableGet_0 whose ExtraFlags are `rule_flags[i]`; the
// state Run is named `run_state` (its bound graph's name).
std::string state_machine_blueprint(const std::array<std::int32_t, 3>& rule_flags = {0, 0, 0},
                                    const std::string& run_state = "Run");

// The same saved before UE 4.13, whose state machine's pins are exports
// numbered from `first_pin`: states Idle and Run, each with an In and an
// Out pin, and one transition from Idle to Run (to Idle itself when not
// `to_run`) whose rule graph "Transition" holds K2Node_VariableGet_0.
struct PinExportStateMachine {
  std::int32_t first_pin = 100;
  bool to_run = true;
};
std::string pin_export_state_machine_blueprint(const PinExportStateMachine& options = {});

// A package saved without versions (cooked): file version 0 and no custom
// versions; `name` varies its content.
std::string unversioned_package(const std::string& name);

}  // namespace tw::test
