#include "commands/settings/tarnwell_config.hpp"

#include <set>

#include "core/file_io.hpp"
#include "dispatch/args.hpp"

namespace tw {
namespace {

constexpr const char* kIgnoreRules = "ignoreRules";
constexpr const char* kDefaultProfile = "defaultProfile";
constexpr const char* kDefaultFocusAreas = "defaultFocusAreas";

std::string invalid_type(const Json& v, const std::string& expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + expected;
}

Result<std::vector<std::string>> text_list(const Json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    if (!e.is_string()) return fail(invalid_type(e, "a string"));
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

bool is_known_key(const std::string& key) {
  return key == kIgnoreRules || key == kDefaultProfile || key == kDefaultFocusAreas;
}

}  // namespace

Result<TarnwellConfig> config_from_json(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct TarnwellConfig"));
  TarnwellConfig c;
  if (auto it = value.find(kIgnoreRules); it != value.end()) {
    TW_TRY(c.ignore_rules, text_list(*it));
  }
  if (auto it = value.find(kDefaultProfile); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return fail(invalid_type(*it, "a string"));
    c.default_profile = it->get<std::string>();
  }
  if (auto it = value.find(kDefaultFocusAreas); it != value.end()) {
    TW_TRY(c.default_focus_areas, text_list(*it));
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
  } catch (const Json::exception& e) {
    return fail(json_error_text(e));
  }
  if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
  return config_from_json(value);
}

Result<std::string> render_tarnwell_config(const TarnwellConfig& config) {
  try {
    return to_json(config).dump(2);
  } catch (const Json::exception& e) {
    return fail(json_error_text(e));
  }
}

Result<std::optional<TarnwellConfig>> read_tarnwell_config(const std::string& repo_path) {
  std::string file = repo_file(repo_path);
  if (!path_exists(file)) return std::optional<TarnwellConfig>();
  auto text = read_utf8_file(file);
  if (!text) return fail("Failed to read .tarnwell.json: " + text.error());
  auto config = parse_tarnwell_config(*text);
  if (!config) return fail("Failed to parse .tarnwell.json: " + config.error());
  return std::optional<TarnwellConfig>(std::move(*config));
}

Status write_tarnwell_config(const std::string& repo_path, const TarnwellConfig& config) {
  auto text = render_tarnwell_config(config);
  if (!text) return fail("Failed to serialize config: " + text.error());
  if (auto w = write_file_bytes(repo_file(repo_path), *text); !w)
    return fail("Failed to write .tarnwell.json: " + w.error());
  return {};
}

}  // namespace tw
