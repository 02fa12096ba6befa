#pragma once
// Which plug-in commands ("plugin:<plug-in>|<command>") which windows may
// call. The application declares one capability; it is resolved against the
// catalogue of permission manifests into a flat list of grants when the
// context is built, and every plug-in call is checked against that list
// before its plug-in sees it. Application commands are not subject to it.
//
// Pure data and logic: no GTK. Read-only after construction, so checks from
// any thread need no lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A glob pattern over window labels: "*" any run of characters (also none),
// "?" one character, "[abc]" / "[!abc]" / "[a-z]" a class, "\x" the literal x.
class GlobPattern {
 public:
  // nullopt when `text` is not a well-formed pattern (an unclosed or empty
  // class, a trailing backslash).
  static std::optional<GlobPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { literal, any_one, any_run, set } kind = literal;
    char ch = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;  // for `set`
  };
  std::string text_;
  std::vector<Token> tokens_;
};

// One permission of a manifest: "allow-<cmd>" or "deny-<cmd>" with the
// command's underscores written as hyphens.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

// A named set of permission identifiers: local names ("allow-open") or
// qualified ones ("core:window:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string name;    // "core:window", "dialog", …
  std::string plugin;  // the plug-in whose commands it covers: "window", "dialog"
  std::optional<PermissionSet> default_set;
  std::vector<Permission> permissions;
};

// The fourteen manifests, in name order.
const std::vector<PermissionManifest>& permission_catalogue();

enum class GrantContext { local };

struct Grant {
  std::string command;  // "plugin:window|set_focus"
  GrantContext context = GrantContext::local;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;  // the application's own pages only
  std::vector<std::string> permissions;
};

// The application's one capability.
Capability application_capability();

class Permissions {
 public:
  // Resolves `capability` against `catalogue`. Throws std::runtime_error
  // when a window pattern does not compile or a permission is unknown: the
  // built-in data is wrong, which makes start-up fail.
  static Permissions resolve(const Capability& capability, const std::vector<PermissionManifest>& catalogue);

  // The grants, in command-name order; one per allowed command.
  const std::vector<Grant>& grants() const { return grants_; }

  // nullopt when the call may proceed, else the refusal text
  // "Command <name> not allowed by ACL". `origin` is the address of the
  // calling page.
  std::optional<std::string> refusal(const std::string& command, std::string_view window_label,
                                     std::string_view webview_label, std::string_view origin) const;

 private:
  std::vector<Grant> grants_;
};

// True for addresses of the application's own pages
// ("tarnwell://localhost/…").
bool is_local_origin(std::string_view origin);

}  // namespace tw
