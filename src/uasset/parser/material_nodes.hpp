#pragma once
// Graph nodes of a material or material function. Its expressions are one
// export each, connected through ordinary properties: an input keeps its
// source expression in ".../Expression" and the source's output number in
// ".../OutputIndex". Everything comes from the property map and the export
// list; nothing is read from the file here.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

bool is_material_class(std::string_view class_name);
bool is_expression_class(std::string_view class_name);

// Source node name -> output name ("Out", "Out1", ... ordered bytewise) ->
// the consumers (node name, input name) in the order they were found.
using MaterialOutputMap = std::map<std::string, std::map<std::string, std::vector<PinLink>>>;

// Adds an input pin to `pins` for every "<export key>/<input>/Expression"
// entry naming a known node, and the matching consumer to `outputs`; texts
// are kept in `arena`.
void collect_material_links(const PropertyRows& properties, const std::string& export_key, std::string_view node_name,
                            const std::set<std::string>& known_names, MaterialOutputMap& outputs,
                            std::vector<GraphPinRecord>& pins, TextArena& arena);

// The material's nodes with input and output pins, the material node placed
// beside its expressions when it sits at the origin. Empty unless some
// export has an expression class. `keys` holds each export's property key
// (its rows' path prefix), in table order. The pins' texts are kept in
// `arena`.
std::vector<GraphNodeRecord> build_material_nodes(const std::vector<PackageExport>& exports,
                                                  const std::vector<std::string>& keys, const PropertyRows& properties,
                                                  TextArena& arena);

}  // namespace tw::uasset
