/*
 * Keeps a stack with one frame per open container while the parser reports its events. Each frame
 * holds its own pointer and the key or index now being read, from which a nested container's
 * pointer is built. A repeated key records the pointer of the object holding it.
 */
#include "core/json_duplicates.hpp"

#include <vector>

#include "core/json_limits.hpp"

namespace tw {
namespace {

// '~' and '/' have a meaning in JSON pointers, so the key "a/b~" becomes "a~1b~0".
std::string escape_pointer_token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

struct Frame {
  bool is_object = false;
  std::set<std::string> keys;
  std::string key;
  std::size_t index = 0;
  std::string pointer;
};

}  // namespace

std::optional<JsonWithDuplicates> parse_json_noting_duplicates(std::string_view text) {
  std::vector<Frame> stack;
  std::set<std::string> duplicates;

  auto element_done = [&] {
    if (!stack.empty() && !stack.back().is_object) ++stack.back().index;
  };
  auto child_pointer = [&]() -> std::string {
    if (stack.empty()) return "";
    const Frame& top = stack.back();
    return top.pointer + "/" + (top.is_object ? escape_pointer_token(top.key) : std::to_string(top.index));
  };

  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Frame f;
        f.is_object = event == Json::parse_event_t::object_start;
        // Taken before the push, while the top frame is still the parent.
        f.pointer = child_pointer();
        stack.push_back(std::move(f));
        break;
      }
      case Json::parse_event_t::key: {
        Frame& top = stack.back();
        std::string k = parsed.get<std::string>();
        // In {"a":{"x":1,"x":2}} the second "x" is refused by the set and "/a" is noted; a third
        // would add nothing.
        if (!top.keys.insert(k).second) duplicates.insert(top.pointer);
        top.key = std::move(k);
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        // Popped first, so that the closed container counts as an element of its parent: in
        // [[],{}] the object stands at "/1".
        if (!stack.empty()) stack.pop_back();
        element_done();
        break;
      case Json::parse_event_t::value:
        element_done();
        break;
    }
    return true;
  };

  // Nesting too deep to walk safely counts as not being a document.
  if (json_text_deeper_than(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  // The callback keeps every value, so a discarded result means the text did not parse.
  if (value.is_discarded()) return std::nullopt;
  return JsonWithDuplicates{std::move(value), std::move(duplicates)};
}

}  // namespace tw
