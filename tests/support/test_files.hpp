#pragma once
// Whole-file reads and writes for tests that set up or check files by hand.

#include <filesystem>
#include <string>

namespace tw::test {

// The file's bytes ("" when it cannot be opened).
std::string slurp(const std::filesystem::path& p);
// Replaces the file with `bytes` (creating it).
void put(const std::filesystem::path& p, const std::string& bytes);

}  // namespace tw::test
