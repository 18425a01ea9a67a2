/*
 * Checks TOLVO_ASSIGN_OR_RETURN against small helpers that return Result. On success the macro
 * declares or assigns the value, and the function goes on. On an error it returns at once from the
 * enclosing function, whose Result or Status type may differ from the callee's. The tests also
 * cover a move-only payload, a template argument list whose comma sits inside the macro argument,
 * and that the wrapped expression runs exactly once.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "lib/result.h"

namespace tolvo {
namespace {

// Fails with a validation error when ok is false and yields 7 otherwise, so two successes sum to
// 14.
Result<int> number(bool ok) {
  if (!ok) return AppError::validation("숫자가 아닙니다.");
  return 7;
}

// A negative value gives an Io error; any other value is boxed, which makes the result move-only.
Result<std::unique_ptr<int>> boxed(int value) {
  if (value < 0) return AppError::io("negative");
  return std::make_unique<int>(value);
}

// Two declared values, so two expansions in one scope, and a return type of another kind.
Result<std::string> sum_text(bool first_ok, bool second_ok) {
  TOLVO_ASSIGN_OR_RETURN(auto first, number(first_ok));
  TOLVO_ASSIGN_OR_RETURN(const int second, number(second_ok));
  return std::to_string(first + second);
}

TEST(AssignOrReturn, DeclaresTheValueOrReturnsTheError) {
  struct {
    bool first_ok, second_ok;
    const char* text;  // the value, or the error's display text
  } cases[] = {
      {true, true, "14"},
      {false, true, "숫자가 아닙니다."},
      {true, false, "숫자가 아닙니다."},
  };
  for (const auto& c : cases) {
    auto got = sum_text(c.first_ok, c.second_ok);
    // Printing the error's display text in place of a value lets one column of expectations cover
    // both outcomes.
    EXPECT_EQ(got.ok() ? *got : got.error().display(), c.text);
  }
}

TEST(AssignOrReturn, MovesAMoveOnlyValueIntoAnExistingVariable) {
  auto take = [](int value) -> Status {
    std::unique_ptr<int> held;
    TOLVO_ASSIGN_OR_RETURN(held, boxed(value));
    if (!held || *held != value) return AppError::internal("value lost");
    return ok_status();
  };
  EXPECT_TRUE(take(3).ok());
  auto failed = take(-1);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(failed.error().display(), "IO 오류: negative");
}

template <class K, class V>
Result<std::map<K, V>> counted_table(int& calls) {
  ++calls;
  return std::map<K, V>{{K(), V()}};
}

TEST(AssignOrReturn, EvaluatesTheExpressionOnceAndTakesTemplateCommas) {
  int calls = 0;
  auto size = [&]() -> Result<std::size_t> {
    TOLVO_ASSIGN_OR_RETURN(auto m, counted_table<std::string, int>(calls));
    return m.size();
  };
  auto got = size();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 1u);
  // A count of one proves the macro does not evaluate its expression again to extract the value.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvo
