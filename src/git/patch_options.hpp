#pragma once
// Options for every git run whose patch text is parsed or handed on as a
// diff: the user's configuration must not change the text. diff.noprefix and
// diff.mnemonicPrefix change the "a/" "b/" path prefixes, color.ui=always
// puts escape sequences into a pipe, diff.external replaces the patch
// with another program's output, and diff.submodule=log or =diff turns a
// submodule's change into "Submodule sm a..b:" text or the submodule's own
// patch instead of its one-line commit change.

#include "git/runner.hpp"

namespace tw {

inline void add_patch_options(GitArgs& args) {
  for (const char* o : {"--no-color", "--no-ext-diff", "--submodule=short", "--src-prefix=a/", "--dst-prefix=b/"}) args.emplace_back(o);
}

}  // namespace tw
