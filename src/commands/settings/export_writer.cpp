#include "commands/settings/export_writer.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/file_io.hpp"
#include "core/process.hpp"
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

// The file a write of `path` reaches: `path` itself, or, when it names a
// symbolic link, the end of its chain of links (relative targets count from
// the link's folder). A link chain past the system's own bound is ELOOP's
// error, as a plain open would report it.
Result<std::string> written_file(const std::string& path) {
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (hops == 40) return fail(os_error_text(ELOOP));
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return fail(os_error_text(errno));
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return fail(os_error_text(ENOENT));
    if (target.front() != '/') {
      const auto slash = at.rfind('/');
      target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
    at = std::move(target);
  }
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
  // A link at the name (a dotfile manager keeps review.md as one) is
  // written through, as a plain write would, but only to a file the
  // extension rule allows: the link stays and its target gets the content.
  // A FIFO would hang the write: only a regular file or nothing is
  // replaced, through a temporary file and a rename.
  auto reached = written_file(path);
  if (!reached) return fail("Failed to write file: " + reached.error());
  const std::string& file = *reached;
  if (file != path && !has_text_export_extension(file))
    return fail("Refusing to write '" + bounded_prefix(path) + "': it is a symbolic link to '" + bounded_prefix(file) +
                "', which is not a text/export file (" + joined_extensions() + ")");
  if (auto w = replace_file(file, content)) return fail("Failed to write file: " + w->text);
  return {};
}

}  // namespace tw
