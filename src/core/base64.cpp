#include "core/base64.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <sodium.h>

// libsodium's encoder runs in constant time (no table look-ups, for keys):
// about 70 instructions a byte, 20 ms of CPU for the 1 MiB preview of an
// image. GLib's table-driven one does the same text at a tenth of that. GLib
// is loaded on the first encoding rather than linked: its start-up would
// otherwise cost every command. Where it cannot be loaded, libsodium writes
// the same text.

namespace tw {
namespace {

struct GlibBase64 {
  decltype(&g_base64_encode_step) step = nullptr;
  decltype(&g_base64_encode_close) close = nullptr;
  bool ok() const { return step && close; }
};

const GlibBase64& glib() {
  static const GlibBase64 loaded = [] {
    GlibBase64 g;
    // Kept loaded for the life of the process.
    void* lib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return g;
    g.step = reinterpret_cast<decltype(g.step)>(::dlsym(lib, "g_base64_encode_step"));
    g.close = reinterpret_cast<decltype(g.close)>(::dlsym(lib, "g_base64_encode_close"));
    return g;
  }();
  return loaded;
}

// Room both encoders need for `n` bytes: GLib's step asks for
// (n / 3 + 1) * 4 + 4 and its close for 4 more; libsodium's text and NUL
// fit within that.
std::size_t room_for(std::size_t n) { return (n / 3 + 1) * 4 + 8; }

// Writes the text of `bytes` at `at` (room_for(bytes.size()) bytes);
// returns its length.
std::size_t encode(std::string_view bytes, char* at) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const GlibBase64& g = glib();
  if (g.ok()) {
    int state = 0, save = 0;
    std::size_t n = g.step(in, bytes.size(), FALSE, at, &state, &save);
    return n + g.close(FALSE, at + n, &state, &save);
  }
  sodium_bin2base64(at, room_for(bytes.size()), in, bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  return sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL) - 1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out(room_for(bytes.size()), '\0');
  out.resize(encode(bytes, out.data()));
  return out;
}

void append_base64(ByteBuffer& out, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t room = room_for(bytes.size());
  char* at = out.append_uninitialized(room);
  out.truncate(out.size() - room + encode(bytes, at));
}

void Base64Appender::add(std::string_view bytes) {
  // Complete the group that waits first: the text of whole groups does not
  // depend on where the input was cut.
  while (waiting_size_ > 0 && waiting_size_ < 3 && !bytes.empty()) {
    waiting_[waiting_size_++] = bytes.front();
    bytes.remove_prefix(1);
  }
  if (waiting_size_ == 3) {
    append_base64(out_, std::string_view(waiting_, 3));
    waiting_size_ = 0;
  }
  const std::size_t whole = bytes.size() / 3 * 3;
  append_base64(out_, bytes.substr(0, whole));
  bytes.remove_prefix(whole);
  for (char c : bytes) waiting_[waiting_size_++] = c;
}

void Base64Appender::finish() {
  append_base64(out_, std::string_view(waiting_, waiting_size_));
  waiting_size_ = 0;
}

}  // namespace tw
