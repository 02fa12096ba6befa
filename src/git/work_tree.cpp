#include "git/work_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/beneath.hpp"
#include "core/repo_path_guards.hpp"
#include "core/text.hpp"
#include "git/runner.hpp"

namespace tw {
namespace {

// What a file is, as far as telling it changed goes: a rewrite by git
// (a lock file renamed over it) gives a new inode, an edit in place new
// times or size.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0, ctime_ns = 0;

  bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& st, bool with_times) {
  FileId id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  if (with_times) {
    id.size = st.st_size;
    id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  }
  return id;
}

// Configuration files are small; a larger one is simply left to git.
constexpr std::size_t kMaxConfigBytes = 4u << 20;
constexpr std::size_t kMaxPointerBytes = 64u << 10;

// A small regular file read whole (links followed, as git does); its
// identity is taken from the open file, before the bytes. nullopt bytes:
// it could not be read whole.
struct ReadFile {
  FileId id;
  std::optional<std::string> bytes;
};

ReadFile read_small(const std::string& path, std::size_t bound, bool want_bytes) {
  ReadFile r;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid()) {
    // Absence is part of the layout too; any other failure leaves it open.
    if (errno != ENOENT && errno != ENOTDIR) r.id.exists = true;
    return r;
  }
  if (::fstat(fd.get(), &st) != 0) {
    r.id.exists = true;
    return r;
  }
  r.id = id_of(st, true);
  if (!want_bytes || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > bound) return r;
  std::string bytes;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return r;
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > bound) return r;
  }
  r.bytes = std::move(bytes);
  return r;
}

std::string trimmed_line(std::string_view text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return std::string(line);
}

std::string joined(const std::string& base, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return base + "/" + path;
}

bool mentions_work_tree(std::string_view text) { return contains_ascii_nocase(text, "worktree"); }

// Whether a line of the configuration may set a key named `bare` to true
// (core.bare = true in a `.git` folder leaves the repository without a work
// tree): any value but git's words for false, or none at all. Every
// repository git made says "bare = false", which asks nothing of git.
bool may_set_bare(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  for (std::string_view line : lines(text)) {
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    std::string key;
    while (i < line.size() && key.size() <= 4 && !blank(line[i]) && line[i] != '=') key += ascii_lower(line[i++]);
    if (key != "bare") continue;
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size() || line[i] == '#' || line[i] == ';') return true;  // a key alone is true
    if (line[i] != '=') continue;  // a longer key ("barely") or not a key at all
    std::string value;
    for (++i; i < line.size() && line[i] != '#' && line[i] != ';'; ++i) value += ascii_lower(line[i]);
    while (!value.empty() && blank(value.back())) value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && blank(value[start])) ++start;
    value.erase(0, start);
    if (value != "false" && value != "no" && value != "off" && value != "0" && !value.empty()) return true;
  }
  return false;
}

// The files git reads to find the work tree (setup of a discovered
// repository): the `.git` entry, for a `.git` file the folder it names and
// that folder's `commondir`, then the common folder's `config` and the
// per-worktree `config.worktree`. git reads core.worktree from these alone,
// never from an included or global file.
struct Layout {
  std::vector<FileId> ids;
  std::vector<std::string> configs;
  bool understood = true;  // false: a pointer file that could not be read
};

Layout layout_of(const std::string& repo_path) {
  Layout layout;
  const std::string dot_git = repo_path + "/.git";
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) {
    layout.understood = false;
    return layout;
  }
  std::string git_dir = dot_git;
  if (S_ISDIR(st.st_mode)) {
    // The folder's times change with every lock file git makes in it.
    layout.ids.push_back(id_of(st, false));
  } else {
    ReadFile pointer = read_small(dot_git, kMaxPointerBytes, true);
    layout.ids.push_back(pointer.id);
    constexpr std::string_view kPrefix = "gitdir: ";
    if (!pointer.bytes || !pointer.bytes->starts_with(kPrefix)) {
      layout.understood = false;
      return layout;
    }
    git_dir = joined(repo_path, trimmed_line(std::string_view(*pointer.bytes).substr(kPrefix.size())));
  }
  ReadFile common = read_small(git_dir + "/commondir", kMaxPointerBytes, true);
  layout.ids.push_back(common.id);
  std::string common_dir = git_dir;
  if (common.id.exists) {
    if (!common.bytes) {
      layout.understood = false;
      return layout;
    }
    common_dir = joined(git_dir, trimmed_line(*common.bytes));
  }
  layout.configs = {common_dir + "/config", git_dir + "/config.worktree"};
  return layout;
}

struct Known {
  std::vector<FileId> ids;
  std::string tree;
};

std::mutex g_known_mutex;
std::map<std::string, Known> g_known;
// Enough for every repository one session opens; past it, forgotten whole.
constexpr std::size_t kMaxKnown = 256;

}  // namespace

Result<std::string> work_tree_of(const std::string& repo_path) {
  Layout layout = layout_of(repo_path);
  // Identities before contents: a file written after it was measured is
  // measured anew at the next call.
  std::vector<ReadFile> configs;
  for (const std::string& path : layout.configs) {
    configs.push_back(read_small(path, kMaxConfigBytes, false));
    layout.ids.push_back(configs.back().id);
  }
  if (layout.understood) {
    std::lock_guard lock(g_known_mutex);
    auto it = g_known.find(repo_path);
    if (it != g_known.end() && it->second.ids == layout.ids) return it->second.tree;
  }

  bool ask_git = !layout.understood;
  for (std::size_t i = 0; i < configs.size() && !ask_git; ++i) {
    if (!configs[i].id.exists) continue;
    ReadFile read = read_small(layout.configs[i], kMaxConfigBytes, true);
    // Changed since it was measured: the next call measures it again.
    if (!read.bytes || read.id != configs[i].id || mentions_work_tree(*read.bytes) || may_set_bare(*read.bytes))
      ask_git = true;
  }
  std::string tree = repo_path;
  if (ask_git) {
    TW_TRY(std::string top, run_git(repo_path, {"rev-parse", "--show-toplevel"}));
    if (!top.empty() && top.back() == '\n') top.pop_back();
    // A bare repository prints nothing.
    if (top.empty()) return fail("This repository has no work tree");
    auto here = canonical_path(repo_path);
    auto there = canonical_path(top);
    if (!(here && there && *here == *there)) tree = std::move(top);
  }
  if (layout.understood) {
    std::lock_guard lock(g_known_mutex);
    if (g_known.size() >= kMaxKnown) g_known.clear();
    g_known[repo_path] = Known{std::move(layout.ids), tree};
  }
  return tree;
}

}  // namespace tw
