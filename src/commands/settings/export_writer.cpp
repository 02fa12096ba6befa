#include "commands/settings/export_writer.hpp"

#include <array>

#include "core/file_io.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

constexpr std::array<std::string_view, 6> kTextExportExtensions = {"md", "markdown", "txt", "text", "html", "htm"};

std::string joined_extensions() {
  std::string out;
  for (auto e : kTextExportExtensions) {
    if (!out.empty()) out += ", ";
    out += e;
  }
  return out;
}

}  // namespace

bool has_text_export_extension(std::string_view path) {
  std::string_view name = path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // No dot, or a leading dot only (".md" is a name, not an extension).
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto e : kTextExportExtensions)
    if (ext == e) return true;
  return false;
}

Status write_text_file(const std::string& path, const std::string& content) {
  if (!has_text_export_extension(path))
    return fail("Refusing to write '" + bounded_prefix(path) + "': only text/export files (" + joined_extensions() +
                ") may be written");
  if (content.size() > kTextExportLimit) return fail("Refusing to write file: content exceeds the 64 MB limit");
  // A link at the name would write where the extension rule never looked,
  // and a FIFO would hang the write: only a regular file or nothing is
  // replaced, through a temporary file and a rename.
  if (auto w = replace_file(path, content)) return fail("Failed to write file: " + w->text);
  return {};
}

}  // namespace tw
