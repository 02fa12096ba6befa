/*
 * Pins down which commands the application's windows may call. The capability and the catalogue of
 * manifests are resolved into grants, whose commands are compared with a list written out by hand,
 * and refusal is then asked about single calls by command, window label and origin. Window labels
 * are matched by glob patterns, which have a table of their own. The remaining tests check the
 * shape of the catalogue, the errors for bad input and that the application context carries the
 * same result.
 */
#include "lib/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/app_context.hpp"

namespace tw {
namespace {

// Resolved at the first call and then shared by the tests that only read it. Tests that need a
// changed capability edit their own copy and resolve that instead.
const Permissions& app_permissions() {
  static const Permissions p = Permissions::resolve(application_capability(), permission_catalogue());
  return p;
}

// Builds the full command names, so "window" and "set_focus" become "plugin:window|set_focus".
std::set<std::string> commands_of(const std::string& plugin, const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert("plugin:" + plugin + "|" + n);
  return out;
}

TEST(Permissions, ResolvesToTheHundredGrants) {
  std::set<std::string> expected;
  // The plugin prefix keeps equal names apart: "new" is listed for menu, tray and image and counts
  // as three commands.
  auto add = [&](const std::string& plugin, const std::vector<std::string>& names) {
    auto s = commands_of(plugin, names);
    expected.insert(s.begin(), s.end());
  };
  // There are 27 names here, while the default set of core:window has 26 permissions, so the
  // default set alone would not yield this list.
  add("window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                 "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                 "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                 "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                 "primary_monitor", "scale_factor", "set_focus", "theme", "title"});
  add("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
               "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
               "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
               "set_text", "text"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
               "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  // Five names against four permissions in the default set of core:webview.
  add("webview",
      {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("updater", {"check", "download", "download_and_install", "install"});
  // Fewer than the five permissions in the default set of dialog; ask and confirm are refused in
  // the table of calls further down.
  add("dialog", {"message", "open", "save"});
  add("process", {"exit", "restart"});
  add("resources", {"close"});
  add("shell", {"open"});
  // Guards the hand-written list itself: a name typed twice for one plugin would vanish in the set
  // and leave fewer than 100.
  ASSERT_EQ(expected.size(), 100u);

  std::set<std::string> got;
  for (const auto& g : app_permissions().grants()) {
    got.insert(g.command);
    EXPECT_EQ(g.context, GrantContext::local);
    // Must stop the test on a wrong size, because both entries are indexed next.
    ASSERT_EQ(g.windows.size(), 2u);
    EXPECT_EQ(g.windows[0].text(), "main");
    EXPECT_EQ(g.windows[1].text(), "blueprint-diff-*");
    EXPECT_TRUE(g.webviews.empty());
  }
  // The set above hides repeated commands, so the number of grants is compared on its own. Two
  // grants for one command would give 101 here while the sets still matched.
  EXPECT_EQ(app_permissions().grants().size(), 100u) << "one grant per command";
  EXPECT_EQ(got, expected);
}

TEST(Permissions, CatalogueManifests) {
  struct Row {
    std::size_t defaults, allow;
  };
  // Each row gives the number of entries in the default set, then the number of allow permissions.
  // "core" has no permissions of its own, and its nine defaults equal the number of core:
  // manifests in this table.
  const std::map<std::string, Row> expected = {
      {"core", {9, 0}},          {"core:app", {7, 14}},    {"core:event", {4, 4}},  {"core:image", {5, 5}},
      {"core:menu", {22, 22}},   {"core:path", {8, 8}},    {"core:resources", {1, 1}},
      {"core:tray", {11, 11}},   {"core:webview", {4, 18}}, {"core:window", {26, 76}}, {"dialog", {5, 5}},
      {"process", {2, 2}},       {"shell", {1, 5}},        {"updater", {4, 4}},
  };
  const auto& catalogue = permission_catalogue();
  ASSERT_EQ(catalogue.size(), expected.size());
  for (const auto& m : catalogue) {
    SCOPED_TRACE(m.name);
    auto row = expected.find(m.name);
    // The row is dereferenced below, so an unknown manifest name has to end the test here.
    ASSERT_NE(row, expected.end());
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->permissions.size(), row->second.defaults);
    std::size_t allow = 0, deny = 0;
    for (const auto& p : m.permissions) {
      // An identifier without this prefix is counted as a deny permission and must then deny
      // exactly one command and allow none.
      if (p.identifier.rfind("allow-", 0) == 0) {
        ++allow;
        ASSERT_EQ(p.allow.size(), 1u);
        EXPECT_TRUE(p.deny.empty());
        std::string hyphen = p.allow[0];
        // Commands are written with underscores and identifiers with hyphens: the command
        // set_focus belongs to allow-set-focus.
        for (auto& c : hyphen)
          if (c == '_') c = '-';
        EXPECT_EQ(p.identifier, "allow-" + hyphen);
      } else {
        ++deny;
        ASSERT_EQ(p.deny.size(), 1u);
        EXPECT_TRUE(p.allow.empty());
      }
    }
    EXPECT_EQ(allow, row->second.allow);
    // Compared with the allow count on purpose: the two kinds come in equal numbers, so
    // core:window has 76 of each.
    EXPECT_EQ(deny, row->second.allow);
  }
}

TEST(Permissions, CheckByCommandWindowAndOrigin) {
  const std::string page = "tarnwell://localhost/index.html";
  struct Row {
    const char* command;
    const char* window;
    const char* origin;
    bool allowed;
  };
  // The first rows keep the command fixed and vary the caller. "blueprint-diff-" passes because
  // the star also matches nothing, while "Main", "main-2" and "xblueprint-diff-1" fail because the
  // match is case-sensitive and covers the whole label. The origin needs the exact host without a
  // port, though its path and query may vary. The later rows keep to allowed callers and vary the
  // command.
  const Row rows[] = {
      {"plugin:window|set_focus", "main", "tarnwell://localhost/index.html", true},
      {"plugin:window|set_focus", "blueprint-diff-1x9z", "tarnwell://localhost/index.html?window=blueprint-diff",
       true},
      {"plugin:window|set_focus", "blueprint-diff-", "tarnwell://localhost/index.html", true},
      {"plugin:window|set_focus", "settings", "tarnwell://localhost/index.html", false},
      {"plugin:window|set_focus", "Main", "tarnwell://localhost/index.html", false},
      {"plugin:window|set_focus", "main-2", "tarnwell://localhost/index.html", false},
      {"plugin:window|set_focus", "xblueprint-diff-1", "tarnwell://localhost/index.html", false},
      {"plugin:window|set_focus", "main", "https://example.com/", false},
      {"plugin:window|set_focus", "main", "tarnwell://localhost.example.com/index.html", false},
      {"plugin:window|set_focus", "main", "tarnwell://localhost:8080/index.html", false},
      {"plugin:window|set_focus", "main", "", false},
      {"plugin:dialog|save", "main", "tarnwell://localhost/index.html", true},
      {"plugin:dialog|message", "main", "tarnwell://localhost/", true},
      {"plugin:dialog|ask", "main", "tarnwell://localhost/index.html", false},
      {"plugin:dialog|confirm", "main", "tarnwell://localhost/index.html", false},
      {"plugin:shell|open", "main", "tarnwell://localhost/index.html", true},
      {"plugin:shell|execute", "main", "tarnwell://localhost/index.html", false},
      {"plugin:shell|spawn", "main", "tarnwell://localhost/index.html", false},
      {"plugin:shell|kill", "main", "tarnwell://localhost/index.html", false},
      {"plugin:shell|stdin_write", "main", "tarnwell://localhost/index.html", false},
      {"plugin:window|close", "main", "tarnwell://localhost/index.html", false},
      {"plugin:window|set_title", "main", "tarnwell://localhost/index.html", false},
      {"plugin:webview|create_webview", "main", "tarnwell://localhost/index.html", false},
      {"plugin:webview|create_webview_window", "main", "tarnwell://localhost/index.html", true},
      {"plugin:updater|download_and_install", "blueprint-diff-a", "tarnwell://localhost/index.html", true},
      {"plugin:process|restart", "main", "tarnwell://localhost/index.html", true},
      {"plugin:nothing|here", "main", "tarnwell://localhost/index.html", false},
      {"plugin:window|", "main", "tarnwell://localhost/index.html", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " from " + r.window + " at " + r.origin);
    // One label fills both middle arguments, so these rows do not cover a call in which the two
    // differ.
    auto refusal = app_permissions().refusal(r.command, r.window, r.window, r.origin);
    if (r.allowed) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      // The text is the same whether the command, the window or the origin is at fault, so a
      // caller cannot tell the reason from it.
      EXPECT_EQ(refusal, std::optional<std::string>("Command " + std::string(r.command) + " not allowed by ACL"));
    }
  }
}

TEST(GlobPattern, CompilesAndMatches) {
  struct Row {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A pattern must cover the whole label, so "a*b" matches "axxb" but not "axxbc". A star may
  // stand for nothing and "?" needs exactly one character. A "]" directly after "[" is an ordinary
  // member of the class, which is why "[]]" matches "]", and a backslash takes away the meaning of
  // the star.
  const Row rows[] = {
      {"main", "main", true},         {"main", "mai", false},         {"main", "mainx", false},
      {"a*", "a", true},              {"a*b", "axxb", true},          {"a*b", "axxbc", false},
      {"*x*y", "zzxqqy", true},       {"a?c", "abc", true},           {"a?c", "ac", false},
      {"[ab]x", "bx", true},          {"[!ab]x", "bx", false},        {"[!ab]x", "cx", true},
      {"[a-c]1", "b1", true},         {"[a-c]1", "d1", false},        {"[]]", "]", true},
      {"\\*", "*", true},             {"\\*", "a", false},            {"**", "", true},
      {"a**b", "ab", true},           {"", "", true},                 {"", "x", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " ~ " + r.label);
    auto p = GlobPattern::compile(r.pattern);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->matches(r.label), r.matches);
  }
  // "[]" and "[!]" are unfinished because their "]" counts as a member and nothing closes the
  // class. The others are an unclosed class, a backslash with nothing after it and a range that
  // runs backwards.
  for (const char* bad : {"[abc", "[]", "[!]", "a\\", "[z-a]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(GlobPattern::compile(bad));
  }
}

TEST(Permissions, BadPatternOrPermissionIsFatal) {
  Capability c = application_capability();
  // The unclosed "[" makes this pattern fail to compile. Resolving has to throw and not skip the
  // entry, or a typing error would silently leave a window without its grants.
  c.windows.push_back("blueprint-[diff");
  EXPECT_THROW(Permissions::resolve(c, permission_catalogue()), std::runtime_error);
  Capability d = application_capability();
  // The manifest core:window exists but holds no such permission, so this covers an unknown name
  // within a known plugin.
  d.permissions.push_back("core:window:allow-fly");
  EXPECT_THROW(Permissions::resolve(d, permission_catalogue()), std::runtime_error);
}

TEST(Permissions, TheContextCarriesThem) {
  // The table has no page digests and an empty page: the permissions come out the same as in the
  // tests above whatever files are embedded.
  static const EmbeddedFile files[] = {{"/index.html", nullptr, 0}};
  static const EmbeddedAssets assets = {files, 1, nullptr, 0, nullptr, 0};
  auto ctx = build_app_context(assets);
  ASSERT_TRUE(ctx);
  // Checked before the pointer is followed on the next line.
  ASSERT_NE(ctx->permission_manifests, nullptr);
  EXPECT_EQ(ctx->permission_manifests->size(), 14u);
  EXPECT_EQ(ctx->permissions.grants().size(), 100u);
  EXPECT_EQ(ctx->permissions.refusal("plugin:window|set_focus", "main", "main", "tarnwell://localhost/index.html"),
            std::nullopt);
}

}  // namespace
}  // namespace tw
