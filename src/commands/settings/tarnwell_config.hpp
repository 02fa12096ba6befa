#pragma once
// The per-repository review settings in `.tarnwell.json` at the root of a
// working tree. The values carry no meaning here: texts and lists are kept
// as they are, in order, duplicates and empty texts included.

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct TarnwellConfig {
  std::vector<std::string> ignore_rules;
  std::optional<std::string> default_profile;
  std::vector<std::string> default_focus_areas;
};

inline constexpr const char* kTarnwellConfigFile = ".tarnwell.json";

// Reads the record from a JSON value: an object whose three keys are
// optional (missing keys take their defaults, other keys are ignored). The
// error is the mismatch, e.g. "invalid type: integer `1`, expected a string";
// without `quote_values` the value is named by its kind alone ("integer").
Result<TarnwellConfig> config_from_json(const Json& value, bool quote_values = true);

// The record as an object with all three keys in field order.
Json to_json(const TarnwellConfig& config);

// Parses the file's text: JSON holding one such object, nothing but white
// space after it, no known key twice ("duplicate field `<key>`"). Syntax
// errors name the line and column; no error quotes the text.
Result<TarnwellConfig> parse_tarnwell_config(const std::string& text);

// The written form: two-space indentation, all three keys, no final newline.
// Fails when a text cannot be written as JSON (invalid UTF-8).
Result<std::string> render_tarnwell_config(const TarnwellConfig& config);

// nullopt when `<repoPath>/.tarnwell.json` does not exist. Failures: "Failed
// to read .tarnwell.json: <error>" (a relative repository path, a symbolic
// link, not a regular file, over 1 MiB, not UTF-8), "Failed to parse
// .tarnwell.json: <error>".
Result<std::optional<TarnwellConfig>> read_tarnwell_config(const std::string& repo_path);

// Replaces the file through a temporary file and a rename (no folder is
// created). Failures: "Failed to serialize config: <error>", "Failed to
// write .tarnwell.json: <error>" (also for a relative repository path, a
// symbolic link or anything but a regular file at the name).
Status write_tarnwell_config(const std::string& repo_path, const TarnwellConfig& config);

}  // namespace tw
