// A large reply handed out in blocks while the command writes it (the
// headless driver's way, CallContext::reply_sink): the blocks and what the
// reply still holds are, together, the very text the same call builds in
// memory, and no block ends inside a UTF-8 character.

#include <utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/command_call.hpp"
#include "dispatch/json_writer.hpp"
#include "support/invoke_path.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::BlockedReply;
using test::call_in_blocks;
using test::TestRepo;

// A staged change of several megabytes in a dozen files (the parsed diff
// hands out its text between files), dense with 2-, 3- and 4-byte
// characters whose offsets shift from line to line, so that a cut at an
// arbitrary byte would fall inside one again and again.
TestRepo repo_with_a_big_utf8_change() {
  auto repo = TestRepo::init();
  repo.commit_file("start.txt", "start\n", "first");
  const char* pieces[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "a", "\"q\"", "\t"};
  for (int file = 0; file < 12; ++file) {
    std::string text;
    for (int line = 0; text.size() < (512u << 10); ++line) {
      text += std::to_string(line) + ' ';
      for (int k = 0; k < 40; ++k) text += pieces[(file + line + k * k) % 6];
      text += '\n';
    }
    repo.write("text" + std::to_string(file) + ".txt", text);
  }
  repo.git({"add", "-A"});
  return repo;
}

TEST(ReplySink, BlocksMakeUpTheReplyBuiltInMemory) {
  auto repo = repo_with_a_big_utf8_change();
  const Json args = {{"path", repo.path()}};
  for (const char* name : {"get_staged_diff_raw", "get_diff"}) {
    SCOPED_TRACE(name);
    const std::string whole = call_in_blocks(name, args, false).rest;
    ASSERT_GT(whole.size(), 4 * kReplyBlock);
    BlockedReply w = call_in_blocks(name, args, true);
    ASSERT_GE(w.blocks.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < w.blocks.size(); ++i) {
      const std::string& b = w.blocks[i];
      SCOPED_TRACE("block " + std::to_string(i));
      // Handed out once over the block size, and never the whole reply; a
      // diff's large hunk lists go out as they stand, right after the text
      // before them.
      const bool before_hunks = b.ends_with("\"hunks\":[") && i + 1 < w.blocks.size();
      const bool hunks = i > 0 && w.blocks[i - 1].ends_with("\"hunks\":[");
      if (hunks) EXPECT_TRUE(b.starts_with("{\"old_start\":") && b.size() > kReplyBlock / 16) << b.size() << " bytes";
      else EXPECT_TRUE(b.size() > kReplyBlock || before_hunks) << b.size() << " bytes";
      EXPECT_LT(b.size(), whole.size() / 2);
      // Each block is whole UTF-8 by itself: no character straddles two.
      EXPECT_TRUE(utf8::is_valid(b.begin(), b.end()));
      joined += b;
    }
    joined += w.rest;
    EXPECT_EQ(joined.size(), whole.size());
    EXPECT_TRUE(joined == whole);
  }
  // The raw diff is git's text, whole.
  auto git = repo.git({"-c", "core.quotepath=false", "diff", "--no-color", "--no-ext-diff", "--src-prefix=a/",
                       "--dst-prefix=b/", "--cached"});
  EXPECT_TRUE(Json::parse(call_in_blocks("get_staged_diff_raw", args, false).rest).get<std::string>() == git);
}

// The driver writes the blocks to its standard output as they come: what a
// reader gets is the reply and a newline.
TEST(ReplySink, TheDriverWritesTheWholeReply) {
  auto repo = repo_with_a_big_utf8_change();
  const Json args = {{"path", repo.path()}};
  for (const char* name : {"get_staged_diff_raw", "get_diff"}) {
    SCOPED_TRACE(name);
    const std::string whole = call_in_blocks(name, args, false).rest;
    auto run = test::run({test::invoke_path(), name, args.dump()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.size(), whole.size() + 1);
    EXPECT_TRUE(run.out == whole + "\n");
  }
}

}  // namespace
}  // namespace tw
