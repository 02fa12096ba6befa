#pragma once
// Getting past the files a stopped checkout or merge of git's left behind.
//
// A checkout that ended part way (the application was stopped mid-pull, a
// Git LFS server died mid-checkout) leaves the files it had written while
// HEAD and the index stay as they were; the next run then refuses, naming
// them as untracked files it would overwrite. Such a file holds exactly the
// bytes git would write there again, and only such a file is taken away:
//
//  1. Only git's "untracked working tree files would be overwritten by
//     <verb>:" list is acted on, and only when git names no other list
//     (local changes, files it would remove): git's refusal stands otherwise.
//  2. Each file is moved aside inside its own folder (opened beneath the
//     repository root, no link followed), to a name only this code makes,
//     and only then compared, byte for byte, with what git writes for the
//     incoming blob (`cat-file --filters`: smudge filters, Git LFS and line
//     endings applied). An edit that lands after the move goes to a new file
//     or to the moved one; neither is lost.
//  3. One file that differs, or one that cannot be moved or read, puts every
//     moved file back and git's first refusal stands.
//  4. After the second run each moved file is dropped only when its name
//     holds the same bytes again; otherwise it goes back over what git wrote
//     (git's own bytes, which the commit reproduces), or, when its name holds
//     anything else, stays beside it under its moved name, which the reply
//     names.
//  5. Before each move the file's record is written into the git folder's
//     kAsideRecordsFolder and held locked while the run lives. A later pull
//     or checkout that finds a record no run holds (the application was
//     stopped mid-run) puts that file back as in 4 before it starts, and
//     names in its reply each file that has to stay under its moved name.

#include <functional>
#include <string>

#include "core/result.hpp"

namespace tw {

// The folder of the git directory that holds the records of files set aside.
inline constexpr const char* kAsideRecordsFolder = "tarnwell-aside";

// Runs `run` (a pull or a checkout) and, when git refuses as above, once
// more after moving the reproducible files aside. `verb` is git's word in
// the list ("merge", "checkout"); `incoming` names the commit the run
// brings in, read after the first failure (FETCH_HEAD for a pull).
Result<std::string> run_past_own_leftovers(const std::string& repo_path, const std::string& verb,
                                           const std::string& incoming,
                                           const std::function<Result<std::string>()>& run);

}  // namespace tw
