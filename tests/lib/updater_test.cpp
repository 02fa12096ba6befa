// Updates against a loopback HTTPS server with a certificate made here,
// packages signed with minisign's own tool, installed into a scratch copy of
// a program file.

#include "lib/updater.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "lib/minisign.hpp"
#include "support/https_server.hpp"
#include "support/minisign_keys.hpp"
#include "support/temp_repo.hpp"

namespace tw::updater {
namespace {

namespace fs = std::filesystem;
using test::HttpsResponse;
using test::HttpsServer;
using test::TempDir;

std::string program_bytes(const fs::path& p) { return test::read_whole_file(p); }
void write_file(const fs::path& p, const std::string& data) { test::write_whole_file(p, data); }
std::string base64(const std::string& data) { return test::base64_of(data); }

// The trusted comment a release signs its package with.
std::string release(const std::string& version, const std::string& platform = current_target()) {
  // Both values go in exactly as given, so a test can sign for another release: release("0.1.0",
  // "darwin-aarch64") gives "tarnwell version=0.1.0 platform=darwin-aarch64".
  return "tarnwell version=" + version + " platform=" + platform;
}

// Googletest builds a new fixture object for each test, so a test starts with its own directory,
// key pair and server. Members are initialised in the order they are declared: program reads
// install_dir and has to stay below it.
struct UpdaterTest : ::testing::Test {
  TempDir install_dir;
  test::MinisignKeys keys;
  HttpsServer server;
  fs::path program = install_dir.path() / "tarnwell";
  const std::string old_program = "#!/bin/sh\necho old program\n";
  // The literal is split after \x7f because a hex escape takes in all hex digits that follow, and
  // the E of ELF is one. The prefix is 17 bytes, so the whole is 300017 bytes, the size that the
  // limits and time bounds below are reckoned with.
  const std::string new_program = std::string("\x7f" "ELF new program ") + std::string(300000, 'x');

  void SetUp() override {
    write_file(program, old_program);
    fs::permissions(program, fs::perms(0755));
  }

  // `data` signed as the release 0.2.0 of this platform.
  std::string sign(const std::string& data, bool legacy = false) const {
    // The trusted comment names 0.2.0 whatever version the test then publishes, so install accepts
    // the result only under a manifest that offers 0.2.0.
    return keys.sign(data, legacy, release("0.2.0"));
  }

  // Each call builds a fresh object, so a test may change a field of its copy without affecting
  // later calls. As they stand, the settings are the accepting case that the tests depart from.
  Settings settings() const {
    Settings s;
    s.endpoints = {server.base_url() + "/latest.json"};
    s.pubkey = keys.public_key_base64();
    s.current_version = "0.1.0";
    s.target = current_target();
    s.program = program;
    s.ca_file = server.ca_file();
    s.connect_timeout_seconds = 5;
    s.check_timeout_seconds = 10;
    s.stall_seconds = 10;
    return s;
  }

  // Serves a manifest for `version` whose package is `package` with the
  // signature text `signature`.
  void publish(const std::string& version, const std::string& package, const std::string& signature,
               std::optional<std::size_t> cut_after = std::nullopt) {
    // The manifest carries the signature as base64 of the whole signature text. The second
    // platform's entry has a signature of "x" and an address no test serves; check still succeeds,
    // so an entry for another platform does no harm.
    Json manifest = {{"version", version},
                     {"notes", "Faster diffs"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{current_target(), {{"signature", base64(signature)}, {"url", server.base_url() + "/pkg"}}},
                       {"darwin-aarch64", {{"signature", "x"}, {"url", "https://example.invalid/a"}}}}}};
    server.set("/latest.json", HttpsResponse{200, manifest.dump(), {"Content-Type: application/json"}, std::nullopt});
    server.set("/pkg", HttpsResponse{200, package, {}, cut_after});
  }

  // Holds after a refused or failed update: old bytes, old mode, and a directory with one entry,
  // the program itself. A test that puts other files in install_dir cannot use it, as the count
  // would differ.
  void expect_untouched() {
    EXPECT_EQ(program_bytes(program), old_program);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(install_dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
  }
};

TEST_F(UpdaterTest, SignedPackageInstallsOverTheProgram) {
  // The release's fields in any order, between others, are as good.
  const std::string reordered = "tarnwell\tbuilt=2026-12-01 platform=" + current_target() + " version=v0.2.0";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature, reordered comment" : "prehashed signature");
    // The first pass leaves the new program installed, so the old bytes go back before the second;
    // otherwise the final comparison would hold even if install did nothing.
    write_file(program, old_program);
    publish("0.2.0", new_program, legacy ? keys.sign(new_program, true, reordered) : sign(new_program));

    // The result has two layers: the outer one fails with an error text, the inner one is empty
    // when there is no newer version.
    auto found = check(settings());
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    const Update& u = **found;
    EXPECT_EQ(u.version, "0.2.0");
    EXPECT_EQ(u.current_version, "0.1.0");
    EXPECT_EQ(u.notes, "Faster diffs");
    EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(u.url, server.base_url() + "/pkg");

    std::optional<std::uint64_t> announced;
    std::size_t received = 0, chunks = 0;
    // The first callback gets the announced length, the second the size of one chunk rather than a
    // running total, so the sizes have to be summed to reach 300017.
    Progress progress{[&](std::optional<std::uint64_t> n) { announced = n; },
                      [&](std::size_t n) {
                        received += n;
                        ++chunks;
                      }};
    auto package = download(settings(), u, progress);
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(*package, new_program);
    EXPECT_EQ(announced, std::optional<std::uint64_t>(new_program.size()));
    EXPECT_EQ(received, new_program.size());
    EXPECT_GE(chunks, 1u);

    // install checks the bytes against the signature itself and does not rely on download having
    // done so.
    auto installed = install(settings(), u, *package);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(program_bytes(program), new_program);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755)) << "the mode is kept";
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(install_dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

// Every row passes check and download, which shows that neither judges the signature; the refusal
// comes from install, and the program must be unchanged after it.
TEST_F(UpdaterTest, BadSignaturesInstallNothing) {
  test::MinisignKeys stranger;
  const std::string good = sign(new_program);
  // The trusted comment changed after signing.
  std::string retold = good;
  // The leading newline keeps the search from hitting the "untrusted comment:" line at the top.
  // The pattern is 18 characters long, so +18 lands on the first letter of the comment, and seven
  // characters replace seven: "tarnwell" becomes "evil!!!l" and the length stays the same.
  retold.replace(retold.find("\ntrusted comment: ") + 18, 7, "evil!!!");

  struct Row {
    const char* name;
    std::string signature;
    std::string package;
    std::string error_part;
  };
  // The flipped byte is at index 100, inside the run of x that starts at 17, so the length is
  // unchanged and the signature check has to notice. In the row that names the version twice, the
  // second value matches the manifest; the comment is refused rather than one of the two being
  // picked.
  const std::vector<Row> rows = {
      {"other data", sign("something else entirely"), new_program, "the signature does not match the data"},
      {"flipped byte", sign(new_program), new_program.substr(0, 100) + "y" + new_program.substr(101),
       "the signature does not match the data"},
      {"other key", stranger.sign(new_program, false, release("0.2.0")), new_program, "not with the trusted key"},
      {"changed trusted comment", retold, new_program, "trusted comment does not verify"},
      {"not a signature", "hello", new_program, "not a minisign signature"},
      // Validly signed, but not as the release the manifest offers: an older
      // build served as newer, another platform's, or bound to nothing.
      {"older release", keys.sign(new_program, false, release("0.1.0")), new_program,
       "it was signed for version \"0.1.0\", but the manifest offers version 0.2.0"},
      {"other platform", keys.sign(new_program, false, release("0.2.0", "darwin-aarch64")), new_program,
       "it was signed for the platform \"darwin-aarch64\", not for " + current_target()},
      {"no release fields", keys.sign(new_program, false, "tarnwell update"), new_program,
       "its trusted comment \"tarnwell update\" does not name the release it was made for "
       "(\"tarnwell version=<version> platform=<platform>\")"},
      {"minisign's own comment", keys.sign(new_program, false, "timestamp:1765000000\tfile:tarnwell\thashed"),
       new_program, "does not name the release it was made for"},
      {"fields without the product", keys.sign(new_program, false, "version=0.2.0 platform=" + current_target()),
       new_program, "does not name the release it was made for"},
      {"version named twice", keys.sign(new_program, false, release("0.1.0") + " version=0.2.0"), new_program,
       "does not name the release it was made for"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    publish("0.2.0", r.package, r.signature);
    auto found = check(settings());
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    auto package = download(settings(), **found);
    ASSERT_TRUE(package) << package.error();
    auto installed = install(settings(), **found, *package);
    ASSERT_FALSE(installed);
    // rfind with position 0 can match at index 0 alone, which makes it a starts-with test.
    EXPECT_EQ(installed.error().rfind("The update's signature is invalid: ", 0), 0u) << installed.error();
    EXPECT_NE(installed.error().find(r.error_part), std::string::npos) << installed.error();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, EqualOrOlderVersionsAreNoUpdate) {
  // Against the current 0.1.0, a pre-release such as 0.1.0-beta.2 ranks below its release, and a
  // leading v is ignored, so v0.1.0 counts as equal.
  for (const char* v : {"0.1.0", "0.0.9", "0.1.0-beta.2", "v0.1.0"}) {
    SCOPED_TRACE(v);
    publish(v, new_program, sign(new_program));
    auto found = check(settings());
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value());
  }
  // The signature names 0.2.0, not the published version, and check still offers the update: the
  // match between comment and manifest is left to install. The leading v is dropped from the
  // version reported.
  publish("v0.1.1", new_program, sign(new_program));
  auto found = check(settings());
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.1.1");
}

TEST_F(UpdaterTest, EndpointDownIsAClearError) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zero-initialised address leaves the port at 0, so bind picks a free one; getsockname reads
  // it back before the socket is closed.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nobody listens on that port now
  Settings s = settings();
  s.endpoints = {"https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/latest.json"};
  auto found = check(s);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().rfind("Failed to check for updates: ", 0), 0u) << found.error();
  EXPECT_NE(found.error().find("onnect"), std::string::npos) << found.error();
}

TEST_F(UpdaterTest, TruncatedDownloadIsAnError) {
  // The server cuts the answer after 1000 while the whole package has 300017 bytes, and this has
  // to show as an error and not as a short package.
  publish("0.2.0", new_program, sign(new_program), 1000);
  auto found = check(settings());
  ASSERT_TRUE(found && found->has_value());
  auto package = download(settings(), **found);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().rfind("Failed to download the update: ", 0), 0u) << package.error();
  expect_untouched();
}

TEST_F(UpdaterTest, OnlyHttpsWithCheckedCertificates) {
  publish("0.2.0", new_program, sign(new_program));
  // The server's certificate is trusted only when the call is told so.
  Settings untrusting = settings();
  untrusting.ca_file.clear();
  auto found = check(untrusting);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().rfind("Failed to check for updates: ", 0), 0u) << found.error();

  Settings plain = settings();
  // The address is turned down by its scheme, so nothing has to listen on port 9.
  plain.endpoints = {"http://127.0.0.1:9/latest.json"};
  found = check(plain);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("not an HTTPS address"), std::string::npos) << found.error();

  // A package on plain http is refused in the manifest already...
  Json manifest = {{"version", "0.2.0"},
                   {"platforms", {{current_target(), {{"signature", "x"}, {"url", "http://127.0.0.1/pkg"}}}}}};
  // This replaces the manifest that publish set, and the exact error shows that check itself
  // refuses the address, before there is an update to download.
  server.set("/latest.json", HttpsResponse{200, manifest.dump(), {}, std::nullopt});
  found = check(settings());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "The update manifest is invalid: the package address is not an HTTPS address: "
                           "http://127.0.0.1/pkg");

  // ...and a redirect of an https package to plain http is not followed.
  publish("0.2.0", new_program, sign(new_program));
  // Has to follow publish, which sets /pkg itself and would overwrite the redirect. The manifest's
  // address is https again, so check passes and the refusal falls to download.
  server.set("/pkg", HttpsResponse{302, "", {"Location: http://127.0.0.1:9/pkg"}, std::nullopt});
  found = check(settings());
  ASSERT_TRUE(found && found->has_value());
  auto package = download(settings(), **found);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().rfind("Failed to download the update: ", 0), 0u) << package.error();
}

TEST_F(UpdaterTest, ManifestFaults) {
  struct Row {
    std::string body;
    std::string error;
  };
  const std::string t = current_target();
  // From the second row up to the missing signature, each body gets one step further than the one
  // before. The last has balanced brackets and also lacks platforms, yet the depth is what gets
  // reported, so that limit is applied first.
  const std::vector<Row> rows = {
      {"not json", "The update manifest is invalid: it is not a JSON object"},
      {"{}", "The update manifest is invalid: it has no version"},
      {R"({"version":"1.0"})", "The update manifest is invalid: \"1.0\" is not a semantic version"},
      {R"({"version":"1.0.0"})", "The update manifest is invalid: it lists no platforms"},
      {R"({"version":"1.0.0","platforms":{"other-os":{}}})", "The update manifest is invalid: it has no package for " + t},
      {R"({"version":"1.0.0","platforms":{")" + t + R"(":{"url":"https://a/b"}}})",
       "The update manifest is invalid: the package for " + t + " has no signature"},
      {R"({"version":"1.0.0","unused":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "The update manifest is invalid: nested deeper than 256 levels"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body.substr(0, 80));
    auto got = read_manifest(r.body, settings());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.error);
  }
}

TEST_F(UpdaterTest, WithoutAUsableKeyNothingInstalls) {
  publish("0.2.0", new_program, sign(new_program));
  // The key stays usable until after the download, so that install can later be given correctly
  // signed bytes and the key is the one thing that differs.
  Settings s = settings();
  auto found = check(s);
  ASSERT_TRUE(found && found->has_value());
  auto package = download(s, **found);
  ASSERT_TRUE(package);
  for (const char* key : {"", "bm90IGEga2V5", "untrusted comment: x\nAAAA\n"}) {
    SCOPED_TRACE(key);
    s.pubkey = key;
    // Refused before anything is fetched: nothing downloaded could be installed.
    int fetched = server.requests("/pkg");
    auto refused = download(s, **found);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("The update cannot be installed: this build has no usable update public key", 0), 0u)
        << refused.error();
    EXPECT_EQ(server.requests("/pkg"), fetched);
    // install makes the same check for itself, so it refuses even a package obtained earlier under
    // a usable key.
    auto installed = install(s, **found, *package);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().rfind("The update cannot be installed: this build has no usable update public key", 0),
              0u)
        << installed.error();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, SlowDownloadEndsAtItsTimeBound) {
  publish("0.2.0", new_program, sign(new_program));
  // Moving (1 KiB every 100 ms, well above the stall rate), but far too
  // slowly for the bound set here: one second plus one at 1 GiB/s.
  server.trickle("/pkg", 1024);
  Settings s = settings();
  // The bound is the grace period plus the size over the floor rate, rounded up: 1 + 300017 / 2^30
  // gives 2 seconds. At about 10 KiB a second the body would need some 29 seconds, so the bound is
  // reached long before the end.
  s.download_grace_seconds = 1;
  s.download_floor_rate = std::size_t{1} << 30;
  auto found = check(s);
  ASSERT_TRUE(found && found->has_value());
  auto package = download(s, **found);
  ASSERT_FALSE(package);
  const std::string want = "Failed to download the update: the transfer did not finish within 2 seconds (";
  EXPECT_EQ(package.error().rfind(want, 0), 0u) << package.error();
  EXPECT_NE(package.error().find(" of " + std::to_string(new_program.size()) + " bytes received)"), std::string::npos)
      << package.error();
  expect_untouched();
}

// What a server announces cannot stretch a download: a length over the
// package limit is refused before the body, and a body without a length is
// bounded by the limit, in size and in time.
TEST_F(UpdaterTest, DownloadsAreBoundedByThePackageLimit) {
  struct Row {
    const char* name;
    std::optional<std::uint64_t> announced;  // nullopt: no length at all
    std::size_t trickle;                     // bytes per 100 ms; 0: all at once
    std::size_t limit;
    std::string error;                       // the error's beginning
  };
  const std::string below = std::to_string(new_program.size() - 1);
  const std::vector<Row> rows = {
      // Dripped, it would take half a minute and still end short.
      {"a terabyte announced", std::uint64_t{1} << 40, 1024, std::size_t{512} << 20,
       "Failed to download the update: the answer is announced as larger than the 536870912 bytes allowed"},
      {"announced one over the limit", new_program.size(), 0, new_program.size() - 1,
       "Failed to download the update: the answer is announced as larger than the " + below + " bytes allowed"},
      {"no length, one over the limit", std::nullopt, 0, new_program.size() - 1,
       "Failed to download the update: the answer is larger than " + below + " bytes"},
      // One second, plus the limit (2 GiB) at 1 GiB/s.
      {"no length, dripped", std::nullopt, 1024, std::size_t{2} << 30,
       "Failed to download the update: the transfer did not finish within 3 seconds ("},
  };
  Settings s = settings();
  s.download_grace_seconds = 1;
  s.download_floor_rate = std::size_t{1} << 30;
  publish("0.2.0", new_program, sign(new_program));
  // One check serves all rows, since the manifest stays the same while the rows change the limit
  // and how /pkg is answered.
  auto found = check(s);
  ASSERT_TRUE(found && found->has_value());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server.announce("/pkg", r.announced);
    server.trickle("/pkg", r.trickle);
    s.package_limit = r.limit;
    auto package = download(s, **found);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().rfind(r.error, 0), 0u) << package.error();
  }
  // The same package, announced honestly and within the limit, still comes.
  server.announce_honestly("/pkg");
  server.trickle("/pkg", 0);
  // The limit is inclusive: 300017 bytes pass at a limit of 300017, while the rows above refuse
  // them at 300016.
  s.package_limit = new_program.size();
  auto package = download(s, **found);
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(*package, new_program);
}

TEST_F(UpdaterTest, StaleTemporariesGoAtTheNextInstall) {
  publish("0.2.0", new_program, sign(new_program));
  const fs::path dir = install_dir.path();
  // The suffix of a temporary has six characters: a1B2c3 fits and goes, toolong7 has eight and
  // stays. link01 fits as well, but it is a symbolic link, and both it and its target remain.
  write_file(dir / ".tarnwell.update-a1B2c3", std::string(1000, 'p'));  // an attempt that was ended
  write_file(dir / ".tarnwell.update-toolong7", "kept");                 // not one of ours
  write_file(dir / "elsewhere", "kept");
  fs::create_symlink(dir / "elsewhere", dir / ".tarnwell.update-link01");
  // An attempt still running holds its file locked.
  write_file(dir / ".tarnwell.update-busy01", "partial");
  // An flock belongs to the open file description, so this lock conflicts with one tried through
  // another open of the file even within the same process. A descriptor opened for reading is
  // enough to take it exclusively.
  int held = ::open((dir / ".tarnwell.update-busy01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  auto found = check(settings());
  ASSERT_TRUE(found && found->has_value());
  auto package = download(settings(), **found);
  ASSERT_TRUE(package) << package.error();
  auto installed = install(settings(), **found, *package);
  ::close(held);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(program_bytes(program), new_program);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // directory_iterator gives no particular order, so the names are sorted before comparing. The
  // temporary of the install just made must be gone too.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".tarnwell.update-busy01", ".tarnwell.update-link01",
                                            ".tarnwell.update-toolong7", "elsewhere", "tarnwell"}));
}

TEST(UpdaterVersions, Precedence) {
  // From lowest to highest. Numeric parts compare as numbers, so beta.2 comes before beta.11 and
  // 1.0.0 before 10.0.0; a number ranks below a word, so alpha.1 comes before alpha.beta.
  const char* ordered[] = {"0.0.9",       "0.1.0-alpha",  "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta",
                           "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-rc.1",    "0.1.0",            "0.1.1",
                           "0.2.0",       "1.0.0",        "10.0.0"};
  // All 13 by 13 pairs are compared, in both directions and each with itself, so a compare that
  // gives the same sign both ways fails too.
  for (std::size_t i = 0; i < std::size(ordered); ++i)
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      auto a = parse_semver(ordered[i]), b = parse_semver(ordered[j]);
      ASSERT_TRUE(a && b);
      int c = compare(*a, *b);
      EXPECT_EQ(c < 0, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(c == 0, i == j) << ordered[i] << " vs " << ordered[j];
    }
  // Build metadata after the plus takes no part in precedence.
  EXPECT_EQ(compare(*parse_semver("1.0.0+build.1"), *parse_semver("1.0.0")), 0);
}

TEST(UpdaterSettings, FromTheBuiltInConfiguration) {
  static const EmbeddedFile files[] = {{"/index.html", nullptr, 0}};
  static const EmbeddedAssets assets = {files, 1, nullptr, 0, nullptr, 0};
  auto ctx = build_app_context(assets);
  Settings s = settings_from(*ctx);
  ASSERT_EQ(s.endpoints.size(), 1u);
  EXPECT_EQ(s.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_EQ(s.current_version, "0.1.0");
  EXPECT_TRUE(minisign::parse_public_key(s.pubkey)) << "the built-in key is a minisign public key";
  EXPECT_TRUE(s.program.is_absolute());
}

}  // namespace
}  // namespace tw::updater
