/*
 * Checks that a one-time entry goes at its first lookup while a lasting one stays, and that a full
 * set drops its front entry to make room.
 */
#include "core/termio/clipboard_mime_set.h"

#include <gtest/gtest.h>

namespace corvath::termio {
namespace {

TEST(ClipboardMimeSet, OneTimeGrantsAreUsedUpAndRemovable) {
  ClipboardMimeSet set;
  set.put("once", false, true);
  set.put("kept", false, false);
  set.put("gone", true, false);
  EXPECT_FALSE(set.take("once", true));  // a write asked of a read grant: used up all the same
  EXPECT_EQ(set.find("once"), nullptr);
  EXPECT_TRUE(set.take("kept", false));
  // Asked twice, because a lasting grant must survive its own use.
  EXPECT_TRUE(set.take("kept", false));
  EXPECT_TRUE(set.remove("gone"));
  EXPECT_FALSE(set.remove("gone"));
  EXPECT_FALSE(set.take("gone", true));
  EXPECT_EQ(set.size(), 1u);
}

TEST(ClipboardMimeSet, TheOldestGoesWhenFull) {
  ClipboardMimeSet set;
  // The bound is inclusive: 33 names, pw0 to pw32, go into 32 places, so exactly one is pushed
  // out.
  for (size_t i = 0; i <= ClipboardMimeSet::kMaxEntries; ++i) set.put("pw" + std::to_string(i), false, false);
  EXPECT_EQ(set.size(), ClipboardMimeSet::kMaxEntries);
  EXPECT_EQ(set.find("pw0"), nullptr);
  EXPECT_NE(set.find("pw1"), nullptr);
  EXPECT_NE(set.find("pw" + std::to_string(ClipboardMimeSet::kMaxEntries)), nullptr);
}

}  // namespace
}  // namespace corvath::termio
