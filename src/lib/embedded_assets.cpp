/*
 * Looks up files compiled into the program, unpacks them on request, and supplies the script
 * digests and MIME type that go with a path. The constructor turns the descriptor's arrays into
 * two maps from name to array position, and lookups go through those maps back into the arrays.
 * Each get call has its own decoder and buffers.
 */
#include "lib/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tw {

// Only a reference to the descriptor is kept, so it must outlive the table. If a path or page
// occurs twice, emplace keeps the first.
AssetTable::AssetTable(const EmbeddedAssets& assets) : assets_(assets) {
  for (std::size_t i = 0; i < assets_.file_count; ++i) index_.emplace(assets_.files[i].path, i);
  for (std::size_t i = 0; i < assets_.page_count; ++i) pages_.emplace(assets_.pages[i].page, i);
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  auto it = index_.find(std::string(path));
  if (it == index_.end()) return std::nullopt;
  const EmbeddedFile& f = assets_.files[it->second];

  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  const std::uint8_t* next_in = f.data;
  std::size_t avail_in = f.size;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Every round hands the decoder an empty chunk, while next_in and avail_in carry the input
  // position on. A file of 150000 plain bytes therefore needs at least three rounds of up to
  // 65536.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated data ends the loop with a request for more input and damaged data with an error;
  // both discard the partial output.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::vector<std::string> AssetTable::list() const {
  std::vector<std::string> paths;
  paths.reserve(assets_.file_count);
  for (std::size_t i = 0; i < assets_.file_count; ++i) paths.emplace_back(assets_.files[i].path);
  return paths;
}

std::vector<std::string> AssetTable::script_digests(std::string_view page) const {
  std::vector<std::string> out(assets_.global_digests, assets_.global_digests + assets_.global_digest_count);
  // A page without an entry of its own still gets the global digests.
  if (auto it = pages_.find(std::string(page)); it != pages_.end()) {
    const EmbeddedPageDigests& p = assets_.pages[it->second];
    out.insert(out.end(), p.digests, p.digests + p.count);
  }
  return out;
}

std::string mime_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},          {"htm", "text/html"},
      {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"css", "text/css"},            {"json", "application/json"},
      {"map", "application/json"},    {"svg", "image/svg+xml"},
      {"png", "image/png"},           {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},         {"ico", "image/x-icon"},
      {"woff", "font/woff"},          {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},            {"otf", "font/otf"},
      {"wasm", "application/wasm"},   {"txt", "text/plain"},
      {"xml", "application/xml"},     {"webmanifest", "application/manifest+json"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  // The keys in kTypes must stay lower-case, because "PNG" is compared as "png".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

}  // namespace tw
