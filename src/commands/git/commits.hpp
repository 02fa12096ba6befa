#pragma once
// Recording and revising commits, and the message of the newest one.

#include <string>

#include "commands/git/commit_info.hpp"
#include "core/result.hpp"

namespace tw {

// Commits what is staged. "Commit message cannot be empty" (no git run) when
// the message is empty after trimming Unicode white space; otherwise it goes
// to git untrimmed. git's refusal (nothing staged, a failing hook, no
// identity) is run_git's message. Replies with the new HEAD; a commit that
// concluded a merge whose autostash then did not go back cleanly fails
// instead, naming the stash entry (run_git_putting_autostash_back).
Result<CommitInfo> create_commit(const std::string& repo_path, const std::string& message);

// The same for `commit --amend`: the last commit replaced by one holding
// what is staged now, with the new message.
Result<CommitInfo> amend_commit(const std::string& repo_path, const std::string& message);

// HEAD as a CommitInfo, `message` being its subject. "Failed to parse commit
// info" when git prints no line of the expected form.
Result<CommitInfo> read_head_commit(const std::string& repo_path);

// HEAD's whole raw message (subject, blank line, body) with trailing white
// space removed.
Result<std::string> head_commit_message(const std::string& repo_path);

}  // namespace tw
