/*
 * Decides which plug-in commands a window may call. The catalogue describes every plug-in's
 * permissions, and the application's capability names the ones it wants together with the window
 * patterns they apply to. Permissions::resolve expands those names through the Resolver into
 * allowed and denied (plugin, command) pairs, subtracts the denied ones and stores one grant per
 * remaining command in sorted order. Permissions::refusal then searches the grants for each call
 * and also requires a local origin and a matching label. Mistakes in the built-in names or
 * patterns surface as exceptions during resolution, not at call time.
 */
#include "lib/permissions.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>

#include "lib/app_context.hpp"

namespace tw {

// ---- glob patterns ----

std::optional<GlobPattern> GlobPattern::compile(std::string_view text) {
  // Turns the text into tokens that each match one character, except any_run, which matches any
  // number including none. "blueprint-diff-*" becomes 15 literals and one any_run.
  GlobPattern p;
  p.text_ = std::string(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    Token t;
    if (c == '*') {
      // Runs of stars mean one star.
      if (!p.tokens_.empty() && p.tokens_.back().kind == Token::any_run) continue;
      t.kind = Token::any_run;
    } else if (c == '?') {
      t.kind = Token::any_one;
    } else if (c == '\\') {
      // A backslash makes the next character literal, so a pattern can ask for a real star. At the
      // end of the text it has nothing to escape, and the pattern is refused.
      if (i + 1 >= text.size()) return std::nullopt;
      t.ch = text[++i];
    } else if (c == '[') {
      t.kind = Token::set;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        t.negated = true;
        ++j;
      }
      // A "]" right after the opening (or "!") is a member, as in fnmatch.
      bool first = true;
      while (j < text.size() && (text[j] != ']' || first)) {
        char lo = text[j];
        // A hyphen forms a range only when a member follows it. In "[a-]" the closing bracket
        // comes next, so "a" and "-" are stored as two single members.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          char hi = text[j + 2];
          // A reversed range such as "[c-a]" could never match, so the whole pattern is refused.
          if (hi < lo) return std::nullopt;
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
        first = false;
      }
      // Reaching the end means the set was never closed. "[]" ends here too, because its bracket
      // was taken as the first member.
      if (j >= text.size() || t.ranges.empty()) return std::nullopt;
      // Leaves i on the closing bracket; the loop's own increment steps past it.
      i = j;
    } else {
      t.ch = c;
    }
    p.tokens_.push_back(std::move(t));
  }
  return p;
}

bool GlobPattern::matches(std::string_view label) const {
  // Classic two-pointer glob match: on a mismatch, retry from the last star
  // with one more character swallowed. Linear-ish for one star, never
  // exponential.
  std::size_t ti = 0, li = 0;
  // star_t is the token index of the latest star, npos while there is none, and star_l is the
  // label position up to which that star has swallowed characters. Only the latest star is ever
  // retried, which keeps the work bounded.
  std::size_t star_t = std::string::npos, star_l = 0;
  auto one = [&](const Token& t, char c) {
    switch (t.kind) {
      case Token::literal: return t.ch == c;
      case Token::any_one: return true;
      case Token::set: {
        // Ranges include both ends, and a single member is stored as a range from itself to
        // itself. The comparison with `negated` then flips the answer for "[!...]".
        bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                              [c](const auto& r) { return r.first <= c && c <= r.second; });
        return in != t.negated;
      }
      case Token::any_run: return false;
    }
    return false;
  };
  while (li < label.size()) {
    // Must be tested before one(), which answers false for a star. The star starts out swallowing
    // nothing; the position is only noted for a later retry.
    if (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) {
      star_t = ti++;
      star_l = li;
    } else if (ti < tokens_.size() && one(tokens_[ti], label[li])) {
      ++ti;
      ++li;
    } else if (star_t != std::string::npos) {
      // With "a*bc" and "abbc", the star first swallows nothing, "b" matches, and then "c" meets
      // the second "b". The star now takes the first "b", matching restarts at label position 2,
      // and "bc" fits.
      ti = star_t + 1;
      li = ++star_l;
    } else {
      return false;
    }
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) ++ti;
  // Once the label is used up, only stars may remain: "main*" accepts "main", while "main?" does
  // not. An empty label therefore matches only an empty pattern or a star.
  return ti == tokens_.size();
}

// ---- the catalogue ----

namespace {

// Permission identifiers are written with hyphens, while the commands themselves keep their
// underscores.
std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

struct ManifestData {
  const char* name;
  const char* plugin;
  std::vector<std::string> commands;  // every command the plug-in has
  std::vector<std::string> defaults;  // commands of the default set
};

// Every command yields two permissions: set_focus becomes "allow-set-focus", which allows it, and
// "deny-set-focus", which denies it.
PermissionManifest make_manifest(const ManifestData& d) {
  PermissionManifest m;
  m.name = d.name;
  m.plugin = d.plugin;
  for (const auto& c : d.commands) m.permissions.push_back({"allow-" + hyphenated(c), {c}, {}});
  for (const auto& c : d.commands) m.permissions.push_back({"deny-" + hyphenated(c), {}, {c}});
  // The default set holds bare names, which the Resolver looks up within this same manifest.
  PermissionSet set{"default", {}};
  for (const auto& c : d.defaults) set.permissions.push_back("allow-" + hyphenated(c));
  m.default_set = std::move(set);
  return m;
}

std::vector<PermissionManifest> build_catalogue() {
  const std::vector<std::string> window_commands = {
      "available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
      "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
      "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
      "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
      "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
      "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
      "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
  // Each entry must also be in window_commands. make_manifest creates permissions from the command
  // list alone, so a default missing there makes resolve throw as soon as the set is used.
  const std::vector<std::string> window_defaults = {
      "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
      "theme", "title"};
  const std::vector<std::string> webview_commands = {
      "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"};
  const std::vector<std::string> webview_defaults = {"get_all_webviews", "internal_toggle_devtools",
                                                     "webview_position", "webview_size"};
  const std::vector<std::string> app_commands = {
      "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
      "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "shell_version", "version"};
  const std::vector<std::string> app_defaults = {"bundle_type", "identifier",      "name",   "register_listener",
                                                 "remove_listener", "shell_version", "version"};
  const std::vector<std::string> event_commands = {"emit", "emit_to", "listen", "unlisten"};
  const std::vector<std::string> image_commands = {"from_bytes", "from_path", "new", "rgba", "size"};
  const std::vector<std::string> menu_commands = {
      "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
      "set_enabled", "set_icon", "set_text", "text"};
  const std::vector<std::string> path_commands = {"basename", "dirname",   "extname", "is_absolute",
                                                  "join",     "normalize", "resolve", "resolve_directory"};
  const std::vector<std::string> resources_commands = {"close"};
  const std::vector<std::string> tray_commands = {
      "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
  const std::vector<std::string> dialog_commands = {"ask", "confirm", "message", "open", "save"};
  const std::vector<std::string> process_commands = {"exit", "restart"};
  const std::vector<std::string> shell_commands = {"execute", "kill", "open", "spawn", "stdin_write"};
  const std::vector<std::string> updater_commands = {"check", "download", "download_and_install", "install"};

  std::vector<PermissionManifest> out;
  PermissionManifest core;
  core.name = "core";
  // This manifest has no commands of its own. Its default set names the default sets of nine
  // others by their full names, so "core:default" pulls all of them in.
  core.plugin = "";
  core.default_set = PermissionSet{
      "default",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}};
  out.push_back(std::move(core));
  // Each row gives the manifest name, the plug-in name used in commands, all commands and the
  // default ones. Where the same list appears twice, the default set allows every command; the
  // shell's default allows only open.
  for (const ManifestData& d : std::vector<ManifestData>{
           {"core:app", "app", app_commands, app_defaults},
           {"core:event", "event", event_commands, event_commands},
           {"core:image", "image", image_commands, image_commands},
           {"core:menu", "menu", menu_commands, menu_commands},
           {"core:path", "path", path_commands, path_commands},
           {"core:resources", "resources", resources_commands, resources_commands},
           {"core:tray", "tray", tray_commands, tray_commands},
           {"core:webview", "webview", webview_commands, webview_defaults},
           {"core:window", "window", window_commands, window_defaults},
           {"dialog", "dialog", dialog_commands, dialog_commands},
           {"process", "process", process_commands, process_commands},
           {"shell", "shell", shell_commands, {"open"}},
           {"updater", "updater", updater_commands, updater_commands},
       })
    out.push_back(make_manifest(d));
  return out;
}

}  // namespace

const std::vector<PermissionManifest>& permission_catalogue() {
  // Built on first use and kept until the program ends, so the pointer that the application
  // context stores stays valid.
  static const std::vector<PermissionManifest> catalogue = build_catalogue();
  return catalogue;
}

Capability application_capability() {
  Capability c;
  c.identifier = "default";
  // "main" matches that label alone, and the second pattern matches labels such as
  // "blueprint-diff-7".
  c.windows = {"main", "blueprint-diff-*"};
  c.local = true;
  // The two core entries after "core:default" are needed because create_webview_window and
  // set_focus are not in their plug-ins' default sets. The dialog commands are listed singly,
  // which leaves out ask and confirm; "dialog:default" would add them.
  c.permissions = {"core:default",       "core:webview:allow-create-webview-window",
                   "core:window:allow-set-focus", "dialog:allow-open",
                   "dialog:allow-save",  "dialog:allow-message",
                   "shell:default",      "process:default",
                   "updater:default"};
  return c;
}

// ---- resolution ----

namespace {

struct Resolver {
  // The map and both sets belong to resolve, which reads the sets once every reference has been
  // added.
  const std::map<std::string, const PermissionManifest*>& manifests;
  std::set<std::pair<std::string, std::string>>& allowed;  // (plugin, command)
  std::set<std::pair<std::string, std::string>>& denied;
  int depth = 0;

  // `reference` is "<manifest>:<name>", or a bare name local to `within`.
  void add(const std::string& reference, const PermissionManifest* within) {
    // Stops a set that contains itself, directly or through others, from recursing without end.
    // Normal nesting is shallow: "core:default" is level 1, "core:path:default" level 2 and
    // "allow-join" level 3.
    if (++depth > 16) throw std::runtime_error("permission sets nest too deeply at " + reference);
    const PermissionManifest* manifest = within;
    std::string name = reference;
    // Splits at the last colon because manifest names can contain one:
    // "core:window:allow-set-focus" gives "core:window" and "allow-set-focus".
    if (auto colon = reference.rfind(':'); colon != std::string::npos) {
      auto it = manifests.find(reference.substr(0, colon));
      if (it == manifests.end()) throw std::runtime_error("unknown permission manifest in " + reference);
      manifest = it->second;
      name = reference.substr(colon + 1);
    } else if (auto it = manifests.find(reference); it != manifests.end() && !within) {
      // A bare manifest name stands for its default set.
      manifest = it->second;
      name = "default";
    }
    // Reached without a manifest when a capability lists a bare name that is not a manifest's
    // name. Inside a set, `within` is given and a bare name stays local to it.
    if (!manifest) throw std::runtime_error("unknown permission " + reference);
    // The default set is tried before the single permissions. Its members are resolved with this
    // manifest as their home, which is what lets them be bare names.
    if (manifest->default_set && manifest->default_set->identifier == name) {
      for (const auto& p : manifest->default_set->permissions) add(p, manifest);
    } else {
      auto p = std::find_if(manifest->permissions.begin(), manifest->permissions.end(),
                            [&](const Permission& q) { return q.identifier == name; });
      if (p == manifest->permissions.end()) throw std::runtime_error("unknown permission " + reference);
      // The pair uses the manifest's plug-in name, not its own name, so "core:window" records
      // ("window", "set_focus"). Repeated permissions collapse in the set.
      for (const auto& c : p->allow) allowed.emplace(manifest->plugin, c);
      for (const auto& c : p->deny) denied.emplace(manifest->plugin, c);
    }
    --depth;
  }
};

std::vector<GlobPattern> compile_all(const std::vector<std::string>& patterns) {
  std::vector<GlobPattern> out;
  for (const auto& text : patterns) {
    auto p = GlobPattern::compile(text);
    // A bad pattern stops the resolution instead of being skipped, so a window cannot silently
    // lose its grants.
    if (!p) throw std::runtime_error("the window pattern \"" + text + "\" does not compile");
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

Permissions Permissions::resolve(const Capability& capability, const std::vector<PermissionManifest>& catalogue) {
  std::map<std::string, const PermissionManifest*> by_name;
  // The pointers lead into `catalogue` and are used only during this call; the grants hold their
  // own command strings.
  for (const auto& m : catalogue) by_name[m.name] = &m;
  std::set<std::pair<std::string, std::string>> allowed, denied;
  Resolver r{by_name, allowed, denied};
  for (const auto& p : capability.permissions) r.add(p, nullptr);

  auto windows = compile_all(capability.windows);
  auto webviews = compile_all(capability.webviews);
  std::set<std::string> commands;
  for (const auto& [plugin, command] : allowed)
    if (!denied.count({plugin, command})) commands.insert("plugin:" + plugin + "|" + command);

  Permissions out;
  // The set hands out the commands sorted and without duplicates, and refusal's binary search
  // depends on that order. Every grant carries the same window and webview patterns.
  for (const auto& c : commands) out.grants_.push_back(Grant{c, GrantContext::local, windows, webviews});
  return out;
}

bool is_local_origin(std::string_view origin) {
  const std::string_view base = kAppOrigin;  // "tarnwell://localhost"
  if (origin.size() < base.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(origin[i])) != base[i]) return false;
  // Nothing may follow the host but a path, query or fragment (no port, no
  // "localhost.example.org").
  return origin.size() == base.size() || origin[base.size()] == '/' || origin[base.size()] == '?' ||
         origin[base.size()] == '#';
}

std::optional<std::string> Permissions::refusal(const std::string& command, std::string_view window_label,
                                                std::string_view webview_label, std::string_view origin) const {
  // Finds the first grant not less than the command, which may be a different one or the end,
  // hence the checks that follow.
  auto it = std::lower_bound(grants_.begin(), grants_.end(), command,
                             [](const Grant& g, const std::string& c) { return g.command < c; });
  if (it != grants_.end() && it->command == command && is_local_origin(origin)) {
    auto any = [](const std::vector<GlobPattern>& ps, std::string_view label) {
      return std::any_of(ps.begin(), ps.end(), [&](const GlobPattern& p) { return p.matches(label); });
    };
    // A match on either the window label or the webview label is enough, and nullopt means the
    // call may go ahead.
    if (any(it->windows, window_label) || any(it->webviews, webview_label)) return std::nullopt;
  }
  // An unknown command, a foreign origin and an unmatched label all give this same text, so it
  // does not tell which check failed.
  return "Command " + command + " not allowed by ACL";
}

}  // namespace tw
