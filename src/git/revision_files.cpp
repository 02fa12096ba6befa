#include "git/revision_files.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/text.hpp"
#include "git/runner.hpp"

namespace tw {

namespace {

// Trees larger than this are left to the single read.
constexpr std::uint64_t kTreeBound = 64u << 20;

const char* const kAttributes[] = {"filter", "text", "eol", "crlf", "ident", "working-tree-encoding"};

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool unspecified_or_unset(const std::string& v) { return v == "unspecified" || v == "unset"; }

GitArgs attribute_args() {
  GitArgs args{"check-attr", "-z", "--stdin"};
  for (const char* a : kAttributes) args.emplace_back(a);
  return args;
}

// The paths as `check-attr -z --stdin` reads them.
std::string attribute_input(const std::vector<std::string>& paths) {
  std::string input;
  for (const auto& p : paths) {
    input += p;
    input += '\0';
  }
  return input;
}

}  // namespace

// One `git check-attr` of the expected paths, run on a thread of its own
// from the moment they are announced, so that its start and its answer
// overlap the batch's start and the tree walk. One that is not needed
// after all is ended (a FIFO in place of an attribute file would hold it
// for ever).
class RevisionFiles::AttributeQuery {
 public:
  // None when no thread can be had (the caller then runs the check itself).
  static std::unique_ptr<AttributeQuery> start(const std::string& root, std::vector<std::string> paths) {
    std::unique_ptr<AttributeQuery> query(new AttributeQuery(std::move(paths)));
    AttributeQuery* q = query.get();
    std::string input = attribute_input(q->paths_);
    try {
      q->runner_ = std::thread([q, root, input = std::move(input)]() mutable {
        try {
          GitRunOptions options;
          options.stdin_data = std::move(input);
          options.cancelled = [q] { return q->cancelled_.load(); };
          q->outcome_.emplace(run_git_process(root, attribute_args(), options));
        } catch (...) {
          q->outcome_.emplace(fail("Failed to run git"));
        }
      });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return query;
  }

  ~AttributeQuery() {
    if (!runner_.joinable()) return;
    cancelled_ = true;
    runner_.join();
  }

  const std::vector<std::string>& paths() const { return paths_; }

  // git's outcome, once it has ended.
  Result<ProcessOutcome> answer() {
    runner_.join();
    return std::move(*outcome_);
  }

 private:
  explicit AttributeQuery(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  std::vector<std::string> paths_;
  std::atomic<bool> cancelled_{false};
  std::thread runner_;
  std::optional<Result<ProcessOutcome>> outcome_;
};

RevisionFiles::RevisionFiles(std::string root) : root_(root), batch_(std::move(root)) {}

RevisionFiles::~RevisionFiles() = default;

void RevisionFiles::close() {
  pending_.reset();
  batch_.close();
}

void RevisionFiles::finish() { batch_.abandon(); }

void RevisionFiles::expect(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (!verdicts_.count(p)) expected_.push_back(p);
  if (expected_.empty() || pending_) return;
  pending_ = AttributeQuery::start(root_, expected_);
  if (pending_) expected_.clear();
}

const RevisionFiles::Tree* RevisionFiles::tree(const std::string& name) {
  if (auto it = trees_.find(name); it != trees_.end()) return it->second.get();
  auto header = batch_.ask(name);
  if (!header || !*header) return nullptr;
  if ((*header)->type != "tree" || (*header)->size > kTreeBound) {
    batch_.abandon();
    return nullptr;
  }
  auto tree = std::make_unique<Tree>();
  tree->id_size = (*header)->oid.size() / 2;
  tree->raw.reserve(static_cast<std::size_t>((*header)->size));
  if (!batch_.read_body([&](std::string_view chunk) { tree->raw.append(chunk); })) return nullptr;
  const Tree* kept = tree.get();
  trees_.emplace(name, std::move(tree));
  return kept;
}

namespace {

// One entry of a raw tree: "<octal mode> <name>" NUL, then the raw object
// id. None at the end; `malformed` set for bytes that are no entry.
struct TreeEntry {
  std::string_view mode, name, id;
};
std::optional<TreeEntry> next_entry(std::string_view& rest, std::size_t id_size, bool& malformed) {
  if (rest.empty()) return std::nullopt;
  const std::size_t space = rest.find(' ');
  const std::size_t nul = space == std::string_view::npos ? space : rest.find('\0', space + 1);
  if (nul == std::string_view::npos || rest.size() < nul + 1 + id_size || space == 0 || nul == space + 1) {
    malformed = true;
    return std::nullopt;
  }
  TreeEntry e{rest.substr(0, space), rest.substr(space + 1, nul - space - 1), rest.substr(nul + 1, id_size)};
  rest.remove_prefix(nul + 1 + id_size);
  return e;
}

}  // namespace

// The path looked up as git looks it up in a tree (tree-walk.c's
// find_tree_entry): entries in their stored order, the search given up at
// the first name sorting after the path, so that even a tree stored out of
// order answers as git answers.
std::optional<std::pair<RevisionFiles::Found, std::string>> RevisionFiles::find(const std::string& revision,
                                                                                const std::string& path) {
  const Tree* at = tree(revision + "^{tree}");
  std::string_view name = path;
  while (at) {
    std::string_view rest = at->raw;
    bool malformed = false;
    std::optional<TreeEntry> match;
    bool descend = false;
    while (auto e = next_entry(rest, at->id_size, malformed)) {
      if (e->name.size() > name.size()) continue;
      const int cmp = std::memcmp(name.data(), e->name.data(), e->name.size());
      if (cmp > 0) continue;
      if (cmp < 0) break;
      if (e->name.size() == name.size()) {
        match = e;
        break;
      }
      if (name[e->name.size()] != '/') continue;
      if (e->mode != "40000") return std::nullopt;  // a path through a file: the single read tells
      match = e;
      descend = true;
      break;
    }
    if (malformed) return std::nullopt;
    if (!match) return std::make_pair(Found::absent, std::string());
    if (!descend) {
      // Only a regular file is read here; a link, a folder or a submodule
      // is told apart (and named) by the single read.
      if (match->mode == "100644" || match->mode == "100755") return std::make_pair(Found::blob, hex(match->id));
      return std::make_pair(Found::other, std::string());
    }
    name.remove_prefix(match->name.size() + 1);
    if (name.empty()) return std::nullopt;
    at = tree(hex(match->id));
  }
  return std::nullopt;
}

void RevisionFiles::record_verdicts(const std::vector<std::string>& asked, const Result<ProcessOutcome>& run) {
  for (const auto& p : asked) verdicts_[p] = std::nullopt;
  if (!run || !run->success()) return;
  // "<path>" NUL "<attribute>" NUL "<value>" NUL, per path and attribute.
  std::map<std::string, std::map<std::string, std::string>> values;
  const std::vector<std::string_view> fields = split(run->out, '\0');
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3)
    values[std::string(fields[i])][std::string(fields[i + 1])] = std::string(fields[i + 2]);
  for (const auto& p : asked) {
    auto found = values.find(p);
    if (found == values.end() || found->second.size() != std::size(kAttributes)) continue;
    auto& v = found->second;
    Verdict verdict;
    if (!unspecified_or_unset(v["filter"]) || !unspecified_or_unset(v["ident"]) ||
        !unspecified_or_unset(v["working-tree-encoding"])) {
      verdict.raw = false;
    } else if (v["text"] == "unset" || (v["text"] == "unspecified" && v["crlf"] == "unset")) {
      // Binary: never converted.
      verdict.raw = true;
    } else if (v["text"] == "auto" ||
               (v["text"] == "unspecified" && (v["crlf"] == "unspecified" || v["crlf"] == "auto") &&
                v["eol"] == "unspecified")) {
      // Converted only when git finds text: content with a NUL byte
      // never is.
      verdict.raw = true;
      verdict.binary_only = true;
    }
    verdicts_[p] = verdict;
  }
}

std::optional<bool> RevisionFiles::raw_is_final_unless_text(const std::string& path, bool& needs_binary) {
  if (!verdicts_.count(path) && pending_) {
    const auto& paths = pending_->paths();
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
      const auto run = pending_->answer();
      record_verdicts(paths, run);
      pending_.reset();
    }
  }
  if (!verdicts_.count(path)) {
    std::vector<std::string> asked;
    for (const auto& p : expected_)
      if (!verdicts_.count(p)) asked.push_back(p);
    asked.push_back(path);
    expected_.clear();
    GitRunOptions options;
    options.stdin_data = attribute_input(asked);
    record_verdicts(asked, run_git_process(root_, attribute_args(), options));
  }
  const auto& verdict = verdicts_[path];
  if (!verdict) return std::nullopt;
  needs_binary = verdict->binary_only;
  return verdict->raw;
}

Result<FileAtRevision> RevisionFiles::read_to(const std::string& revision, const std::string& file_path,
                                              std::optional<std::size_t> max_bytes, const ByteSink& sink) {
  const auto single = [&] { return read_file_at_revision_to(root_, revision, file_path, max_bytes, sink); };
  if (batch_.dead() || file_path.find('\\') != std::string::npos || revision.find(':') != std::string::npos ||
      file_path.empty())
    return single();
  // Absence is told before any filter would run: a companion missing
  // from a Git LFS repository is answered here too.
  const auto found = find(revision, file_path);
  if (!found || found->first == Found::other) return single();
  if (found->first == Found::absent) {
    sink.drop();
    return FileAtRevision{FileAtRevision::Kind::absent, {}};
  }
  bool needs_binary = false;
  const auto raw = raw_is_final_unless_text(file_path, needs_binary);
  if (!raw || !*raw) return single();
  auto header = batch_.ask(found->second);
  if (!header || !*header) return single();
  if ((*header)->type != "blob") {
    batch_.abandon();
    return single();
  }
  if (max_bytes && (*header)->size > *max_bytes) {
    // Never read: git is stopped before the body.
    batch_.abandon();
    sink.drop();
    return FileAtRevision{FileAtRevision::Kind::over_bound, {}};
  }
  if (sink.expect) sink.expect((*header)->size);
  bool binary = false;
  auto body = batch_.read_body([&](std::string_view chunk) {
    if (needs_binary && !binary && std::memchr(chunk.data(), '\0', chunk.size())) binary = true;
    sink.add(chunk);
  });
  if (!body || (needs_binary && !binary)) {
    sink.drop();
    return single();
  }
  return FileAtRevision{FileAtRevision::Kind::present, {}};
}

Result<FileAtRevision> RevisionFiles::read(const std::string& revision, const std::string& file_path,
                                           std::optional<std::size_t> max_bytes) {
  std::string bytes;
  const ByteSink collect{[&](std::string_view chunk) { bytes.append(chunk); }, [&] { bytes.clear(); },
                         [&](std::uint64_t size) { bytes.reserve(static_cast<std::size_t>(size)); }};
  TW_TRY(FileAtRevision file, read_to(revision, file_path, max_bytes, collect));
  file.bytes = std::move(bytes);
  return file;
}

}  // namespace tw
