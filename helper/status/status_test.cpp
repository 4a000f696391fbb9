/*
 * Drives the status line, the message line and the client's prompt on a hand-built terminal client
 * of 40 by 10 cells. The tests set session options as text, call the sizing, redraw, set or clear
 * functions, and compare their results with the rows read back from the active status screen. The
 * session and its window must exist before status_init. The prompt and the message go before the
 * status they draw on, and the client's memory goes last.
 */
#include <gtest/gtest.h>

#include <string>

#include "helper/base/xmalloc.h"
#include "helper/ipc/server_client.h"
#include "helper/testing/session_test_util.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"

namespace {

class StatusLine : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    s = new_session("st");
    new_window(s, 0);
    c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c->name = "test";
    c->references = 1;  // format trees hold and release the client
    c->flags = CLF_TERMINAL | CLF_ATTACHED;
    c->tty.sx = 40;
    c->tty.sy = 10;
    c->session = s;
    status_init(c);
  }
  void TearDown() override {
    status_prompt_clear(c);
    status_message_clear(c);
    status_free(c);
    event_base_loop(proc_event_base, EVLOOP_NONBLOCK);  // the releases' deferred checks
    free(c);
    ObjectWorld::TearDown();
  }
  // Splits a name such as "status-format[0]" into base "status-format" and index "0": an index
  // goes through the array setter, a plain name through the string parser. A failed ASSERT ends
  // only this helper, so the calling test runs on.
  void set(const char *name, const char *value) {
    char *idx = nullptr;
    char *base = options_parse(name, &idx);
    char *cause = nullptr;
    if (idx != nullptr) {
      struct options_entry *o = options_get(s->options, base);
      // The array entry is first created in the session's own tree if it is not there yet, so the
      // write lands on the session.
      if (o == nullptr || options_get_only(s->options, base) == nullptr)
        o = options_default(s->options, options_search(base));
      ASSERT_EQ(options_array_set(o, idx, value, 0, &cause), 0) << cause;
    } else {
      ASSERT_EQ(options_from_string(s->options, options_search(base), base, value, 0, &cause), 0)
          << cause;
    }
    free(base);
    free(idx);
    status_update_cache(s);
  }
  // Row y of the screen the status area shows.
  std::string row(unsigned int y) {
    std::string out;
    // The active screen is the pushed one while a message or prompt is up, so the same helper
    // reads all three kinds of line.
    struct screen *sc = c->status.active;
    for (unsigned int x = 0; x < screen_size_x(sc); x++) {
      struct grid_cell gc;
      grid_get_cell(sc->grid, x, y, &gc);
      out.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
    }
    // Only the padding on the right is dropped; leading blanks stay, since the alignment test
    // counts them.
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    return out;
  }

  struct session *s = nullptr;
  struct client *c = nullptr;
};

TEST_F(StatusLine, LinesRowsAndTheMessageLine) {
  set("status", "off");
  EXPECT_EQ(status_line_size(c), 0u);
  EXPECT_EQ(status_at_line(c), -1);
  EXPECT_EQ(status_prompt_line_at(c), 0u);

  set("status", "2");
  set("message-line", "4");
  EXPECT_EQ(status_line_size(c), 2u);
  EXPECT_EQ(status_at_line(c), 8);  // bottom: the last two rows
  // Row 4 does not exist in a two-line status, so the prompt is held to the last row, index 1.
  EXPECT_EQ(status_prompt_line_at(c), 1u);
  set("status-position", "top");
  EXPECT_EQ(status_at_line(c), 0);
  // The client's flag wins over the session options, which still ask for two lines at the top.
  c->flags |= CLF_STATUS_OFF;
  EXPECT_EQ(status_line_size(c), 0u);
  EXPECT_EQ(status_at_line(c), -1);
}

TEST_F(StatusLine, UnchangedLinesAreNotRedrawnAndAStyleChangeForcesThem) {
  set("status-format[0]", "left #{session_name}");
  EXPECT_EQ(status_redraw(c), 1);
  EXPECT_EQ(row(0), "left st");
  EXPECT_EQ(status_redraw(c), 0);
  set("status-style", "bg=red");
  // The text is still "left st"; the new style alone must cause one redraw, and only one.
  EXPECT_EQ(status_redraw(c), 1);
  EXPECT_EQ(status_redraw(c), 0);
}

TEST_F(StatusLine, MessagesShareThePushedScreenWithAPrompt) {
  status_prompt_set(c, nullptr, "p ", "in", nullptr, nullptr, nullptr, 0, PROMPT_TYPE_COMMAND);
  EXPECT_EQ(c->status.references, 1);
  int frozen = c->tty.flags & TTYF_FROZEN;
  status_message_set(c, 0, 0, 0, 0, "hello");
  // The prompt and the message each hold one reference; at zero the active screen goes back to the
  // client's own.
  EXPECT_EQ(c->status.references, 2);
  status_message_clear(c);
  EXPECT_EQ(c->status.references, 1);
  ASSERT_NE(c->prompt, nullptr);
  EXPECT_EQ(c->tty.flags & TTYF_FROZEN, frozen);  // the prompt keeps its terminal flags
  EXPECT_EQ(status_prompt_redraw(c), 1);
  EXPECT_EQ(row(0), "p in");
  unsigned int x, y;
  status_prompt_cursor(c, &x, &y);
  // Two cells of "p " and two of "in" put the cursor in column 4.
  EXPECT_EQ(x, 4u);
  EXPECT_EQ(y, 9u);  // the last row
  set("status", "off");
  status_prompt_cursor(c, &x, &y);
  EXPECT_EQ(y, 9u);  // still the last row: a prompt takes one line without a status line
  set("status", "on");
  set("status-position", "top");
  status_prompt_cursor(c, &x, &y);
  EXPECT_EQ(y, 0u);
  status_prompt_clear(c);
  EXPECT_EQ(c->status.references, 0);
  EXPECT_EQ(c->status.active, &c->status.screen);
}

TEST_F(StatusLine, MessageAreaStyleAndLiteralText) {
  set("message-style", "width=50%,align=centre");
  // Half of 40 columns is 20, starting at column 10. The nine cells of text start at 10 + 20/2 -
  // 9/2 = 16, with the halves rounded down.
  status_message_set(c, 0, 1, 0, 0, "a#[bold]#");
  EXPECT_EQ(status_message_redraw(c), 1);
  // The area is columns 10-29; the text is drawn literally, centred in it.
  EXPECT_EQ(row(0), std::string(16, ' ') + "a#[bold]#");
  // Here #[bold] is read as a style and takes no cells, so the two left start at 10 + 10 - 1 = 19.
  status_message_set(c, 0, 0, 0, 0, "x#[bold]y");
  status_message_redraw(c);
  EXPECT_EQ(row(0), std::string(19, ' ') + "xy");
}

}  // namespace
