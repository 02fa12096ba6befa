#include "commands/git/leftover_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "core/beneath.hpp"
#include "core/input_file.hpp"
#include "core/text.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "git/work_tree.hpp"

namespace tw {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// The files of git's untracked list for `verb`. Empty when git names any
// other list besides (its local changes, files it would remove), when a
// name is quoted (unusual bytes) or when there is no such list.
std::vector<std::string> untracked_in_the_way(std::string_view message, const std::string& verb) {
  const std::string head = "untracked working tree files would be overwritten by " + verb + ":";
  std::vector<std::string> files;
  bool in_list = false;
  for (std::string_view line : lines(message)) {
    if (in_list && line.starts_with('\t')) {
      line.remove_prefix(1);
      if (line.empty() || line.front() == '"') return {};
      files.emplace_back(line);
      continue;
    }
    in_list = false;
    if (line.ends_with(head)) {
      in_list = true;
    } else if (line.find("would be overwritten by") != std::string_view::npos ||
               line.find("would be removed by") != std::string_view::npos) {
      return {};
    }
  }
  return files;
}

// The blob `commit` holds at `path` as a regular file; nullopt otherwise.
std::optional<std::string> incoming_blob(const std::string& repo_path, const std::string& commit,
                                         const std::string& path) {
  auto entry = run_git(repo_path, {kLiteralPathspecs, "ls-tree", "-z", "--full-tree", commit, "--", path});
  if (!entry) return std::nullopt;
  // "<mode> blob <oid>\t<path>\0"
  const std::size_t tab = entry->find('\t');
  if (tab == std::string::npos || entry->substr(tab + 1) != path + '\0') return std::nullopt;
  const std::string head = entry->substr(0, tab);
  if (!head.starts_with("100644 blob ") && !head.starts_with("100755 blob ")) return std::nullopt;
  return head.substr(12);
}

// `name` in `folder` opened for reading: a regular file, no link followed.
Fd open_regular(const Folder& folder, const std::string& name) {
  Fd fd(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

// Reads up to `want` bytes at `offset`; fewer only at the file's end.
bool read_at(int fd, char* buf, std::size_t want, off_t offset, std::size_t& got) {
  got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, buf + got, want - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file holds exactly the bytes git writes for `oid` at `path`
// (its worktree form: smudge filters, Git LFS, line endings), compared as
// git prints them, never held whole.
bool holds_worktree_form(const std::string& repo_path, int fd, const std::string& path, const std::string& oid) {
  off_t offset = 0;
  bool same = true;
  std::vector<char> mine(kBlock);
  GitRunOptions options;
  options.on_stdout = [&](std::string_view chunk) {
    while (same && !chunk.empty()) {
      const std::size_t want = std::min(chunk.size(), mine.size());
      std::size_t got = 0;
      if (!read_at(fd, mine.data(), want, offset, got) || got != want ||
          chunk.substr(0, want) != std::string_view(mine.data(), want))
        same = false;
      offset += static_cast<off_t>(want);
      chunk.remove_prefix(want);
    }
    return same;
  };
  auto run = run_git_process(repo_path, {"cat-file", "--filters", "--path=" + path, oid}, options);
  if (!run || !run->success() || !same) return false;
  char extra = 0;
  std::size_t got = 0;
  return read_at(fd, &extra, 1, offset, got) && got == 0;
}

bool same_bytes(int a, int b) {
  std::vector<char> x(kBlock), y(kBlock);
  for (off_t offset = 0;; offset += static_cast<off_t>(kBlock)) {
    std::size_t got_x = 0, got_y = 0;
    if (!read_at(a, x.data(), kBlock, offset, got_x) || !read_at(b, y.data(), kBlock, offset, got_y)) return false;
    if (got_x != got_y || std::string_view(x.data(), got_x) != std::string_view(y.data(), got_y)) return false;
    if (got_x < kBlock) return true;
  }
}

constexpr std::string_view kAsideMark = ".tarnwell-aside-";
constexpr std::size_t kTagDigits = 12;

std::string aside_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  for (std::uint64_t r = random(), i = 0; i < kTagDigits; ++i, r >>= 4) tag += kHex[r & 0xF];
  return "." + name + std::string(kAsideMark) + tag;
}

// Whether `aside` is a name aside_name makes for `name`.
bool is_aside_name_of(std::string_view aside, std::string_view name) {
  const std::size_t head = 1 + name.size() + kAsideMark.size();
  if (aside.size() != head + kTagDigits || !aside.starts_with('.') || aside.substr(1, name.size()) != name ||
      aside.substr(1 + name.size(), kAsideMark.size()) != kAsideMark)
    return false;
  return aside.substr(head).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct Moved {
  std::string path;  // as git named it
  std::string oid;   // what the commit brings there
  ParentEntry at;    // its folder, held open, and its name
  std::string aside;
  Fd record;         // its record (AsideRecords), locked while this run lives
  std::string record_name;

  std::string aside_path() const {
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + aside;
  }
};

// What a run has set aside, recorded before each move in the repository's
// git folder (AsideRecords), so that a run that was stopped before it could
// put a file back leaves a trace the next run follows. Each record is one
// file, "<path>\0<aside name>\0<oid>\0", held under flock by its run: a
// record nobody holds belongs to a run that ended.
class AsideRecords {
 public:
  static std::optional<AsideRecords> open(const std::string& repo_path, bool create) {
    auto dir = run_git(repo_path, {"rev-parse", "--path-format=absolute", "--git-dir"});
    if (!dir) return std::nullopt;
    const std::string path = std::string(trim(*dir)) + "/" + kAsideRecordsFolder;
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    return AsideRecords(std::move(fd));
  }

  // Writes and locks the record of `m`; false when it cannot be made (the
  // file is then not moved).
  bool add(Moved& m) const {
    m.record_name = m.aside.substr(m.aside.size() - kTagDigits);
    Fd fd(::openat(fd_.get(), m.record_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    std::string text = m.path + '\0' + m.aside + '\0' + m.oid + '\0';
    bool ok = ::flock(fd.get(), LOCK_EX) == 0;
    for (std::string_view rest = text; ok && !rest.empty();) {
      ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!ok || ::fsync(fd.get()) != 0) {
      ::unlinkat(fd_.get(), m.record_name.c_str(), 0);
      return false;
    }
    m.record = std::move(fd);
    return true;
  }

  void drop(Moved& m) const {
    if (!m.record.valid()) return;
    ::unlinkat(fd_.get(), m.record_name.c_str(), 0);
    m.record = Fd();
  }

  // The records of runs that ended, each opened and locked.
  std::vector<std::pair<std::string, Fd>> orphans() const {
    std::vector<std::pair<std::string, Fd>> found;
    int listing = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
      if (listing >= 0) ::close(listing);
      return found;
    }
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() != kTagDigits || name.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
      Fd fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat st {};
      if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
      // Dropped by its run between the listing and the lock.
      if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) continue;
      found.emplace_back(name, std::move(fd));
    }
    ::closedir(d);
    return found;
  }

  void remove(const std::string& name) const { ::unlinkat(fd_.get(), name.c_str(), 0); }

 private:
  explicit AsideRecords(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

// The user's file back at its name. Empty when it is there (or its name
// holds the same bytes), else the sentence naming where it stays.
std::string put_back(const std::string& repo_path, const Moved& m) {
  const int dir = m.at.folder.fd();
  if (::renameat2(dir, m.aside.c_str(), dir, m.at.name.c_str(), RENAME_NOREPLACE) == 0) return {};
  const bool taken = errno == EEXIST;
  Fd mine = open_regular(m.at.folder, m.aside);
  if (taken && mine.valid()) {
    if (Fd there = open_regular(m.at.folder, m.at.name); there.valid()) {
      if (same_bytes(there.get(), mine.get())) {
        if (::unlinkat(dir, m.aside.c_str(), 0) == 0) return {};
      } else if (holds_worktree_form(repo_path, there.get(), m.path, m.oid)) {
        // git's own bytes, which the commit reproduces, give way to the
        // user's: swapped rather than replaced, so that whatever sat at the
        // name when the swap came is looked at again, and removed only if it
        // still is git's.
        if (::renameat2(dir, m.aside.c_str(), dir, m.at.name.c_str(), RENAME_EXCHANGE) == 0) {
          Fd swapped = open_regular(m.at.folder, m.aside);
          if (swapped.valid() && holds_worktree_form(repo_path, swapped.get(), m.path, m.oid) &&
              ::unlinkat(dir, m.aside.c_str(), 0) == 0)
            return {};
          return "Your file '" + m.path + "' is back at its name; what was written there meanwhile is kept as '" +
                 m.aside_path() + "'.";
        }
      }
    }
  }
  return "Your file '" + m.path + "' is kept as '" + m.aside_path() + "'.";
}

std::string put_all_back(const std::string& repo_path, const std::vector<Moved>& moved) {
  std::string notes;
  for (const Moved& m : moved)
    if (std::string note = put_back(repo_path, m); !note.empty()) notes += "\n" + note;
  return notes;
}

// After a successful run: each moved file goes where its name holds the
// same bytes again, and back over its name otherwise.
std::string settle(const std::string& repo_path, const std::vector<Moved>& moved) {
  std::string notes;
  for (const Moved& m : moved) {
    Fd mine = open_regular(m.at.folder, m.aside);
    Fd there = open_regular(m.at.folder, m.at.name);
    if (mine.valid() && there.valid() && same_bytes(there.get(), mine.get()) &&
        ::unlinkat(m.at.folder.fd(), m.aside.c_str(), 0) == 0)
      continue;
    if (std::string note = put_back(repo_path, m); !note.empty()) notes += "\n" + note;
  }
  return notes;
}

// What runs that were stopped (the application ended mid-pull) left aside:
// each file goes back as put_back does; a sentence names each one that
// cannot.
std::string recover_stopped_runs(const std::string& repo_path) {
  auto records = AsideRecords::open(repo_path, false);
  if (!records) return {};
  auto tree = work_tree_of(repo_path);
  if (!tree) return {};
  auto root = Folder::open(*tree);
  if (!root) return {};
  std::string notes;
  for (auto& [name, fd] : records->orphans()) {
    InputFile in = InputFile::adopt(std::move(fd));
    auto text = in.read_prefix(64 * 1024);
    std::vector<std::string_view> fields;
    if (text && !text->more) fields = split(text->bytes, '\0');
    if (fields.size() < 3) {
      records->remove(name);
      continue;
    }
    const std::string path(fields[0]), aside(fields[1]), oid(fields[2]);
    auto at = root->open_parent(path);
    struct stat st {};
    // Only a name this code makes, for that very file, is ever touched.
    if (!at || !is_aside_name_of(aside, at->name) ||
        ::fstatat(at->folder.fd(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      records->remove(name);
      continue;
    }
    Moved m{path, oid, std::move(*at), aside, Fd(), name};
    if (std::string note = put_back(repo_path, m); !note.empty()) notes += "\n" + note;
    records->remove(name);
  }
  return notes;
}

// The files whose own bytes decide how the others are converted (their
// attributes, their Git LFS server) come last: while the others are
// compared they are still in place, and each one was checked against what
// the commit brings when its turn comes.
std::vector<std::string> in_checking_order(std::vector<std::string> files) {
  auto shapes_others = [](const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name == ".gitattributes" || name == ".lfsconfig";
  };
  std::stable_partition(files.begin(), files.end(), [&](const std::string& p) { return !shapes_others(p); });
  return files;
}

// Moves each file aside and compares it. nullopt (with everything put back)
// unless every one holds the incoming bytes; `notes` then names any file
// that could not go back to its name (it was taken meanwhile) and where it
// is kept.
std::optional<std::vector<Moved>> move_reproducible_aside(const std::string& repo_path, const std::string& commit,
                                                          const std::vector<std::string>& files,
                                                          const AsideRecords& records, std::string& notes) {
  auto tree = work_tree_of(repo_path);
  if (!tree) return std::nullopt;
  auto root = Folder::open(*tree);
  if (!root) return std::nullopt;
  std::vector<Moved> moved;
  auto undo = [&]() -> std::optional<std::vector<Moved>> {
    notes = put_all_back(repo_path, moved);
    for (Moved& m : moved) records.drop(m);
    return std::nullopt;
  };
  for (const std::string& path : files) {
    auto oid = incoming_blob(repo_path, commit, path);
    if (!oid) return undo();
    auto at = root->open_parent(path);
    if (!at) return undo();
    struct stat st {};
    if (::fstatat(at->folder.fd(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return undo();
    std::string aside = aside_name(at->name);
    Moved next{path, *oid, std::move(*at), std::move(aside), Fd(), {}};
    if (!records.add(next)) return undo();
    const int dir = next.at.folder.fd();
    if (::renameat2(dir, next.at.name.c_str(), dir, next.aside.c_str(), RENAME_NOREPLACE) != 0) {
      records.drop(next);
      return undo();
    }
    moved.push_back(std::move(next));
    const Moved& m = moved.back();
    Fd mine = open_regular(m.at.folder, m.aside);
    if (!mine.valid() || !holds_worktree_form(repo_path, mine.get(), m.path, m.oid)) return undo();
  }
  return moved;
}

}  // namespace

Result<std::string> run_past_own_leftovers(const std::string& repo_path, const std::string& verb,
                                           const std::string& incoming,
                                           const std::function<Result<std::string>()>& run) {
  const std::string recovered = recover_stopped_runs(repo_path);
  auto with_recovered = [&](Result<std::string> r) -> Result<std::string> {
    if (recovered.empty()) return r;
    if (!r) return fail(r.error() + recovered);
    return fail("git finished, but not every file of yours that an earlier, stopped run set aside could go back "
                "to its name." + recovered);
  };
  auto first = run();
  if (first) return with_recovered(std::move(first));
  const auto files = untracked_in_the_way(first.error(), verb);
  if (files.empty()) return with_recovered(std::move(first));
  auto commit = run_git(repo_path, {"rev-parse", "--verify", "--quiet", "--end-of-options", incoming + "^{commit}"});
  if (!commit) return with_recovered(std::move(first));
  // Without its records nothing is moved: a stop would leave no trace.
  auto records = AsideRecords::open(repo_path, true);
  if (!records) return with_recovered(std::move(first));
  std::string notes;
  auto moved = move_reproducible_aside(repo_path, std::string(trim(*commit)), in_checking_order(files), *records, notes);
  if (!moved) return with_recovered(notes.empty() ? std::move(first) : fail(first.error() + notes));

  auto second = run();
  Result<std::string> outcome = std::move(second);
  if (!outcome) {
    outcome = fail(outcome.error() + put_all_back(repo_path, *moved));
  } else if (std::string kept = settle(repo_path, *moved); !kept.empty()) {
    outcome = fail("git finished, but not every file of yours could go back to its name." + kept);
  }
  for (Moved& m : *moved) records->drop(m);
  return with_recovered(std::move(outcome));
}

}  // namespace tw
