/*
 * Turns the JSON arguments of a call into typed values, guided by the command's parameter list,
 * and hands them out again through the Args accessors. For each parameter read_args settles
 * presence first, then nesting depth, then type and range, and the first failure ends the reading.
 * An optional parameter that was left out is stored as std::monostate, which has() and the opt_
 * accessors turn into "not given". An accessor that asks for another type than the stored one
 * throws, since that is a mistake in the program and not in the call.
 */
#include "dispatch/args.hpp"

#include <charconv>
#include <stdexcept>

#include "core/json_limits.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

std::string invalid_type(const Json& v, const std::string& expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + expected;
}

// Integer arguments: only JSON integers within range; floats never.
std::optional<std::string> read_unsigned(const Json& v, std::uint64_t max, const std::string& expected,
                                         std::uint64_t& out) {
  // Must come before the is_number_integer branch, which also accepts unsigned numbers: a value
  // above the int64_t maximum would be read there as negative.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return "invalid value: integer `" + std::to_string(n) + "`, expected " + expected;
    out = n;
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, because -1 cast to 64 unsigned bits becomes the largest
    // value and would pass the usize limit.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return "invalid value: integer `" + std::to_string(n) + "`, expected " + expected;
    out = static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  return invalid_type(v, expected);
}

}  // namespace

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      // Shortened first, then dumped as JSON to get the quotes and escapes. The replace handler
      // keeps invalid UTF-8 from throwing while an error text is being built.
      return "string " + Json(bounded_prefix(v.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: {
      double d = v.get<double>();
      char buf[64];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
      std::string s(buf, ec == std::errc() ? p : buf);
      // Keeps a whole-numbered float apart from an integer: 3.0 prints as "3" and becomes "3.0".
      // Exponent forms such as "1e+30" stay as they are, and the "n" spares "inf" and "nan".
      if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
      return "floating point `" + s + "`";
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<Args> read_args(const Command& command, const Json& args, bool raw_payload,
                       const ChannelResolver& channels) {
  Args out;
  const std::string& name = command.name;
  for (const Param& p : command.params) {
    // Tested inside the loop, so a command without parameters accepts a bytes payload and gets
    // empty Args.
    if (raw_payload) {
      return fail(invalid_args(p.key, name,
                               "command " + name + " expected a value for key " + p.key +
                                   " but the IPC call used a bytes payload"));
    }
    const Json* v = nullptr;
    // Arguments that are not an object count as having no keys: optional parameters are left unset
    // and the first required one is reported missing. Keys that no parameter names are ignored.
    if (args.is_object()) {
      auto it = args.find(p.key);
      if (it != args.end()) v = &*it;
    }
    // Null means "not given" only for an optional parameter. For a required one it goes on to the
    // type check, so a text parameter reports "invalid type: null, expected a string".
    if (v == nullptr || (p.optional && v->is_null())) {
      if (p.optional) {
        out.set(p.key, std::monostate{});
        continue;
      }
      return fail(invalid_args(p.key, name, "command " + name + " missing required key " + p.key));
    }
    // Before anything copies or prints the value (both recurse per level).
    if (json_deeper_than(*v)) return fail(invalid_args(p.key, name, too_deep_text()));
    switch (p.type) {
      case ParamType::text:
        if (!v->is_string()) return fail(invalid_args(p.key, name, invalid_type(*v, "a string")));
        out.set(p.key, v->get<std::string>());
        break;
      case ParamType::u32: {
        std::uint64_t n = 0;
        if (auto e = read_unsigned(*v, 0xFFFFFFFFull, "u32", n)) return fail(invalid_args(p.key, name, *e));
        // Stored as std::uint64_t, the same alternative as usize; the limit above is what makes
        // the narrowing in Args::u32 lossless.
        out.set(p.key, n);
        break;
      }
      case ParamType::usize: {
        std::uint64_t n = 0;
        if (auto e = read_unsigned(*v, UINT64_MAX, "usize", n)) return fail(invalid_args(p.key, name, *e));
        out.set(p.key, n);
        break;
      }
      case ParamType::boolean:
        if (!v->is_boolean()) return fail(invalid_args(p.key, name, invalid_type(*v, "a boolean")));
        out.set(p.key, v->get<bool>());
        break;
      case ParamType::text_list: {
        if (!v->is_array()) return fail(invalid_args(p.key, name, invalid_type(*v, "a sequence")));
        std::vector<std::string> list;
        for (const auto& item : *v) {
          // One wrong item refuses the whole list; the message describes that item, not its
          // position.
          if (!item.is_string()) return fail(invalid_args(p.key, name, invalid_type(item, "a string")));
          list.push_back(item.get<std::string>());
        }
        out.set(p.key, std::move(list));
        break;
      }
      case ParamType::record: {
        if (!v->is_object())
          return fail(invalid_args(p.key, name, invalid_type(*v, "struct " + p.record_name)));
        // The check is optional and runs only on a value known to be an object. The text it
        // returns is wrapped with the key and the command name.
        if (p.record_check) {
          if (auto e = p.record_check(*v)) return fail(invalid_args(p.key, name, *e));
        }
        out.set(p.key, *v);
        break;
      }
      case ParamType::channel: {
        std::uint64_t id = 0;
        bool okay = false;
        if (v->is_string()) {
          std::string s = v->get<std::string>();
          if (s.starts_with(kChannelPrefix)) {
            std::string_view digits = std::string_view(s).substr(kChannelPrefix.size());
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
            // The whole rest must be one decimal number that fits 64 bits: "__CHANNEL__:7" gives
            // id 7, while an empty rest, "7x", "-7" or an overflow is refused.
            okay = !digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size();
          }
        }
        // Unlike the other failures, this message names neither key nor command. The value is
        // dumped in full and then shortened, which relies on the depth check above.
        if (!okay)
          return fail("invalid channel value `" +
                      bounded_prefix(v->dump(-1, ' ', false, Json::error_handler_t::replace)) +
                      "`, expected a string in the `" +
                      std::string(kChannelPrefix) + "ID` format");
        // Without a resolver the channel carries the id and an empty second argument.
        out.set(p.key, channels ? channels(id) : Channel(id, {}));
        break;
      }
    }
  }
  return out;
}

// --- Args accessors -------------------------------------------------------

const ArgValue* Args::find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

bool Args::has(const std::string& key) const {
  auto* v = find(key);
  return v && !std::holds_alternative<std::monostate>(*v);
}

namespace {
// Throws for a key that is absent, an optional one left unset, or a value of another type. The
// reference points into the stored value, so it must not outlive the Args.
template <class T>
const T& get_as(const ArgValue* v, const std::string& key) {
  if (!v || !std::holds_alternative<T>(*v)) throw std::logic_error("argument not declared with this type: " + key);
  return std::get<T>(*v);
}
}  // namespace

const std::string& Args::text(const std::string& key) const { return get_as<std::string>(find(key), key); }
std::optional<std::string> Args::opt_text(const std::string& key) const {
  // Asking has() first keeps an unset value away from text(), which would throw on it. A value
  // present with another type still throws.
  if (!has(key)) return std::nullopt;
  return text(key);
}
std::uint32_t Args::u32(const std::string& key) const {
  // Use only for parameters declared u32: a usize value passes the type test too, and would lose
  // its upper 32 bits here.
  return static_cast<std::uint32_t>(get_as<std::uint64_t>(find(key), key));
}
std::optional<std::uint32_t> Args::opt_u32(const std::string& key) const {
  if (!has(key)) return std::nullopt;
  return u32(key);
}
std::uint64_t Args::usize(const std::string& key) const { return get_as<std::uint64_t>(find(key), key); }
bool Args::flag(const std::string& key) const { return get_as<bool>(find(key), key); }
std::optional<bool> Args::opt_flag(const std::string& key) const {
  if (!has(key)) return std::nullopt;
  return flag(key);
}
const std::vector<std::string>& Args::list(const std::string& key) const {
  return get_as<std::vector<std::string>>(find(key), key);
}
const Json& Args::record(const std::string& key) const { return get_as<Json>(find(key), key); }
const Channel& Args::channel(const std::string& key) const { return get_as<Channel>(find(key), key); }

}  // namespace tw
