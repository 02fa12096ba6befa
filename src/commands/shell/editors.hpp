#pragma once
// The editors the application knows: the ones `detect_editors` reports and
// the ids `open_in_editor` accepts, each with its launcher's command line.
// Any other editor value is a custom program given by absolute path.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/shell/launch.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct EditorInfo {
  std::string id;
  std::string name;
  std::string command;
  bool installed = false;
};

Json to_json(const EditorInfo& info);

// The nine reported editors in display order (installed left false).
const std::vector<EditorInfo>& known_editors();

// Runs `which <command>` for each known editor in turn, waiting for each;
// installed when it started and exited 0. `search_path` replaces PATH for
// `which` when given. Never fails.
std::vector<EditorInfo> detect_editors(const std::optional<std::string>& search_path = std::nullopt);

// The command line that opens `path` (at `line` when given) in `editor`: an
// id compared exactly, or a custom program (which gets the path only). The
// editor is checked before the path; failures are the checks' messages.
Result<LaunchSpec> editor_launch(const std::string& editor, const std::string& path,
                                 std::optional<std::uint32_t> line);

}  // namespace tw
