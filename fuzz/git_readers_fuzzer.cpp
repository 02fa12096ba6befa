// libFuzzer entries for the readers of git and Git LFS output that a
// repository from a stranger feeds: each is built as its own fuzzer with
// TW_FUZZ_READER naming the reader. Every reader must take any bytes
// without crashing, reading out of bounds or growing without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "git/diff_parser.hpp"
#include "commands/git/diff_json.hpp"
#include "commands/git/lfs.hpp"
#include "commands/git/stashes.hpp"
#include "commands/git/submodules.hpp"
#include "commands/git/working_status.hpp"

namespace {

[[maybe_unused]] void unified_diff(std::string_view text) {
  auto files = tw::parse_unified_diff(text);
  const auto result = tw::make_diff_result(std::move(files));
  (void)tw::split_patch(text);
  // The reply written while the text arrives, in pieces of a size the text
  // picks, is the records' text byte for byte.
  tw::DiffJsonWriter writer;
  tw::DiffReader reader(writer);
  const std::size_t piece = text.empty() ? 1 : 1 + static_cast<unsigned char>(text.back()) % 64;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t n = std::min(rest.size(), piece);
    reader.feed(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  reader.finish();
  if (writer.finish().view() != tw::to_json(result).dump(-1, ' ', false, tw::Json::error_handler_t::replace))
    __builtin_trap();
}

[[maybe_unused]] void porcelain_status(std::string_view text) { (void)tw::parse_porcelain_status(text); }

[[maybe_unused]] void stash_list(std::string_view text) { (void)tw::parse_stash_list(text); }

[[maybe_unused]] void lfs_locks(std::string_view text) {
  // The first line, when there is one, is the user name the locks are
  // compared with.
  std::size_t nl = text.find('\n');
  std::string user = nl == std::string_view::npos ? std::string() : std::string(text.substr(0, nl));
  (void)tw::parse_lfs_locks(nl == std::string_view::npos ? text : text.substr(nl + 1), user);
}

[[maybe_unused]] void gitmodules(std::string_view text) {
  // `config -z --list` output, then (after the first 0xFF byte) the lines
  // of `submodule status` looked up in the table it gives.
  std::size_t cut = text.find('\xff');
  auto table = tw::parse_submodule_table(text.substr(0, cut));
  if (cut == std::string_view::npos) return;
  std::string_view status = text.substr(cut + 1);
  std::size_t start = 0;
  while (start <= status.size()) {
    std::size_t end = status.find('\n', start);
    if (end == std::string_view::npos) end = status.size();
    (void)tw::parse_submodule_status_line(status.substr(start, end - start), table);
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TW_FUZZ_READER(text);
  return 0;
}
