#include "lib/updater.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "core/json_limits.hpp"
#include "core/process.hpp"
#include "lib/minisign.hpp"

namespace tw::updater {

namespace {

bool is_https(const std::string& url) {
  static const std::string scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A bound on a whole transfer that grows with its size: `grace_seconds`
// plus the size at `floor_rate` bytes per second.
struct TimeBound {
  long grace_seconds = 0;
  std::size_t floor_rate = 0;
};

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool over_limit = false;
  bool started = false;
  CURL* curl = nullptr;
  const Progress* progress = nullptr;
  std::optional<TimeBound> bound;
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::optional<std::uint64_t> announced;  // the size the server gave
  std::uint64_t allowed_seconds = 0;       // set once the bound ended the transfer

  void start() {
    if (started) return;
    started = true;
    if (progress && progress->started) {
      curl_off_t length = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                    : std::nullopt);
    }
  }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t->start();
  if (t->body.size() + n > t->limit) {
    t->over_limit = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  if (t->progress && t->progress->chunk) t->progress->chunk(n);
  return n;
}

std::uint64_t seconds_for(const TimeBound& b, std::uint64_t size) {
  std::uint64_t rate = std::max<std::uint64_t>(b.floor_rate, 1);
  return static_cast<std::uint64_t>(std::max(b.grace_seconds, 0L)) + (size + rate - 1) / rate;
}

// Called by curl about once a second and per received block: ends the
// transfer (non-zero) once it runs past its time bound.
int on_transfer_info(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->bound) return 0;
  if (total > 0) t->announced = static_cast<std::uint64_t>(total);
  // The bound is that of what can be accepted: an announced length beyond
  // the limit is refused before the body (CURLOPT_MAXFILESIZE_LARGE), and
  // the body is cut at the limit, so an inflated length never stretches it.
  std::uint64_t allowed = seconds_for(*t->bound, std::min<std::uint64_t>(t->announced.value_or(t->limit), t->limit));
  auto elapsed = std::chrono::steady_clock::now() - t->began;
  if (elapsed <= std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(allowed, 1ull << 40))))
    return 0;
  t->allowed_seconds = allowed;
  return 1;
}

// GET over HTTPS only, certificates checked; the error names curl's reason.
// `bound`, when given, limits the whole transfer by its size.
Result<std::string> fetch(const std::string& url, const Settings& s, long total_timeout, std::size_t limit,
                          const Progress* progress, std::optional<TimeBound> bound = std::nullopt) {
  if (!is_https(url)) return fail("the address is not an HTTPS address: " + url);
  init_curl();
  CURL* curl = curl_easy_init();
  if (!curl) return fail("the HTTP library could not start");
  Transfer t;
  t.limit = limit;
  t.curl = curl;
  t.progress = progress;
  t.bound = bound;
  char error[CURL_ERROR_SIZE] = {0};
  const std::string agent = "Tarnwell-Updater/" + s.current_version;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, s.connect_timeout_seconds);
  if (total_timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, total_timeout);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, s.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // An announced length over the limit ends the transfer before its body.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (bound) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Before any of the body: only the announced length can have said so.
  if (rc == CURLE_FILESIZE_EXCEEDED && !t.started)
    return fail("the answer is announced as larger than the " + std::to_string(limit) + " bytes allowed");
  if (t.over_limit || rc == CURLE_FILESIZE_EXCEEDED)
    return fail("the answer is larger than " + std::to_string(limit) + " bytes");
  if (t.allowed_seconds)
    return fail("the transfer did not finish within " + std::to_string(t.allowed_seconds) + " seconds (" +
                std::to_string(t.body.size()) + " of " +
                (t.announced ? std::to_string(*t.announced) : std::string("an unknown number of")) +
                " bytes received)");
  if (rc != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  t.start();
  return std::move(t.body);
}

Result<minisign::PublicKey> usable_key(const Settings& settings) {
  auto key = minisign::parse_public_key(settings.pubkey);
  if (!key) return fail("The update cannot be installed: this build has no usable update public key (" + key.error() + ")");
  return key;
}

const std::string* text_field(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Removes the files `prefix` + 6 characters in `folder` that an attempt
// ended part-way left behind: regular files that no running attempt holds
// locked. Links and anything else are left alone; failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> stale;
  if (DIR* listing = ::fdopendir(::dup(dir))) {
    while (dirent* e = ::readdir(listing)) {
      std::string_view name = e->d_name;
      if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) stale.emplace_back(name);
    }
    ::closedir(listing);
  }
  for (const auto& name : stale) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the file that was opened and locked: then it goes.
      struct stat now{};
      if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
          now.st_ino == st.st_ino)
        ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(dir);
}

// A version as a manifest or a release gives it ("v" in front allowed),
// normalised; nullopt when it is none.
std::optional<std::string> normal_version(std::string text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  auto version = parse_semver(text);
  if (!version) return std::nullopt;
  return version->to_string();
}

// The trusted comment for the error texts: a signed line may be long.
std::string shown_comment(const std::string& comment) {
  constexpr std::size_t kShown = 120;
  if (comment.size() <= kShown) return "\"" + comment + "\"";
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(comment[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + comment.substr(0, cut) + "…\"";
}

// The release a package is signed as: its verified trusted comment reads
// "tarnwell version=<version> platform=<platform>", fields separated by
// spaces or tabs, in any order after the first word, each at most once;
// other fields (a date) are allowed. Without both the package is bound to
// nothing, and an older or another platform's signed build could be served
// under any manifest.
Status check_signed_release(const std::string& comment, const std::string& version, const std::string& target) {
  const std::string form = "tarnwell version=<version> platform=<platform>";
  std::vector<std::string> words;
  for (std::size_t at = 0; at < comment.size();) {
    std::size_t end = comment.find_first_of(" \t", at);
    if (end == std::string::npos) end = comment.size();
    if (end > at) words.push_back(comment.substr(at, end - at));
    at = end + 1;
  }
  std::optional<std::string> signed_version, signed_platform;
  bool ours = !words.empty() && words[0] == "tarnwell";
  for (std::size_t i = 1; ours && i < words.size(); ++i) {
    const std::string& w = words[i];
    auto field = [&](const char* key, std::optional<std::string>& into) {
      std::string prefix = std::string(key) + "=";
      if (w.rfind(prefix, 0) != 0) return;
      if (into) ours = false;  // named twice: bound to nothing
      into = w.substr(prefix.size());
    };
    field("version", signed_version);
    field("platform", signed_platform);
  }
  if (!ours || !signed_version || !signed_platform)
    return fail("its trusted comment " + shown_comment(comment) + " does not name the release it was made for (\"" +
                form + "\")");
  auto normal = normal_version(*signed_version);
  if (!normal || *normal != version)
    return fail("it was signed for version " + shown_comment(*signed_version) + ", but the manifest offers version " +
                version);
  if (*signed_platform != target)
    return fail("it was signed for the platform " + shown_comment(*signed_platform) + ", not for " + target);
  return {};
}

}  // namespace

std::string current_target() {
#if defined(__linux__)
  std::string os = "linux";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "unknown";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#else
  return os + "-unknown";
#endif
}

std::filesystem::path running_program() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // Once the file was replaced the link names the old, unlinked file.
  static const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

Settings settings_from(const AppContext& context) {
  Settings s;
  const Json& u = context.config.plugins.value("updater", Json::object());
  if (auto it = u.find("endpoints"); it != u.end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
  s.pubkey = u.value("pubkey", "");
  s.current_version = context.package.version.to_string();
  s.target = current_target();
  s.program = running_program();
  return s;
}

int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release ranks below its release; identifiers compare one by one,
  // numeric ones as numbers and below alphanumeric ones.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
      auto dot = s.find('.', start);
      out.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) return out;
      start = dot + 1;
    }
  };
  auto numeric = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  auto x = split(a.pre), y = split(b.pre);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool nx = numeric(x[i]), ny = numeric(y[i]);
    if (nx && ny) {
      if (x[i].size() != y[i].size()) return x[i].size() < y[i].size() ? -1 : 1;
      if (int c = x[i].compare(y[i])) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;
    } else if (int c = x[i].compare(y[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return 0;
}

Result<std::optional<Update>> read_manifest(const std::string& body, const Settings& settings) {
  auto bad = [](const std::string& why) { return fail("The update manifest is invalid: " + why); };
  // The whole manifest is handed to the page: refuse one too deep to copy.
  if (json_text_deeper_than(body)) return bad(too_deep_text());
  Json m = Json::parse(body, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return bad("it is not a JSON object");
  const std::string* version_text = text_field(m, "version");
  if (!version_text) return bad("it has no version");
  std::string v = *version_text;
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
  auto version = parse_semver(v);
  if (!version) return bad("\"" + *version_text + "\" is not a semantic version");
  auto current = parse_semver(settings.current_version);
  if (!current) return fail("The running version is not a semantic version: " + settings.current_version);
  if (compare(*version, *current) <= 0) return std::optional<Update>{};

  Update u;
  u.current_version = settings.current_version;
  u.version = version->to_string();
  if (auto* d = text_field(m, "pub_date")) u.date = *d;
  if (auto* n = text_field(m, "notes")) u.notes = *n;
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return bad("it lists no platforms");
  auto entry = platforms->find(settings.target);
  if (entry == platforms->end() || !entry->is_object()) return bad("it has no package for " + settings.target);
  const std::string* url = text_field(*entry, "url");
  const std::string* signature = text_field(*entry, "signature");
  if (!url || url->empty()) return bad("the package for " + settings.target + " has no URL");
  if (!signature || signature->empty()) return bad("the package for " + settings.target + " has no signature");
  if (!is_https(*url)) return bad("the package address is not an HTTPS address: " + *url);
  u.url = *url;
  u.signature = *signature;
  u.raw = std::move(m);
  return std::optional<Update>(std::move(u));
}

Result<std::optional<Update>> check(const Settings& settings) {
  if (settings.endpoints.empty()) return fail("Failed to check for updates: no update endpoint is configured");
  std::string last;
  for (const auto& endpoint : settings.endpoints) {
    auto body = fetch(endpoint, settings, settings.check_timeout_seconds, settings.manifest_limit, nullptr);
    if (!body) {
      last = "Failed to check for updates: " + body.error();
      continue;
    }
    return read_manifest(*body, settings);
  }
  return fail(last);
}

Result<std::string> download(const Settings& settings, const Update& update, const Progress& progress) {
  if (auto key = usable_key(settings); !key) return fail(key.error());
  auto body = fetch(update.url, settings, 0, settings.package_limit, &progress,
                    TimeBound{settings.download_grace_seconds, settings.download_floor_rate});
  if (!body) return fail("Failed to download the update: " + body.error());
  return body;
}

Status install(const Settings& settings, const Update& update, const std::string& package) {
  auto key = usable_key(settings);
  if (!key) return fail(key.error());
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return fail("The update's signature is invalid: " + signature.error());
  if (auto ok = minisign::verify(*key, *signature, package); !ok)
    return fail("The update's signature is invalid: " + ok.error());
  if (auto bound = check_signed_release(signature->trusted_comment, update.version, settings.target); !bound)
    return fail("The update's signature is invalid: " + bound.error());

  const std::filesystem::path target = std::filesystem::absolute(settings.program);
  auto failed = [](const std::string& step, int err) {
    return fail("Failed to install the update: " + step + ": " + os_error_text(err));
  };
  struct stat st{};
  if (target.empty()) return fail("Failed to install the update: the program file is unknown");
  if (::lstat(target.c_str(), &st) != 0) return failed("cannot read " + target.string(), errno);
  if (!S_ISREG(st.st_mode)) return fail("Failed to install the update: " + target.string() + " is not a regular file");

  const std::string prefix = "." + target.filename().string() + ".update-";
  remove_stale_temporaries(target.parent_path(), prefix);

  // A fresh file beside the program, so that the rename stays on one file
  // system and replaces the program in one step. It stays locked while it
  // exists, so that another attempt never takes it for a stale one.
  std::string temp = (target.parent_path() / (prefix + "XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed("cannot create a file in " + target.parent_path().string(), errno);
  ::flock(fd, LOCK_EX | LOCK_NB);
  // Every failure from here on removes the file again.
  auto abandon = [&](const std::string& step, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(step, err);
  };
  std::size_t off = 0;
  while (off < package.size()) {
    ssize_t n = ::write(fd, package.data() + off, package.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write the new program", errno);
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon("cannot set the program's mode", errno);
  if (::fsync(fd) != 0) return abandon("cannot write the new program", errno);
  // Renamed while still open (and locked); closed after.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    return abandon("cannot replace " + target.string(), err);
  }
  ::close(fd);
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tw::updater
