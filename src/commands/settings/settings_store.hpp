#pragma once
// The interface's persisted stores, one file "<storeName>.json" each in the
// application's configuration folder. The content is opaque text: it is
// never parsed, validated or merged here.
//
// Writes go through a temporary file with a unique name in the folder and a
// rename, so a reader sees either the whole old or the whole new content;
// one process-wide lock and an advisory lock on the folder (shared with the
// application's other processes) serialise every write. Reads take no lock.
// A failed write leaves the store file as it was. The folder is created
// 0700 and new store files 0600; a rewrite keeps a file's permissions but
// takes away what group and others had (of the folder too, left open by an
// earlier build). The folder is the user's own: a store file that is a
// symbolic link (a dotfiles manager's) is followed to the regular file it
// names, which is read and replaced there (the temporary file beside it).
// Anything else but a regular file is refused. A store is at most
// kMaxStoreBytes, on reading and on writing.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kMaxStoreBytes = 64u << 20;

// Refuses a name that is empty, longer than 64 bytes or holds anything but
// ASCII letters, digits, "_" and "-" ("Invalid settings store name"), and an
// unknown (empty or relative) configuration folder ("Failed to resolve app
// config directory: <error>"). Otherwise the store file's absolute path.
Result<std::filesystem::path> settings_store_path(const std::filesystem::path& config_dir,
                                                  const std::string& store_name);

// The stored text exactly as written, or nullopt when there is no file or
// the text is empty or only white space. Failures: the path's, and "Failed
// to read settings file: <error>" (unreadable, a folder, not UTF-8).
Result<std::optional<std::string>> read_settings_file(const std::filesystem::path& config_dir,
                                                      const std::string& store_name);

// Replaces the store's content. Failures: the path's, "Failed to create
// settings directory: <error>", "Failed to write settings file: <error>",
// "Failed to finalize settings file: <error>".
Status write_settings_file(const std::filesystem::path& config_dir, const std::string& store_name,
                           const std::string& content);

}  // namespace tw
