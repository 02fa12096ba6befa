/*
 * Creates temporary folders and git repositories that vanish with their owners, and sends commands
 * through the dispatcher. A TestRepo owns its TempDir, and the git calls made on it go through
 * git_outcome, which stamps each run with the next tick of one process-wide clock; git adds a
 * throw on failure, and the commit helpers build on that. invoke turns the dispatcher's callback
 * reply into a plain return value.
 */
#include "temp_repo.hpp"

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "dispatch/dispatcher.hpp"
#include "test_env.hpp"

namespace tw::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tarnwell-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that paths git prints compare equal to ours.
  path_ = fs::canonical(tmpl);
}

// Cleared explicitly, since a moved-from path has no guaranteed content and a leftover value would
// make the old object delete the folder its new owner uses.
TempDir::TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Make read-only folders (git objects) removable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Removing an entry needs write permission on its folder. The walk visits a folder before
    // descending into it, so the permission is added in time; symlinks are left out because the
    // change would reach their target, perhaps outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

ProcessOutcome run(const std::vector<std::string>& argv, const std::string& cwd,
                   std::optional<std::string> stdin_data) {
  ProcessRequest r;
  r.argv = argv;
  r.cwd = cwd;
  r.stdin_data = std::move(stdin_data);
  auto out = run_process(r);
  if (!out) throw std::runtime_error("could not start " + argv.at(0) + ": " + out.error());
  return *out;
}

namespace {
std::atomic<long> g_clock{1767225600};  // 2026-01-01T00:00:00Z, one second per commit
}

// dir_ is declared before path_, so it already holds the folder when path_ reads it.
TestRepo::TestRepo(TempDir dir) : dir_(std::move(dir)), path_(dir_.str()) {}

TestRepo TestRepo::init() {
  TestRepo repo{TempDir()};
  repo.git({"init", "-q", "-b", "main"});
  return repo;
}

TestRepo TestRepo::init_bare() {
  TestRepo repo{TempDir()};
  repo.git({"init", "-q", "--bare", "-b", "main"});
  return repo;
}

TestRepo TestRepo::clone(const TestRepo& origin) {
  TempDir dir;
  auto out = run({"git", "clone", "-q", origin.url(), dir.str() + "/c"});
  if (!out.success()) throw std::runtime_error("git clone failed: " + out.err);
  TestRepo repo{std::move(dir)};
  // The clone sits in a subfolder, so path_ moves there while dir_ still owns, and later removes,
  // the parent.
  repo.path_ = repo.dir_.str() + "/c";
  return repo;
}

TestRepo TestRepo::diverged() {
  TestRepo repo = init();
  repo.commit_file("a.txt", "base\n", "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("a.txt", "side\n", "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("a.txt", "main\n", "main");
  return repo;
}

ProcessOutcome TestRepo::git_outcome(const std::vector<std::string>& args, std::optional<std::string> stdin_data) const {
  ProcessRequest r;
  r.argv = {"git", "-C", path_};
  r.argv.insert(r.argv.end(), args.begin(), args.end());
  // Every run takes a tick, commit or not: if init is the first run and takes 1767225600, a
  // following commit_file stages at 1767225601, commits at 1767225602 and reads the hash at
  // 1767225603.
  std::string date = "@" + std::to_string(g_clock.fetch_add(1)) + " +0000";
  // With ":" as the editor a proposed message is accepted unchanged, so git does not wait for
  // input.
  r.env_set = {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}, {"GIT_EDITOR", ":"}};
  r.stdin_data = std::move(stdin_data);
  auto out = run_process(r);
  if (!out) throw std::runtime_error("could not start git: " + out.error());
  return *out;
}

std::string TestRepo::git(const std::vector<std::string>& args) const {
  auto out = git_outcome(args);
  if (!out.success()) {
    std::string cmd;
    for (const auto& a : args) cmd += " " + a;
    throw std::runtime_error("git" + cmd + " failed: " + out.err + out.out);
  }
  return out.out;
}

void TestRepo::write(const std::string& rel, const std::string& content) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string TestRepo::read(const std::string& rel) const {
  std::ifstream f(fs::path(path_) / rel, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + rel);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TestRepo::exists(const std::string& rel) const {
  std::error_code ec;
  // The link itself is examined, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(fs::path(path_) / rel, ec));
}

void TestRepo::remove(const std::string& rel) const { fs::remove_all(fs::path(path_) / rel); }

std::string TestRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  // An unchanged tree still yields a commit here, whereas commit_file throws when nothing is
  // staged.
  git({"commit", "-q", "--allow-empty", "-m", message});
  return head();
}

std::string TestRepo::commit_file(const std::string& rel, const std::string& content,
                                  const std::string& message) const {
  write(rel, content);
  git({"add", "--", rel});
  git({"commit", "-q", "-m", message});
  return head();
}

std::string TestRepo::head() const {
  std::string h = git({"rev-parse", "HEAD"});
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

Result<Json> invoke(const std::string& name, const Json& args, std::vector<Json>* events) {
  // The channel handlers share ownership of this lock, which keeps their appends to events one at
  // a time.
  auto mu = std::make_shared<std::mutex>();
  std::promise<Reply> done;
  auto fut = done.get_future();
  CommandMessage msg;
  msg.name = name;
  msg.args = args;
  msg.config_dir = test_home() / ".config" / "tarnwell";
  msg.resolver = [&done](Reply r) { done.set_value(std::move(r)); };
  msg.channels = [events, mu](std::uint64_t id) {
    return Channel(id, [events, mu](const Json& m) {
      std::lock_guard lock(*mu);
      if (events) events->push_back(m);
    });
  };
  // A refused command returns here, before the wait below, which has no deadline.
  if (!dispatch_command(std::move(msg))) return fail(not_found_message(name));
  Reply reply = fut.get();
  if (!reply) return reply.err();
  return reply->json();
}

}  // namespace tw::test
