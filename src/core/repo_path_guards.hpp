#pragma once
// Guards for paths inside a repository that come from the interface (and,
// in a repository-aware review, from the AI reviewer's tool calls), shared by
// every family that reads or writes in a working tree. Such a path must never
// lead outside the working tree nor into the `.git` folder.
//
// validate_relative_repo_path is purely textual and runs before anything
// touches the file system or git. resolve_repo_file adds the checks on the
// canonical (real) paths, which catch symbolic links. Callers that need the
// canonical checks with their own texts for some cases use the building
// blocks below (canonical_path, is_within, has_dot_git_below).
//
// All functions are pure functions of their arguments and the file system;
// they keep no state, start no process and take no lock.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw {

// True for a component that names the git folder: exactly 4 bytes equal to
// ".git" with ASCII letters compared case-insensitively (".GIT", ".Git").
bool is_dot_git_component(std::string_view component);

// Refuses, in this order: a drive form ("C:/", "c:\") or a leading "/" or
// "\" with "Only repository-relative paths are allowed"; then, walking the
// "/"-separated components left to right (empty and "." skipped), a ".."
// with "Path traversal ('..') is not allowed" and a `.git` component with
// "Reading .git internals is not allowed". The empty path is accepted.
Status validate_relative_repo_path(std::string_view path);

// validate_relative_repo_path for a path that names one entry of the working
// tree to change or delete, where git would widen a "." or "sub/.." to a
// whole folder: also refuses the empty path with "Path must not be empty"
// and a "." component anywhere with "Path segments '.' are not allowed".
Status validate_entry_path(std::string_view path);

// The canonical absolute path of an existing non-directory file inside the
// repository's working tree and outside `.git`. Failures, in order:
// the textual guard's messages; "Cannot resolve repository root: <error>";
// "File not found: <filePath>"; "Path escapes the repository";
// "Accessing .git internals is not allowed"; "'<filePath>' is a directory".
// Read and write through the returned path, never the joined one.
Result<std::string> resolve_repo_file(const std::string& repo_path, const std::string& file_path);

// resolve_repo_file in the wording of the commands that read a file for the
// interface or the reviewer: a `.git` component met after resolution is
// also "Reading .git internals is not allowed".
Result<std::string> resolve_repo_file_to_read(const std::string& repo_path, const std::string& file_path);

// realpath(3): absolute, symbolic links, "." and ".." resolved. The error is
// the system's description (a path holding a NUL byte is refused as invalid).
Result<std::string> canonical_path(const std::string& path);

// Whether canonical `path` is `root` or lies below it, compared component by
// component (a sibling "/repo2" is not inside "/repo").
bool is_within(const std::string& root, const std::string& path);

// Whether any component of the part of canonical `path` below canonical
// `root` names the git folder. `path` must be within `root`.
bool has_dot_git_below(const std::string& root, const std::string& path);

// For a path handed to a program that follows links (git-lfs changes the
// permissions of the file it locks): refuses, with "Refusing '<path>':
// '<prefix>' is a symbolic link", a path any existing component of which,
// the last one included, is a symbolic link below `repo_path`. The walk ends
// at the first component that does not exist. Run validate_entry_path first.
Status refuse_linked_components(const std::string& repo_path, std::string_view path);

// The first existing component of `path` (its leading part up to and
// including that component, "a/b") that is a symbolic link below
// `repo_path`, the last component included; nullopt when there is none
// before the first component that does not exist.
std::optional<std::string> first_linked_component(const std::string& repo_path, std::string_view path);

}  // namespace tw
