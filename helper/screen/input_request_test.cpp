/*
 * Checks how replies to a program's terminal queries keep their order when some need an answer
 * from a client's terminal. Escape sequences fed to the pane make the fake terminal record
 * questions in `asked`; the test then answers in the terminal's place, cancels the questions or
 * lets them expire. Each step compares replies(), which yields only what was sent since its last
 * call. The last two tests need no client and check the encoding of a clipboard reply and the cap
 * on unread output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/ipc/server_client.h"
#include "helper/testing/input_test_util.h"
#include "helper/session/session.h"

namespace {

// Questions the fake client terminals were asked, as "clipboard" or "palette N".
std::vector<std::string> asked;

int fake_started(struct client *) { return 1; }
void fake_ask_clipboard(struct client *) { asked.push_back("clipboard"); }
void fake_ask_palette(struct client *, int idx) {
  asked.push_back("palette " + std::to_string(idx));
}

// A pane whose window is in a session with one attached client whose terminal answers nothing
// until the test answers for it.
class InputRequests : public testing::Test {
 protected:
  void SetUp() override {
    asked.clear();
    // Static, so that the table whose address is handed over outlives SetUp; TearDown withdraws it
    // with a null pointer.
    static const struct input_client_terminal ops = {fake_started, fake_ask_clipboard,
                                                     fake_ask_palette};
    input_set_client_terminal(&ops);
    options_set_number(global_options, "set-clipboard", 2);
    options_set_number(global_options, "get-clipboard", 2);

    wl_.idx = 0;
    wl_.session = &s_;
    wl_.window = pane_.host_window();
    // The pane's window must list a link to the client's session, or the client is not asked.
    pane_.host_window()->winlinks.push_back(&wl_);
    c_ = static_cast<struct client *>(xcalloc(1, sizeof *c_));
    c_->session = &s_;
    // The zeroed allocation is not a valid empty queue: its tail pointer must point at the head
    // before anything is inserted.
    TAILQ_INIT(&c_->input_requests);
    TAILQ_INSERT_TAIL(&clients, c_, entry);
  }
  void TearDown() override {
    // Outstanding requests hang on the client's queue, so they go before the client is freed.
    input_cancel_requests(c_);
    TAILQ_REMOVE(&clients, c_, entry);
    free(c_);
    // wl_ is destroyed before pane_, as members go in reverse order, so the window must not keep a
    // pointer to it.
    pane_.host_window()->winlinks.clear();
    input_set_client_terminal(nullptr);
  }
  void answer_clipboard(const std::string &data) {
    struct input_request_clipboard_data cd;
    cd.buf = const_cast<char *>(data.data());
    cd.len = data.size();
    cd.clip = 'c';
    input_request_reply(c_, REQUEST_CLIPBOARD_QUERY, &cd);
  }
  void answer_palette(int idx, int colour) {
    struct input_request_palette_data pd = {idx, colour};
    input_request_reply(c_, REQUEST_PALETTE_QUERY, &pd);
  }
  // Runs the event loop until the program has been sent something, for at most ten seconds.
  std::string wait_for_replies() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string got;
    while (got.empty() && std::chrono::steady_clock::now() < until) {
      // Waits for an event such as the expiry, runs what is ready and returns, so the deadline is
      // looked at between passes.
      event_base_loop(pane_.base(), EVLOOP_ONCE);
      got = pane_.replies();
    }
    return got;
  }

  InputPane pane_;
  struct session s_ {};
  struct winlink wl_ {};
  struct client *c_ = nullptr;
};

TEST_F(InputRequests, RepliesWaitBehindAClipboardQuestionUntilItsAnswer) {
  pane_.feed("\033]52;c;?\007\033[5n\033]52;c;?\033\\\033[c");
  EXPECT_EQ(asked, (std::vector<std::string>{"clipboard", "clipboard"}));
  EXPECT_EQ(pane_.replies(), "");

  answer_clipboard("hi");
  // "hi" is aGk= in base64. The first answer releases the status report behind it but stops at the
  // second clipboard question.
  EXPECT_EQ(pane_.replies(), "\033]52;c;aGk=\007\033[0n");
  answer_clipboard("");
  EXPECT_EQ(pane_.replies(), "\033]52;c;\033\\\033[?1;2c");
  EXPECT_EQ(pane_.ictx()->request_count, 0u);

  // With nothing outstanding, replies go out at once.
  pane_.feed("\033[5n");
  EXPECT_EQ(pane_.replies(), "\033[0n");
}

TEST_F(InputRequests, AnAnswerForALaterPaletteIndexDiscardsTheEarlierQuestion) {
  pane_.feed("\033]4;1;?\007\033]4;2;?\007\033[5n");
  EXPECT_EQ(asked, (std::vector<std::string>{"palette 1", "palette 2"}));
  answer_palette(2, COLOUR_FLAG_RGB | 0x102030);
  // Each colour byte is doubled to four hex digits, so 0x10 becomes 1010.
  EXPECT_EQ(pane_.replies(), "\033]4;2;rgb:1010/2020/3030\007\033[0n");
  // The discarded question gets no answer later.
  answer_palette(1, COLOUR_FLAG_RGB | 0x102030);
  EXPECT_EQ(pane_.replies(), "");
}

TEST_F(InputRequests, AQuestionNobodyAnswersExpiresAndReleasesTheReplies) {
  pane_.feed("\033]52;c;?\007\033[5n\033[6n");
  EXPECT_EQ(pane_.replies(), "");
  // The expired question itself sends nothing; only the two reports behind it come out, in order.
  EXPECT_EQ(wait_for_replies(), "\033[0n\033[1;1R");
  EXPECT_EQ(pane_.ictx()->request_count, 0u);
}

TEST_F(InputRequests, ALostClientReleasesWhatWaitedBehindItsQuestions) {
  pane_.feed("\033]52;c;?\007\033[5n");
  input_cancel_requests(c_);
  EXPECT_EQ(pane_.replies(), "\033[0n");
  answer_clipboard("late");
  EXPECT_EQ(pane_.replies(), "");
}

// Replies queued behind a question were kept without limit.
TEST_F(InputRequests, AtTheCapTheOldestQuestionExpiresEarlyInOrder) {
  pane_.feed("\033]52;c;?\007");
  std::string expected;
  for (int i = 0; i < 3 * INPUT_REQUESTS_MAX; i++) {
    // The row cycles from 1 to 5, so neighbouring reports differ and a swapped or lost one shows.
    pane_.feed("\033[" + std::to_string(i % 5 + 1) + ";1H\033[6n");
    expected += "\033[" + std::to_string(i % 5 + 1) + ";1R";
  }
  EXPECT_LE(pane_.ictx()->request_count, (unsigned int)INPUT_REQUESTS_MAX);
  // All reports are out without wait_for_replies: the cap, not the timer, ended the one clipboard
  // question.
  EXPECT_EQ(pane_.replies(), expected);
}

TEST_F(InputRequests, ClipboardQuestionsFollowTheGetClipboardOption) {
  options_set_number(global_options, "get-clipboard", 0);
  pane_.feed("\033]52;c;?\007");
  EXPECT_TRUE(asked.empty());
  // Answering from paste buffers needs a buffer; there is none.
  options_set_number(global_options, "get-clipboard", 1);
  pane_.feed("\033]52;c;?\007");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(pane_.replies(), "");
  // With set-clipboard at 1 the terminal is not asked, even though get-clipboard is back at 2.
  options_set_number(global_options, "set-clipboard", 1);
  options_set_number(global_options, "get-clipboard", 2);
  pane_.feed("\033]52;c;?\007");
  EXPECT_TRUE(asked.empty());
}

TEST_F(InputRequests, OnlyAStartedTerminalOfASessionWithThePaneIsAsked) {
  c_->flags |= CLF_SUSPENDED;
  pane_.feed("\033]4;5;?\007\033[5n");
  EXPECT_TRUE(asked.empty());
  // No question was recorded, so the status report has nothing to wait behind.
  EXPECT_EQ(pane_.replies(), "\033[0n");
  c_->flags &= ~CLF_SUSPENDED;
  c_->session = nullptr;
  pane_.feed("\033]4;5;?\007");
  EXPECT_TRUE(asked.empty());
}

TEST(InputReplyClipboard, EncodesTheDataWithTheSelectionAndTerminator) {
  InputPane pane;
  input_reply_clipboard(pane.pane()->event, "hello", 5, "\007", 'p');
  // Null data of length 0 gives an empty payload, and a selection of 0 leaves that field empty.
  input_reply_clipboard(pane.pane()->event, nullptr, 0, "\033\\", 0);
  EXPECT_EQ(pane.replies(), "\033]52;p;aGVsbG8=\007\033]52;;\033\\");
}

// A program that asks and never reads its input must not grow the server.
TEST(InputReplyLimit, RepliesPastThePendingCapAreDropped) {
  InputPane pane;
  std::string many;
  for (int i = 0; i < 10000; i++)
    many += "\033[>q";
  for (int i = 0; i < 10; i++)
    pane.feed(many);
  size_t pending = evbuffer_get_length(bufferevent_get_output(pane.pane()->event));
  EXPECT_LE(pending, (size_t)INPUT_REPLY_PENDING_MAX);
  // The lower bound shows that replies were kept until the cap was nearly reached, not dropped
  // early.
  EXPECT_GT(pending, (size_t)INPUT_REPLY_PENDING_MAX - 32);
}

}  // namespace
