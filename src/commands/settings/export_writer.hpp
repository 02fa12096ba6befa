#pragma once
// Writes an exported review where the user chose in the save dialog. Since
// the path is anywhere, only text and export extensions are written, and no
// more than 64 MiB.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kTextExportLimit = 67108864;  // 64 MiB, inclusive

// The lower-cased (ASCII) extension of the path's last component when it is
// one of md, markdown, txt, text, html, htm.
bool has_text_export_extension(std::string_view path);

// Failures, checked in this order: "Refusing to write '<path>': only
// text/export files (md, markdown, txt, text, html, htm) may be written";
// "Refusing to write file: content exceeds the 64 MB limit"; "Failed to write
// file: <error>" (also for anything but a regular file at the name). A name
// that is a symbolic link is written through (the link stays) when the file
// at the end of its chain passes the extension rule too; otherwise "Refusing
// to write '<path>': it is a symbolic link to '<target>', which is not a
// text/export file (md, ...)". Writes through a temporary file and a rename;
// creates no folder.
Status write_text_file(const std::string& path, const std::string& content);

}  // namespace tw
