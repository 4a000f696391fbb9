// Layout strings and JSON: exact texts, round trips through a window, every refusal with its cause
// (and the window left as it was), and the bounds of hostile texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/ipc/format_loop.h"
#include "helper/ipc/server_client.h"
#include "helper/session/layout.h"
#include "helper/testing/session_test_util.h"

namespace {

using Rect = std::tuple<int, int, unsigned int, unsigned int>;

// The order is x, y, width, height, so Rect(41, 0, 39, 24) in a check is the cell a classic string
// writes as 39x24,41,0.
Rect layout_text_rect(struct window_pane *wp) {
  return {wp->xoff, wp->yoff, wp->sx, wp->sy};
}

// Takes ownership of s and frees it once copied. Null becomes "(null)" because a std::string can't
// be built from a null pointer, and so that a missing text can't pass for an empty one.
std::string layout_text_take(char *s) {
  std::string out = s != nullptr ? s : "(null)";
  free(s);
  return out;
}

class LayoutText : public ObjectWorld {
 protected:
  struct window *window(unsigned int sx = 80, unsigned int sy = 24) {
    return new_unlinked_window(sx, sy);
  }

  // A failed creation is reported with its cause but doesn't stop the test, so the caller may get
  // null back. The cause is freed here either way.
  struct window_pane *floating(struct window *w) {
    char *cause = nullptr;
    struct window_pane *wp = floating_pane(w, nullptr, 0, &cause);
    EXPECT_NE(wp, nullptr) << (cause != nullptr ? cause : "");
    free(cause);
    return wp;
  }

  static std::string classic(struct window *w) {
    return layout_text_take(layout_dump(w, w->layout_root, LAYOUT_DUMP_CLASSIC));
  }
  // Flags of 0 select the JSON form; the classic one has to be asked for with its flag.
  static std::string json(struct window *w) {
    return layout_text_take(layout_dump(w, w->layout_root, 0));
  }

  // The text with its checksum in front, as the classic form writes it.
  static std::string checksummed(const std::string &body) {
    // Four hex digits, the comma and the terminating NUL take 6 of the 8 bytes. The zero padding
    // keeps the prefix at exactly five characters, which the refusal test counts on when it cuts a
    // string with substr(5).
    char head[8];
    snprintf(head, sizeof head, "%04hx,", layout_checksum(body.c_str()));
    return head + body;
  }

  // Applies a text; the cause, or "" on success.
  static std::string apply(struct window *w, const std::string &text) {
    char *cause = nullptr;
    // A refusal that set no cause would come back as "(null)", so it can't be mistaken for the ""
    // of success.
    if (layout_parse(w, text.c_str(), &cause) == 0)
      return "";
    return layout_text_take(cause);
  }

  // Expected texts are built from the panes' real ids, so they don't depend on which numbers the
  // panes were given. The % that JSON puts before an id is not included.
  static std::string id(struct window_pane *wp) {
    return std::to_string(wp->id);
  }
};

TEST_F(LayoutText, ChecksumsAndExactClassicStrings) {
  // The value is what a 16-bit sum gives when it is rotated right by one bit before each byte is
  // added: 0x0061 after a, 0x8092 after b, 0x40ac after c.
  EXPECT_EQ(layout_checksum("abc"), 0x40ac);
  EXPECT_EQ(layout_checksum("80x24,0,0,0"), 0xb25d);
  EXPECT_EQ(layout_checksum("80x24,0,0{40x24,0,0,0,39x24,41,0,1}"), 0x8205);
  // Bytes above 0x7f count as negative.
  EXPECT_EQ(layout_checksum("\xff"), 0xffff);

  struct window *w = window();
  struct window_pane *p0 = w->active;
  EXPECT_EQ(classic(w), checksummed("80x24,0,0," + id(p0)));
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  // The border takes one column: 40 + 1 + 39 = 80, so the second cell starts at x 41. Only panes
  // carry an id; the node around them has just its size, its offset and its children.
  EXPECT_EQ(classic(w), checksummed("80x24,0,0{40x24,0,0," + id(p0) + ",39x24,41,0," + id(p1) + "}"));
  struct window_pane *p2 = split_pane(p1, LAYOUT_TOPBOTTOM);
  // Braces hold cells side by side and square brackets hold stacked ones. The 24 rows split as 12
  // + 1 + 11, which puts the lower pane at y 13.
  EXPECT_EQ(classic(w), checksummed("80x24,0,0{40x24,0,0," + id(p0) + ",39x24,41,0[39x12,41,0," +
                                    id(p1) + ",39x11,41,13," + id(p2) + "]}"));

  // With no cell to write, the classic form still yields a checksum and comma, while JSON yields
  // null. A caller of the JSON form has to be ready for that.
  EXPECT_EQ(layout_text_take(layout_dump(w, nullptr, LAYOUT_DUMP_CLASSIC)), "0000,");
  EXPECT_EQ(layout_dump(w, nullptr, 0), nullptr);
}

TEST_F(LayoutText, ExactJsonWithActiveLastAndFloatingPanes) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  EXPECT_EQ(json(w), "{\"V\":2,\"L\":{\"t\":\"p\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"a\":true,"
                     "\"i\":0,\"I\":\"%" + id(p0) + "\"}}");

  struct window_pane *p1 = split_pane(p0, LAYOUT_TOPBOTTOM);
  // Activating p1 makes p0 the most recent former pane, which is where its "l":0 below comes from.
  // The keys a, l and z appear only on panes they apply to.
  window_set_active_pane(w, p1, 0);
  struct window_pane *f = floating(w);
  // The floating pane's size and place are read back from its cell, because the test doesn't
  // choose them.
  const struct layout_cell *fc = f->layout_cell;
  std::string fl = "{\"t\":\"p\",\"w\":" + std::to_string(fc->sx) +
                   ",\"h\":" + std::to_string(fc->sy) + ",\"x\":" + std::to_string(fc->xoff) +
                   ",\"y\":" + std::to_string(fc->yoff) + ",\"i\":2,\"z\":0,\"I\":\"%" + id(f) +
                   "\"}";
  // The floating pane is written as one more child of the root, after the tiled ones, and its z
  // key is what marks it as floating. The tiled rows still add up without it: 12 + 1 + 11 = 24.
  EXPECT_EQ(json(w), "{\"V\":2,\"L\":{\"t\":\"v\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":["
                     "{\"t\":\"p\",\"w\":80,\"h\":12,\"x\":0,\"y\":0,\"l\":0,\"i\":0,\"I\":\"%" +
                         id(p0) +
                         "\"},"
                         "{\"t\":\"p\",\"w\":80,\"h\":11,\"x\":0,\"y\":13,\"a\":true,\"i\":1,"
                         "\"I\":\"%" +
                         id(p1) + "\"}," + fl + "]}}");
  // The classic string knows only the tiled panes.
  EXPECT_EQ(classic(w), checksummed("80x24,0,0[80x12,0,0," + id(p0) + ",80x11,0,13," + id(p1) +
                                    "]"));
}

TEST_F(LayoutText, ATiledPaneWithAFloatingOneIsWrittenAsOnePaneAtTheOrigin) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  floating(w);
  // The text must show a plain cell without brackets, even though the window's tree now holds a
  // second cell.
  EXPECT_EQ(classic(w), checksummed("80x24,0,0," + id(p0)));
  EXPECT_NE(json(w).find("\"z\":0"), std::string::npos);
}

TEST_F(LayoutText, DumpParseDumpRoundTripsInBothForms) {
  struct window *w = window(100, 40);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT, 30);
  struct window_pane *p2 = split_pane(p1, LAYOUT_TOPBOTTOM, 10);
  struct window_pane *p3 = split_pane(p0, LAYOUT_TOPBOTTOM);
  struct window_pane *f1 = floating(w);
  struct window_pane *f2 = floating(w);
  // The two calls set up a history to restore: p3 ends up active and p2 becomes the first of the
  // last panes. The JSON half of the test checks both.
  window_set_active_pane(w, p2, 0);
  window_set_active_pane(w, p3, 0);

  std::string text = classic(w);
  std::string js = json(w);
  std::vector<Rect> before;
  for (struct window_pane *wp : w->panes)
    before.push_back(layout_text_rect(wp));

  // Another arrangement, then each form brings the first one back exactly.
  EXPECT_EQ(layout_set_select(w, 6), 6);
  // Stops the test if the arrangement didn't change, since applying the text would then prove
  // nothing.
  ASSERT_NE(classic(w), text);
  EXPECT_EQ(apply(w, text), "");
  EXPECT_EQ(classic(w), text);
  // The rectangles were collected in the order of w->panes, so this check also relies on applying
  // a layout leaving that order alone.
  for (size_t i = 0; i < w->panes.size(); i++)
    EXPECT_EQ(layout_text_rect(w->panes[i]), before[i]) << i;

  // Both the geometry and the active pane are disturbed here, because the JSON form has to bring
  // back the active pane, the last panes and the stacking order as well as the sizes.
  layout_set_select(w, 0);
  window_set_active_pane(w, p0, 0);
  EXPECT_EQ(apply(w, js), "");
  EXPECT_EQ(json(w), js);
  EXPECT_EQ(w->active, p3);
  ASSERT_FALSE(w->last_panes.empty());
  EXPECT_EQ(w->last_panes.front(), p2);
  // The front of z_order is the topmost pane; f2 was floated after f1 and so lies above it.
  EXPECT_EQ(w->z_order.front(), f2);
  EXPECT_EQ(w->z_order[1], f1);
  for (size_t i = 0; i < w->panes.size(); i++)
    EXPECT_EQ(layout_text_rect(w->panes[i]), before[i]) << i;

  // Leading white space still selects the JSON form.
  EXPECT_EQ(apply(w, "  \t" + js), "");
}

TEST_F(LayoutText, TheSpecExampleAppliesToTwoStackedPanes) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_TOPBOTTOM);
  // Pane ids in the text mean nothing: panes take the cells in order.
  EXPECT_EQ(apply(w, "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}"), "");
  // The panes were stacked before, so the direction of the split comes from the text too, not just
  // the sizes.
  EXPECT_EQ(layout_text_rect(p0), Rect(0, 0, 40, 24));
  EXPECT_EQ(layout_text_rect(p1), Rect(41, 0, 39, 24));
  // Without pane ids the comma before the next cell ends the cell.
  EXPECT_EQ(apply(w, checksummed("80x24,0,0[80x10,0,0,80x13,0,11]")), "");
  // The 80 after the first cell's offsets is followed by an x, so it has to be read as the width
  // of the next cell and not as a pane id. The rows are 10 + 1 + 13 = 24.
  EXPECT_EQ(layout_text_rect(p0), Rect(0, 0, 80, 10));
  EXPECT_EQ(layout_text_rect(p1), Rect(0, 11, 80, 13));
}

TEST_F(LayoutText, ExtraCellsAreDroppedFromTheEndAndTooFewAreRefused) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  // Three cells for two panes: the rows are 7 + 1 + 7 + 1 + 8 = 24. Dropping the last cell frees
  // its 8 rows and the border above it, so the second grows to 7 + 1 + 8 = 16.
  EXPECT_EQ(apply(w, checksummed("80x24,0,0[80x7,0,0,1,80x7,0,8,2,80x8,0,16,3]")), "");
  EXPECT_EQ(layout_text_rect(p0), Rect(0, 0, 80, 7));
  // the dropped cell's rows went to its neighbour
  EXPECT_EQ(layout_text_rect(p1), Rect(0, 8, 80, 16));
  EXPECT_EQ(apply(w, checksummed("80x24,0,0,1")), "have 2 panes but need 1");

  // Dropping the only child of a node drops the node; its space goes to the node before it.
  struct window *one = window();
  EXPECT_EQ(apply(one, checksummed("80x24,0,0[80x12,0,0{80x12,0,0},80x11,0,13{80x11,0,13}]")),
            "");
  // The first node has 12 rows and regains the border and the 11 rows of the dropped one: 12 + 1 +
  // 11 = 24. Its own only child has to grow with it.
  EXPECT_EQ(layout_text_rect(one->active), Rect(0, 0, 80, 24));
}

TEST_F(LayoutText, ClassicStringsLeaveFloatingPanesWhereTheyWere) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  struct window_pane *f = floating(w);
  Rect fr = layout_text_rect(f);
  // The text has two cells for a window of three panes and is still accepted, so floating panes
  // don't count towards the cells needed.
  EXPECT_EQ(apply(w, checksummed("80x24,0,0[80x12,0,0,80x11,0,13]")), "");
  EXPECT_EQ(layout_text_rect(p0), Rect(0, 0, 80, 12));
  EXPECT_EQ(layout_text_rect(p1), Rect(0, 13, 80, 11));
  EXPECT_EQ(layout_text_rect(f), fr);
  EXPECT_TRUE(window_pane_is_floating(f));
  // Applying the text builds a new tree, and the floating cell has to hang under the new root
  // rather than keep a parent from the old one.
  EXPECT_EQ(f->layout_cell->parent, w->layout_root);

  // One tiled cell with a floating pane beside it: the root becomes a node holding both.
  struct window *one = window();
  struct window_pane *f2 = floating(one);
  // The text describes a root that is a single pane, which could not hold the floating cell as a
  // child.
  EXPECT_EQ(apply(one, checksummed("80x24,0,0,7")), "");
  EXPECT_EQ(one->layout_root->type, LAYOUT_TOPBOTTOM);
  EXPECT_EQ(f2->layout_cell->parent, one->layout_root);
  EXPECT_EQ(layout_text_rect(one->panes.front()), Rect(0, 0, 80, 24));
}

TEST_F(LayoutText, RefusalsGiveTheirCauseAndLeaveTheWindowAlone) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  split_pane(p0, LAYOUT_LEFTRIGHT);
  std::string good = classic(w);
  // Skips the four checksum digits and the comma, so that cases can put a different header in
  // front of a valid body.
  std::string body = good.substr(5);

  // The 1001 opening braces are matched by 1001 closing ones, and nodes with a single child are
  // accepted in classic strings. What gets this text refused is therefore its depth, not its
  // syntax.
  std::string deep;
  for (int i = 0; i < 1001; i++)
    deep += "80x24,0,0{";
  deep += "80x24,0,0";
  for (int i = 0; i < 1001; i++)
    deep += "}";

  // Has no braces around it, so that each case can add the keys it is about and close the object
  // itself.
  const std::string pane = "\"t\":\"p\",\"w\":80,\"h\":24,\"x\":0,\"y\":0";
  auto js = [](const std::string &cell, const std::string &version = "2") {
    return "{\"V\":" + version + ",\"L\":" + cell + "}";
  };
  // The second pane is 23 rows high beside one of 24. The text reads well and has a cell for each
  // of the two panes, so only the size check can refuse it. With version 1 the version is refused
  // first.
  const std::string two =
      "{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":["
      "{\"t\":\"p\",\"w\":40,\"h\":24,\"x\":0,\"y\":0,\"i\":0},"
      "{\"t\":\"p\",\"w\":39,\"h\":23,\"x\":41,\"y\":0,\"i\":1}]}";

  // The checksum is compared before the body is read, so cases aimed at the grammar go through
  // checksummed() to get that far. Widths and heights run from 1 to 10000, which is why 0 and
  // 10001 are tried. Two children of 10000 columns need 10000 + 1 + 10000 = 20001, more than a
  // window can have. Negative offsets are refused in classic strings but allowed in JSON down to
  // -10000.
  struct {
    std::string text;
    std::string cause;
  } cases[] = {
      {"", "malformed layout header"},
      {"abc,80x24,0,0", "malformed layout header"},
      {"abcd80x24,0,0", "malformed layout header"},
      {"0x12,80x24,0,0", "malformed layout header"},
      {"zzzz," + body, "malformed layout header"},
      {"0000," + body, "invalid layout checksum"},
      {good.substr(0, 5) + body + "x", "invalid layout checksum"},
      {checksummed("80x24,0,0{40x24,0,0,0,39x24,41,0,1}x"), "trailing data"},
      {checksummed("80x24,0,0{40x24,0,0,0,39x24,41,0,1"), "invalid layout"},
      {checksummed("80x24,0,0{40x24,0,0,0;39x24,41,0,1}"), "invalid layout"},
      {checksummed("80x24,0,0{40x24,0,0,0,39x24,41,0,1]"), "invalid layout"},
      {checksummed("80x24,0,0{}"), "invalid layout"},
      {checksummed("x80x24,0,0"), "invalid layout"},
      {checksummed("80x 24,0,0"), "invalid layout"},
      {checksummed("80x+24,0,0"), "invalid layout"},
      {checksummed("80x24,-1,0"), "invalid layout"},
      {checksummed("0x24,0,0"), "invalid layout"},
      {checksummed("10001x24,0,0"), "invalid layout"},
      {checksummed("80x24,10001,0"), "invalid layout"},
      // Five digits at most, leading zeros included.
      {checksummed("000080x24,0,0"), "invalid layout"},
      {checksummed("80x24,0,000000"), "invalid layout"},
      {checksummed(deep), "invalid layout"},
      // Children wider than any window cannot be taken as the root's size.
      {checksummed("80x24,0,0{10000x24,0,0,0,10000x24,0,0,1}"),
       "size mismatch after applying layout"},
      {checksummed("80x24,0,0{40x24,0,0,0,39x23,41,0,1}"), "size mismatch after applying layout"},
      {"{", "invalid key"},
      {"{\"V\":2}", "key \"L\" not found"},
      {"{\"V\":\"2\",\"L\":{}}", "key \"V\" expected a number"},
      {js("{}"), "key \"t\" not found"},
      {js("{\"t\":\"q\"}"), "unknown cell type \"q\""},
      {js("{\"t\":\"pp\"}"), "unknown cell type \"pp\""},
      {js("{\"t\":\"p\",\"w\":0,\"h\":24,\"x\":0,\"y\":0}"), "invalid width 0"},
      {js("{\"t\":\"p\",\"w\":80,\"h\":10001,\"x\":0,\"y\":0}"), "invalid height 10001"},
      {js("{\"t\":\"p\",\"w\":80,\"h\":24,\"x\":-10001,\"y\":0}"), "invalid x-offset -10001"},
      {js("{\"t\":\"p\",\"w\":80,\"h\":24,\"x\":0,\"y\":10001}"), "invalid y-offset 10001"},
      {js("{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":[{" + pane + ",\"i\":0}]}"),
       "nodes must have more than one child"},
      {js("{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0}"), "key \"c\" not found"},
      {js("{" + pane + ",\"c\":[],\"i\":0}"), "panes cannot have children"},
      {js("{" + pane + ",\"i\":-1}"), "invalid index -1"},
      {js("{" + pane + ",\"i\":2147483648}"), "invalid index 2147483648"},
      {js("{" + pane + "}"), "key \"i\" not found"},
      {js("{" + pane + ",\"l\":-1,\"i\":0}"), "invalid last -1"},
      {js("{" + pane + ",\"a\":1,\"i\":0}"), "key \"a\" expected a boolean"},
      {js("{" + pane + ",\"i\":0,\"z\":2147483647}"), "invalid floating zindex 2147483647"},
      {js(two, "1"), "version mismatch"},
      {js("{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":[{" + pane +
          ",\"a\":true,\"i\":0},{" + pane + ",\"a\":true,\"i\":1}]}"),
       "more than one active pane"},
      {js("{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":[{" + pane + ",\"i\":0},{" +
          pane + ",\"i\":0}]}"),
       "duplicate pane index"},
      {js("{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":[{" + pane + ",\"i\":0,\"z\":1},{" +
          pane + ",\"i\":1,\"z\":1}]}"),
       "duplicate pane z-index"},
      {js("{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":[{" + pane + ",\"l\":3,\"i\":0},{" +
          pane + ",\"l\":3,\"i\":1}]}"),
       "duplicate last pane index"},
      {js("{" + pane + ",\"i\":0}"), "have 2 panes but need 1"},
      // Side by side cells of different heights.
      {js(two), "size mismatch after applying layout"},
  };
  for (auto &c : cases) {
    // Cuts the text shown on a failure, as the deeply nested one runs to more than 11000
    // characters.
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(apply(w, c.text), c.cause);
    // The cases share one window, so a refusal that changed it would also spoil the ones that
    // follow. Checking after each case pins the damage to the text that did it.
    EXPECT_EQ(classic(w), good);
  }
}

TEST_F(LayoutText, TextsPastTheCellCapAreRefusedInBothForms) {
  struct window *w = window();
  std::string good = classic(w);

  // 10001 cells: a node with 10000 children.
  std::string text = "80x24,0,0{";
  // Each cell is tiny and the syntax is valid, so the count is the only thing wrong with the text
  // as it is read.
  for (int i = 0; i < 10000; i++)
    text += std::string(i == 0 ? "" : ",") + "1x1,0,0";
  text += "}";
  EXPECT_EQ(apply(w, checksummed(text)), "invalid layout");

  std::string js = "{\"V\":2,\"L\":{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":[";
  // Each pane gets its own index, so the refusal can't come from the duplicate check.
  for (int i = 0; i < 10000; i++)
    js += std::string(i == 0 ? "" : ",") +
          "{\"t\":\"p\",\"w\":1,\"h\":1,\"x\":0,\"y\":0,\"i\":" + std::to_string(i) + "}";
  js += "]}}";
  EXPECT_EQ(apply(w, js), "invalid layout json");
  EXPECT_EQ(classic(w), good);

  // Just below the cap the text is read; the cells given up leave one pane wider than a window.
  std::string fits = "80x24,0,0{";
  // The 9999 children and their node make exactly 10000 cells. With one pane in the window, all
  // but the first child are given up, and that one collects 9999 columns and 9998 borders, 19997
  // in all. The different cause shows that reading itself succeeded.
  for (int i = 0; i < 9999; i++)
    fits += std::string(i == 0 ? "" : ",") + "1x24,0,0";
  fits += "}";
  EXPECT_EQ(apply(w, checksummed(fits)), "size mismatch after applying layout");
}

TEST_F(LayoutText, JsonPlacesFloatingPanesWithTheirStackingOrder) {
  struct window *w = window();
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  struct window_pane *p2 = split_pane(p1, LAYOUT_TOPBOTTOM);
  const std::string head = "\"w\":80,\"h\":24,\"x\":0,\"y\":0";
  // p1 (index 1) floats on top of p2 (index 2); p0 is active and p2 was active before.
  std::string js = "{\"V\":2,\"L\":{\"t\":\"v\"," + head + ",\"c\":["
                   "{\"t\":\"p\"," + head + ",\"a\":true,\"i\":0},"
                   "{\"t\":\"p\",\"w\":20,\"h\":5,\"x\":3,\"y\":2,\"i\":1,\"z\":0},"
                   "{\"t\":\"p\",\"w\":30,\"h\":6,\"x\":-2,\"y\":4,\"l\":0,\"i\":2,\"z\":1}]}}";
  EXPECT_EQ(apply(w, js), "");
  EXPECT_FALSE(window_pane_is_floating(p0));
  EXPECT_TRUE(window_pane_is_floating(p1));
  EXPECT_TRUE(window_pane_is_floating(p2));
  // As the only tiled pane left, p0 fills the window, and the floating cells take no space from
  // it.
  EXPECT_EQ(layout_text_rect(p0), Rect(0, 0, 80, 24));
  EXPECT_EQ(layout_text_rect(p1), Rect(3, 2, 20, 5));
  // Floating panes come first in z_order, in the order of their z values, and the tiled pane lies
  // below them.
  EXPECT_EQ(w->z_order[0], p1);
  EXPECT_EQ(w->z_order[1], p2);
  EXPECT_EQ(w->z_order[2], p0);
  EXPECT_EQ(w->active, p0);
  // Has to stop the test on a wrong size, because front() on an empty container is undefined.
  ASSERT_EQ(w->last_panes.size(), 1u);
  EXPECT_EQ(w->last_panes.front(), p2);
  EXPECT_NE(json(w).find("\"z\":1"), std::string::npos);
}

TEST_F(LayoutText, WindowLayoutIsClassicOnlyForOldControlClients) {
  struct session *s = new_session("layouts");
  struct winlink *wl = new_window(s, 0);
  struct window *w = wl->window;
  split_pane(w->active, LAYOUT_LEFTRIGHT);
  // Builds a fresh format tree for each expansion, so that a change to the client's flags between
  // two calls is seen. The client may be null.
  auto expand = [&](struct client *c, const char *fmt) {
    struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, 0);
    format_defaults(ft, c, s, wl, nullptr);
    std::string out = layout_text_take(format_expand(ft, fmt));
    format_free(ft);
    return out;
  };
  // Without a client there is nobody to keep the old form for, so the result is JSON.
  EXPECT_EQ(expand(nullptr, "#{window_layout}"), json(w));
  EXPECT_EQ(expand(nullptr, "#{window_visible_layout}"), json(w));

  struct client *c = new client();
  c->references = 1;
  c->flags = CLF_CONTROL;
  EXPECT_EQ(expand(c, "#{window_layout}"), classic(w));
  EXPECT_EQ(expand(c, "#{window_visible_layout}"), classic(w));
  // The control flag stays set, so this shows that the new-layouts flag alone moves a control
  // client to JSON.
  c->flags |= CLF_NEW_LAYOUTS;
  EXPECT_EQ(expand(c, "#{window_layout}"), json(w));
  // With neither flag the answer is JSON as well: the classic form needs the control flag set and
  // the new-layouts flag clear.
  c->flags = 0;
  EXPECT_EQ(expand(c, "#{window_layout}"), json(w));
  // Has to run while c still exists, so it comes before the delete.
  format_lost_client(c);
  delete c;
}

}  // namespace
