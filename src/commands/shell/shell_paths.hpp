#pragma once
// Checks on the paths and programs the desktop launchers receive from the
// interface, applied before anything is started. They are purely textual:
// nothing is made absolute, resolved or required to exist.

#include <string_view>

#include "core/result.hpp"

namespace tw {

// At least 2 bytes and starting with two backslashes or two slashes.
bool is_network_path(std::string_view text);

// The first refusal that applies: "Empty path"; LF, CR or NUL: "Path
// contains control characters"; "Network (UNC) paths are not allowed";
// "://" anywhere: "URLs are not allowed here"; a leading "-", which the
// started program would read as an option: "Paths starting with '-' are
// not allowed".
Status validate_shell_path(std::string_view path);

// A custom editor program: 1 to 260 bytes and not a network path ("Invalid
// editor"); none of LF CR NUL " ' & | < > ^ ` % ( ) ; ! $ ("Custom editor
// command contains disallowed characters"); absolute ("A custom editor must
// be an absolute path to an installed program").
Status validate_custom_editor(std::string_view editor);

}  // namespace tw
