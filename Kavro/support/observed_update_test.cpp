/*
 * Runs update loops against the real main queue, draining it by hand so that each test can tell
 * what happens inside a write from what happens later.
 */
#include "Kavro/support/observed_update.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "Kavro/support/observation.h"
#include "Kavro/support/test_util.h"

namespace kavro {
namespace {

using testing::drainMainQueue;

TEST(ObservedUpdate, AChangeReRunsOnceOnTheMainQueueAndCoalesces) {
  Observable<int> watched{0}, other{0};
  int runs = 0, lastSeen = -1;
  std::shared_ptr<ObservedUpdate> token;
  ObservedUpdate::start(token, [&] {
    ++runs;
    lastSeen = watched.get();
  });
  EXPECT_EQ(runs, 1);
  other.set(5);
  drainMainQueue();
  EXPECT_EQ(runs, 1);
  watched.set(1);
  // The first write used up the tracking and queued the re-run; this one finds nothing to fire, so
  // the single re-run sees 2.
  watched.set(2);
  EXPECT_EQ(runs, 1);  // never run from inside the write
  drainMainQueue();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(lastSeen, 2);
  watched.set(3);  // re-armed by the re-run
  drainMainQueue();
  EXPECT_EQ(runs, 3);
}

TEST(ObservedUpdate, StartingAgainCancellingOrReleasingEndsTheLoop) {
  Observable<int> watched{0};
  int first = 0, second = 0;
  std::shared_ptr<ObservedUpdate> token;
  ObservedUpdate::start(token, [&] { ++first, (void)watched.get(); });
  // Holding the old token shows that cancelling alone ends its loop.
  std::shared_ptr<ObservedUpdate> previous = token;
  ObservedUpdate::start(token, [&] { ++second, (void)watched.get(); });
  EXPECT_TRUE(previous->isCancelled());
  watched.set(1);
  drainMainQueue();
  EXPECT_EQ(first, 1);
  // One run at the start and one after the write; the first loop's queued re-run found its token
  // cancelled.
  EXPECT_EQ(second, 2);

  token->cancel();
  watched.set(2);
  drainMainQueue();
  EXPECT_EQ(second, 2);

  int third = 0;
  std::shared_ptr<ObservedUpdate> released;
  ObservedUpdate::start(released, [&] { ++third, (void)watched.get(); });
  // The queued closure holds only a weak reference, so it finds no token and does nothing.
  released.reset();
  watched.set(3);
  drainMainQueue();
  EXPECT_EQ(third, 1);
}

}  // namespace
}  // namespace kavro
