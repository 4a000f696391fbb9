// The kitty drag-and-drop metadata and reply writers.

#include "core/terminal/osc/kitty_dnd.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath {
namespace {

// The table pairs each metadata text with the fields expected from it. Rejected texts carry an
// empty command that is not compared.
TEST(KittyDndMetadata, EveryFormAndItsFaults) {
  struct Case {
    std::string text;
    bool valid;
    KittyDndCommand c;
  } cases[] = {
      {"", true, {}},
      {"t=q", true, {.t = 'q', .has_t = true}},
      {"t=q:", true, {.t = 'q', .has_t = true}},
      {"t=a:i=7:m=1", true, {.i = 7, .t = 'a', .has_t = true, .m = true}},
      {"m=0:m=5", true, {.m = true}},
      {"x=4294967295", true, {.x = -1}},
      {"x=-4:y=12:X=-2147483648:Y=0", true, {.x = -4, .y = 12, .X = INT32_MIN}},
      {"o=4294967295", true, {.o = 4294967295u}},
      {"i=0000000001", true, {.i = 1}},
      {"t=p:t=r", true, {.t = 'r', .has_t = true}},
      {"x=4294967296", false, {}},
      {"i=00000000001", false, {}},
      {"i=-1", false, {}},
      {"x=-", false, {}},
      {"t=aa", false, {}},
      {"t=z", false, {}},
      {"t=", false, {}},
      {"t", false, {}},
      {"tt=q", false, {}},
      {"z=1", false, {}},
      {":t=q", false, {}},
      {"t=q::i=1", false, {}},
      {"i=1x", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<KittyDndCommand> r = parseKittyDndMetadata(c.text);
    ASSERT_EQ(r.has_value(), c.valid);
    // A rejected text has no fields to read, so the loop moves on before the dereferences below.
    if (!r) continue;
    EXPECT_EQ(r->i, c.c.i);
    EXPECT_EQ(r->o, c.c.o);
    EXPECT_EQ(r->x, c.c.x);
    EXPECT_EQ(r->y, c.c.y);
    EXPECT_EQ(r->X, c.c.X);
    EXPECT_EQ(r->Y, c.c.Y);
    EXPECT_EQ(r->t, c.c.t);
    EXPECT_EQ(r->has_t, c.c.has_t);
    EXPECT_EQ(r->m, c.c.m);
  }
}

TEST(KittyDndReplies, ChunksAndErrors) {
  std::string out;
  StringWriter w(out);
  // Without a payload the string ends right after the id, with no "m" and no semicolon.
  ASSERT_TRUE(writeKittyDndReply(w, "t=q", 3, std::nullopt, false, false));
  EXPECT_EQ(out, "\x1b]72;t=q:i=3\x1b\\");
  out.clear();
  ASSERT_TRUE(writeKittyDndError(w, 'E', 0, 0, 0, 5, "EPERM", "drag out is not supported by this terminal", true));
  EXPECT_EQ(out, "\x1b]72;t=E:i=5:m=0;EPERM:drag out is not supported by this terminal\x07");
  out.clear();
  // Id 0 leaves out ":i=", and the coordinates come in the order x, y, Y. The call above has all
  // three at 0 and shows none of them.
  ASSERT_TRUE(writeKittyDndError(w, 'R', 2, -4, 7, 0, "EINVAL", "m", true));
  EXPECT_EQ(out, "\x1b]72;t=R:x=2:y=-4:Y=7:m=0;EINVAL:m\x07");

  // Raw payloads in 4096-byte chunks, base64 ones in 3072-byte chunks (4096 characters each).
  out.clear();
  // One byte over the chunk size: the first string carries 4096 bytes with m=1, the second the
  // remaining "a" with m=0.
  ASSERT_TRUE(writeKittyDndReply(w, "k", 0, std::string(4097, 'a'), false, true));
  EXPECT_EQ(out, "\x1b]72;k:m=1;" + std::string(4096, 'a') + "\x07\x1b]72;k:m=0;a\x07");
  out.clear();
  // An exact multiple of the chunk size gives two strings and no empty third one. Each 3072 zero
  // bytes encode to 4096 "A" characters without padding.
  ASSERT_TRUE(writeKittyDndReply(w, "k", 0, std::string(3072 * 2, '\0'), true, true));
  EXPECT_EQ(out, "\x1b]72;k:m=1;" + std::string(4096, 'A') + "\x07\x1b]72;k:m=0;" +
                     std::string(4096, 'A') + "\x07");
  out.clear();
  // An empty view is a payload, unlike std::nullopt, so it still gets its ":m=0;" chunk.
  ASSERT_TRUE(writeKittyDndReply(w, "k", 0, std::string_view{}, true, true));
  EXPECT_EQ(out, "\x1b]72;k:m=0;\x07");
}

TEST(KittyDndState, DropDataRequestsServeOnlyFilledEntries) {
  KittyDndState st;
  st.client_id = 9;
  std::string out;
  StringWriter w(out);
  bool failed = false;
  KittyDndCommand c;
  c.t = 'r';
  c.has_t = true;
  // With no entries at all, any index gets "no drop data available"; the out of bounds message
  // needs at least one entry.
  c.x = 2;
  (void)KittyDndState::handleDataRequest(&st, w, c, false, failed);
  EXPECT_EQ(out, "\x1b]72;t=R:x=2:i=9:m=0;ENOENT:no drop data available\x1b\\");
  st.drop_data.push_back({"text/plain", "hi"});
  // With one entry stored, 2 is just past the end and -1 checks that a negative index is caught
  // before its conversion to an unsigned type.
  for (const int32_t x : {2, -1}) {
    out.clear();
    c.x = x;
    (void)KittyDndState::handleDataRequest(&st, w, c, false, failed);
    EXPECT_EQ(out, "\x1b]72;t=R:x=" + std::to_string(x) +
                       ":i=9:m=0;ENOENT:drop data request index out of bounds\x1b\\");
  }
  out.clear();
  // Index 1 is the first entry. The answer is two strings: "hi" in base64, then the same key and
  // id without a payload as the end mark.
  c.x = 1;
  (void)KittyDndState::handleDataRequest(&st, w, c, true, failed);
  EXPECT_EQ(out, "\x1b]72;t=r:x=1:i=9:m=0;aGk=\x07\x1b]72;t=r:x=1:i=9\x07");
  // Finishing an active drop notifies by operation and empties the drop.
  st.drop_active = true;
  // x == 0 means the program is done with the drop, and `o` selects the notification: 1 for copy,
  // 2 for move, otherwise the plain one.
  c.x = 0;
  c.o = 2;
  const KittyDndResult r = KittyDndState::handleDataRequest(&st, w, c, true, failed);
  EXPECT_TRUE(r.notify);
  EXPECT_EQ(r.kind, KittyDndNotification::drop_finished_move);
  // The entry pushed earlier is gone, so a further request for index 1 would get the "no drop data
  // available" error.
  EXPECT_TRUE(st.drop_data.empty());
  EXPECT_FALSE(st.drop_active);
}

}  // namespace
}  // namespace corvath
