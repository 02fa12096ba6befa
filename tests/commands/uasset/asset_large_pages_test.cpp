// The asset commands ask for large pages while a side of many bytes is
// read and compared, by every way a side is read, and give them back.

#include <gtest/gtest.h>

#include <string>

#include "core/large_pages.hpp"
#include "support/package_writer.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using test::TestRepo;

// Shared by record() and the test: one character for each switch, in the order of the calls.
std::string switched;

void record(bool on) { switched += on ? '+' : '-'; }

// The zeros follow the end of the property list, so they enlarge the file and leave Speed as its
// one property. The file is longer than the padding, so a padding equal to the threshold is enough
// to pass it.
std::string package_of(std::size_t padding) {
  test::PackageBuilder b;
  auto s = b.stream();
  s.prop("Speed", test::type("IntProperty"), test::i32_bytes(3)).none();
  b.add_export(0, "Hero", s.bytes() + std::string(padding, '\0'));
  return b.build().uasset;
}

TEST(AssetCommandsLargePages, OnWhileALargeSideIsReadThenOff) {
  const std::size_t big = kBytesWorthLargePages;
  struct Case {
    const char* what;
    std::size_t padding;
    bool filtered;
    const char* expect;
  };
  const Case cases[] = {
      {"small sides", 1000, false, ""},
      {"large sides", big, false, "+-"},
      {"large sides read through a filter", big, true, "+-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRepo repo = TestRepo::init();
    if (c.filtered) {
      // cat returns its input unchanged, so the filtered case differs from the plain one in the
      // way the side is read and not in its bytes.
      repo.git({"config", "filter.same.clean", "cat"});
      repo.git({"config", "filter.same.smudge", "cat"});
      repo.write(".gitattributes", "*.uasset filter=same\n");
    }
    repo.write("Content/Hero.uasset", package_of(c.padding));
    const std::string first = repo.commit_all("first");
    // One more byte of padding makes the work tree differ from the first commit, giving the diff
    // two unequal sides.
    repo.write("Content/Hero.uasset", package_of(c.padding + 1));
    LargePages::install(&record);
    const Json calls[][2] = {
        {Json("uasset_summary"), Json{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}}},
        {Json("uasset_summary"),
         Json{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}, {"rev", first}}},
        {Json("uasset_diff"), Json{{"repoPath", repo.path()}, {"filePath", "Content/Hero.uasset"}}},
    };
    for (const auto& [name, args] : calls) {
      SCOPED_TRACE(args.dump());
      // Cleared for each call, so "+-" means that this call switched on once and off once.
      switched.clear();
      auto reply = test::invoke(name.get<std::string>(), args);
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ(switched, c.expect);
    }
    LargePages::install(nullptr);
  }
}

}  // namespace
}  // namespace tw
