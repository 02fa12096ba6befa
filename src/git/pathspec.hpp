#pragma once
// Paths from the interface are file names, never patterns. Without this
// global option git reads ":!a.txt" as "everything but a.txt" and "*1" as a
// wildcard, even after "--". It goes before the subcommand.

namespace tw {

inline constexpr const char* kLiteralPathspecs = "--literal-pathspecs";

}  // namespace tw
