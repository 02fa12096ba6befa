#include "commands/git/runner.hpp"

#include "core/text.hpp"

namespace tw {
namespace {

// `git rev-parse --local-env-vars`: inherited, any of these makes
// `git -C <repo>` act on another repository, index or object store.
const char* const kLocalEnvVars[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_SHALLOW_FILE",
    "GIT_COMMON_DIR",
};

std::string join_args(const GitArgs& args) {
  std::string s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i];
  }
  return s;
}

Result<std::string> judged(Result<ProcessOutcome> run, const GitArgs& args, bool with_code) {
  if (!run) return fail("Failed to execute git: " + run.error());
  if (run->success()) return lossy_utf8(run->out);
  return fail(git_failure_message(*run, args, with_code));
}

}  // namespace

GitEnvironment git_environment(bool c_locale) {
  GitEnvironment env;
  for (const char* v : kLocalEnvVars) env.unset.emplace_back(v);
  // A credential or host-key prompt must fail, not wait for an answer that
  // can never come; an editor must never open.
  env.set.emplace_back("GIT_TERMINAL_PROMPT", "0");
  env.set.emplace_back("GIT_EDITOR", ":");
  if (c_locale) {
    env.set.emplace_back("LC_ALL", "C");
    env.set.emplace_back("LANG", "C");
  }
  return env;
}

Result<ProcessOutcome> run_git_process(const std::string& repo_path, const GitArgs& args,
                                       const GitRunOptions& options) {
  ProcessRequest req;
  req.argv = {"git", "-C", repo_path};
  if (options.safe_prefix) {
    for (const char* opt : {"core.quotepath=false", "protocol.ext.allow=never", "protocol.fd.allow=never"}) {
      req.argv.emplace_back("-c");
      req.argv.emplace_back(opt);
    }
  }
  req.argv.insert(req.argv.end(), args.begin(), args.end());
  auto env = git_environment(options.safe_prefix);
  req.env_set = std::move(env.set);
  req.env_unset = std::move(env.unset);
  req.stdin_data = options.stdin_data;
  req.stdout_limit = options.stdout_limit;
  req.on_stdout = options.on_stdout;
  req.timeout = options.timeout;
  return run_process(req);
}

std::string git_failure_message(const ProcessOutcome& outcome, const GitArgs& args, bool with_exit_code) {
  std::string err = lossy_utf8(outcome.err);
  if (auto t = trim(err); !t.empty()) return std::string(t);
  std::string out = lossy_utf8(outcome.out);
  if (auto t = trim(out); !t.empty()) return std::string(t);
  std::string msg = "git " + join_args(args) + " failed";
  if (with_exit_code) {
    msg += " with exit code ";
    msg += outcome.end == ProcessOutcome::End::exited ? "Some(" + std::to_string(outcome.exit_code) + ")" : "None";
  }
  return msg;
}

Result<std::string> run_git(const std::string& repo_path, const GitArgs& args) {
  return judged(run_git_process(repo_path, args, {}), args, true);
}

Status run_git_status(const std::string& repo_path, const GitArgs& args) {
  auto out = run_git(repo_path, args);
  if (!out) return out.err();
  return {};
}

Result<std::string> run_git_input(const std::string& repo_path, const GitArgs& args, std::string input) {
  GitRunOptions o;
  o.stdin_data = std::move(input);
  return judged(run_git_process(repo_path, args, o), args, true);
}

Result<std::string> run_git_for_lfs(const std::string& repo_path, const GitArgs& args) {
  return judged(run_git_process(repo_path, args, {}), args, false);
}

Result<ProcessOutcome> run_git_raw(const std::string& root, const GitArgs& args) {
  GitRunOptions o;
  o.safe_prefix = false;
  auto run = run_git_process(root, args, o);
  if (!run) return fail("Failed to run git: " + run.error());
  return run;
}

Result<ProcessOutcome> run_git_raw_streamed(const std::string& root, const GitArgs& args,
                                            std::function<bool(std::string_view)> on_stdout) {
  GitRunOptions o;
  o.safe_prefix = false;
  o.on_stdout = std::move(on_stdout);
  auto run = run_git_process(root, args, o);
  if (!run) return fail("Failed to run git: " + run.error());
  return run;
}

}  // namespace tw
