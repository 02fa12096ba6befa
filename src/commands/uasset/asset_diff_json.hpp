#pragma once
// The asset diff reply written as JSON text, byte for byte what
// uasset_diff_json(...).dump() prints: the graph views of a large Blueprint
// run to tens of megabytes, and building them as a document tree first
// costs more than the comparison itself.

#include "core/byte_buffer.hpp"
#include "dispatch/json_writer.hpp"
#include "uasset/diff/asset_comparison.hpp"

namespace tw {

// With a sink, the text goes there in blocks between values as it is
// written (see CallContext::reply_sink); the buffer returned holds the rest.
ByteBuffer write_uasset_diff_json(const uasset::UassetDiff& diff, const TextSink* sink = nullptr);

}  // namespace tw
