#include "commands/git/working_status.hpp"

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"
#include "dispatch/json_writer.hpp"

#include <utf8.h>

namespace tw {

Json to_json(const FileStatus& status) {
  Json j;
  j["path"] = status.path;
  j["status"] = status.status;
  j["staged"] = status.staged;
  return j;
}

Json to_json(const WorkingDirStatus& status) {
  Json j;
  j["staged"] = list_json(status.staged);
  j["unstaged"] = list_json(status.unstaged);
  j["untracked"] = status.untracked;
  return j;
}

namespace {

const char* staged_kind(char x) {
  switch (x) {
    case ' ':
    case '?':
      return nullptr;
    case 'A':
      return "added";
    case 'C':
      return "copied";
    case 'D':
      return "deleted";
    case 'R':
      return "renamed";
    default:
      return "modified";  // M, T and the unmerged U among others
  }
}

const char* unstaged_kind(char y) {
  switch (y) {
    case ' ':
    case '?':
      return nullptr;
    case 'D':
      return "deleted";
    default:
      return "modified";  // M, T, U and the intent-to-add A among others
  }
}

bool names_source(char c) { return c == 'R' || c == 'C'; }


// What one status entry stands for: untracked, or a staged and/or an
// unstaged change of `path`.
struct StatusSink {
  virtual ~StatusSink() = default;
  virtual void untracked(std::string_view path) = 0;
  virtual void change(std::string_view path, const char* kind, bool staged) = 0;
};

// NUL-separated porcelain entries as they arrive. Each field is decoded as
// UTF-8 with invalid sequences replaced (field by field gives what decoding
// the whole output gives: NUL is never part of a sequence).
class PorcelainReader {
 public:
  explicit PorcelainReader(StatusSink& sink) : sink_(sink) {}

  void feed(std::string_view bytes) {
    fields_.feed(bytes, [this](std::string_view raw) { field(raw); });
  }
  void finish() {
    fields_.finish([this](std::string_view raw) { field(raw); });
  }

 private:
  void field(std::string_view raw) {
    if (skip_source_) {
      skip_source_ = false;
      return;
    }
    std::string_view entry = raw;
    if (!utf8::is_valid(raw.begin(), raw.end())) {
      decoded_ = lossy_utf8(raw);
      entry = decoded_;
    }
    if (entry.size() < 3) return;
    char x = entry[0];
    char y = entry[1];
    std::string_view path = entry.substr(3);
    // The next field is the rename or copy source.
    if (names_source(x) || names_source(y)) skip_source_ = true;
    if (x == '?' && y == '?') {
      sink_.untracked(path);
      return;
    }
    if (const char* kind = staged_kind(x)) sink_.change(path, kind, true);
    if (const char* kind = unstaged_kind(y)) sink_.change(path, kind, false);
  }

  StatusSink& sink_;
  SeparatedStream fields_{'\0'};
  std::string decoded_;
  bool skip_source_ = false;
};

struct StatusCollector final : StatusSink {
  WorkingDirStatus result;
  void untracked(std::string_view path) override { result.untracked.emplace_back(path); }
  void change(std::string_view path, const char* kind, bool staged) override {
    (staged ? result.staged : result.unstaged).push_back({std::string(path), kind, staged});
  }
};

// Writes the three lists side by side; they are joined at the end.
struct StatusJsonWriter final : StatusSink {
  JsonWriter staged, unstaged, untracked_paths;
  void untracked(std::string_view path) override { untracked_paths.string(path); }
  void change(std::string_view path, const char* kind, bool is_staged) override {
    JsonWriter& w = is_staged ? staged : unstaged;
    w.begin_object();
    w.key("path");
    w.string(path);
    w.key("status");
    w.string(kind);
    w.key("staged");
    w.boolean(is_staged);
    w.end_object();
  }
  ByteBuffer finish() {
    JsonWriter w;
    w.begin_object();
    for (auto [key, part] : {std::pair<const char*, JsonWriter*>{"staged", &staged}, {"unstaged", &unstaged},
                             {"untracked", &untracked_paths}}) {
      w.key(key);
      w.begin_array();
      w.raw_value(part->text());
      w.end_array();
    }
    w.end_object();
    return w.take();
  }
};

}  // namespace

WorkingDirStatus parse_porcelain_status(std::string_view output) {
  StatusCollector collector;
  PorcelainReader reader(collector);
  reader.feed(output);
  reader.finish();
  return std::move(collector.result);
}

namespace {
// --no-optional-locks: status would otherwise rewrite the index as a side
// effect and hold its lock, making a staging command that runs at the same
// moment fail with "Unable to create ... index.lock".
const GitArgs kStatusArgs = {"--no-optional-locks", "status", "--porcelain", "-z", "-uall"};
}  // namespace

Result<ByteBuffer> working_dir_status_json(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  StatusJsonWriter writer;
  PorcelainReader reader(writer);
  TW_CHECK(run_git_streaming(repo_path, kStatusArgs, [&](std::string_view chunk) { reader.feed(chunk); }));
  reader.finish();
  return writer.finish();
}

Result<WorkingDirStatus> read_working_dir_status(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string out, run_git(repo_path, kStatusArgs));
  return parse_porcelain_status(out);
}

}  // namespace tw
