/*
 * Exercises Result and Status: reading either state, passing errors up through the macros, and
 * copying, moving and assigning between success and failure. Two helper types count their live
 * objects, so a value leaked or destroyed twice leaves the count off zero. Those counters are
 * static, and each test that uses one resets it and then checks it after an inner block has
 * destroyed its Results.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tw {
namespace {

// Counts live objects, so that every path constructs and destroys a value
// exactly once; not default constructible.
struct Counted {
  static inline int live = 0;
  explicit Counted(std::string t) : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  // The source stays alive after a move and is counted until its own destructor runs.
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  // Assignment creates and destroys no object, so the count stays as it is.
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
  std::string text;
};

Result<int> parse_digit(char ch) {
  if (ch < '0' || ch > '9') return fail(std::string("not a digit: ") + ch);
  return ch - '0';
}

// TW_TRY either declares d or returns the failure from this function. For "12x4" the loop ends at
// x and the 4 is never looked at; an empty string sums to 0.
Result<int> sum_digits(std::string_view s) {
  int sum = 0;
  for (char ch : s) {
    TW_TRY(int d, parse_digit(ch));
    sum += d;
  }
  return sum;
}

// Drops the sum and keeps the error, which crosses here from a Result<int> to a Status.
Status check_digits(std::string_view s) {
  TW_CHECK(sum_digits(s));
  return {};
}

TEST(ResultValues, SuccessAndFailureTellTheirState) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(*good, 7);
  EXPECT_EQ(good.value(), 7);
  // Asking for the state that is not held throws instead of returning a made-up value.
  EXPECT_THROW((void)good.error(), std::bad_variant_access);

  Result<int> bad = fail("broken");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "broken");
  EXPECT_EQ(bad.err().message, "broken");
  EXPECT_THROW((void)bad.value(), std::bad_variant_access);

  // Status differs from Result here: its default is success, and error() on a success gives an
  // empty text rather than throwing.
  Status fine;
  EXPECT_TRUE(fine.ok());
  EXPECT_EQ(fine.error(), "");
  EXPECT_EQ(fine.err().message, "");
  Status broken = fail("no");
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "no");
}

TEST(ResultValues, TryAndCheckPassTheFirstErrorUp) {
  EXPECT_EQ(*sum_digits("123"), 6);
  auto r = sum_digits("12x4");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not a digit: x");
  EXPECT_TRUE(check_digits("99").ok());
  EXPECT_EQ(check_digits("9y").error(), "not a digit: y");
  // The reads above left the message in place, so it can still be moved out.
  EXPECT_EQ(std::move(r).error(), "not a digit: x");
}

TEST(ResultValues, CopiesAndMovesKeepEachSidesState) {
  Counted::live = 0;
  {
    Result<Counted> a = Counted("value");
    Result<Counted> copy = a;
    EXPECT_EQ(copy->text, "value");
    EXPECT_EQ(a->text, "value");
    Result<Counted> moved = std::move(a);
    EXPECT_EQ(moved->text, "value");
    EXPECT_TRUE(a.ok());  // a moved-from value is still a value

    Result<Counted> e = fail("lost");
    Result<Counted> e_copy = e;
    EXPECT_EQ(e_copy.error(), "lost");
    EXPECT_EQ(e.error(), "lost");
    Result<Counted> e_moved = std::move(e);
    EXPECT_EQ(e_moved.error(), "lost");
    EXPECT_FALSE(e.ok());  // a moved-from failure is still a failure
    // The message has moved on, but the state has not changed with it.
    EXPECT_EQ(e.error(), "");

    // Assignment across states, both ways, and to itself.
    copy = e_moved;
    EXPECT_EQ(copy.error(), "lost");
    copy = moved;
    EXPECT_EQ(copy->text, "value");
    copy = Result<Counted>(fail("again"));
    EXPECT_EQ(copy.error(), "again");
    copy = Result<Counted>(Counted("back"));
    EXPECT_EQ(copy->text, "back");
    // Going through a reference avoids the compiler warning that a plain self-assignment can
    // raise.
    auto& self = copy;
    copy = self;
    EXPECT_EQ(copy->text, "back");
    // The three Results named e hold failures and so contain no Counted.
    EXPECT_EQ(Counted::live, 3);  // a (moved-from), moved, copy

    Status s = fail("status");
    Status s_copy = s;
    Status s_moved = std::move(s);
    EXPECT_EQ(s_copy.error(), "status");
    EXPECT_EQ(s_moved.error(), "status");
    EXPECT_FALSE(s.ok());
    s = Status();
    EXPECT_TRUE(s.ok());
    s = s_copy;
    EXPECT_EQ(s.error(), "status");
  }
  // A skipped destructor would leave this above zero, a repeated one below.
  EXPECT_EQ(Counted::live, 0);
}

// A value whose move can throw: an assignment that fails midway leaves a
// failure behind, and every value is destroyed exactly once.
struct ThrowsOnMove {
  static inline int live = 0;
  // Works once: maybe_throw clears it while throwing, so later moves succeed again.
  static inline bool throw_next = false;
  explicit ThrowsOnMove(std::string t) : text(std::move(t)) { ++live; }
  // Copying pays no heed to throw_next. Because a move constructor is declared, the type has no
  // usable assignment operator, so a Result must construct the new value in place.
  ThrowsOnMove(const ThrowsOnMove& o) : text(o.text) { ++live; }
  // Throws before it takes anything from the source.
  ThrowsOnMove(ThrowsOnMove&& o) : text((maybe_throw(), std::move(o.text))) { ++live; }
  static void maybe_throw() {
    if (std::exchange(throw_next, false)) throw std::runtime_error("move failed");
  }
  ~ThrowsOnMove() { --live; }
  std::string text;
};

TEST(ResultValues, AssignmentWhoseMoveThrowsLeavesAFailure) {
  ThrowsOnMove::live = 0;
  {
    // 64 characters exceed the inline buffer of the common std::string implementations, so each
    // value owns heap memory.
    Result<ThrowsOnMove> target = ThrowsOnMove(std::string(64, 'a'));
    Result<ThrowsOnMove> source = ThrowsOnMove(std::string(64, 'b'));
    // Set only now, since building the Results above could move values and use up the flag.
    ThrowsOnMove::throw_next = true;
    EXPECT_THROW(target = std::move(source), std::runtime_error);
    // The old value is already gone when the move throws, and with no new one to hold, the target
    // becomes a failure with an empty message.
    EXPECT_FALSE(target.ok());
    EXPECT_EQ(target.error(), "");
    EXPECT_EQ(source->text, std::string(64, 'b'));
    // Just the value in source, which the failed move left whole, is still alive.
    EXPECT_EQ(ThrowsOnMove::live, 1);

    // And through a copy, whose move into place throws.
    Result<ThrowsOnMove> other = ThrowsOnMove("c");
    ThrowsOnMove::throw_next = true;
    EXPECT_THROW(other = source, std::runtime_error);
    EXPECT_FALSE(other.ok());
    // A Result left as a failure by a throw can be assigned again; the flag has cleared itself by
    // now.
    target = source;
    EXPECT_EQ(target->text, std::string(64, 'b'));
  }
  EXPECT_EQ(ThrowsOnMove::live, 0);
}

TEST(ResultValues, MoveOnlyValuesMoveInAndOut) {
  static_assert(!std::is_copy_constructible_v<Result<std::unique_ptr<int>>>);
  static_assert(std::is_nothrow_move_constructible_v<Result<std::unique_ptr<int>>>);
  // No reserve: the vector has to regrow on the way to 40 elements and moves both successes and
  // failures as it does.
  std::vector<Result<std::unique_ptr<int>>> rs;
  for (int i = 0; i < 40; ++i) {
    if (i % 3 == 0)
      rs.emplace_back(fail("no " + std::to_string(i)));
    else
      rs.emplace_back(std::make_unique<int>(i));
  }
  for (int i = 0; i < 40; ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(rs[static_cast<std::size_t>(i)].error(), "no " + std::to_string(i));
    } else {
      // value() on an rvalue gives the pointer away, which a move-only type requires.
      std::unique_ptr<int> p = std::move(rs[static_cast<std::size_t>(i)]).value();
      EXPECT_EQ(*p, i);
    }
  }
}

}  // namespace
}  // namespace tw
