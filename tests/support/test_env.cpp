/*
 * Gives the test process a throwaway home folder with its own git configuration, and lets single
 * variables be changed for one scope. The environment belongs to the whole process and is
 * inherited by child programs, so init_test_environment has to run before the git calls that rely
 * on it.
 */
#include "test_env.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace tw::test {
namespace {
std::filesystem::path g_home;
}

const std::filesystem::path& test_home() { return g_home; }

void init_test_environment() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarnwell-test-home-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_home = tmpl;
  std::filesystem::create_directories(g_home / ".config");
  std::filesystem::create_directories(g_home / ".local/share");
  std::filesystem::create_directories(g_home / ".cache");
  auto cfg = g_home / ".gitconfig";
  std::ofstream(cfg) << "[user]\n\tname = Test User\n\temail = test@example.com\n"
                        "[init]\n\tdefaultBranch = main\n"
                        "[protocol \"file\"]\n\tallow = always\n"
                        "[pull]\n\trebase = false\n"
                        "[commit]\n\tgpgsign = false\n"
                        "[core]\n\tautocrlf = false\n";
  setenv("HOME", g_home.c_str(), 1);
  setenv("GIT_CONFIG_GLOBAL", cfg.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_home / ".cache").c_str(), 1);
  // GIT_DIR takes precedence over the repository found through -C, and the identity variables over
  // the file written above, so inherited values would undo the isolation.
  for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                        "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_AUTHOR_DATE", "GIT_COMMITTER_DATE",
                        "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "EMAIL"})
    unsetenv(v);
}

void remove_test_environment() {
  if (g_home.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_home, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // The old value is copied, since setenv may invalidate getenv's pointer; a variable that was
  // unset leaves old_ empty, and the destructor then unsets it again.
  if (const char* old = ::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_, old_->c_str(), 1);
  else
    ::unsetenv(name_);
}

}  // namespace tw::test
