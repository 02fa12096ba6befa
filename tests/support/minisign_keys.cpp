/*
 * The key pair lives in a temporary directory: the constructor has minisign create it, and sign()
 * writes the data beside it, runs the tool again and reads back the signature file. A run that
 * fails throws with the tool's output.
 */
#include "minisign_keys.hpp"

#include <sodium.h>

#include <fstream>
#include <stdexcept>

namespace tw::test {

std::string base64_of(const std::string& data) {
  // The length libsodium reports includes the terminating NUL: 3 bytes of data need 5 characters,
  // of which 4 remain after the resize.
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A file that can't be opened reads as an empty string.
std::string read_whole_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_whole_file(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

MinisignKeys::MinisignKeys() {
  // -W leaves out the password, so neither this run nor a later signing stops at a prompt.
  auto made = run({"minisign", "-G", "-W", "-p", public_key_file().string(), "-s", (dir_.path() / "key.sec").string()});
  if (!made.success()) throw std::runtime_error("minisign -G failed: " + made.err + made.out);
}

std::string MinisignKeys::public_key_base64() const { return base64_of(read_whole_file(public_key_file())); }

std::string MinisignKeys::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
  const auto file = dir_.path() / "package";
  write_whole_file(file, data);
  std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(),
                                   "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  auto made = run(argv);
  if (!made.success()) throw std::runtime_error("minisign -S failed: " + made.err + made.out);
  return read_whole_file(file.string() + ".minisig");
}

}  // namespace tw::test
