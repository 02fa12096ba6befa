#pragma once
// `uasset_diff`: two revisions of an asset compared property by property
// and graph by graph. The old side is the file at `old_rev` ("HEAD" when
// none is given), the new side the file at `new_rev` or, without one, the
// working-tree file; either may be absent (an added or deleted asset). A
// path absent at a revision that the path's history lists is read there
// under the name the history gives it, however many moves lie between the
// sides; elsewhere a path absent on one side is looked for there under the
// name git finds it moved from (or, at a revision the caller named, copied
// from), so that swapped revisions give the mirrored comparison.
//
// Blocking: git runs as a child process on the calling thread.

#include <memory>
#include <optional>
#include <string>

#include "core/byte_buffer.hpp"
#include "core/result.hpp"
#include "dispatch/json_writer.hpp"

namespace tw {

// Failures, in the order of the checks: "Not a valid git repository"; the
// path guard's messages; "Asset diff supports .uasset and .umap files
// only"; the side loader's messages; "'<filePath>' was not found in the
// working tree or at revision '<oldRev>'"; the parse message naming the
// side. The reply is written as JSON text (see asset_diff_json.hpp), to
// `sink` in blocks as it is written when one is given; the comparison it
// was written from is left in `release_after`, when given, for the caller
// to free once the reply is out (ReplyValue::written).
Result<ByteBuffer> uasset_diff(const std::string& repo_path, const std::string& file_path,
                               const std::optional<std::string>& old_rev, const std::optional<std::string>& new_rev,
                               bool include_editor_internal, const TextSink* sink = nullptr,
                               std::shared_ptr<const void>* release_after = nullptr);

}  // namespace tw
