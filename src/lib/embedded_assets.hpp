#pragma once
// The interface files compiled into the program. Each file is stored
// brotli-compressed by itself; a request decompresses it in full into a new
// buffer, so the plain bytes are never kept and concurrent requests share
// nothing mutable.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

struct EmbeddedFile {
  const char* path;  // begins with "/"
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedPageDigests {
  const char* page;
  const char* const* digests;
  std::size_t count;
};

// The descriptor a generated table provides (see asset_table_gen.cpp).
struct EmbeddedAssets {
  const EmbeddedFile* files;
  std::size_t file_count;
  // Script hash sources ("'sha256-…'") added to the policy of every page.
  const char* const* global_digests;
  std::size_t global_digest_count;
  const EmbeddedPageDigests* pages;
  std::size_t page_count;
};

// The table of the program being built; defined by the generated source.
extern const EmbeddedAssets EMBEDDED_ASSETS;

// Exact-path access to a descriptor. Read-only after construction.
class AssetTable {
 public:
  explicit AssetTable(const EmbeddedAssets& assets);

  // The plain bytes stored under exactly `path`; nullopt when the path is not
  // in the table or its stored bytes do not decompress.
  std::optional<std::string> get(std::string_view path) const;
  // Every path, in table order.
  std::vector<std::string> list() const;
  // The digests of every page followed by those of `page`.
  std::vector<std::string> script_digests(std::string_view page) const;

 private:
  const EmbeddedAssets& assets_;
  std::unordered_map<std::string, std::size_t> index_;
  std::unordered_map<std::string, std::size_t> pages_;
};

// MIME type for a served path, by its extension ("text/html", …);
// "application/octet-stream" when unknown.
std::string mime_type_for(std::string_view path);

}  // namespace tw
