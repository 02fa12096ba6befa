#include "commands/shell/launch.hpp"

#include <filesystem>
#include <system_error>

#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

[[maybe_unused]] std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

[[maybe_unused]] bool on_search_path(const std::string& name) { return find_program(name).has_value(); }

// The folder a terminal starts in. A path that does not exist is kept, so
// that starting fails with the system's text instead of opening elsewhere.
std::string working_folder(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return path;
  if (std::filesystem::exists(path, ec)) {
    std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
  }
  return path;
}

// The folder holding the item; a relative one gets "./" so that it can
// never read as an option.
std::string containing_folder(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  auto slash = s.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
  if (parent.front() != '/' && parent.front() != '.') parent = "./" + parent;
  return parent;
}

}  // namespace

const std::vector<std::string>& linux_terminal_programs() {
  static const std::vector<std::string> names = {"x-terminal-emulator", "gnome-terminal", "konsole", "xterm"};
  return names;
}

const std::vector<std::string>& linux_folder_openers() {
  static const std::vector<std::string> names = {"xdg-open", "gio"};
  return names;
}

LaunchSpec macos_terminal_launch(const std::string& path) { return {{"open", "-a", "Terminal", path}, {}}; }

LaunchSpec macos_reveal_launch(const std::string& path) { return {{"open", "-R", path}, {}}; }

std::optional<LaunchSpec> linux_terminal_launch(const std::string& path, const ProgramFinder& found) {
  for (const auto& name : linux_terminal_programs()) {
    if (!found(name)) continue;
    std::string folder = working_folder(path);
    LaunchSpec spec{{name}, folder};
    // Every terminal starts in the working folder; those that take it as an
    // option get it too (the "=" form keeps it one argument, never an option).
    if (name == "gnome-terminal") spec.argv.push_back("--working-directory=" + folder);
    if (name == "konsole") spec.argv.push_back("--workdir=" + folder);
    return spec;
  }
  return std::nullopt;
}

Result<std::string> revealed_folder(const std::string& path) {
  std::string folder = containing_folder(path);
  // The opener runs what it is given when that is a program: only a real
  // folder is handed over ("x/evil.sh/y" names the file evil.sh as parent).
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return fail("'" + bounded_prefix(folder) + "' is not a folder");
  return folder;
}

std::optional<LaunchSpec> linux_reveal_launch(const std::string& path, const ProgramFinder& found) {
  for (const auto& name : linux_folder_openers()) {
    if (!found(name)) continue;
    std::string folder = containing_folder(path);
    if (name == "gio") return LaunchSpec{{"gio", "open", folder}, {}};
    return LaunchSpec{{name, folder}, {}};
  }
  return std::nullopt;
}

Result<LaunchSpec> terminal_launch(const std::string& path) {
#if defined(__APPLE__)
  return macos_terminal_launch(path);
#else
  if (auto spec = linux_terminal_launch(path, on_search_path)) return *spec;
  return fail("no terminal program found on the search path (tried " + join(linux_terminal_programs()) + ")");
#endif
}

Result<LaunchSpec> reveal_launch(const std::string& path) {
#if defined(__APPLE__)
  return macos_reveal_launch(path);
#else
  TW_CHECK(revealed_folder(path));
  if (auto spec = linux_reveal_launch(path, on_search_path)) return *spec;
  return fail("no program to open folders found on the search path (tried " + join(linux_folder_openers()) + ")");
#endif
}

Status start_detached(const LaunchSpec& spec) {
  ProcessRequest req;
  req.argv = spec.argv;
  req.cwd = spec.cwd;
  return spawn_detached(req);
}

}  // namespace tw
