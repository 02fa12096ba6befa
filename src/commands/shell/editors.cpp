/*
 * Turns an editor value and a path into the argument list that opens the path, and reports which
 * known editors have a launcher that `which` can find. Two separate tables serve this: the id
 * table, with its aliases, decides how a launch is built, while the reported list supplies the
 * commands that detection looks up. A launch searches the id table first, and a value not found
 * there has to pass the custom program check. An editor added to one table is not picked up by the
 * other.
 */
#include "commands/shell/editors.hpp"

#include <chrono>
#include <string_view>

#include "commands/shell/shell_paths.hpp"
#include "core/process.hpp"

namespace tw {
namespace {

// How an editor launcher takes a line number.
enum class LineStyle { goto_flag, line_flag, path_colon, n_prefix };

struct KnownEditorId {
  std::string_view id;
  std::string_view program;
  LineStyle style;
};

// Ids compared byte for byte (an id in other letter case is a custom program).
constexpr KnownEditorId kKnownEditorIds[] = {
    {"vscode", "code", LineStyle::goto_flag},
    {"code", "code", LineStyle::goto_flag},
    {"auto", "code", LineStyle::goto_flag},
    {"vscode-insiders", "code-insiders", LineStyle::goto_flag},
    {"code-insiders", "code-insiders", LineStyle::goto_flag},
    {"cursor", "cursor", LineStyle::goto_flag},
    {"idea", "idea", LineStyle::line_flag},
    {"rider", "rider", LineStyle::line_flag},
    {"webstorm", "webstorm", LineStyle::line_flag},
    {"sublime", "subl", LineStyle::path_colon},
    {"subl", "subl", LineStyle::path_colon},
    {"atom", "atom", LineStyle::path_colon},
    {"notepadpp", "notepad++", LineStyle::n_prefix},
    {"notepad++", "notepad++", LineStyle::n_prefix},
};

// Applies to each `which` separately; the nine run in turn, so the limits add up to 90 seconds.
constexpr auto kWhichDeadline = std::chrono::seconds(10);

// The pointer refers to the static table and stays valid; nullptr means the value is to be treated
// as a custom program.
const KnownEditorId* find_known(const std::string& editor) {
  for (const auto& k : kKnownEditorIds)
    if (k.id == editor) return &k;
  return nullptr;
}

std::vector<std::string> known_arguments(const KnownEditorId& k, const std::string& path,
                                         std::optional<std::uint32_t> line) {
  if (!line) return {path};
  std::string n = std::to_string(*line);
  switch (k.style) {
    case LineStyle::goto_flag: return {"-g", path + ":" + n};
    case LineStyle::line_flag: return {"--line", n, path};
    case LineStyle::path_colon: return {path + ":" + n};
    case LineStyle::n_prefix: return {"-n" + n, path};
  }
  return {path};
}

}  // namespace

Json to_json(const EditorInfo& info) {
  Json j;
  j["id"] = info.id;
  j["name"] = info.name;
  j["command"] = info.command;
  j["installed"] = info.installed;
  return j;
}

const std::vector<EditorInfo>& known_editors() {
  static const std::vector<EditorInfo> editors = {
      {"vscode", "VS Code", "code", false},
      {"vscode-insiders", "VS Code Insiders", "code-insiders", false},
      {"cursor", "Cursor", "cursor", false},
      {"rider", "JetBrains Rider", "rider", false},
      {"idea", "IntelliJ IDEA", "idea", false},
      {"webstorm", "WebStorm", "webstorm", false},
      {"sublime", "Sublime Text", "subl", false},
      {"atom", "Atom", "atom", false},
      {"notepadpp", "Notepad++", "notepad++", false},
  };
  return editors;
}

std::vector<EditorInfo> detect_editors(const std::optional<std::string>& search_path) {
  // A copy, because the shared list is const and keeps `installed` false.
  std::vector<EditorInfo> out = known_editors();
  for (auto& e : out) {
    ProcessRequest req;
    req.argv = {"which", e.command};
    if (search_path) req.env_set = {{"PATH", *search_path}};
    req.timeout = kWhichDeadline;
    auto outcome = run_process(req);
    e.installed = outcome.ok() && outcome->success();
  }
  return out;
}

Result<LaunchSpec> editor_launch(const std::string& editor, const std::string& path,
                                 std::optional<std::uint32_t> line) {
  const KnownEditorId* known = find_known(editor);
  if (!known) TW_CHECK(validate_custom_editor(editor));
  TW_CHECK(validate_shell_path(path));
  if (known) {
    // argv[0] is the table's program, not the id: "sublime" starts `subl`.
    LaunchSpec spec{{std::string(known->program)}, {}};
    for (auto& a : known_arguments(*known, path, line)) spec.argv.push_back(std::move(a));
    return spec;
  }
  return LaunchSpec{{editor, path}, {}};
}

}  // namespace tw
