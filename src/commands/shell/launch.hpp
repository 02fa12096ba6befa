#pragma once
// The desktop launcher layer: which program opens a terminal, a file manager
// or an editor, with which separate arguments, and starting it without
// waiting. macOS uses `open` ("open -a Terminal <path>", "open -R <path>");
// Linux the first terminal and folder opener found on the search path.
// Nothing goes through a shell.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tw {

struct LaunchSpec {
  std::vector<std::string> argv;  // argv[0]: a bare name looked up on PATH, or a path
  std::string cwd;                // empty: the application's working folder
};

// Whether a program is on the search path (find_program in production).
using ProgramFinder = std::function<bool(const std::string& name)>;

// Tried in this order on Linux.
const std::vector<std::string>& linux_terminal_programs();
const std::vector<std::string>& linux_folder_openers();

LaunchSpec macos_terminal_launch(const std::string& path);
LaunchSpec macos_reveal_launch(const std::string& path);

// The first terminal found, started in the path's folder (the path itself
// when it is a folder, else its parent); nullopt when none is found.
std::optional<LaunchSpec> linux_terminal_launch(const std::string& path, const ProgramFinder& found);

// The folder that holds the path, which must be a folder on the file system
// (never the item itself, and never a file taken for its parent); "'<folder>'
// is not a folder" otherwise. A relative one starts with "./".
Result<std::string> revealed_folder(const std::string& path);

// The first folder opener found, opening the folder that holds the path
// (as text: reveal_launch has tested it with revealed_folder first); nullopt
// when none is found.
std::optional<LaunchSpec> linux_reveal_launch(const std::string& path, const ProgramFinder& found);

// This platform's choice. Failures name what was looked for.
Result<LaunchSpec> terminal_launch(const std::string& path);
Result<LaunchSpec> reveal_launch(const std::string& path);

// Starts the program and returns once it runs; a background reaper collects
// it. The error is the system's description.
Status start_detached(const LaunchSpec& spec);

}  // namespace tw
