/*
 * Turns loosely typed JSON into the option records of two commands, and builds the JSON of their
 * replies. Each option reader passes a static field table to read_record, which checks kinds and
 * returns the values in table order; the reader then picks them out by index, so table and reader
 * must change together. The first problem found ends the read and its text becomes the error.
 * Token counts follow a separate, more lenient path: a bad usage value gives nullopt instead of an
 * error text.
 */
#include "commands/ai/claude_records.hpp"

#include <limits>
#include <span>
#include <vector>

#include "dispatch/args.hpp"

namespace tw::claude {
namespace {

enum class Kind { text, u64, u32, boolean };

struct Field {
  const char* key;
  Kind kind;
  bool required;
};

std::string expected_of(Kind k) {
  switch (k) {
    case Kind::text: return "a string";
    case Kind::u64: return "u64";
    case Kind::u32: return "u32";
    case Kind::boolean: return "a boolean";
  }
  return "a value";
}

// Gives nullopt for an acceptable value, else the error text. A wrong kind is an "invalid type",
// while an integer outside the range is an "invalid value": for u32, 4294967295 passes, 4294967296
// is an invalid value and 5.0 is an invalid type because it is held as a float.
std::optional<std::string> check_value(const Json& v, Kind kind) {
  const std::string expected = expected_of(kind);
  auto invalid_type = [&] { return "invalid type: " + describe_json_value(v) + ", expected " + expected; };
  switch (kind) {
    case Kind::text:
      if (!v.is_string()) return invalid_type();
      return std::nullopt;
    case Kind::boolean:
      if (!v.is_boolean()) return invalid_type();
      return std::nullopt;
    case Kind::u64:
    case Kind::u32: {
      const std::uint64_t max = kind == Kind::u32 ? 0xFFFFFFFFull : std::numeric_limits<std::uint64_t>::max();
      // Must come before the signed test: is_number_integer() is also true for unsigned values,
      // and reading 2^63 or more as int64 would turn it negative.
      if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > max)
          return "invalid value: integer `" + v.dump() + "`, expected " + expected;
        return std::nullopt;
      }
      if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        // The sign is tested before the cast, since -1 cast to unsigned is 2^64-1 and would pass
        // as a u64.
        if (n < 0 || static_cast<std::uint64_t>(n) > max)
          return "invalid value: integer `" + v.dump() + "`, expected " + expected;
        return std::nullopt;
      }
      return invalid_type();
    }
  }
  return std::nullopt;
}

// Reads the record's values by its field table; absent optional values come
// back as null.
Result<std::vector<Json>> read_record(const Json& value, const std::string& record, std::span<const Field> fields) {
  // Slot i belongs to fields[i], and starts as null so that a field that is never met reads as
  // absent.
  std::vector<Json> out(fields.size(), Json());
  if (value.is_array()) {
    // A short array fails before its elements are looked at, a long one only after the known
    // positions pass. With five fields, six elements whose first has the wrong type report that
    // type, not the length.
    if (value.size() < fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct " + record + " with " +
                  std::to_string(fields.size()) + " elements");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Json& v = value[i];
      // Null is skipped only for optional fields; for a required one it goes on to check_value and
      // fails as an invalid type.
      if (v.is_null() && !fields[i].required) continue;
      if (auto e = check_value(v, fields[i].kind)) return fail(*e);
      out[i] = v;
    }
    if (value.size() > fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return out;
  }
  if (!value.is_object()) return fail("invalid type: " + describe_json_value(value) + ", expected struct " + record);
  // Keys in the order they came, as a streaming reader meets them.
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (it.key() != fields[i].key) continue;
      if (it->is_null() && !fields[i].required) break;
      if (auto e = check_value(*it, fields[i].kind)) return fail(*e);
      out[i] = *it;
    }
  }
  // Runs after the values are checked, so a wrong type in a key that is present is reported ahead
  // of a missing field.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !value.contains(fields[i].key))
      return fail(std::string("missing field `") + fields[i].key + "`");
  return out;
}

// Expects a value that read_record has already checked: get() throws on a non-null value of
// another type.
std::optional<std::string> opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
std::optional<std::uint64_t> opt_u64(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::uint64_t>();
}

// The order is a contract twice over: it is the element order of the array form, and
// read_send_options reads the positions 0 to 6 by number.
constexpr Field kSendFields[] = {
    {"prompt", Kind::text, true},         {"systemPrompt", Kind::text, false}, {"model", Kind::text, false},
    {"timeoutMs", Kind::u64, false},      {"outputFormat", Kind::text, false}, {"workingDir", Kind::text, false},
    {"explore", Kind::boolean, false},
};

// Ordered like the array form and read by position in read_review_options. A field inserted in the
// middle shifts the later indices there.
constexpr Field kReviewFields[] = {
    {"repoPath", Kind::text, true},  {"prompt", Kind::text, true},     {"model", Kind::text, false},
    {"maxTurns", Kind::u32, false}, {"timeoutMs", Kind::u64, false},
};

}  // namespace

Result<SendOptions> read_send_options(const Json& value) {
  TW_TRY(auto v, read_record(value, "ClaudeSendOptions", kSendFields));
  SendOptions o;
  // A required field is never null once read_record succeeds, so get() needs no test here.
  o.prompt = v[0].get<std::string>();
  o.system_prompt = opt_text(v[1]);
  o.model = opt_text(v[2]);
  o.timeout_ms = opt_u64(v[3]);
  o.output_format = opt_text(v[4]);
  o.working_dir = opt_text(v[5]);
  if (!v[6].is_null()) o.explore = v[6].get<bool>();
  return o;
}

Result<ReviewOptions> read_review_options(const Json& value) {
  TW_TRY(auto v, read_record(value, "AgenticReviewOptions", kReviewFields));
  ReviewOptions o;
  o.repo_path = v[0].get<std::string>();
  o.prompt = v[1].get<std::string>();
  o.model = opt_text(v[2]);
  // The cast loses nothing, because check_value has already held a u32 field to 0xFFFFFFFF.
  if (!v[3].is_null()) o.max_turns = static_cast<std::uint32_t>(v[3].get<std::uint64_t>());
  o.timeout_ms = opt_u64(v[4]);
  return o;
}

// Does the full read and drops the record, so this check and the later read cannot disagree.
// nullopt means accepted.
std::optional<std::string> check_send_options(const Json& value) {
  auto r = read_send_options(value);
  if (r) return std::nullopt;
  return r.error();
}

std::optional<std::string> check_review_options(const Json& value) {
  auto r = read_review_options(value);
  if (r) return std::nullopt;
  return r.error();
}

// Unsigned values above 2^63-1 give nullopt instead of wrapping to a negative number. Floats give
// nullopt too, even whole ones such as 5.0.
std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<Usage> read_usage(const Json& usage, bool repeated) {
  // One count: null gives none, an in-range integer its value, anything
  // else spoils the whole record.
  auto count = [](const Json& v, std::optional<std::int64_t>& into) {
    if (v.is_null()) return true;
    into = as_i64(v);
    return into.has_value();
  };
  Usage u;
  if (usage.is_array()) {
    // Unlike the option records, the array form has no length message: one or three elements
    // simply give no usage.
    if (usage.size() != 2) return std::nullopt;
    if (!count(usage[0], u.input_tokens) || !count(usage[1], u.output_tokens)) return std::nullopt;
    return u;
  }
  if (!usage.is_object() || repeated) return std::nullopt;
  // The two spellings of a count are different JSON keys, so `repeated` does not cover a mix of
  // them. Flags are used instead of testing the stored count because a null counts as seen:
  // {"inputTokens": null, "input_tokens": 2} gives nullopt.
  bool seen_in = false, seen_out = false;
  for (auto it = usage.begin(); it != usage.end(); ++it) {
    const std::string& k = it.key();
    if (k == "inputTokens" || k == "input_tokens") {
      if (seen_in || !count(*it, u.input_tokens)) return std::nullopt;
      seen_in = true;
    } else if (k == "outputTokens" || k == "output_tokens") {
      if (seen_out || !count(*it, u.output_tokens)) return std::nullopt;
      seen_out = true;
    }
  }
  return u;
}

// No usage at all becomes null, whereas a known usage with a missing count keeps both keys and
// sets that one to null.
Json usage_json(const std::optional<Usage>& usage) {
  if (!usage) return nullptr;
  Json j = Json::object();
  j["inputTokens"] = usage->input_tokens ? Json(*usage->input_tokens) : Json();
  j["outputTokens"] = usage->output_tokens ? Json(*usage->output_tokens) : Json();
  return j;
}

Json response_json(const std::string& content, const std::optional<std::string>& model,
                   const std::optional<Usage>& usage) {
  Json j = Json::object();
  j["content"] = content;
  j["model"] = model ? Json(*model) : Json();
  j["usage"] = usage_json(usage);
  return j;
}

}  // namespace tw::claude
