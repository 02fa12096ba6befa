#include "commands/settings/settings_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include <utf8.h>

#include "core/file_io.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

constexpr std::size_t kMaxStoreName = 64;
// A writer holds the lock for one small write; a longer wait means a
// process that is stuck, not one that is busy.
constexpr auto kLockWait = std::chrono::seconds(10);

// Held by every write from before the path is resolved until after the
// rename. A std::mutex is released by its guard on every way out, so no
// write can leave it held.
std::mutex& settings_write_lock() {
  static std::mutex m;
  return m;
}

bool valid_store_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxStoreName) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

constexpr const char* kStoreTooLarge = "the file is larger than 64 MiB";

// The file a store's name stands for: the name itself, or, where it is a
// symbolic link, the file at the end of its links (which need not exist
// yet). Links are followed one at a time, at most 40, as the system would.
std::string store_target(const std::string& file) {
  std::string at = file;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return at;
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return at;
    if (target.front() != '/') {
      auto slash = at.rfind('/');
      target = (slash == std::string::npos ? std::string(".") : at.substr(0, slash)) + "/" + target;
    }
    at = std::move(target);
  }
  return at;  // a loop: reading or writing it reports the link
}

// Group and other permissions taken from the folder (a build before this
// one left it 0755).
void tighten_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
    ::chmod(folder.c_str(), st.st_mode & 07700);
}

}  // namespace

Result<std::filesystem::path> settings_store_path(const std::filesystem::path& config_dir,
                                                  const std::string& store_name) {
  if (!valid_store_name(store_name)) return fail("Invalid settings store name");
  if (config_dir.empty() || !config_dir.is_absolute())
    return fail("Failed to resolve app config directory: no configuration folder is known "
                "(neither XDG_CONFIG_HOME nor HOME gives an absolute path)");
  return config_dir / (store_name + ".json");
}

Result<std::optional<std::string>> read_settings_file(const std::filesystem::path& config_dir,
                                                      const std::string& store_name) {
  TW_TRY(std::filesystem::path file, settings_store_path(config_dir, store_name));
  auto read = read_regular_file(store_target(file.string()), kMaxStoreBytes);
  if (!read) return fail("Failed to read settings file: " + read.error());
  if (!*read) return std::optional<std::string>();
  if ((*read)->more) return fail("Failed to read settings file: " + std::string(kStoreTooLarge));
  std::string& text = (*read)->bytes;
  if (!utf8::is_valid(text.begin(), text.end())) return fail("Failed to read settings file: " + std::string(kNotUtf8));
  if (trim(text).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

Status write_settings_file(const std::filesystem::path& config_dir, const std::string& store_name,
                           const std::string& content) {
  std::lock_guard lock(settings_write_lock());
  TW_TRY(std::filesystem::path file, settings_store_path(config_dir, store_name));
  if (content.size() > kMaxStoreBytes) return fail("Failed to write settings file: " + std::string(kStoreTooLarge));
  // The folder may still hold API keys waiting to move to the keyring: it
  // is the user's alone, and so is every store file.
  if (auto made = create_private_folders(config_dir.string()); !made)
    return fail("Failed to create settings directory: " + made.error());
  tighten_folder(config_dir);
  // Other processes of the application write the same stores.
  auto shared = FolderLock::acquire(config_dir.string(), kLockWait);
  if (!shared) return fail("Failed to write settings file: " + shared.error());
  ReplaceOptions options;
  options.new_file_mode = 0600;
  options.keep_mode_mask = 0700;
  if (auto w = replace_file(store_target(file.string()), content, options)) {
    if (w->step == WriteFailure::Step::finalize) return fail("Failed to finalize settings file: " + w->text);
    return fail("Failed to write settings file: " + w->text);
  }
  return {};
}

}  // namespace tw
