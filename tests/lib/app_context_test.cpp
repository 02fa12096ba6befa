/*
 * Checks the version parser and the application context that build_app_context makes from a table
 * of embedded files. The content security policy is split into its directives and compared as an
 * ordered list, and then searched for sources it must not name. The context test feeds in a table
 * with one empty page, so the values it compares come from the built-in configuration and not from
 * real interface files.
 */
#include "lib/app_context.hpp"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Cuts the policy at each "; ". For "a; b" the first find gives 1, so "a" is kept and start moves
// to 3; the next find gives npos, the length passed to substr is then larger than what is left,
// and substr clamps it to the end, giving "b". The last piece is stored before the return, so an
// ending "; " would show up as an extra empty entry.
std::vector<std::string> directives(const std::string& policy) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto at = policy.find("; ", start);
    out.push_back(policy.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 2;
  }
}

TEST(ContentSecurityPolicy, ThirteenDirectivesInOrder) {
  EXPECT_EQ(directives(content_security_policy()),
            (std::vector<std::string>{
                "default-src 'self'",
                "script-src 'self'",
                "style-src 'self' 'unsafe-inline'",
                "img-src 'self' data: blob: tarnwell://localhost",
                "font-src 'self' data:",
                "media-src 'self' data: tarnwell://localhost",
                "connect-src 'self' tarnwell://localhost https:",
                "worker-src 'self' blob:",
                "object-src 'none'",
                "base-uri 'self'",
                "form-action 'self'",
                "frame-src 'self'",
                "frame-ancestors 'none'",
            }));
}

TEST(ContentSecurityPolicy, NoPlainHttpAndNoForeignScripts) {
  const std::string policy = content_security_policy();
  // The https: source in connect-src does not trip this search, because its "s" stands between
  // "http" and the colon.
  EXPECT_EQ(policy.find("http:"), std::string::npos);
  EXPECT_EQ(policy.find("http://"), std::string::npos);
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
}

TEST(AppContext, BuiltInConfiguration) {
  static const EmbeddedFile files[] = {{"/index.html", nullptr, 0}};
  static const EmbeddedPageDigests pages[] = {{"/index.html", nullptr, 0}};
  // The page is listed with a digest count of zero, which is what lets policy_for_page be compared
  // with the unchanged policy further down.
  static const EmbeddedAssets assets = {files, 1, nullptr, 0, pages, 1};
  auto ctx = build_app_context(assets);
  ASSERT_TRUE(ctx);
  const AppConfig& c = ctx->config;
  EXPECT_EQ(c.identity.product_name, "Tarnwell");
  EXPECT_EQ(c.identity.version, "0.1.0");
  EXPECT_EQ(ctx->package.name, "Tarnwell");
  EXPECT_EQ(ctx->package.version.to_string(), "0.1.0");
  EXPECT_EQ(ctx->package.version.major, 0u);
  EXPECT_EQ(ctx->package.version.minor, 1u);
  EXPECT_EQ(ctx->package.version.patch, 0u);
  EXPECT_EQ(ctx->package.authors, "Tarnwell");
  EXPECT_EQ(ctx->package.description, "AI-powered local git code review");
  EXPECT_EQ(ctx->package.package_name, "tarnwell");

  // An ASSERT, since the next line indexes the list and must not run on an empty one.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tarnwell - AI Code Review");
  EXPECT_EQ(w.width, 1400.0);
  EXPECT_EQ(w.height, 900.0);
  EXPECT_EQ(w.min_width, 1000.0);
  EXPECT_EQ(w.min_height, 600.0);
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.keep_web_data);

  EXPECT_EQ(c.csp, content_security_policy());
  EXPECT_EQ(ctx->policy_for_page("/index.html"), c.csp) << "the page has no script digests";
  EXPECT_EQ(ctx->icon.rgba.size(), 4096u);

  ASSERT_TRUE(c.plugins.contains("updater"));
  const Json& u = c.plugins["updater"];
  // The keys are collected so that an extra entry fails the test as well; looking up the three
  // names alone would not notice it.
  std::vector<std::string> keys;
  for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  ASSERT_EQ(u["endpoints"].size(), 1u);
  const std::string endpoint = u["endpoints"][0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // "/latest.json" has 12 characters. An endpoint shorter than that would wrap the subtraction and
  // make substr throw.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  EXPECT_EQ(u["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(u["windows"], Json({{"installMode", "passive"}}));
}

TEST(SemVer, ParsesAndRefuses) {
  struct Row {
    const char* text;
    bool ok;
  };
  // The refused rows are a leading zero, a missing third number, an empty pre-release part,
  // letters for numbers and a fourth number.
  const Row rows[] = {{"0.1.0", true},  {"1.2.3-rc.1+build.5", true}, {"01.1.0", false},
                      {"1.2", false},   {"1.2.3-", false},            {"a.b.c", false},
                      {"1.2.3.4", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto v = parse_semver(r.text);
    EXPECT_EQ(v.has_value(), r.ok);
    if (v) {
      // Writing the version back must give the same text, so the pre-release and build parts of
      // 1.2.3-rc.1+build.5 have to survive parsing.
      EXPECT_EQ(v->to_string(), r.text);
    }
  }
}

}  // namespace
}  // namespace tw
