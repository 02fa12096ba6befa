#pragma once
// Diff texts for the reviewer, exactly as git prints them in its default
// format ("a/" and "b/" prefixes, no colour), whatever the user's diff
// configuration says: the review engine reads the file paths from the
// "diff --git a/... b/..." lines. Nothing is parsed or trimmed.
//
// Each gives the reply's JSON text: the diff as one JSON string, git's bytes
// decoded as run_git decodes them and written while git prints them, so a
// diff of hundreds of megabytes is never held twice. With a sink, the text
// goes there in blocks as it is written (see CallContext::reply_sink).
//
// Every function fails with "Not a valid git repository" before any git
// run, with "Invalid revision '<value>'" for a refused revision, and with
// run_git's message when the diff run fails (its fall-back to standard
// output sees the first 64 KiB of it).

#include <string>

#include "core/byte_buffer.hpp"
#include "core/result.hpp"
#include "dispatch/json_writer.hpp"

namespace tw {

// The index against HEAD.
Result<ByteBuffer> staged_diff_raw(const std::string& repo_path, const TextSink* sink = nullptr);

// "staged": the index against HEAD; "unstaged": the work tree against the
// index; any other scope: the work tree against HEAD, or only the index when
// there is no HEAD yet.
Result<ByteBuffer> local_changes_diff(const std::string& repo_path, const std::string& scope,
                                      const TextSink* sink = nullptr);

// `diff from..to`; `from_ref` is checked first.
Result<ByteBuffer> diff_range(const std::string& repo_path, const std::string& from_ref, const std::string& to_ref,
                              const TextSink* sink = nullptr);

// `diff base...branch`: what `branch` changed since it left `base`; `base`
// is checked first.
Result<ByteBuffer> branch_diff(const std::string& repo_path, const std::string& branch, const std::string& base,
                               const TextSink* sink = nullptr);

}  // namespace tw
