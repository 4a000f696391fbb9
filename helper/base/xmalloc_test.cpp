/*
 * Checks the wrappers from three sides: the bytes that formatting, copying and resizing produce,
 * how often a growing array is reallocated, and the exit on sizes that cannot be served.
 * EXPECT_EXIT runs its statement in a child process, so the test program itself goes on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"

namespace {

TEST(Xmalloc, FormattingAndCopies) {
  char buf[8];
  EXPECT_EQ(xsnprintf(buf, sizeof buf, "%s", "1234567"), 7);
  EXPECT_STREQ(buf, "1234567");
  char *s;
  EXPECT_EQ(xasprintf(&s, "%d-%s", 5, "x"), 3);
  EXPECT_STREQ(s, "5-x");
  free(s);
  char *m = static_cast<char *>(xmemdup("ab\0cd", 5));
  // Six bytes are compared: the five copied, with a zero byte among them, and the terminator
  // xmemdup adds.
  EXPECT_EQ(memcmp(m, "ab\0cd", 6), 0);
  free(m);
  char *d = xstrndup("abcdef", 3);
  EXPECT_STREQ(d, "abc");
  free(d);
  auto *z = static_cast<unsigned char *>(xcalloc(4, 4));
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(z[i], 0);
  // The 16 bytes kept are still zero from xcalloc, and recallocarray clears the 16 it adds.
  z = static_cast<unsigned char *>(xrecallocarray(z, 4, 8, 4));
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(z[i], 0);
  free(z);
}

// Fault fixed: argument vectors and words grew by one member at a time, copying everything on
// each step, so their cost grew with the square of their size.
TEST(Xmalloc, GrowArrayMovesLogarithmicallyOften) {
  auto growths = [](size_t members) {
    int *array = nullptr;
    size_t capacity = 0, changes = 0;
    for (size_t i = 0; i < members; i++) {
      size_t before = capacity;
      array = static_cast<int *>(xgrowarray(array, &capacity, i + 1, sizeof *array));
      if (capacity != before)
        changes++;
      array[i] = (int)i;
    }
    for (size_t i = 0; i < members; i++)
      EXPECT_EQ(array[i], (int)i);
    free(array);
    return changes;
  };
  size_t at_20000 = growths(20000), at_40000 = growths(40000);
  // Capacity starts at 8 and doubles: 8 * 2^12 is 32768, the first to hold 20000, reached in 13
  // changes. 40000 needs one more, to 65536.
  EXPECT_LE(at_20000, 13u);
  EXPECT_EQ(at_40000, at_20000 + 1);
  // Room already there is used as it is.
  size_t capacity = 0;
  void *p = xgrowarray(nullptr, &capacity, 100, 1);
  // Asking for 100 gave a capacity of 128, so asking for 128 must return the same pointer.
  EXPECT_EQ(xgrowarray(p, &capacity, capacity, 1), p);
  free(p);
}

// The pattern ^$ requires that the child prints nothing on stderr.
TEST(Xmalloc, ImpossibleSizesEndTheProcessSilently) {
  char buf[8];
  EXPECT_EXIT(xsnprintf(buf, sizeof buf, "%s", "12345678"), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(xsnprintf(buf, (size_t)INT32_MAX + 1, "x"), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(xmalloc(0), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(xcalloc(0, 1), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(xcalloc(SIZE_MAX / 2, 4), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(xreallocarray(nullptr, 0, 1), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(xrecallocarray(nullptr, 0, 1, 0), testing::ExitedWithCode(1), "^$");
}

}  // namespace
