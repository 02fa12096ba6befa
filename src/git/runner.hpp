#pragma once
// How every command runs git. No shell, values as separate arguments, and an
// environment cleaned so that git acts on the repository it is pointed at
// and can never stop to ask the user anything.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace tw {

using GitArgs = std::vector<std::string>;

// Extra inputs of one git run; the defaults are run_git's.
struct GitRunOptions {
  std::optional<std::string> stdin_data;  // fed to git's standard input
  int stdin_fd = -1;  // without stdin_data: git's standard input (see ProcessRequest)
  std::size_t stdout_limit = static_cast<std::size_t>(-1);
  // false: no `-c` prefix and no C locale (run_git_raw's convention)
  bool safe_prefix = true;
  // Without the prefix, git in the C locale all the same: for a run whose
  // words are tested (the user's language would never match them).
  bool c_locale = false;
  // When set, standard output is handed over in chunks instead of being
  // collected (returning false stops git), so a long output is never held.
  std::function<bool(std::string_view)> on_stdout;
  // When set, git (and every filter it started) is killed once it has run
  // this long; the outcome then ends as timed_out.
  std::optional<std::chrono::milliseconds> timeout;
  // When set, asked while git runs, at least every kCancelCheck: once it
  // answers true, git (and every filter it started) is ended, the outcome
  // then ending as timed_out. For a run started before it is known to be
  // needed, which a silent git (a FIFO among its inputs) must not hold up
  // once it is not. Not for pushes, whose watch uses the same instant.
  std::function<bool()> cancelled;
};
inline constexpr std::chrono::milliseconds kCancelCheck{50};

// Runs that talk to a remote (fetch, pull, push, ls-remote, clone,
// `submodule update`, and `lfs` fetch, pull, push, lock, unlock and locks),
// recognised by their subcommand: their failure texts leave out progress
// lines and the passwords of http(s) URLs. No run is bounded by time or by
// silence: a dead connection ends at the transport (transport_bounds.hpp),
// which every git run is given through its environment. A push over
// HTTP(S) is watched instead (http_watch.hpp): a server that sends nothing
// while a request is outstanding, for as long as the http bound, ends the
// run, and its error ends with "The remote <url> is not answering.".
bool is_network_run(const GitArgs& args);

// Runs that may change the repository (or a remote one): every run but
// those whose subcommand, and its arguments where they decide, only read
// (log, diff, status, `branch --show-current`, `stash list`, `config` with
// one key ...). They are left to finish when this program ends while they
// run (ProcessRequest::left_to_finish): a signal would stop a rebase or a
// merge between two of its steps. Their transports are bounded (see
// is_network_run); a hook that never ends is the user's.
bool changes_repository(const GitArgs& args);

// `git -C <repo> -c core.quotepath=false -c protocol.ext.allow=never
//  -c protocol.fd.allow=never <args>` in the C locale. Success (exit 0) is
// standard output decoded lossily, not trimmed. A failure is git's trimmed
// standard error, else its trimmed standard output, else
// "git <args> failed with exit code Some(<n>)" (None for a signal).
// "Failed to execute git: <error>" when git cannot start.
Result<std::string> run_git(const std::string& repo_path, const GitArgs& args);

// run_git for commands whose reply is null: success or run_git's failure.
Status run_git_status(const std::string& repo_path, const GitArgs& args);

// run_git with the patch or text given on git's standard input.
Result<std::string> run_git_input(const std::string& repo_path, const GitArgs& args, std::string input);

// run_git with standard output handed to `on_stdout` as it arrives (git's
// bytes, not decoded) instead of collected. Success, or run_git's failure
// message; its fall-back to standard output sees the first 64 KiB of it.
Status run_git_streaming(const std::string& repo_path, const GitArgs& args,
                         const std::function<void(std::string_view)>& on_stdout);

// As run_git; the last resort text is "git <args> failed".
Result<std::string> run_git_for_lfs(const std::string& repo_path, const GitArgs& args);

// `git -C <root> <args>` without the prefix and locale; the outcome is the
// caller's to judge. "Failed to run git: <error>" when git cannot start.
Result<ProcessOutcome> run_git_raw(const std::string& root, const GitArgs& args);

// run_git_raw with standard output handed to `on_stdout` as it arrives
// (the outcome's `out` stays empty); returning false stops git.
Result<ProcessOutcome> run_git_raw_streamed(const std::string& root, const GitArgs& args,
                                            std::function<bool(std::string_view)> on_stdout);

// The general form behind the three above (raw outcome, chosen options).
// Start failures carry the bare operating-system text.
Result<ProcessOutcome> run_git_process(const std::string& repo_path, const GitArgs& args,
                                       const GitRunOptions& options);

// The failure message of a finished run, in run_git's order of choice. A
// run git did not end itself says how it ended, after whatever git wrote:
// "git <args> was ended by signal <n> (<name>)" or "git <args> took too long
// and was stopped". When one of the transport bounds ended the run, a line
// naming the dead peer follows (dead_transport_line). For a network run and
// such a line, passwords in http(s) URLs are left out of the text
// (hide_url_passwords).
std::string git_failure_message(const ProcessOutcome& outcome, const GitArgs& args, bool with_exit_code = true);

// The environment changes applied to every git run.
struct GitEnvironment {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};
// With `http_watched`, the run's HTTP(S) server is watched for life (see
// run_git_process) instead of curl's speed check.
GitEnvironment git_environment(bool c_locale, bool http_watched = false);

}  // namespace tw
