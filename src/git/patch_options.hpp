#pragma once
// Options for every git run whose patch text is parsed or handed on as a
// diff: the user's configuration must not change the text. diff.noprefix and
// diff.mnemonicPrefix change the "a/" "b/" path prefixes, color.ui=always
// puts escape sequences into a pipe, diff.external replaces the patch
// with another program's output, and diff.submodule=log or =diff turns a
// submodule's change into "Submodule sm a..b:" text or the submodule's own
// patch instead of its one-line commit change. diff.context and
// diff.interHunkContext reshape the hunks (a hunk cut for staging must carry
// git's three lines of context), diff.ignoreSubmodules=all drops a
// submodule's change from the patch while the file lists still show it, and
// diff.orderFile reorders the files against every other listing (an empty
// order file keeps git's own order). GIT_DIFF_OPTS, which would override
// the context given here, is kept out of every run's environment (runner).

#include "git/runner.hpp"

namespace tw {

inline void add_patch_options(GitArgs& args) {
  for (const char* o : {"--no-color", "--no-ext-diff", "--submodule=short", "--src-prefix=a/", "--dst-prefix=b/",
                        "-U3", "--inter-hunk-context=0", "--ignore-submodules=none", "-O/dev/null"})
    args.emplace_back(o);
}

}  // namespace tw
