#include "commands/settings/settings_store.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/file_io.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

constexpr std::size_t kMaxStoreName = 64;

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

std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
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
  if (!path_exists(file.string())) return std::optional<std::string>();
  auto text = read_utf8_file(file.string());
  if (!text) return fail("Failed to read settings file: " + text.error());
  if (trim(*text).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

Status write_settings_file(const std::filesystem::path& config_dir, const std::string& store_name,
                           const std::string& content) {
  std::lock_guard lock(settings_write_lock());
  TW_TRY(std::filesystem::path file, settings_store_path(config_dir, store_name));
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return fail("Failed to create settings directory: " + error_code_text(ec));
  std::filesystem::path tmp = config_dir / (store_name + ".json.tmp");
  if (auto w = write_file_bytes(tmp.string(), content); !w)
    return fail("Failed to write settings file: " + w.error());
  if (std::rename(tmp.c_str(), file.c_str()) != 0)
    return fail("Failed to finalize settings file: " + os_error_text(errno));
  return {};
}

}  // namespace tw
