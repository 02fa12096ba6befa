#pragma once
// Updates of the program: the manifest at the configured endpoint names the
// newest version with its notes, date and, per platform, the package's URL
// and minisign signature. A newer semantic version than the running one is
// an update. The package is fetched over HTTPS only (certificate checks on,
// redirects only to HTTPS), verified against the built-in public key, and
// only then written over the program file: a temporary file in the same
// folder with the same mode, renamed over it, so the program is always
// either the old file or the whole new one.
//
// No GTK. Every call blocks its thread and is bounded in time; run them on a
// worker thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "lib/app_context.hpp"

namespace tw::updater {

struct Settings {
  std::vector<std::string> endpoints;  // HTTPS URLs of the manifest
  std::string pubkey;                  // minisign public key (text form or its base64)
  std::string current_version;         // "0.1.0"
  std::string target;                  // the manifest's platform key: "linux-x86_64"
  std::filesystem::path program;       // the file an update replaces
  // Extra certificate authority file trusted for these calls only (tests);
  // empty: the system's store alone.
  std::string ca_file;
  long connect_timeout_seconds = 15;
  long check_timeout_seconds = 30;
  // A download fails when it moves slower than 1 KiB/s for this long.
  long stall_seconds = 60;
  // A download fails when it has not finished within download_grace_seconds
  // plus the time its size takes at download_floor_rate bytes per second
  // (the size of the largest package allowed when the server announces
  // none): a trickle cannot keep it pending for hours. An announced size
  // over package_limit is refused before the body, so no server stretches
  // the bound past the limit's.
  long download_grace_seconds = 120;
  std::size_t download_floor_rate = std::size_t{64} << 10;
  std::size_t manifest_limit = 1 << 20;
  std::size_t package_limit = std::size_t{512} << 20;
};

// The running program's settings from the built-in configuration.
Settings settings_from(const AppContext& context);

// The running program's file, as it was started (also after an update
// replaced it); empty when the system does not say.
std::filesystem::path running_program();

// The manifest's platform key of this build ("linux-x86_64").
std::string current_target();

struct Update {
  std::string current_version;
  std::string version;
  std::string date;  // as the manifest gives it; may be empty
  std::string notes;
  std::string url;
  std::string signature;
  Json raw = Json::object();  // the whole manifest
};

// Semantic-version precedence: negative, zero or positive (build metadata
// ignored).
int compare(const SemVer& a, const SemVer& b);

// Reads a manifest; nullopt when its version is not newer than `current`.
Result<std::optional<Update>> read_manifest(const std::string& body, const Settings& settings);

// Asks the endpoints in order; the first that answers decides. nullopt: no
// newer version.
Result<std::optional<Update>> check(const Settings& settings);

struct Progress {
  // Called once before the body with its length (nullopt when unknown), then
  // per received chunk with its size.
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::size_t)> chunk;
};

// The package bytes, whole (a transfer cut short or over its time is an
// error). Refuses before any request when the build has no usable public
// key, since nothing downloaded could then be installed.
Result<std::string> download(const Settings& settings, const Update& update, const Progress& progress = {});

// Verifies `package` against the settings' public key and the update's
// signature, and that the signature's trusted comment names this release:
// "tarnwell version=<version> platform=<platform>" with the manifest's
// version and this build's platform key (other fields, in any order, are
// allowed; a release signs with
// `minisign -S -s <key> -m tarnwell -t 'tarnwell version=0.2.0 platform=linux-x86_64'`),
// so that no older or foreign signed build installs under a newer manifest.
// Only then replaces the program file. Nothing is written when
// any check fails. Temporary files that earlier attempts left beside the
// program (a process ended while writing one) are removed first.
Status install(const Settings& settings, const Update& update, const std::string& package);

}  // namespace tw::updater
