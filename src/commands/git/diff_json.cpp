#include "commands/git/diff_json.hpp"

#include <algorithm>
#include <limits>

namespace tw {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void DiffJsonWriter::close_hunk() {
  if (!hunk_open_) return;
  hunks_.end_array();
  hunks_.end_object();
  hunk_open_ = false;
}

void DiffJsonWriter::hunk_begin(const DiffHunk& hunk) {
  close_hunk();
  hunks_.begin_object();
  hunks_.key("old_start");
  hunks_.number(hunk.old_start);
  hunks_.key("old_lines");
  hunks_.number(hunk.old_lines);
  hunks_.key("new_start");
  hunks_.number(hunk.new_start);
  hunks_.key("new_lines");
  hunks_.number(hunk.new_lines);
  hunks_.key("lines");
  hunks_.begin_array();
  hunk_open_ = true;
}

void DiffJsonWriter::line(DiffLineType type, std::string_view content, std::optional<std::uint32_t> old_no,
                          std::optional<std::uint32_t> new_no) {
  // The hottest path of a large diff: the object's fixed parts as literals.
  static constexpr std::string_view kStart[] = {
      R"({"line_type":"add","content":)",
      R"({"line_type":"remove","content":)",
      R"({"line_type":"context","content":)",
  };
  ByteBuffer& b = hunks_.open_fragment();
  b.append(kStart[static_cast<int>(type)]);
  append_json_string(b, content);
  b.append(R"(,"old_line_no":)");
  if (old_no) append_json_number(b, *old_no);
  else b.append("null", 4);
  b.append(R"(,"new_line_no":)");
  if (new_no) append_json_number(b, *new_no);
  else b.append("null", 4);
  b.push_back('}');
  hunks_.close_fragment();
}

void DiffJsonWriter::file_end(FileDiff& file) {
  close_hunk();
  if (!started_) {
    out_.begin_object();
    out_.key("files");
    out_.begin_array();
    started_ = true;
  }
  out_.begin_object();
  out_.key("path");
  out_.string(file.path);
  out_.key("status");
  out_.string(file.status);
  out_.key("additions");
  out_.number(file.additions);
  out_.key("deletions");
  out_.number(file.deletions);
  out_.key("hunks");
  out_.begin_array();
  if (sink_ && *sink_ && hunks_.size() > kReplyBlock / 16) {
    // A large file's hunks go to the sink as they stand, after the text
    // before them, instead of being copied behind its header first.
    out_.drain_over(sink_, 0);
    (*sink_)(hunks_.text());
  } else {
    out_.raw_value(hunks_.text());  // empty, or the hunks with their commas
  }
  out_.end_array();
  out_.key("old_path");
  out_.optional_string(file.old_path);
  out_.key("is_binary");
  out_.boolean(file.is_binary);
  out_.end_object();
  hunks_.clear();
  out_.drain_over(sink_);
  ++files_;
  insertions_ = std::min(kU32Max, insertions_ + file.additions);
  deletions_ = std::min(kU32Max, deletions_ + file.deletions);
}

ByteBuffer DiffJsonWriter::finish() {
  close_hunk();
  if (!started_) {
    out_.begin_object();
    out_.key("files");
    out_.begin_array();
    started_ = true;
  }
  out_.end_array();
  out_.key("stats");
  out_.begin_object();
  out_.key("files_changed");
  out_.number(std::min(kU32Max, files_));
  out_.key("insertions");
  out_.number(insertions_);
  out_.key("deletions");
  out_.number(deletions_);
  out_.end_object();
  out_.end_object();
  return out_.take();
}

ByteBuffer diff_result_json_text(const DiffResult& result) {
  DiffJsonWriter w;
  for (const FileDiff& f : result.files) {
    for (const DiffHunk& h : f.hunks) {
      w.hunk_begin(h);
      for (const DiffLine& l : h.lines) w.line(l.line_type, l.content, l.old_line_no, l.new_line_no);
    }
    FileDiff header = f;
    header.hunks.clear();
    w.file_end(header);
  }
  return w.finish();
}

Result<ByteBuffer> read_diff_json(const std::string& repo_path, const GitArgs& args, const TextSink* sink) {
  DiffJsonWriter writer(sink);
  DiffReader reader(writer);
  TW_CHECK(run_git_streaming(repo_path, args, [&](std::string_view chunk) { reader.feed(chunk); }));
  reader.finish();
  return writer.finish();
}

}  // namespace tw
