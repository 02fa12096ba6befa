#pragma once
// The JSON text of a diff written directly, without records: byte for byte
// what to_json(DiffResult) prints, in the same key order. Large diffs reach
// hundreds of megabytes of JSON, where a document tree of one object per
// line would cost many times the text itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "git/diff_parser.hpp"
#include "git/runner.hpp"
#include "core/result.hpp"
#include "dispatch/json_writer.hpp"

namespace tw {

// Writes a DiffResult as a DiffReader reads it. Each line goes into the text
// as it is read; a file's hunks wait in a side buffer until the file ends,
// because its counts stand before them.
class DiffJsonWriter final : public DiffEvents {
 public:
  // With a sink, the text of each finished file may go there (see
  // CallContext::reply_sink); finish() then gives the rest.
  explicit DiffJsonWriter(const TextSink* sink = nullptr) : sink_(sink) {}
  void hunk_begin(const DiffHunk& hunk) override;
  void line(DiffLineType type, std::string_view content, std::optional<std::uint32_t> old_no,
            std::optional<std::uint32_t> new_no) override;
  void file_end(FileDiff& file) override;
  std::size_t body_lines(std::string_view text, BodyRun& run) override;

  // The DiffResult's text: call once, after the reader's finish().
  ByteBuffer finish();

 private:
  void close_hunk();

  const TextSink* sink_;
  JsonWriter out_;
  JsonWriter hunks_;  // the open file's hunks
  bool started_ = false;
  bool hunk_open_ = false;
  std::uint64_t files_ = 0;
  std::uint64_t insertions_ = 0;
  std::uint64_t deletions_ = 0;
};

// Runs git with `args` and writes the DiffResult text of its patch while git
// prints it; git's whole output is never held. Fails with run_git's message.
// With a sink, the text goes there as it is written (see DiffJsonWriter).
Result<ByteBuffer> read_diff_json(const std::string& repo_path, const GitArgs& args,
                                  const TextSink* sink = nullptr);

// The writer's text for records already collected (diff_result_json_text of
// a parse equals DiffJsonWriter's text of the same parse).
ByteBuffer diff_result_json_text(const DiffResult& result);

}  // namespace tw
