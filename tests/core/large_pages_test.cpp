/*
 * Logs each switch call as + or - to show that overlapping guards share one on state: the first to
 * reach the threshold turns it on, and the last to let go turns it off.
 */
#include "core/large_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tw {
namespace {

std::string switched;

void record(bool on) { switched += on ? '+' : '-'; }

// The destructor uninstalls the callback, so guards in later tests do not write to this log.
struct Recording {
  Recording() {
    switched.clear();
    LargePages::install(&record);
  }
  ~Recording() { LargePages::install(nullptr); }
};

TEST(LargePages, OnWhileAnyGuardThatAskedLives) {
  Recording recording;
  {
    LargePages small;
    small.engage_for(kBytesWorthLargePages - 1);
    EXPECT_FALSE(small.engaged());
    EXPECT_EQ(switched, "");
    LargePages first;
    first.engage_for(kBytesWorthLargePages);
    first.engage_for(kBytesWorthLargePages * 2);  // once per guard
    EXPECT_EQ(switched, "+");
    {
      LargePages second;
      second.engage_for(kBytesWorthLargePages);
      EXPECT_EQ(switched, "+");
    }
    EXPECT_EQ(switched, "+");
    // Moved, the guard still holds them; the one moved from no longer does.
    LargePages kept = std::move(first);
    EXPECT_TRUE(kept.engaged());
    EXPECT_FALSE(first.engaged());
    first = LargePages();
    EXPECT_EQ(switched, "+");
    // small stayed below the threshold, so taking its state makes kept give up the last hold: the
    // - comes here, and the destructors at the closing brace add nothing.
    kept = std::move(small);
    EXPECT_EQ(switched, "+-");
  }
  EXPECT_EQ(switched, "+-");
}

TEST(LargePages, WithoutASwitchAGuardChangesNothing) {
  LargePages::install(nullptr);
  LargePages a;
  a.engage_for(kBytesWorthLargePages);
  EXPECT_TRUE(a.engaged());
  a = LargePages();
  EXPECT_FALSE(a.engaged());
}

}  // namespace
}  // namespace tw
