/*
 * Compares the interface files built into the program with their sources on disk. The table is
 * asked for its paths, each path is read back through it, and the bytes must equal the file of the
 * same path under the ui folder. Small hand-made tables and odd paths cover look-ups that must
 * find nothing, and the last test maps paths to content types.
 */
#include "lib/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tw {
namespace {

std::string read_source(const std::string& rel) {
  // The relative path brings its own leading slash, so it is appended directly to the folder.
  // Binary mode keeps line endings as stored, which the byte comparison needs. A file that cannot
  // be opened yields an empty string, not an error.
  std::ifstream in(std::string(TARNWELL_TESTS_SOURCE_DIR) + "/../ui" + rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EmbeddedAssets, EveryInterfaceFileRoundTrips) {
  AssetTable table(EMBEDDED_ASSETS);
  auto paths = table.list();
  ASSERT_FALSE(paths.empty());
  // The list is not in alphabetical order: /assets/index.css would sort ahead of the page that has
  // to come first.
  EXPECT_EQ(paths.front(), "/index.html");
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    auto bytes = table.get(p);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, read_source(p));
  }
  std::vector<std::string> expected = {"/index.html", "/assets/index.css", "/assets/index.js"};
  for (const auto& p : expected) EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
}

TEST(EmbeddedAssets, StoredCompressed) {
  for (std::size_t i = 0; i < EMBEDDED_ASSETS.file_count; ++i) {
    const EmbeddedFile& f = EMBEDDED_ASSETS.files[i];
    SCOPED_TRACE(f.path);
    std::string plain = read_source(f.path);
    // Small files are left out, since compression overhead can make them grow.
    if (plain.size() > 256) {
      EXPECT_LT(f.size, plain.size());
    }
  }
}

TEST(EmbeddedAssets, ExactPathLookUpOnly) {
  AssetTable table(EMBEDDED_ASSETS);
  // No spelling is normalized: a missing slash, a query, other letter case, a trailing space, a
  // doubled slash and a ".." step each miss.
  for (const char* p : {"index.html", "/index.html?window=blueprint-diff", "/INDEX.HTML", "/index.html ",
                        "//index.html", "/assets/../index.html", "", "/"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(table.get(p));
  }
  EXPECT_TRUE(table.script_digests("/index.html").empty());
  EXPECT_TRUE(table.script_digests("/other.html").empty());
}

TEST(EmbeddedAssets, CorruptStoredBytesFindNothing) {
  static const unsigned char junk[] = {0xff, 0xfe, 0x00, 0x13};
  static const EmbeddedFile files[] = {{"/bad.js", junk, sizeof junk}};
  static const EmbeddedAssets assets = {files, 1, nullptr, 0, nullptr, 0};
  AssetTable table(assets);
  // Bad stored bytes show only when the file is asked for: building the table succeeds and the
  // path is still listed.
  EXPECT_FALSE(table.get("/bad.js"));
  EXPECT_EQ(table.list(), std::vector<std::string>{"/bad.js"});
}

TEST(MimeType, ByExtension) {
  struct Row {
    const char* path;
    const char* type;
  };
  // The extension is matched without regard to case, as /assets/a.CSS shows, and it is sought in
  // the last path segment only: the dot in /dir.v1/file belongs to a folder, so the general type
  // is given.
  const Row rows[] = {{"/index.html", "text/html"},        {"/assets/a.js", "text/javascript"},
                      {"/assets/a.CSS", "text/css"},       {"/i.svg", "image/svg+xml"},
                      {"/f.woff2", "font/woff2"},          {"/d.json", "application/json"},
                      {"/noext", "application/octet-stream"}, {"/dir.v1/file", "application/octet-stream"},
                      {"/w.wasm", "application/wasm"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(mime_type_for(r.path), r.type);
  }
}

}  // namespace
}  // namespace tw
