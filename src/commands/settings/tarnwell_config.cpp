#include "commands/settings/tarnwell_config.hpp"

#include <set>

#include <utf8.h>

#include "core/file_io.hpp"
#include "dispatch/args.hpp"
#include "git/tracked_names.hpp"

namespace tw {
namespace {

constexpr const char* kIgnoreRules = "ignoreRules";
constexpr const char* kDefaultProfile = "defaultProfile";
constexpr const char* kDefaultFocusAreas = "defaultFocusAreas";

constexpr std::string_view kNotAbsolute = "the repository path must be absolute";
constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;
// Why a file over the bound is refused, on reading and, so that no file is
// written that could not be read back, on writing.
constexpr std::string_view kConfigTooLarge = "the file is larger than 1 MiB";

// How a mismatch names the value: the argument reader's description, or,
// for the file, its kind alone (the file's content is never quoted back).
std::string describe(const Json& v, bool quote_values) {
  if (quote_values) return describe_json_value(v);
  switch (v.type()) {
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    default: return describe_json_value(v);  // null, sequence, map: no content
  }
}

std::string invalid_type(const Json& v, const std::string& expected, bool quote_values) {
  return "invalid type: " + describe(v, quote_values) + ", expected " + expected;
}

Result<std::vector<std::string>> text_list(const Json& v, bool quote_values) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence", quote_values));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    if (!e.is_string()) return fail(invalid_type(e, "a string", quote_values));
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string repo_file(const std::string& repo_path) { return repo_path + "/" + kTarnwellConfigFile; }

// The library's text without its "[json.exception.<kind>.<id>] " prefix.
std::string json_error_text(const Json::exception& e) {
  std::string s = e.what();
  if (s.starts_with("[json.exception.")) {
    auto close = s.find("] ");
    if (close != std::string::npos) s.erase(0, close + 2);
  }
  return s;
}

// A syntax error names where it is ("parse error at line 3, column 7: ...")
// and what was wrong, but not the text read there: the file may hold
// anything, and it is not echoed.
std::string parse_error_text(const Json::exception& e) {
  std::string s = json_error_text(e);
  if (auto quoted = s.find("; last read: "); quoted != std::string::npos) s.erase(quoted);
  return s;
}

bool is_known_key(const std::string& key) {
  return key == kIgnoreRules || key == kDefaultProfile || key == kDefaultFocusAreas;
}

}  // namespace

Result<TarnwellConfig> config_from_json(const Json& value, bool quote_values) {
  if (!value.is_object()) return fail(invalid_type(value, "struct TarnwellConfig", quote_values));
  TarnwellConfig c;
  if (auto it = value.find(kIgnoreRules); it != value.end()) {
    TW_TRY(c.ignore_rules, text_list(*it, quote_values));
  }
  if (auto it = value.find(kDefaultProfile); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return fail(invalid_type(*it, "a string", quote_values));
    c.default_profile = it->get<std::string>();
  }
  if (auto it = value.find(kDefaultFocusAreas); it != value.end()) {
    TW_TRY(c.default_focus_areas, text_list(*it, quote_values));
  }
  return c;
}

Json to_json(const TarnwellConfig& config) {
  Json j = Json::object();
  j[kIgnoreRules] = config.ignore_rules;
  j[kDefaultProfile] = config.default_profile ? Json(*config.default_profile) : Json(nullptr);
  j[kDefaultFocusAreas] = config.default_focus_areas;
  return j;
}

Result<TarnwellConfig> parse_tarnwell_config(const std::string& text) {
  // The parser keeps the last of two equal keys; the record refuses a known
  // key given twice, so the keys of the top-level object are watched.
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end: if (!seen.empty()) seen.pop_back(); break;
      case Json::parse_event_t::key:
        if (depth == 1 && duplicate.empty() && parsed.is_string()) {
          std::string k = parsed.get<std::string>();
          if (is_known_key(k) && !seen.back().insert(k).second) duplicate = k;
        }
        break;
      default: break;
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text, watch);
  } catch (const Json::parse_error& e) {
    return fail(parse_error_text(e));
  } catch (const Json::out_of_range&) {
    // "number overflow parsing '<the number>'": the number is not repeated.
    return fail("a number is out of range");
  } catch (const Json::exception& e) {
    return fail(parse_error_text(e));
  }
  if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
  return config_from_json(value, false);
}

Result<std::string> render_tarnwell_config(const TarnwellConfig& config) {
  try {
    return to_json(config).dump(2);
  } catch (const Json::exception& e) {
    return fail(json_error_text(e));
  }
}

Result<std::optional<TarnwellConfig>> read_tarnwell_config(const std::string& repo_path) {
  // A relative path would name a folder of the application's own.
  if (!repo_path.starts_with('/')) return fail("Failed to read .tarnwell.json: " + std::string(kNotAbsolute));
  // A cloned repository decides what this name is: a link is not followed,
  // and only a regular file of bounded size is read.
  auto read = read_regular_file(repo_file(repo_path), kMaxConfigFileBytes);
  if (!read) return fail("Failed to read .tarnwell.json: " + read.error());
  if (!*read) return std::optional<TarnwellConfig>();
  if ((*read)->more) return fail("Failed to read .tarnwell.json: " + std::string(kConfigTooLarge));
  const std::string& text = (*read)->bytes;
  if (!utf8::is_valid(text.begin(), text.end())) return fail("Failed to read .tarnwell.json: " + std::string(kNotUtf8));
  auto config = parse_tarnwell_config(text);
  if (!config) return fail("Failed to parse .tarnwell.json: " + config.error());
  return std::optional<TarnwellConfig>(std::move(*config));
}

Status write_tarnwell_config(const std::string& repo_path, const TarnwellConfig& config) {
  if (!repo_path.starts_with('/')) return fail("Failed to write .tarnwell.json: " + std::string(kNotAbsolute));
  auto text = render_tarnwell_config(config);
  if (!text) return fail("Failed to serialize config: " + text.error());
  if (text->size() > kMaxConfigFileBytes) return fail("Failed to write .tarnwell.json: " + std::string(kConfigTooLarge));
  // Through a temporary file and a rename: a write cut short leaves the old
  // file whole, and a link planted at the name is refused, never followed.
  auto lock = lock_repo_edits(repo_path);
  if (!lock) return fail("Failed to write .tarnwell.json: " + lock.error());
  ReplaceOptions options;
  options.is_tracked = tracked_names_in(repo_path, "");
  if (auto w = replace_file(repo_file(repo_path), *text, options))
    return fail("Failed to write .tarnwell.json: " + w->text);
  return {};
}

}  // namespace tw
