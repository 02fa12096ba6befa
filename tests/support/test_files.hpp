#pragma once
// Whole-file reads and writes for tests that set up or check files by hand.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tw::test {

// The file's bytes ("" when it cannot be opened).
std::string slurp(const std::filesystem::path& p);
// Replaces the file with `bytes` (creating it).
void put(const std::filesystem::path& p, const std::string& bytes);
// Moves the entry's access and modification times `by` into the past (the
// entry itself, not what a link points to).
void age(const std::filesystem::path& p, std::chrono::minutes by);
// A process id that no process has: a child that has ended and been reaped.
pid_t ended_pid();

}  // namespace tw::test
