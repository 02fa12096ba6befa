/*
 * Checks how a material's graph is rebuilt from exports and their flattened property rows. Some
 * tests hand the rows straight to build_material_nodes through a helper; others write a package
 * and let read_package produce rows and nodes. An input row names the expression it reads from,
 * and that one link has to show up twice: on the input pin and on the output pin of its source.
 * Pins are reduced to plain views so that whole lists, order included, can be compared at once.
 */
#include "uasset/parser/material_nodes.hpp"

#include <gtest/gtest.h>

#include "support/package_writer.hpp"

namespace tw::uasset {
namespace {

using test::ByteWriter;
using test::PackageBuilder;
using test::type;

PackageExport exp(const std::string& name, const std::string& cls) {
  PackageExport e;
  e.object_name = name;
  e.class_name = cls;
  return e;
}

// The records' texts stay in one arena for the whole test run.
std::vector<GraphNodeRecord> build(const std::vector<PackageExport>& exports, const PropertyRows& props) {
  static TextArena arena;
  std::vector<std::string> keys;
  // One key per export, in the same order as the exports. The rows in these tests start with the
  // object name and the class in parentheses, as in "Mul(MaterialExpressionMultiply)".
  for (const auto& e : exports) keys.push_back(export_key(e));
  return build_material_nodes(exports, keys, props, arena);
}

// Direction 0 is an input and 1 an output. The defaulted equality compares the links in order, so
// their order is part of each expectation.
struct PinView {
  std::string name;
  std::uint8_t direction;
  std::vector<PinLink> links;
  friend bool operator==(const PinView&, const PinView&) = default;
};

// Checks on the way that each pin has the category "material" and no id, so callers need not. A
// failed EXPECT is recorded and the copying goes on.
std::vector<PinView> material_pins_of(const GraphNodeRecord& n) {
  std::vector<PinView> out;
  for (const auto& p : n.pins) {
    EXPECT_EQ(p.category, "material");
    EXPECT_EQ(p.id, "");
    out.push_back({std::string(p.name), p.direction, {p.links.begin(), p.links.end()}});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in PinView's namespace.
// The cast prints the direction as a number; a std::uint8_t would go out as a character.
void PrintTo(const PinView& p, std::ostream* os) {
  *os << p.name << "/" << int(p.direction) << "[";
  for (const auto& l : p.links) *os << l.node << "." << l.pin << " ";
  *os << "]";
}

TEST(MaterialNodes, LinksInputsToOutputs) {
  const std::vector<PackageExport> exports = {exp("M", "Material"), exp("Tex", "MaterialExpressionTextureSample"),
                                              exp("Unused", "MaterialExpressionConstant"),
                                              exp("Mul", "MaterialExpressionMultiply")};
  // Metallic, Specular and Normal lead to no pin: their values are None, nothing between the
  // quotes, and a name that no export has. An OutputIndex of 0, -1 or the unreadable "x" selects
  // the plain Out, while 2 selects Out2.
  const PropertyRows props = {
      {"M(Material)/BaseColor", "<ColorMaterialInput>"},
      {"M(Material)/BaseColor/Expression", "'Mul'"},
      {"M(Material)/BaseColor/OutputIndex", "0"},
      {"M(Material)/Roughness/Expression", "'Tex'"},
      {"M(Material)/Roughness/OutputIndex", "2"},
      {"M(Material)/Metallic/Expression", "None"},
      {"M(Material)/Specular/Expression", "''"},
      {"M(Material)/Normal/Expression", "'Elsewhere'"},
      {"M(Material)/EditorX", "5"},
      {"Tex(MaterialExpressionTextureSample)/Texture", "'T_Rock'"},
      {"Tex(MaterialExpressionTextureSample)/MaterialExpressionEditorX", "100"},
      {"Tex(MaterialExpressionTextureSample)/MaterialExpressionEditorY", "-20"},
      {"Mul(MaterialExpressionMultiply)/A/Expression", "'Tex'"},
      {"Mul(MaterialExpressionMultiply)/A/OutputIndex", "-1"},
      {"Mul(MaterialExpressionMultiply)/B/Expression", "'Tex'"},
      {"Mul(MaterialExpressionMultiply)/B/OutputIndex", "x"},
      {"Mul(MaterialExpressionMultiply)/Expression", "'Tex'"},  // no input name: not an input
      {"Unused(MaterialExpressionConstant)/ParameterName", "''"},
  };
  const auto nodes = build(exports, props);
  ASSERT_EQ(nodes.size(), 4u);
  const GraphNodeRecord& m = nodes[0];
  EXPECT_EQ(m.name, "M");
  EXPECT_EQ(m.graph, "M");
  EXPECT_EQ(m.pos_x, 5);  // not at the origin: not moved
  EXPECT_EQ(m.title, std::nullopt);
  EXPECT_EQ(material_pins_of(m), (std::vector<PinView>{{"BaseColor", 0, {{"Mul", "Out"}}}, {"Roughness", 0, {{"Tex", "Out2"}}}}));
  const GraphNodeRecord& tex = nodes[1];
  EXPECT_EQ(tex.title, "T_Rock");
  EXPECT_EQ(tex.graph, "M");
  EXPECT_EQ(tex.pos_x, 100);
  EXPECT_EQ(tex.pos_y, -20);
  // Both inputs of Mul read the same output, so Out gathers two links, while Roughness asks for
  // index 2 and gets a separate pin.
  EXPECT_EQ(material_pins_of(tex), (std::vector<PinView>{{"Out", 1, {{"Mul", "A"}, {"Mul", "B"}}},
                                                 {"Out2", 1, {{"M", "Roughness"}}}}));
  const GraphNodeRecord& unused = nodes[2];
  EXPECT_EQ(unused.title, "");  // present but empty after the quotes: empty, not absent
  // An expression that nothing reads still has one Out pin, without links.
  EXPECT_EQ(material_pins_of(unused), (std::vector<PinView>{{"Out", 1, {}}}));
  EXPECT_EQ(material_pins_of(nodes[3]), (std::vector<PinView>{{"A", 0, {{"Tex", "Out"}}},
                                                      {"B", 0, {{"Tex", "Out"}}},
                                                      {"Out", 1, {{"M", "BaseColor"}}}}));
}

TEST(MaterialNodes, OutputNamesAreOrderedBytewise) {
  const std::vector<PackageExport> exports = {exp("F", "MaterialFunction"), exp("S", "MaterialExpressionCustom"),
                                              exp("C", "MaterialExpressionAdd")};
  PropertyRows props;
  // The indexes come out of numeric order, and "+3" has to be read as 3. The expression value
  // below carries no quotes and still resolves to S.
  for (const char* index : {"10", "2", "0", "1", "+3"}) {
    const std::string in = std::string("In") + index;
    props["C(MaterialExpressionAdd)/" + in + "/Expression"] = "S";
    props["C(MaterialExpressionAdd)/" + in + "/OutputIndex"] = index;
  }
  const auto nodes = build(exports, props);
  ASSERT_EQ(nodes.size(), 3u);
  std::vector<std::string> outs;
  for (const auto& p : nodes[1].pins) outs.emplace_back(p.name);
  // Names compare as text, so Out10 precedes Out2 because '1' sorts before '2'.
  EXPECT_EQ(outs, (std::vector<std::string>{"Out", "Out1", "Out10", "Out2", "Out3"}));
  EXPECT_TRUE(nodes[0].pins.empty());  // a material function has no Out of its own
}

TEST(MaterialNodes, CommentsAndPlacing) {
  const std::vector<PackageExport> exports = {exp("Expr1", "MaterialExpressionAdd"), exp("M", "Material"),
                                              exp("Note", "MaterialExpressionComment"),
                                              exp("Expr2", "MaterialExpressionScalarParameter")};
  const PropertyRows props = {
      {"Expr1(MaterialExpressionAdd)/MaterialExpressionEditorX", "100"},
      {"Expr1(MaterialExpressionAdd)/MaterialExpressionEditorY", "10"},
      {"Expr2(MaterialExpressionScalarParameter)/MaterialExpressionEditorX", "300"},
      {"Expr2(MaterialExpressionScalarParameter)/MaterialExpressionEditorY", "21"},
      {"Expr2(MaterialExpressionScalarParameter)/ParameterName", "Roughness"},
      {"Expr2(MaterialExpressionScalarParameter)/Texture", "'Ignored'"},
      {"Note(MaterialExpressionComment)/MaterialExpressionEditorX", "-400"},
      {"Note(MaterialExpressionComment)/MaterialExpressionEditorY", "-1"},
      {"Note(MaterialExpressionComment)/SizeX", "640"},
      {"Note(MaterialExpressionComment)/SizeY", " 480"},  // blanks: not an integer
      {"Note(MaterialExpressionComment)/Text", "\"Lighting\""},
  };
  const auto nodes = build(exports, props);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[1].name, "M");
  // Largest x of the others plus 400; their mean y, truncated toward zero.
  EXPECT_EQ(nodes[1].pos_x, 700);
  // The comment box counts among the others: (10 + 21 - 1) / 3 is 10, whereas the two expressions
  // alone would give 15.
  EXPECT_EQ(nodes[1].pos_y, (10 + 21 - 1) / 3);
  const GraphNodeRecord& note = nodes[2];
  EXPECT_EQ(note.title, "Lighting");
  EXPECT_EQ(note.width, 640);
  EXPECT_EQ(note.height, 0);
  EXPECT_TRUE(note.pins.empty());
  // ParameterName wins over the Texture row that the same expression has.
  EXPECT_EQ(nodes[3].title, "Roughness");
  EXPECT_EQ(nodes[0].title, std::nullopt);
  for (const auto& n : nodes) {
    EXPECT_EQ(n.graph, "M");
    EXPECT_FALSE(n.comment_color || n.enabled_state || n.comment || n.pure);
  }
}

TEST(MaterialNodes, PlacingTable) {
  struct Row {
    std::vector<std::pair<std::int32_t, std::int32_t>> expressions;
    std::pair<std::int32_t, std::int32_t> material, want;
  };
  // The first row takes x from 300 + 400 and y from 31 / 2, cut to 15. In the second, an x of 5 is
  // enough to count as placed, so y stays 0 too. The third gives -500 + 400 = -100 and -5 / 2 =
  // -2, not -3. In the last two, x stops at the largest 32-bit value instead of wrapping, and the
  // y sum of 4294967294 needs more than 32 bits before it is halved.
  const Row rows[] = {
      {{{100, 10}, {300, 21}}, {0, 0}, {700, 15}},
      {{{100, 10}, {300, 21}}, {5, 0}, {5, 0}},
      {{{-500, -7}, {-900, 2}}, {0, 0}, {-100, -2}},
      {{{2147483647, 0}}, {0, 0}, {2147483647, 0}},
      {{{2147483647, 2147483647}, {2147483647, 2147483647}}, {0, 0}, {2147483647, 2147483647}},
  };
  for (const auto& r : rows) {
    std::vector<PackageExport> exports = {exp("M", "Material")};
    // Rows are written even for 0, so a position stated as the origin has to be treated as not
    // placed.
    PropertyRows props = {{"M(Material)/EditorX", std::to_string(r.material.first)},
                         {"M(Material)/EditorY", std::to_string(r.material.second)}};
    for (std::size_t i = 0; i < r.expressions.size(); ++i) {
      // Rows find their export by name, so each expression needs a different one.
      const std::string name = "E" + std::to_string(i);
      exports.push_back(exp(name, "MaterialExpressionAdd"));
      props[name + "(MaterialExpressionAdd)/MaterialExpressionEditorX"] = std::to_string(r.expressions[i].first);
      props[name + "(MaterialExpressionAdd)/MaterialExpressionEditorY"] = std::to_string(r.expressions[i].second);
    }
    const auto nodes = build(exports, props);
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(std::make_pair(nodes[0].pos_x, nodes[0].pos_y), r.want);
  }
}

TEST(MaterialNodes, EditorOnlyInputsBelongToTheMaterial) {
  const std::vector<PackageExport> exports = {exp("M", "Material"), exp("MEd", "MaterialEditorOnlyData"),
                                              exp("C", "MaterialExpressionConstant3Vector")};
  // One input sits on the editor-only export and one on the material itself; both have to end up
  // as pins of M.
  const PropertyRows props = {{"MEd(MaterialEditorOnlyData)/EmissiveColor/Expression", "'C'"},
                             {"M(Material)/Opacity/Expression", "'C'"}};
  const auto nodes = build(exports, props);
  ASSERT_EQ(nodes.size(), 2u);  // the editor-only export is no node
  EXPECT_EQ(material_pins_of(nodes[0]),
            (std::vector<PinView>{{"Opacity", 0, {{"C", "Out"}}}, {"EmissiveColor", 0, {{"C", "Out"}}}}));
  // The links back name M for both inputs, since MEd has no node that a link could lead to.
  EXPECT_EQ(material_pins_of(nodes[1]), (std::vector<PinView>{{"Out", 1, {{"M", "Opacity"}, {"M", "EmissiveColor"}}}}));
}

TEST(MaterialNodes, NeedAnExpression) {
  // A material without expressions yields no graph at all, not a lone material node.
  EXPECT_TRUE(build({exp("M", "Material")}, {}).empty());
  const auto nodes = build({exp("E", "MaterialExpressionAdd")}, {});
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].graph, "");  // no material export: no graph name
}

// Through read_package: a material's input struct links its expression,
// and Blueprint nodes in the same package win over expressions.
TEST(MaterialNodes, FromPackageBytes) {
  for (bool with_blueprint_node : {false, true}) {
    SCOPED_TRACE(with_blueprint_node);
    PackageBuilder b;
    const std::int32_t material = b.add_import("/Script/Engine", "Class", "Material");
    const std::int32_t constant = b.add_import("/Script/Engine", "Class", "MaterialExpressionConstant");
    const std::int32_t knot = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_Knot");
    auto s = b.stream();
    // The leading 2 is a package index: positive values count exports from 1, so it means the
    // second export, Const, which is added only further down. Changing the order of the add_export
    // calls would break the link. The 0 after it is the output index. The writer shares the
    // builder's name table so that the index written for "None" is valid in this package.
    s.prop("BaseColor", test::struct_type("ColorMaterialInput"),
           ByteWriter(&b.names()).i32(2).i32(0).fname("None").zeros(20).i32(0).u8(0).u8(0).u8(0).u8(0).bytes());
    s.none();
    b.add_export(material, "M_Rock", s.bytes());
    auto c = b.stream();
    c.prop("MaterialExpressionEditorX", type("IntProperty"), test::i32_bytes(-300));
    c.none();
    b.add_export(constant, "Const", c.bytes());
    if (with_blueprint_node) {
      auto k = b.stream();
      k.none();
      b.add_export(knot, "Knot", k.bytes());
    }
    const auto built = b.build();
    auto pkg = read_package(built.uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    if (with_blueprint_node) {
      // The material and its constant are still in the package, but the one Blueprint node keeps
      // them out of the node list.
      ASSERT_EQ(pkg->nodes.size(), 1u);
      EXPECT_EQ(pkg->nodes[0].name, "Knot");
      continue;
    }
    ASSERT_EQ(pkg->nodes.size(), 2u);
    EXPECT_EQ(material_pins_of(pkg->nodes[0]), (std::vector<PinView>{{"BaseColor", 0, {{"Const", "Out"}}}}));
    // The material stores no position, so it is placed: the constant's x of -300 plus 400 is 100.
    // The constant has no y row, which counts as 0.
    EXPECT_EQ(pkg->nodes[0].pos_x, 100);
    EXPECT_EQ(pkg->nodes[0].pos_y, 0);
    EXPECT_EQ(material_pins_of(pkg->nodes[1]), (std::vector<PinView>{{"Out", 1, {{"M_Rock", "BaseColor"}}}}));
  }
}

// A quality switch's inputs are one fixed-size array: every element is an
// input of its own, wired to its own expression, in either tag layout.
TEST(MaterialNodes, FixedArrayInputsLinkEachElement) {
  for (const auto& v : {test::PackageVersions::unreal4(), test::PackageVersions::unreal5(1012)}) {
    SCOPED_TRACE(v.ue5);
    PackageBuilder b(v);
    const std::int32_t material = b.add_import("/Script/Engine", "Class", "Material");
    const std::int32_t constant = b.add_import("/Script/Engine", "Class", "MaterialExpressionConstant");
    const std::int32_t quality = b.add_import("/Script/Engine", "Class", "MaterialExpressionQualitySwitch");
    auto m = b.stream();
    m.none();
    b.add_export(material, "M_Rock", m.bytes());
    // Low has to be added before High, because the switch below refers to them by export number.
    for (const char* name : {"Low", "High"}) {
      auto c = b.stream();
      c.none();
      b.add_export(constant, name, c.bytes());
    }
    // Exports 2 and 3 are the constants.
    auto q = b.stream();
    for (std::int32_t level = 0; level < 2; ++level) {
      test::TagOptions element;
      // Both tags are named "Inputs"; the array index is what tells the elements apart.
      element.array_index = level;
      // Element 0 points at export 2, Low, and element 1 at export 3, High, both with output index
      // 0.
      q.prop("Inputs", test::struct_type("ExpressionInput"),
             ByteWriter(&b.names()).i32(2 + level).i32(0).fname("None").zeros(20).bytes(), element);
    }
    q.none();
    b.add_export(quality, "Switch", q.bytes());
    auto pkg = read_package(b.build().uasset, std::nullopt);
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    ASSERT_EQ(pkg->nodes.size(), 4u);
    EXPECT_EQ(pkg->nodes[3].name, "Switch");
    // The element number becomes part of the pin name, which keeps the second element from
    // replacing the first. Nothing reads the switch, so its Out has no links.
    EXPECT_EQ(material_pins_of(pkg->nodes[3]), (std::vector<PinView>{{"Inputs[0]", 0, {{"Low", "Out"}}},
                                                            {"Inputs[1]", 0, {{"High", "Out"}}},
                                                            {"Out", 1, {}}}));
  }
}

}  // namespace
}  // namespace tw::uasset
