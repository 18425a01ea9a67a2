// call_with_deadline: the caller has its answer by the deadline whatever the work does, and work
// left behind ends alone and frees its result. No case depends on how fast the machine is: work
// that outlives its deadline is held until the call has returned.
#include "lib/deadline_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A result that says when it is freed.
struct Tracked {
  explicit Tracked(std::shared_ptr<std::promise<void>> freed) : on_free(std::move(freed)) {}
  Tracked(Tracked&&) = default;
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() {
    if (on_free) on_free->set_value();
  }
  std::shared_ptr<std::promise<void>> on_free;
};

TEST(CallWithDeadline, WorkThatReturnsInTimeGivesItsResult) {
  auto r = call_with_deadline<std::string>(Clock::now() + 1h, [] { return std::string("목록"); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "목록");
}

TEST(CallWithDeadline, WorkStillRunningAtTheDeadlineIsLeftToEndAloneAndFreesItsResult) {
  auto let_go = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = let_go->get_future().share();
  auto freed = std::make_shared<std::promise<void>>();
  std::future<void> was_freed = freed->get_future();

  auto r = call_with_deadline<Tracked>(Clock::now() + 50ms, [released, freed] {
    released.wait();  // until the call below has given up on it
    return Tracked(freed);
  });
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());

  let_go->set_value();
  // Its thread drops the result nobody waits for any more (a generous bound: nothing is timed).
  EXPECT_EQ(was_freed.wait_for(60s), std::future_status::ready);
}

TEST(CallWithDeadline, WorkThatThrowsGivesNoResult) {
  auto r = call_with_deadline<int>(Clock::now() + 1h,
                                   []() -> int { throw std::runtime_error("no scheduler"); });
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
}

}  // namespace
}  // namespace tolvo
