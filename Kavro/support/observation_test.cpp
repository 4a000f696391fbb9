/*
 * Drives Observable fields directly to check when a change handler fires, how often, and which
 * value it sees.
 */
#include "Kavro/support/observation.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro {
namespace {

TEST(Observation, OnlyAChangeToAReadValueFiresAndOnlyOnce) {
  Observable<int> read{1};
  Observable<std::string> unread{"a"};
  int fired = 0;
  int seenAtFire = -1;
  withObservationTracking([&] { (void)read.get(); }, [&] {
    ++fired;
    // No tracking is current inside the handler, so this read records nothing.
    seenAtFire = read.get();  // before the new value is stored
  });
  unread.set("b");
  read.set(1);  // equal: no change
  EXPECT_EQ(fired, 0);
  read.set(2);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(seenAtFire, 1);
  read.set(3);
  EXPECT_EQ(fired, 1);  // the recording is spent
  EXPECT_EQ(read.get(), 3);
}

TEST(Observation, AnyOfSeveralReadValuesFiresTheHandlerOnce) {
  Observable<int> a{0}, b{0};
  int fired = 0;
  withObservationTracking([&] { (void)a.get(); (void)b.get(); (void)a.get(); }, [&] { ++fired; });
  b.set(1);
  // `a` still holds the tracking, but the write to `b` fired it, so it is skipped.
  a.set(1);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace kavro
