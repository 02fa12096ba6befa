#pragma once
// `uasset_summary`: a bounded overview of one package (its class, format
// versions, counts, one row per export and its property rows, values
// shortened for display).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "dispatch/json_writer.hpp"
#include "uasset/parser/asset_class.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw {

inline constexpr std::size_t kSummaryExportRows = 1000;
inline constexpr std::size_t kSummaryPropertyRows = 5000;
using uasset::asset_class_of;
using uasset::truncate_text;

// The summary's JSON text, written as it is made; with a sink, handed
// there in blocks between rows (see CallContext::reply_sink).
void write_package_summary(JsonWriter& w, const uasset::UassetPackage& package, const std::optional<std::string>& stem,
                           const TextSink* sink = nullptr);

// The same summary as a document (for callers that inspect it).
Json summarize_package(const uasset::UassetPackage& package, const std::optional<std::string>& stem);

// The whole command: checks, loads the side, parses it and summarises it.
// The text goes to `sink` in blocks as it is written, when one is given;
// the parsed package is left in `release_after`, when given, for the
// caller to free once the reply is out (ReplyValue::written).
Result<ByteBuffer> uasset_summary(const std::string& repo_path, const std::string& file_path,
                                  const std::optional<std::string>& rev, const TextSink* sink = nullptr,
                                  std::shared_ptr<const void>* release_after = nullptr);

}  // namespace tw
