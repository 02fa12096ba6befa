/*
 * Assembles the context the shell runs on and derives the content-security policy of each page
 * from it. build_app_context fills the configuration first, then parses the version stored there
 * into the package record, resolves the window permissions and paints the default icon, so later
 * steps read what earlier ones wrote. The policy text is made once and kept in the configuration;
 * policy_for_page edits a copy of it when the page has script digests.
 */
#include "lib/app_context.hpp"

#include <charconv>
#include <stdexcept>

namespace tw {

namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
  // "0" alone passes, while "01" and an empty part, as in "1..3", do not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Both tests are needed: a value past 64 bits is reported through ec, but from_chars stops
  // quietly at the first non-digit, so "3x" is caught only because p falls short of the end.
  return ec == std::errc() && p == s.data() + s.size();
}

bool valid_ident_list(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // For "rc." the second round starts at the end of the text, and the empty part found there is
    // refused.
    if (part.empty()) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::optional<SemVer> parse_semver(const std::string& text) {
  std::string_view s = text;
  SemVer v;
  // The build part is cut off first because it may itself hold a hyphen: in "1.2.3+a-b" the "-b"
  // belongs to the build and must not start a pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    if (!valid_ident_list(v.build)) return std::nullopt;
    s = s.substr(0, plus);
  }
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (!valid_ident_list(v.pre)) return std::nullopt;
    s = s.substr(0, dash);
  }
  auto d1 = s.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = s.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(s.substr(0, d1), v.major) || !parse_number(s.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(s.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

std::string content_security_policy() {
  // The asset and command-bridge origins of a loopback-serving shell become
  // this shell's own scheme origin: it serves files and carries commands
  // without any network origin.
  const std::string app = kAppOrigin;
  // The null slots 3, 5 and 6 are written by the switch below because they contain the app origin.
  // Moving or adding a directive means renumbering those cases, since appending a null pointer to
  // a string is undefined.
  const char* const directives[] = {
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      nullptr,  // img-src
      "font-src 'self' data:",
      nullptr,  // media-src
      nullptr,  // connect-src
      "worker-src 'self' blob:",
      "object-src 'none'",
      "base-uri 'self'",
      "form-action 'self'",
      "frame-src 'self'",
      "frame-ancestors 'none'",
  };
  std::string out;
  for (std::size_t i = 0; i < std::size(directives); ++i) {
    if (i) out += "; ";
    switch (i) {
      case 3: out += "img-src 'self' data: blob: " + app; break;
      case 5: out += "media-src 'self' data: " + app; break;
      case 6: out += "connect-src 'self' " + app + " https:"; break;
      default: out += directives[i];
    }
  }
  return out;
}

Json UpdaterSettings::to_json() const {
  Json j;
  j["endpoints"] = endpoints;
  j["pubkey"] = pubkey;
  j["windows"] = Json{{"installMode", install_mode}};
  return j;
}

UpdaterSettings updater_settings() {
  UpdaterSettings u;
  u.endpoints = {TARNWELL_UPDATE_ENDPOINT};
  u.pubkey = TARNWELL_UPDATE_PUBKEY;
  u.install_mode = "passive";
  return u;
}

std::string AppContext::policy_for_page(const std::string& page) const {
  auto digests = assets.script_digests(page);
  if (digests.empty()) return config.csp;
  std::string extra;
  for (const auto& d : digests) extra += " " + d;
  std::string policy = config.csp;
  // Must stay identical to the text in content_security_policy; if it is not found, the policy
  // goes out without the digests.
  const std::string directive = "script-src 'self'";
  if (auto at = policy.find(directive); at != std::string::npos)
    policy.insert(at + directive.size(), extra);
  return policy;
}

std::unique_ptr<AppContext> build_app_context(const EmbeddedAssets& assets) {
  // The initialisers follow the member order of AppContext. The asset table keeps a reference to
  // `assets`, so the descriptor must outlive the context.
  auto ctx = std::unique_ptr<AppContext>(new AppContext{AppConfig{}, AssetTable(assets), DefaultIcon{}, PackageInfo{}, nullptr, Permissions{}});
  AppConfig& c = ctx->config;
  c.identity = Identity{"Tarnwell", TARNWELL_VERSION, "org.tarnwell.desktop"};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Tarnwell - AI Code Review";
  main.width = 1400.0;
  main.height = 900.0;
  main.min_width = 1000.0;
  main.min_height = 600.0;
  main.center = true;
  c.windows.push_back(main);

  c.csp = content_security_policy();
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.minimum_system_version = "10.13";
  c.plugins["updater"] = updater_settings().to_json();

  auto version = parse_semver(c.identity.version);
  if (!version) throw std::runtime_error("the built-in version is not a semantic version");
  if (c.dev_url.rfind("http://localhost:", 0) != 0) throw std::runtime_error("the development URL is not a URL");
  ctx->package = PackageInfo{c.identity.product_name, *version, "Tarnwell", "AI-powered local git code review",
                             "tarnwell"};

  ctx->permission_manifests = &permission_catalogue();
  ctx->permissions = Permissions::resolve(application_capability(), *ctx->permission_manifests);

  // The default icon: a filled square in the product's accent colour.
  ctx->icon.rgba.resize(std::size_t{ctx->icon.width} * ctx->icon.height * 4);
  // At the default 32 by 32 the buffer is 4096 bytes, giving 1024 opaque pixels.
  for (std::size_t i = 0; i < ctx->icon.rgba.size(); i += 4) {
    ctx->icon.rgba[i] = 0x2b;
    ctx->icon.rgba[i + 1] = 0x6c;
    ctx->icon.rgba[i + 2] = 0xb0;
    ctx->icon.rgba[i + 3] = 0xff;
  }
  return ctx;
}

}  // namespace tw
