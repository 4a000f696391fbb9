#include "core/terminal/page/ref_counted_set.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/terminal/page/page.h"
#include "core/terminal/testing/test_page.h"

namespace corvath {
namespace {

using testing::TestPage;

Style styleN(uint32_t n) {
  Style s;
  s.fg = Style::Color::rgb(uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16));
  s.flags = Style::bold;
  return s;
}

// Every item in the table sits at its probe length from home, the statistics count them, and the
// live count matches the items with references.
void expectConsistent(Page& p) {
  StyleSet& s = p.styles;
  uint16_t stats[32] = {};
  uint64_t live = 0;
  for (uint64_t b = 0; b < s.buckets; ++b) {
    uint16_t id = s.table(p.memory)[b];
    if (id == 0) continue;
    const auto& it = s.item(p.memory, id);
    EXPECT_EQ(it.bucket, b);
    EXPECT_EQ((b - (it.value.hash() & s.mask)) & s.mask, it.psl);
    ++stats[it.psl];
    if (it.count > 0) ++live;
  }
  for (int i = 0; i < 32; ++i) EXPECT_EQ(stats[i], s.psl_stats[i]) << i;
  EXPECT_EQ(live, s.live);
}

TEST(RefCountedSet, EqualValuesInternToOneIdWithCountedReferences) {
  TestPage p;
  Style a = styleN(1), b = styleN(2);
  auto ra = p->styles.add(p->memory, a, p->ctx());
  auto rb = p->styles.add(p->memory, b, p->ctx());
  auto ra2 = p->styles.add(p->memory, a, p->ctx());
  EXPECT_EQ(ra.id, 1);
  EXPECT_EQ(rb.id, 2);
  EXPECT_EQ(ra2.id, 1);
  EXPECT_EQ(p->styles.refCount(p->memory, 1), 2);
  EXPECT_EQ(p->styles.live, 2u);
  EXPECT_EQ(p->styles.lookup(p->memory, b, p->ctx()), 2);
  expectConsistent(*p);
}

TEST(RefCountedSet, StandardStyleSetHands103IdsThenReusesOrRefuses) {
  struct Case {
    int released;  // ids released (from id 1 up) once all 103 are out
    bool ok;
  };
  for (Case c : {Case{10, false}, Case{11, true}, Case{50, true}}) {
    TestPage p;
    for (uint32_t i = 1; i <= 103; ++i) {
      auto r = p->styles.add(p->memory, styleN(i), p->ctx());
      ASSERT_FALSE(r.error) << i;
      ASSERT_EQ(r.id, i);
    }
    p->styles.hint = 5;
    for (int i = 1; i <= c.released; ++i) p->styles.release(p->memory, static_cast<uint16_t>(i));
    auto r = p->styles.add(p->memory, styleN(999), p->ctx());
    // 103 - 10 = 93 live is at the 90 % line of 104 slots.
    EXPECT_EQ(!r.error, c.ok) << c.released;
    if (c.ok) {
      // The first free id from the hint, or a smaller dead one thrown out on the probe path.
      EXPECT_GE(r.id, 1);
      EXPECT_LE(r.id, 5);
      EXPECT_EQ(p->styles.refCount(p->memory, r.id), 1);
      EXPECT_EQ(p->styles.lookup(p->memory, styleN(999), p->ctx()), r.id);
    } else {
      EXPECT_EQ(*r.error, SetError::OutOfMemory);
    }
    expectConsistent(*p);
  }
}

TEST(RefCountedSet, DeadItemsAreNotRevivedAndTheHighestIsTrimmed) {
  TestPage p;
  Style a = styleN(1), b = styleN(2), c = styleN(3);
  p->styles.add(p->memory, a, p->ctx());
  p->styles.add(p->memory, b, p->ctx());
  p->styles.add(p->memory, c, p->ctx());
  // Releasing id 2 leaves it dead: lookups no longer find it.
  p->styles.release(p->memory, 2);
  EXPECT_EQ(p->styles.lookup(p->memory, b, p->ctx()), std::nullopt);
  auto again = p->styles.add(p->memory, b, p->ctx());
  EXPECT_EQ(again.id, 2) << "a new item, placed over the dead one with the smaller id";
  EXPECT_EQ(p->styles.refCount(p->memory, 2), 1);
  EXPECT_EQ(p->styles.next_id, 4) << "id 4 was asked for but 2 used, so 4 is still next";
  // The highest handed-out id, released, is trimmed by the next add and handed out again.
  TestPage q;
  q->styles.add(q->memory, a, q->ctx());
  q->styles.add(q->memory, b, q->ctx());
  q->styles.release(q->memory, 2);
  auto r = q->styles.add(q->memory, c, q->ctx());
  EXPECT_EQ(r.id, 2);
  EXPECT_EQ(q->styles.next_id, 3);
  expectConsistent(*p);
  expectConsistent(*q);
}

TEST(RefCountedSet, AddWithIdKeepsTheIdWhenItCan) {
  TestPage p;
  Style a = styleN(1), b = styleN(2), c = styleN(3);
  p->styles.add(p->memory, a, p->ctx());
  p->styles.add(p->memory, b, p->ctx());
  p->styles.add(p->memory, c, p->ctx());
  // Live with the same value: kept, count raised.
  auto r1 = p->styles.addWithId(p->memory, a, 1, p->ctx());
  EXPECT_EQ(r1.id, 0);
  EXPECT_EQ(p->styles.refCount(p->memory, 1), 2);
  // Dead: the id is reused for the new value.
  p->styles.release(p->memory, 2);
  Style d = styleN(4);
  auto r2 = p->styles.addWithId(p->memory, d, 2, p->ctx());
  EXPECT_FALSE(r2.error);
  EXPECT_EQ(r2.id, 0);
  EXPECT_EQ(p->styles.get(p->memory, 2), d);
  // Live with another value: interned like add, under a new id.
  auto r3 = p->styles.addWithId(p->memory, styleN(5), 3, p->ctx());
  EXPECT_EQ(r3.id, 4);
  // Beyond the handed-out ids: like add.
  auto r4 = p->styles.addWithId(p->memory, styleN(6), 90, p->ctx());
  EXPECT_EQ(r4.id, 5);
  expectConsistent(*p);
}

TEST(RefCountedSet, DeletingFromAClusterKeepsEveryOtherItemFindable) {
  // Styles that share one home bucket of the 128-bucket table.
  std::vector<Style> same_home;
  for (uint32_t n = 1; same_home.size() < 6; ++n)
    if ((styleN(n).hash() & 127) == 17) same_home.push_back(styleN(n));
  for (size_t victim = 0; victim < same_home.size(); ++victim) {
    TestPage p;
    std::vector<uint16_t> ids;
    for (const Style& s : same_home) ids.push_back(p->styles.add(p->memory, s, p->ctx()).id);
    EXPECT_EQ(p->styles.max_psl, 5);
    p->styles.deleteItem(p->memory, ids[victim], p->ctx());
    for (size_t i = 0; i < same_home.size(); ++i) {
      if (i == victim) continue;
      EXPECT_EQ(p->styles.lookup(p->memory, same_home[i], p->ctx()), ids[i]);
    }
    EXPECT_EQ(p->styles.max_psl, 4);
    p->styles.live -= 1;  // deleteItem does not touch the live count; the victim was live
    expectConsistent(*p);
  }
}

TEST(RefCountedSet, ProbeLengthsAreBoundedByOutOfMemory) {
  // A program can choose colours that all collide; the set refuses before probe lengths pass 31.
  Page::Capacity cap = Page::Capacity::standard();
  cap.styles = 2048;
  TestPage p(cap, 1);
  std::vector<Style> same_home;
  for (uint32_t n = 1; same_home.size() < 40; ++n)
    if ((styleN(n).hash() & 2047) == 3) same_home.push_back(styleN(n));
  size_t added = 0;
  std::optional<SetError> err;
  for (const Style& s : same_home) {
    auto r = p->styles.add(p->memory, s, p->ctx());
    if (r.error) {
      err = r.error;
      break;
    }
    ++added;
  }
  EXPECT_EQ(added, 32u);
  EXPECT_EQ(err, SetError::OutOfMemory);
  EXPECT_LE(p->styles.max_psl, 31);
  expectConsistent(*p);
}

}  // namespace
}  // namespace corvath
