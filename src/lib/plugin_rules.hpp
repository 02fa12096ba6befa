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

// What a message dialog shows of a text: the whole text when it has at most
// kMessageChars characters in at most kMessageLines lines, else its
// beginning up to the first bound reached (cut between characters), then a
// line saying that it was cut and how much it held. A text of megabytes (a
// command's error) would keep the main thread in text layout for minutes
// and make a dialog taller than any screen.
inline constexpr std::size_t kMessageChars = 1500;
inline constexpr std::size_t kMessageLines = 24;
std::string shown_message(std::string_view text);

// A dialog's title or button label: at most kLabelChars characters of one
// line, else its beginning and "…".
inline constexpr std::size_t kLabelChars = 200;
std::string shown_label(std::string_view text);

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
