#pragma once
// The isolated world every test runs in: HOME, git configuration and data
// folders under one temporary folder, set up before any test starts.

#include <filesystem>
#include <optional>
#include <string>

namespace tw::test {

// The temporary HOME of this test process.
const std::filesystem::path& test_home();

// Sets HOME, GIT_CONFIG_GLOBAL, GIT_CONFIG_NOSYSTEM, XDG_* and removes the
// repository variables of the parent environment. Called once by test_main.
void init_test_environment();

// Removes the temporary HOME once the tests are over, so that runs of the
// suite (one process per case) do not pile up folders in the temporary
// folder. What a child still writes there later is left to it.
void remove_test_environment();

// An environment variable set (or removed, given nullopt) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tw::test
