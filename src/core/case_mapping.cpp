#include "core/case_mapping.hpp"

#include <dlfcn.h>
#include <unicode/ucasemap.h>
#include <unicode/uvernum.h>

#include "core/text.hpp"

// ICU is loaded on the first text that needs it rather than when the
// program starts: its libraries' relocations would otherwise cost every
// command's start-up, and most texts lower-cased are ASCII paths. The
// function names carry ICU's version suffix (the headers rename them), so
// they are looked up by the names the headers give.
#define TW_ICU_NAME2(x) #x
#define TW_ICU_NAME(x) TW_ICU_NAME2(x)

namespace tw {
namespace {

struct IcuCaseMapping {
  decltype(&ucasemap_open) open = nullptr;
  decltype(&ucasemap_close) close = nullptr;
  decltype(&ucasemap_utf8ToLower) to_lower = nullptr;
  bool ok() const { return open && close && to_lower; }
};

const IcuCaseMapping& icu() {
  static const IcuCaseMapping loaded = [] {
    IcuCaseMapping m;
    // Kept loaded for the life of the process.
    void* lib = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return m;
    m.open = reinterpret_cast<decltype(m.open)>(::dlsym(lib, TW_ICU_NAME(ucasemap_open)));
    m.close = reinterpret_cast<decltype(m.close)>(::dlsym(lib, TW_ICU_NAME(ucasemap_close)));
    m.to_lower = reinterpret_cast<decltype(m.to_lower)>(::dlsym(lib, TW_ICU_NAME(ucasemap_utf8ToLower)));
    return m;
  }();
  return loaded;
}

void ascii_lower_in_place(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Root-locale full lower-casing of valid UTF-8; false when ICU is missing
// or refuses the text.
bool icu_lower(const std::string& valid, std::string& out) {
  const IcuCaseMapping& m = icu();
  if (!m.ok()) return false;
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = m.open("", 0, &status);
  if (U_FAILURE(status) || !map) return false;
  // Lower-casing grows a text by a few bytes at most per character; one
  // retry with the size ICU asks for covers any other case.
  out.resize(valid.size() + valid.size() / 2 + 16);
  int32_t n = m.to_lower(map, out.data(), static_cast<int32_t>(out.size()), valid.data(),
                         static_cast<int32_t>(valid.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = m.to_lower(map, out.data(), static_cast<int32_t>(out.size()), valid.data(),
                   static_cast<int32_t>(valid.size()), &status);
  }
  m.close(map);
  if (U_FAILURE(status) || n < 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  if (ascii) {
    // The common case (paths) needs no library at all.
    out.assign(utf8);
    ascii_lower_in_place(out);
    return out;
  }
  const std::string valid = lossy_utf8(utf8);
  if (icu_lower(valid, out)) return out;
  // Without ICU (never on a complete install) only ASCII letters change.
  out = valid;
  ascii_lower_in_place(out);
  return out;
}

}  // namespace tw
