/*
 * Exercises hyperlink entries through whole pages: interning, identity, comparison across pages,
 * storage limits and copying a linked row. Links are built in the cursor's form by two small
 * helpers and inserted, then ids, errors and string usage are compared. String usage is read
 * before a step and again after it, so a repeated or refused insert that kept its strings would
 * show up.
 */
#include "core/terminal/page/hyperlink.h"

#include <gtest/gtest.h>

#include "core/terminal/page/page.h"
#include "core/terminal/testing/test_page.h"

namespace corvath {
namespace {

using testing::TestPage;

Hyperlink explicitLink(std::string id, std::string uri) {
  Hyperlink h;
  h.explicit_id = std::move(id);
  h.uri = std::move(uri);
  return h;
}
Hyperlink implicitLink(uint32_t n, std::string uri) {
  Hyperlink h;
  h.implicit = true;
  h.implicit_id = n;
  h.uri = std::move(uri);
  return h;
}

TEST(Hyperlinks, TheSameLinkTwiceSharesOneEntryAndItsStrings) {
  TestPage p;
  auto a = p->insertHyperlink(explicitLink("x", "https://a.example/"));
  size_t strings = p->stringBytesUsed();
  auto b = p->insertHyperlink(explicitLink("x", "https://a.example/"));
  ASSERT_EQ(a.error, PageError::none);
  ASSERT_EQ(b.error, PageError::none);
  EXPECT_EQ(a.id, b.id);
  // Each insert takes a reference of its own, even when it finds an existing entry.
  EXPECT_EQ(p->hyperlink_set.refCount(p->memory, a.id), 2);
  EXPECT_EQ(p->stringBytesUsed(), strings);
}

TEST(Hyperlinks, IdentityIsKindIdAndUri) {
  Page::Capacity cap = Page::Capacity::standard();
  // Five distinct links are inserted, while a standard page refuses a third; 48 is
  // HyperlinkTraits::item_size.
  cap.hyperlink_bytes = 48 * 16;
  TestPage p(cap, 1);
  const Hyperlink links[] = {explicitLink("1", "u"), implicitLink(1, "u"), implicitLink(2, "u"),
                             explicitLink("1", "v"), explicitLink("2", "u")};
  std::vector<uint16_t> ids;
  for (const Hyperlink& h : links) {
    auto r = p->insertHyperlink(h);
    ASSERT_EQ(r.error, PageError::none);
    for (uint16_t seen : ids) EXPECT_NE(seen, r.id);
    ids.push_back(r.id);
  }
}

TEST(Hyperlinks, EntriesCompareEqualAcrossPages) {
  TestPage a, b;
  b->allocString("padding so the offsets differ", 29);
  auto ra = a->insertHyperlink(explicitLink("id", "https://x/"));
  auto rb = b->insertHyperlink(explicitLink("id", "https://x/"));
  const HyperlinkEntry& ea = a->hyperlink_set.get(a->memory, ra.id);
  const HyperlinkEntry& eb = b->hyperlink_set.get(b->memory, rb.id);
  // Guards the checks below: with equal offsets they would pass even if offsets were compared
  // instead of text.
  EXPECT_NE(ea.uri_offset, eb.uri_offset);
  EXPECT_TRUE(HyperlinkEntry::eql(ea, *a, eb, *b));
  EXPECT_EQ(HyperlinkEntry::hash(ea, *a), HyperlinkEntry::hash(eb, *b));
  auto rc = b->insertHyperlink(explicitLink("id", "https://y/"));
  EXPECT_FALSE(HyperlinkEntry::eql(ea, *a, b->hyperlink_set.get(b->memory, rc.id), *b));
}

TEST(Hyperlinks, StandardPageLimits) {
  TestPage p;
  EXPECT_EQ(p->insertHyperlink(implicitLink(1, "a")).error, PageError::none);
  EXPECT_EQ(p->insertHyperlink(implicitLink(2, "b")).error, PageError::none);
  size_t strings = p->stringBytesUsed();
  // The set runs out here, not the strings: the uri is a single byte.
  EXPECT_EQ(p->insertHyperlink(implicitLink(3, "c")).error, PageError::SetOutOfMemory);
  EXPECT_EQ(p->stringBytesUsed(), strings) << "no strings left behind";

  TestPage q;
  EXPECT_EQ(q->insertHyperlink(implicitLink(1, std::string(2049, 'u'))).error,
            PageError::StringsOutOfMemory);
  // The two strings need 100 + 2000 = 2100 bytes together, so one may be placed before the other
  // fails; the usage of 0 below shows that nothing stays behind.
  EXPECT_EQ(q->insertHyperlink(explicitLink(std::string(100, 'i'), std::string(2000, 'u'))).error,
            PageError::StringsOutOfMemory);
  EXPECT_EQ(q->stringBytesUsed(), 0u);
}

TEST(Hyperlinks, CopyingALinkedCellIntoAFullMapFailsBeforeCopyingStrings) {
  TestPage src;
  auto r = src->insertHyperlink(explicitLink("x", "https://src/"));
  ASSERT_EQ(src->setHyperlink(src->row(0), src->cell(0, 0), r.id), PageError::none);
  Page::Capacity cap = Page::Capacity::standard();
  cap.hyperlink_cells = 4;  // a map of 8 buckets, full at 6
  TestPage dst(cap);
  auto own = dst->insertHyperlink(implicitLink(1, "https://dst/"));
  // Six linked cells reach the map's limit, 8 * 80 / 100 = 6. They sit in row 3 so that
  // overwriting row 0 in the copy frees none of their map entries.
  for (size_t x = 0; x < 6; ++x) {
    // The cells share one entry, so a reference is added for each before it is linked.
    dst->hyperlink_set.use(dst->memory, own.id);
    ASSERT_EQ(dst->setHyperlink(dst->row(3), dst->cell(x, 3), own.id), PageError::none);
  }
  size_t strings = dst->stringBytesUsed();
  EXPECT_EQ(dst->cloneRowFrom(*src, 0, 0), PageError::HyperlinkMapOutOfMemory);
  EXPECT_EQ(dst->stringBytesUsed(), strings);
  // With room, the link is copied under the source's id and found by value.
  TestPage roomy;
  ASSERT_EQ(roomy->cloneRowFrom(*src, 0, 0), PageError::none);
  auto id = roomy->lookupHyperlink(roomy->cell(0, 0));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, r.id);
  EXPECT_TRUE(HyperlinkEntry::eql(roomy->hyperlink_set.get(roomy->memory, *id), *roomy,
                                  src->hyperlink_set.get(src->memory, r.id), *src));
  // The row's own hyperlink flag has to come along with the cell's link.
  EXPECT_TRUE(roomy->row(0).hyperlink());
}

}  // namespace
}  // namespace corvath
