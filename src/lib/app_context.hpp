#pragma once
// The application's built-in configuration: identity, package information,
// the one window, the content-security policy, the updater settings and the
// embedded interface files. Every value is a constant of the program; the
// context is built once at start-up and read-only afterwards.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/permissions.hpp"

namespace tw {

// The scheme and origin the shell serves the embedded interface on.
inline constexpr const char* kAppScheme = "tarnwell";
inline constexpr const char* kAppOrigin = "tarnwell://localhost";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string to_string() const;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (no leading zeros); nullopt if not.
std::optional<SemVer> parse_semver(const std::string& text);

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded interface
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;
  bool keep_web_data = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key (two-line text form), base64
  std::string install_mode;
  Json to_json() const;
};

struct DefaultIcon {
  unsigned width = 32, height = 32;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string dev_url;   // the development server (loopback); unused by the built program
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::string minimum_system_version;
  Json plugins = Json::object();  // plug-in name -> settings
};

struct AppContext {
  AppConfig config;
  AssetTable assets;
  DefaultIcon icon;
  PackageInfo package;
  // The window command permissions: the manifests they were resolved from
  // and the resolved grants that every plug-in call is checked against.
  const std::vector<PermissionManifest>* permission_manifests = nullptr;
  Permissions permissions;

  // The policy sent with `page`: the built-in policy with the page's script
  // digests added to the script sources.
  std::string policy_for_page(const std::string& page) const;
};

// The thirteen directives of the built-in policy, in order, joined by "; ".
std::string content_security_policy();

UpdaterSettings updater_settings();

// Builds the complete context over `assets`. Throws std::runtime_error when a
// built-in value does not convert (a programming error: start-up is fatal).
std::unique_ptr<AppContext> build_app_context(const EmbeddedAssets& assets);

}  // namespace tw
