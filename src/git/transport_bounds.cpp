#include "git/transport_bounds.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "core/file_io.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

std::mutex g_mutex;
TransportBounds g_bounds;

// git's boolean reading of GIT_CONFIG_NOSYSTEM (an empty value is false).
bool env_true(const char* name) {
  const char* v = ::getenv(name);
  if (!v) return false;
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !(s.empty() || s == "0" || s == "false" || s == "no" || s == "off");
}

// The file git reads as its system configuration by default, as git itself
// names it: `git config --system --edit` hands its path to the editor.
// nullopt when git cannot say.
std::optional<std::string> ask_system_file() {
  ProcessRequest req;
  req.argv = {"git", "config", "--system", "--edit"};
  req.cwd = "/";
  req.env_set = {{"GIT_EDITOR", "echo"}, {"LC_ALL", "C"}, {"LANG", "C"}};
  req.env_unset = {"GIT_DIR", "GIT_WORK_TREE", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"};
  auto run = run_process(req);
  if (!run || !run->success()) return std::nullopt;
  std::string path(trim(lossy_utf8(run->out)));
  if (path.empty() || path.find('\n') != std::string::npos) return std::nullopt;
  return path;
}

// The git program every run starts (the one the PATH search finds) as one
// line: its path and the identity of the file it is, so that a git
// installed, upgraded or put first on the PATH is another line. Empty when
// there is none to name.
std::string git_program_identity() {
  auto program = find_program("git");
  if (!program || program->find('\n') != std::string::npos) return {};
  struct stat st {};
  if (::stat(program->c_str(), &st) != 0) return {};
  auto ns = [](const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
  return "git " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
         " " + ns(st.st_mtim) + " " + ns(st.st_ctim) + " " + *program;
}

// The folder of the files: this user's cache folder for the program, which
// every process shares (the files are named by their content). git runs
// whatever core.sshCommand a system file names, so a folder someone else
// could write to is never used: it must be a real folder, the user's own,
// writable by nobody else.
std::optional<std::string> bounds_folder() {
  std::string base;
  if (const char* x = ::getenv("XDG_CACHE_HOME"); x && *x == '/')
    base = x;
  else if (const char* h = ::getenv("HOME"); h && *h == '/')
    base = std::string(h) + "/.cache";
  else
    return std::nullopt;
  const std::string dir = base + "/tarnwell/git";
  if (!create_private_folders(dir)) return std::nullopt;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022))
    return std::nullopt;
  return dir;
}

std::optional<std::optional<std::string>> g_system_file;  // looked up once
std::map<std::string, std::string> g_files;                // content -> path, checked on use

std::string content_name(std::string_view content) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : content) h = (h ^ c) * 1099511628211ull;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "bounds-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 0xF];
  return name + ".gitconfig";
}

bool holds(const std::string& path, std::string_view content) {
  auto read = read_regular_file(path, content.size() + 1);
  return read && *read && !(*read)->more && (*read)->bytes == content;
}

// The file holding `content`, written whole (through a rename) when it is
// not there yet, not any more, or holds anything else.
std::optional<std::string> file_for(const std::string& content) {
  if (auto it = g_files.find(content); it != g_files.end()) {
    struct stat st {};
    if (::lstat(it->second.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return it->second;
    g_files.erase(it);
  }
  auto dir = bounds_folder();
  if (!dir) return std::nullopt;
  const std::string path = *dir + "/" + content_name(content);
  if (!holds(path, content)) {
    ReplaceOptions options;
    options.new_file_mode = 0600;
    if (replace_file(path, content, options) || !holds(path, content)) return std::nullopt;
  }
  g_files.emplace(content, path);
  return path;
}

std::string quoted_value(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The text between `open` (after the last occurrence before `before`) and
// `close`, or empty.
std::string_view between(std::string_view text, std::size_t before, std::string_view open, char close) {
  std::size_t at = text.rfind(open, before);
  if (at == std::string_view::npos) return {};
  std::size_t start = at + open.size();
  std::size_t end = text.find(close, start);
  if (end == std::string_view::npos || end > before) return {};
  return text.substr(start, end - start);
}

// A Git LFS URL shortened to the server it names: the endpoint up to its
// `/info/lfs` when it has one, else scheme and host (a storage URL's path
// and query may carry a signature). User information is left out.
std::string lfs_server(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::size_t host = scheme + 3;
  std::size_t path = url.find_first_of("/?#", host);
  std::string_view authority = url.substr(host, path == std::string_view::npos ? url.npos : path - host);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string out = std::string(url.substr(0, host)) + std::string(authority);
  if (path == std::string_view::npos) return out;
  std::string_view rest = url.substr(path);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (std::size_t lfs = rest.find("/info/lfs"); lfs != std::string_view::npos) out += rest.substr(0, lfs + 9);
  return out;
}

}  // namespace

std::optional<std::string> git_system_file(const std::string& folder) {
  const std::string identity = git_program_identity();
  const std::string saved = folder + "/system-file";
  if (!identity.empty()) {
    auto read = read_regular_file(saved, 64 * 1024);
    if (read && *read && !(*read)->more) {
      std::string_view text = (*read)->bytes;
      std::size_t nl = text.find('\n');
      if (nl != std::string_view::npos && text.substr(0, nl) == identity && text.back() == '\n') {
        std::string_view path = text.substr(nl + 1, text.size() - nl - 2);
        if (!path.empty() && path.find('\n') == std::string_view::npos) return std::string(path);
      }
    }
  }
  auto path = ask_system_file();
  // Kept only for a git that can be named, and never an answer of none: a
  // later process asks again.
  if (path && !identity.empty()) {
    ReplaceOptions options;
    options.new_file_mode = 0600;
    (void)replace_file(saved, identity + "\n" + *path + "\n", options);
  }
  return path;
}

TransportBounds transport_bounds() {
  std::lock_guard lock(g_mutex);
  return g_bounds;
}

void set_transport_bounds(const TransportBounds& bounds) {
  std::lock_guard lock(g_mutex);
  g_bounds = bounds;
}

std::string transport_config_text(const TransportBounds& b, const std::string& system_file, bool with_ssh,
                                  bool http_watched) {
  std::string t =
      "# Bounds for dead connections, from the program that started this git.\n"
      "# Read first: the system file included at the end, the global and the\n"
      "# repository's configuration all come later and win.\n";
  if (!http_watched)
    t += "[http]\n\tlowSpeedLimit = 1\n\tlowSpeedTime = " + std::to_string(b.http_low_speed_time.count()) + "\n";
  if (with_ssh)
    t += "[core]\n\tsshCommand = ssh -o ConnectTimeout=" + std::to_string(b.ssh_connect_timeout.count()) +
         " -o ServerAliveInterval=" + std::to_string(b.ssh_alive_interval.count()) +
         " -o ServerAliveCountMax=" + std::to_string(b.ssh_alive_count) + "\n";
  t += "[lfs]\n\tactivityTimeout = " + std::to_string(b.lfs_activity_timeout.count()) + "\n";
  t += "[lfs \"transfer\"]\n\tmaxRetries = " + std::to_string(b.lfs_max_retries) + "\n";
  if (!system_file.empty()) t += "[include]\n\tpath = " + quoted_value(system_file) + "\n";
  return t;
}

TransportEnvironment transport_environment(bool http_watched) {
  std::lock_guard lock(g_mutex);
  TransportEnvironment env;
  std::string system_file;
  const bool no_system = env_true("GIT_CONFIG_NOSYSTEM");
  if (no_system) {
    // git would read no system file: neither does ours include one.
    env.unset.emplace_back("GIT_CONFIG_NOSYSTEM");
  } else if (const char* chosen = ::getenv("GIT_CONFIG_SYSTEM")) {
    system_file = chosen;
  } else {
    if (!g_system_file) {
      auto dir = bounds_folder();
      g_system_file = dir ? git_system_file(*dir) : ask_system_file();
    }
    if (!*g_system_file) return {};
    system_file = **g_system_file;
  }
  if (system_file.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return {};
  const bool with_ssh = !::getenv("GIT_SSH_COMMAND") && !::getenv("GIT_SSH");
  auto path = file_for(transport_config_text(g_bounds, system_file, with_ssh, http_watched));
  if (!path) return {};
  env.set.emplace_back("GIT_CONFIG_SYSTEM", *path);
  return env;
}

std::string dead_transport_line(std::string_view err) {
  if (std::size_t at = err.find("i/o timeout"); at != std::string_view::npos) {
    // git-lfs names the request: `Post "<url>": read tcp ...: i/o timeout`.
    std::string server;
    std::size_t close = err.rfind('"', at);
    std::size_t open =
        close == std::string_view::npos || close == 0 ? std::string_view::npos : err.rfind('"', close - 1);
    if (open != std::string_view::npos) server = lfs_server(err.substr(open + 1, close - open - 1));
    return server.empty() ? "The Git LFS server is not answering."
                          : "The Git LFS server " + server + " is not answering.";
  }
  if (std::size_t at = err.find("Operation too slow"); at != std::string_view::npos) {
    std::string_view url = between(err, at, "unable to access '", '\'');
    return url.empty() ? "The remote is not answering." : "The remote " + std::string(url) + " is not answering.";
  }
  if (contains(err, "Connection timed out during banner exchange") || contains(err, "Timeout, server ")) {
    std::size_t at = err.find("Timeout, server ");
    std::string_view host;
    if (at != std::string_view::npos) {
      std::size_t start = at + 16;
      std::size_t end = err.find(" not responding", start);
      if (end != std::string_view::npos && err.find('\n', start) > end) host = err.substr(start, end - start);
    } else if (std::size_t c = err.find("Connection to "); c != std::string_view::npos) {
      std::size_t end = err.find(" port ", c + 14);
      if (end != std::string_view::npos && err.find('\n', c) > end) host = err.substr(c + 14, end - c - 14);
    }
    return host.empty() ? "The ssh server is not answering."
                        : "The ssh server " + std::string(host) + " is not answering.";
  }
  return {};
}

}  // namespace tw
