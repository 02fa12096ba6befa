/*
 * Compares the diff parser with git itself over a generated history. Random edits build a
 * repository commit by commit, with a side branch merged at the end. Then each commit is diffed
 * twice with the same base options, once as a patch for the parser and once as --numstat, and the
 * two answers are matched by path. The map of file names to texts mirrors the working tree while
 * the history is built, so later edits start from the current contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "commands/git/commit_files.hpp"
#include "git/diff_parser.hpp"
#include "core/text.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

std::string random_text(std::mt19937& rng, int lines) {
  // Several words resemble diff syntax (file headers, hunk marks, the backslash note), so a parser
  // that goes by a line's look instead of its place in a hunk would miscount.
  static const std::vector<std::string> words = {"alpha", "beta", "", "  indented", "--- dashes", "+++ plus",
                                                 "@@ at", "\\ backslash", "x", "}", "return 0;"};
  std::string s;
  for (int i = 0; i < lines; ++i) s += words[rng() % words.size()] + (rng() % 17 == 0 ? "\r\n" : "\n");
  if (rng() % 5 == 0 && !s.empty()) s.pop_back();  // no final line break
  return s;
}

// Edits some lines of a text: replaces, inserts and deletes.
std::string edit(std::mt19937& rng, const std::string& text) {
  std::vector<std::string> lines;
  for (auto l : split(text, '\n')) lines.emplace_back(l);
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    std::size_t at = lines.empty() ? 0 : rng() % lines.size();
    switch (rng() % 3) {
      case 0: if (!lines.empty()) lines[at] = "changed " + std::to_string(rng() % 100); break;
      // An insert needs no check for an empty list: the position is then 0, which is a valid place
      // to insert, while replacing or erasing there would not be.
      case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "inserted " + std::to_string(rng() % 100)); break;
      default: if (!lines.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// For every commit of a repository with varied changes (edits, new, deleted,
// renamed and binary files, names with blanks and non-ASCII letters, CRLF
// lines, missing final line breaks, a merge), the parser's counts per file
// equal git's own --numstat.
TEST(DiffParserProperty, CountsEqualGitNumstatForEveryCommit) {
  auto repo = TestRepo::init();
  std::mt19937 rng(20240601);
  std::vector<std::string> names = {"a.txt", "src/b.c", "with space.txt", "caf\xc3\xa9.md", "deep/er/c.h"};
  std::map<std::string, std::string> files;
  for (const auto& n : names) {
    files[n] = random_text(rng, 5 + static_cast<int>(rng() % 30));
    repo.write(n, files[n]);
  }
  // The length of 5 keeps the leading NUL byte, which makes git treat the file as binary.
  repo.write("img.bin", std::string("\0\1bin", 5));
  repo.commit_all("root");
  for (int c = 0; c < 24; ++c) {
    // The branch is made before this round's commit, so side holds the root and changes 0 to 11,
    // and main moves on by 12 more commits before the merge.
    if (c == 12) repo.git({"branch", "side"});
    int changes = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < changes; ++k) {
      auto it = files.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(rng() % files.size()));
      // A copy, because erasing the map entry below destroys the key it came from.
      std::string name = it->first;
      switch (rng() % 8) {
        case 0: {  // rename, maybe with an edit
          std::string to = "moved/" + std::to_string(c) + "-" + std::filesystem::path(name).filename().string();
          std::filesystem::create_directories(std::filesystem::path(repo.path()) / "moved");
          repo.git({"mv", name, to});
          // The text must be taken before the erase, which invalidates the iterator.
          std::string text = rng() % 2 ? edit(rng, it->second) : it->second;
          files.erase(it);
          files[to] = text;
          repo.write(to, text);
          break;
        }
        case 1:  // delete (keep at least two files)
          if (files.size() > 2) {
            repo.remove(name);
            files.erase(it);
          }
          break;
        case 2: {  // new file
          std::string n = "new" + std::to_string(c) + (rng() % 2 ? " x.txt" : ".txt");
          files[n] = random_text(rng, 1 + static_cast<int>(rng() % 10));
          repo.write(n, files[n]);
          break;
        }
        case 3:  // binary change
          repo.write("img.bin", std::string("\0\2bin", 5) + std::to_string(c));
          break;
        // Cases 4 to 7 land here, so about half of the changes are plain edits.
        default:
          it->second = edit(rng, it->second);
          repo.write(name, it->second);
      }
    }
    repo.commit_all("change " + std::to_string(c));
  }
  repo.git({"checkout", "-q", "side"});
  // Neither side file exists on main, so the merge cannot conflict over them.
  repo.write("side.txt", "from the side\nbranch\n");
  repo.write("a-side.txt", "x\n");
  repo.commit_all("on side");
  repo.git({"checkout", "-q", "main"});
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});

  const std::vector<std::string> patch_opts = {"--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/"};
  std::string revs = repo.git({"rev-list", "--all", "--parents"});
  std::size_t checked = 0;
  for (auto line : split(revs, '\n')) {
    // The line holds the commit followed by its parents: one id for the root, two for an ordinary
    // commit, three for the merge.
    auto ids = split(line, ' ');
    std::string commit(ids[0]);
    SCOPED_TRACE(commit);
    // Both calls share these options: rename detection (-M) has to pair the same files in each, or
    // the paths would not match up.
    std::vector<std::string> base = {"-c", "core.quotepath=false", "diff-tree", "-r", "-M", "--no-commit-id"};
    // Without --root, diff-tree prints nothing for a commit that has no parent.
    if (ids.size() == 1) base.push_back("--root");
    std::vector<std::string> range;
    // Given a merge alone, diff-tree shows no plain two-way diff, so the merge is compared with
    // its first parent explicitly.
    if (ids.size() > 2) range.push_back(commit + "^1");
    range.push_back(commit);

    auto patch_args = base;
    patch_args.push_back("-p");
    patch_args.insert(patch_args.end(), patch_opts.begin(), patch_opts.end());
    patch_args.insert(patch_args.end(), range.begin(), range.end());
    auto numstat_args = base;
    numstat_args.push_back("--numstat");
    numstat_args.push_back("-z");
    numstat_args.insert(numstat_args.end(), range.begin(), range.end());

    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> parsed, git_counts;
    std::map<std::string, bool> parsed_binary, git_binary;
    for (const auto& f : parse_unified_diff(repo.git(patch_args))) {
      parsed[f.path] = {f.additions, f.deletions};
      parsed_binary[f.path] = f.is_binary;
    }
    for (const auto& c : join_commit_file_answers("", repo.git(numstat_args))) {
      git_counts[c.path] = {c.additions, c.deletions};
      git_binary[c.path] = c.is_binary;
    }
    // Comparing whole maps also catches a file that only one side reports.
    EXPECT_EQ(parsed, git_counts);
    EXPECT_EQ(parsed_binary, git_binary);
    ++checked;
  }
  // Without this count, an empty commit list would pass with nothing compared.
  EXPECT_EQ(checked, 27u);  // root, 24 changes, the side commit, the merge
}

}  // namespace
}  // namespace tw
