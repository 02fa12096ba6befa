#include "git/revision_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {
using test::TestRepo;
using Kind = FileAtRevision::Kind;

std::string revision_trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct Read {
  std::string revision, path;
  std::optional<std::size_t> bound;
};

std::string describe(const Result<FileAtRevision>& r) {
  if (!r) return "error: " + r.error();
  const char* kind = r->kind == Kind::present ? "present" : r->kind == Kind::absent ? "absent" : "over_bound";
  return std::string(kind) + " " + std::to_string(r->bytes.size()) + " bytes";
}

// Every read through one shared batch answers as the single read does:
// the same kind, bytes and failure text, whatever the entry is.
TEST(RevisionFiles, AnswersAsTheSingleReadDoes) {
  TestRepo repo = TestRepo::init();
  const std::string binary("\0\xff\xfe ok\n", 7);
  repo.write(".gitattributes",
             "*.crlf eol=crlf\n*.auto text=auto\n*.enc working-tree-encoding=UTF-16LE\n*.id ident\n"
             "*.bin -text\n*.lfs filter=lfs diff=lfs merge=lfs -text\n");
  repo.write("Content/Maps/Level.umap", binary);
  repo.write("Content/Maps/Level.uexp", std::string(3 << 20, 'e') + binary);
  repo.write("Content/Level.uasset", binary);
  repo.write("empty.txt", "");
  repo.write("a.txt", "first\n");
  repo.write("line.crlf", "one\ntwo\n");
  repo.write("text.auto", "one\ntwo\n");
  repo.write("binary.auto", "one\0two\n");
  repo.write("wide.enc", std::string("w\0i\0\n\0", 6));
  repo.write("x.id", "$Id$\n");
  repo.write("raw.bin", "one\ntwo\n");
  repo.write("Folder.uasset/inside", "x");
  repo.write("Back\\Slash.uasset", "literal");
  repo.write("Space Name .uasset", binary);
  repo.git({"lfs", "install", "--local"});
  repo.write("Hero.lfs", "lfs content\n");
  std::filesystem::create_symlink("a.txt", std::filesystem::path(repo.path()) / "Link.uasset");
  const std::string first = repo.commit_all("one");
  repo.commit_file("a.txt", "second\n", "two");
  // A submodule entry where a package would be.
  const std::string commit = revision_trimmed(repo.git({"rev-parse", "HEAD"}));
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + commit + ",Sub.uasset"});
  repo.git({"commit", "-q", "-m", "sub"});
  const std::string tree = revision_trimmed(repo.git({"rev-parse", "HEAD^{tree}"}));
  const std::string blob = revision_trimmed(repo.git({"rev-parse", "HEAD:a.txt"}));
  // A tree stored out of order (as a crafted repository may hold one): git
  // gives up its search at the first name sorting after the one sought.
  std::string raw_id;
  for (std::size_t i = 0; i + 1 < blob.size(); i += 2)
    raw_id += static_cast<char>(std::stoi(blob.substr(i, 2), nullptr, 16));
  const std::string unsorted_tree = std::string("100644 b.uasset") + '\0' + raw_id + "100644 a.uasset" + '\0' + raw_id;
  const std::string crafted = revision_trimmed(
      repo.git_outcome({"hash-object", "-t", "tree", "-w", "--literally", "--stdin"}, unsorted_tree).out);
  const std::string unsorted = revision_trimmed(repo.git_outcome({"commit-tree", crafted, "-m", "crafted"}).out);

  const Read reads[] = {
      {"HEAD", "a.txt", {}},
      {first, "a.txt", {}},
      {"HEAD~2", "a.txt", {}},
      {tree, "a.txt", {}},
      {"HEAD", "Content/Maps/Level.umap", {}},
      {"HEAD", "Content/Maps/Level.uexp", {}},
      {"HEAD", "Content/Maps/Level.uexp", std::size_t{1} << 20},
      {"HEAD", "Content/Maps/Level.uexp", (std::size_t{3} << 20) + 7},
      {"HEAD", "Content/Maps/Level.uexp", (std::size_t{3} << 20) + 6},
      {"HEAD", "Content\\Maps\\Level.umap", {}},
      {"HEAD", "Back\\Slash.uasset", {}},
      {"HEAD", "Content/Level.uasset", {}},
      {"HEAD", "Content/Missing.uasset", {}},
      {"HEAD", "Missing/Level.uasset", {}},
      {"HEAD", "a.txt/below", {}},
      {"HEAD", "Content", {}},
      {"HEAD", "Folder.uasset", {}},
      {"HEAD", "Sub.uasset", {}},
      {"HEAD", "Link.uasset", {}},
      {"HEAD", "Space Name .uasset", {}},
      {"HEAD", "empty.txt", {}},
      {"HEAD", "empty.txt", 0},
      {"HEAD", "line.crlf", {}},
      {"HEAD", "text.auto", {}},
      {"HEAD", "binary.auto", {}},
      {"HEAD", "wide.enc", {}},
      {"HEAD", "x.id", {}},
      {"HEAD", "raw.bin", {}},
      {"HEAD", "Hero.lfs", {}},
      {"HEAD", "Missing.lfs", {}},
      {first, "Hero.lfs", {}},
      {"no-such-branch", "a.txt", {}},
      {"HEAD~7", "a.txt", {}},
      {"0123456789abcdef0123456789abcdef01234567", "a.txt", {}},
      {blob, "a.txt", {}},
      {"HEAD:Content", "Level.uasset", {}},
      {unsorted, "a.uasset", {}},
      {unsorted, "b.uasset", {}},
      // After a stopped read, the batch is gone: later reads still answer.
      {"HEAD", "a.txt", {}},
      {"HEAD", "Content/Maps/Level.umap", {}},
  };
  RevisionFiles files(repo.path());
  files.expect({"a.txt", "Content/Maps/Level.umap", "line.crlf"});
  for (const Read& read : reads) {
    SCOPED_TRACE(read.revision + ":" + read.path + (read.bound ? " bound " + std::to_string(*read.bound) : ""));
    auto single = read_file_at_revision(repo.path(), read.revision, read.path, read.bound);
    auto batched = files.read(read.revision, read.path, read.bound);
    ASSERT_EQ(describe(batched), describe(single));
    if (single) {
      EXPECT_TRUE(batched->bytes == single->bytes);
    }
  }
}

// What a sink is handed: the file once (no bytes of a failed attempt kept),
// its size announced before it.
TEST(RevisionFiles, SinkGetsTheFileAndItsSize) {
  TestRepo repo = TestRepo::init();
  const std::string big(5 << 20, 'b');
  repo.commit_file("Data/Big.ubulk", big, "one");
  RevisionFiles files(repo.path());
  for (int round = 0; round < 2; ++round) {
    std::string got;
    std::uint64_t announced = 0;
    const ByteSink sink{[&](std::string_view chunk) { got.append(chunk); }, [&] { got.clear(); },
                        [&](std::uint64_t size) { announced = size; }};
    auto r = files.read_to("HEAD", "Data/Big.ubulk", std::nullopt, sink);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, Kind::present);
    EXPECT_TRUE(got == big);
    EXPECT_EQ(announced, big.size());
  }
}

// Counts the git processes started while it lives: a git on PATH that
// notes each run, then runs the real one.
class CountedGit {
 public:
  CountedGit() : log_(bin_.str() + "/runs") {
    const std::string wrapper = bin_.str() + "/git";
    {
      std::ofstream out(wrapper);
      out << "#!/bin/sh\necho \"$*\" >>'" << log_ << "'\nexec /usr/bin/git \"$@\"\n";
    }
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    path_.emplace("PATH", bin_.str() + ":/usr/bin:/bin");
  }
  std::vector<std::string> runs() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  test::TempDir bin_;
  std::string log_;
  std::optional<test::ScopedEnv> path_;
};

// A side in a Git LFS repository: its content is smudged by the single
// read, its missing companions are told by the batch.
TEST(RevisionFiles, LfsSideReadsOnlyItsContentTheSingleWay) {
  TestRepo repo = TestRepo::init();
  repo.git({"lfs", "install", "--local"});
  repo.git({"lfs", "track", "*.uasset", "*.uexp", "*.ubulk", "*.uptnl"});
  repo.write("Content/A.uasset", "package bytes\n");
  repo.commit_all("lfs asset");
  CountedGit counted;
  {
    RevisionFiles files(repo.path());
    files.expect({"Content/A.uasset", "Content/A.uexp", "Content/A.ubulk", "Content/A.uptnl"});
    auto r = files.read("HEAD", "Content/A.uasset", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->bytes, "package bytes\n");
    for (const char* path : {"Content/A.uexp", "Content/A.ubulk", "Content/A.uptnl"}) {
      auto missing = files.read("HEAD", path, std::nullopt);
      ASSERT_TRUE(missing.ok()) << missing.error();
      EXPECT_EQ(missing->kind, Kind::absent);
    }
  }
  const auto runs = counted.runs();
  ASSERT_EQ(runs.size(), 3u);
  int batch = 0, attributes = 0, single = 0;
  for (const auto& run : runs) {
    batch += run.find("cat-file --batch") != std::string::npos;
    attributes += run.find("check-attr") != std::string::npos;
    single += run.find("cat-file --filters") != std::string::npos;
  }
  EXPECT_EQ(batch, 1);
  EXPECT_EQ(attributes, 1);
  EXPECT_EQ(single, 1);
}

// All the reads of one reader start at most two git processes (the batch
// and one attribute check), however many files and revisions.
TEST(RevisionFiles, ManyReadsStartTwoGitProcesses) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("Content/A.uasset", std::string("\0one", 4), "one");
  repo.commit_file("Content/A.uexp", std::string("\0two", 4), "two");
  CountedGit counted;
  {
    RevisionFiles files(repo.path());
    files.expect({"Content/A.uasset", "Content/A.uexp", "Content/A.ubulk", "Content/A.uptnl"});
    for (const char* rev : {"HEAD", "HEAD~1"}) {
      for (const char* path : {"Content/A.uasset", "Content/A.uexp", "Content/A.ubulk", "Content/A.uptnl"}) {
        auto r = files.read(rev, path, std::nullopt);
        ASSERT_TRUE(r.ok()) << r.error();
      }
    }
    auto r = files.read("HEAD~1", "Content/A.uexp", std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, Kind::absent);
  }
  EXPECT_EQ(counted.runs().size(), 2u);
}

// The attribute check runs as soon as the paths are announced; one that no
// read needs (the side is not at that revision) is ended, even where git
// waits for ever (a FIFO in place of the attribute file, which git opens
// once it has a path to judge).
TEST(RevisionFiles, AnAttributeCheckNotNeededIsEnded) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("Other.txt", "x\n", "one");
  ASSERT_EQ(::mkfifo((std::filesystem::path(repo.path()) / ".gitattributes").c_str(), 0644), 0);
  for (bool closed_early : {false, true}) {
    SCOPED_TRACE(closed_early ? "closed before the end" : "ended by the destructor");
    RevisionFiles files(repo.path());
    files.expect({"Content/A.uasset", "Content/A.uexp"});
    auto r = files.read("HEAD", "Content/A.uasset", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->kind, Kind::absent);
    if (closed_early) files.close();
  }
}

}  // namespace
}  // namespace tw
