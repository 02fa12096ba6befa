#pragma once
// The rules the shell's plug-ins apply to what the page asks for, kept free
// of GTK so they can be tested alone.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The longest address the shell plug-in opens, in bytes.
inline constexpr std::size_t kMaxOpenAddress = 32768;

// The shell plug-in opens only mail, telephone, http and https addresses:
// "mailto:", "tel:", "http://" or "https://" (case as written), then an ASCII
// letter, digit or "_", then at least one more character; none longer than
// kMaxOpenAddress and none holding a control character.
bool may_open_address(std::string_view address);

// A window label: non-empty, at most 255 characters of ASCII letters, digits
// and "-", "/", ":", "_".
bool valid_window_label(std::string_view label);

// An event name: non-empty, ASCII letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

// The page of the embedded interface that `url` names, as a path with its
// query and fragment ("index.html?window=x" -> "/index.html?window=x"), or
// nullopt when `url` is not on the application scheme: only relative
// addresses and "tarnwell://localhost/…" are.
std::optional<std::string> app_page_of(std::string_view url);

}  // namespace tw
