#pragma once
// Minisign key pairs made by Debian's minisign tool, and signatures of
// packages made with them, for update tests.

#include <string>

#include "temp_repo.hpp"

namespace tw::test {

class MinisignKeys {
 public:
  // A fresh key pair without a password.
  MinisignKeys();
  std::filesystem::path public_key_file() const { return dir_.path() / "key.pub"; }
  // The public key's two-line text, base64-encoded (the configuration's form).
  std::string public_key_base64() const;
  // The signature file's text for `data`. `legacy` signs the bytes
  // themselves, otherwise their BLAKE2b digest (minisign's default).
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "tarnwell update") const;

 private:
  TempDir dir_;
};

std::string base64_of(const std::string& data);
std::string read_whole_file(const std::filesystem::path& p);
void write_whole_file(const std::filesystem::path& p, const std::string& data);

}  // namespace tw::test
