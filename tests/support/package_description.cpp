/*
 * Prints rows, exports, nodes and pins in the order the package holds them, so a changed order
 * shows up as a different text just as a changed value does.
 */
#include "support/package_description.hpp"

#include <sstream>

namespace tw::test {

std::string described(const uasset::UassetPackage& p) {
  std::ostringstream out;
  for (const auto& [path, value] : p.properties) out << path << '=' << value << '\n';
  out << "left out " << p.rows_left_out << '\n';
  for (const uasset::ExportInfo& e : p.export_infos) {
    // Kept bytes are printed behind their size, so abc becomes 3:abc, and an empty buffer, printed
    // as 0:, stays distinct from none.
    out << e.name << '(' << e.class_name << ") " << e.note.value_or("-") << ' ' << e.property_count << ' '
        << e.serial_size << ' ' << e.serial_hash << ' ' << e.native_tail_size << ' ' << e.native_tail_hash << ' '
        << e.parsed << e.payload_only << e.data_unread << e.pin_of_node << ' '
        << (e.compared_bytes ? std::to_string(e.compared_bytes->size()) + ":" + *e.compared_bytes : "none") << '\n';
  }
  for (const uasset::GraphNodeRecord& n : p.nodes) {
    out << n.name << '(' << n.class_name << ") in " << n.graph << " at " << n.pos_x << ',' << n.pos_y << '\n';
    for (const uasset::GraphPinRecord& pin : n.pins) {
      out << "  " << pin.id << ' ' << pin.name << ' ' << pin.category << ' ' << pin.default_value << ' '
          << int{pin.direction} << " ->";
      // Each link prints as node.pin; a pin without links ends at the arrow.
      for (const uasset::PinLink& l : pin.links) out << ' ' << l.node << '.' << l.pin;
      out << '\n';
    }
  }
  return out.str();
}

}  // namespace tw::test
