// The clipboard protocols through a stream: the requests the embedder sees, the replies byte for
// byte, the reply-once rule and the grants.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

// Macros and not constants, so that they join with the neighbouring literals at compile time.
// Escapes are resolved before literals are joined, so a hex digit right after `BEL` does not
// become part of its escape.
#define OSC "\x1b]"
#define ST "\x1b\\"
#define BEL "\x07"

using Lines = std::vector<std::string>;

struct ClipboardHarness {
  ClipboardHarness() {
    Terminal::Options o;
    o.cols = 20;
    o.rows = 5;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    // One entry per call, so comparing `replies` checks how the answers were split into calls as
    // well as their bytes. The lambda holds `this`, so a harness must stay where it was built.
    handler.write_pty = [this](std::string_view b) { replies.push_back(std::string(b)); };
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }

  // The order of these members matters: the handler takes the terminal and the stream takes the
  // handler, so each has to be declared after what it refers to.
  testing::LogCapture log{{true, false}};
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  Lines replies;
};

struct Written {
  ClipboardKind kind;
  std::vector<std::pair<std::string, std::string>> contents;
  std::string name;
  bool granted, has_password;
};

// The request holds views that end with the callback, so everything the tests look at later is
// copied into strings here.
Written copy(const ClipboardWriteRequest& r) {
  Written w{r.kind, {}, std::string(r.name), r.granted, r.has_password};
  for (const ClipboardContent& c : r.contents) w.contents.emplace_back(c.mime, c.data);
  return w;
}

TEST(Osc52, ReadWithoutCallbackOrAnswer) {
  ClipboardHarness h;
  h.feed(OSC "52;c;?" BEL);
  // Without a callback the query is dropped and the program hears nothing, in contrast to the
  // empty reply below.
  EXPECT_EQ(h.replies, Lines{});
  // A callback that does not answer: an empty reply.
  h.handler.clipboard_read = [](const ClipboardReadRequest&) {};
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(h.replies, Lines{OSC "52;c;" BEL});
}

TEST(Osc52, ReadRepliesWithTheFirstTextContent) {
  ClipboardHarness h;
  std::vector<ClipboardContent> contents;
  int answers = 1;
  ClipboardReadRequest seen;
  h.handler.clipboard_read = [&](const ClipboardReadRequest& r) {
    // Copies the views, not what they point at. Reading `mime_types` after the feed works because
    // the handler's list is static; `reply_context` is stale by then and must not be used.
    seen = r;
    ClipboardReadResult result;
    result.outcome = ClipboardReadResult::Outcome::data;
    result.contents = contents;
    for (int i = 0; i < answers; ++i) r.reply(r.reply_context, result);
  };
  contents = {{"text/plain", "hi"}};
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(seen.mime_types.size(), 1u);
  EXPECT_EQ(seen.mime_types[0], "text/plain");
  EXPECT_FALSE(seen.list_types || seen.granted || seen.has_password);
  // The kind byte 0 reads the standard clipboard and is answered as c.
  contents = {{"text/plain", "abc"}};
  h.feed(OSC "52;0;?" ST);
  contents = {{"image/png", "PNG"}, {"STRING", "x"}};
  h.feed(OSC "52;p;?" BEL);
  // The image is skipped and STRING counts as text, so "x" comes back as "eA==".
  EXPECT_EQ(seen.kind, ClipboardKind::primary);
  contents = {{"image/png", "PNG"}};
  h.feed(OSC "52;s;?" BEL);
  // The last read found an image and no text, so its reply ends right after the kind byte. The
  // second one ends in ST because its query did.
  EXPECT_EQ(h.replies, (Lines{OSC "52;c;aGk=" BEL, OSC "52;c;YWJj" ST, OSC "52;p;eA==" BEL,
                              OSC "52;s;" BEL}));
  EXPECT_EQ(h.log.stderrLines(), Lines{});

  // Answered twice: one reply, one warning.
  h.replies.clear();
  answers = 2;
  contents = {{"text/plain", "hi"}};
  h.feed(OSC "52;c;?" BEL);
  // The first answer has already gone out when the second arrives, so the repeat changes nothing
  // but the log.
  EXPECT_EQ(h.replies, Lines{OSC "52;c;aGk=" BEL});
  EXPECT_EQ(h.log.stderrLines(),
            Lines{"warning(stream_terminal): clipboard read replied more than once, ignoring"});

  // A refusal reaches the program as an empty reply.
  h.replies.clear();
  h.handler.clipboard_read = [](const ClipboardReadRequest& r) {
    r.reply(r.reply_context, ClipboardReadResult{});
  };
  h.feed(OSC "52;c;?" BEL);
  EXPECT_EQ(h.replies, Lines{OSC "52;c;" BEL});
}

TEST(Osc52, WritesDecodeStrictly) {
  ClipboardHarness h;
  std::vector<Written> writes;
  h.handler.clipboard_write = [&](const ClipboardWriteRequest& r) {
    writes.push_back(copy(r));
    // Answers each request, so that the empty reply list at the end shows that a result for an OSC
    // 52 write is not passed to the program.
    r.reply(r.reply_context, ClipboardWriteResult{ClipboardWriteResult::Outcome::done, false});
  };
  const std::string invalid =
      "warning(stream_terminal): OSC 52 clipboard write is not valid base64, ignoring";
  // The first three texts decode to the same two bytes, with or without padding. The refused ones
  // cover a lone character, white space at the end and inside, padding in the middle, one "=" too
  // many and a character outside the alphabet.
  struct Case {
    std::string seq;
    std::optional<std::string> data;  // none: no request
    ClipboardKind kind = ClipboardKind::standard;
  } cases[] = {
      {OSC "52;c;aGk=" BEL, "hi"},
      {OSC "52;c;aGk" BEL, "hi"},
      {OSC "52;;aGk" ST, "hi"},
      {OSC "52;s;YWJj" BEL, "abc", ClipboardKind::selection},
      {OSC "52;c;a" BEL, std::nullopt},
      {OSC "52;c;aGk " BEL, std::nullopt},
      {OSC "52;c;a Gk" BEL, std::nullopt},
      {OSC "52;c;aG=k" BEL, std::nullopt},
      {OSC "52;c;aGk==" BEL, std::nullopt},
      {OSC "52;c;aGk*" BEL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    writes.clear();
    // A fresh capture for each case, so that a warning from an earlier case cannot satisfy or
    // break this one.
    testing::LogCapture log({true, false});
    h.feed(c.seq);
    if (!c.data) {
      EXPECT_TRUE(writes.empty());
      EXPECT_EQ(log.stderrLines(), Lines{invalid});
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].kind, c.kind);
    ASSERT_EQ(writes[0].contents.size(), 1u);
    EXPECT_EQ(writes[0].contents[0].first, "text/plain");
    EXPECT_EQ(writes[0].contents[0].second, *c.data);
    EXPECT_EQ(log.stderrLines(), Lines{});
  }
  // Empty data clears; no second ";" is not a command at all.
  writes.clear();
  h.feed(OSC "52;p;" BEL OSC "52;c" BEL OSC "52;" BEL);
  // One request from three commands: the first has an empty data field, the other two lack the
  // field altogether.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].kind, ClipboardKind::primary);
  EXPECT_TRUE(writes[0].contents.empty());
  EXPECT_EQ(h.replies, Lines{});
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

#define K OSC "5522;"

// Uses the encoder the handler uses, so an expectation built with it cannot reveal a mistake in
// the encoding itself; the literals such as "aGk=" do that.
std::string b64(std::string_view s) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(writeBase64(w, s));
  return out;
}

// Takes the terminator because a reply ends the way its request did; requests sent with `BEL` have
// to ask for it here.
std::string reply(std::string_view rest, std::string_view term = ST) {
  return std::string(OSC "5522;") + std::string(rest) + std::string(term);
}

TEST(KittyClipboard, ReadsAnsweredInOrder) {
  ClipboardHarness h;
  h.feed(K "type=read:id=1;" + b64("text/plain") + BEL);  // no read callback
  EXPECT_EQ(h.replies, Lines{reply("type=read:status=EPERM:id=1", BEL)});
  h.replies.clear();

  // The stored requests outlive the data they view, so later checks read just their plain fields,
  // and the MIME types are copied to `wanted` during the call.
  std::vector<ClipboardReadRequest> seen;
  std::vector<std::string> wanted;
  const ClipboardContent contents[] = {{"image/png", "PNG"}, {"text/plain", "hi"}};
  const std::string_view available[] = {"image/png", "text/plain"};
  bool answer = true;
  h.handler.clipboard_read = [&](const ClipboardReadRequest& r) {
    seen.push_back(r);
    wanted.clear();
    for (auto t : r.mime_types) wanted.emplace_back(t);
    if (!answer) return;
    ClipboardReadResult res;
    res.outcome = ClipboardReadResult::Outcome::data;
    res.contents = contents;
    res.available_types = available;
    r.reply(r.reply_context, res);
  };
  h.feed(K "type=read:id=7;" + b64("text/plain") + BEL);
  // A single entry: the OK, DATA and DONE parts reach `write_pty` in one call.
  EXPECT_EQ(h.replies, Lines{reply("type=read:status=OK:id=7", BEL) +
                             reply("type=read:status=DATA:id=7:mime=dGV4dC9wbGFpbg==;aGk=", BEL) +
                             reply("type=read:status=DONE:id=7", BEL)});
  h.replies.clear();
  // The type list, and the location on OK only; five wanted types keep four.
  h.feed(K "type=read:loc=primary;" + b64(". a b c text/plain image/png") + ST);
  // The "." took no slot, and image/png, the fifth type named, fell off the end.
  EXPECT_EQ(wanted, (std::vector<std::string>{"a", "b", "c", "text/plain"}));
  EXPECT_TRUE(seen.back().list_types);
  EXPECT_EQ(seen.back().kind, ClipboardKind::primary);
  // The type list comes first, under the MIME type ".", separated by spaces and ended by a
  // newline. The types a, b and c have no content and get no DATA part; image/png has content but
  // was cut from the request, so it appears in the list alone.
  EXPECT_EQ(h.replies, Lines{reply("type=read:status=OK:loc=primary") + "\x1b]5522;type=read:status=DATA:mime=" +
                             b64(".") + ";" + b64("image/png text/plain\n") + ST +
                             reply("type=read:status=DATA:mime=" + b64("text/plain") + ";aGk=") +
                             reply("type=read:status=DONE")});
  h.replies.clear();
  // An empty payload: OK and DONE only. An invalid payload or metadata: nothing.
  h.feed(K "type=read;" BEL K "type=read;!!!!" BEL K "type=read:" BEL);
  // Three commands and one entry: "!!!!" is not base64 and the metadata of the last has a trailing
  // colon, so neither is answered. Without an id in the request the reply has none.
  EXPECT_EQ(h.replies, Lines{reply("type=read:status=OK", BEL) + reply("type=read:status=DONE", BEL)});
  h.replies.clear();
  answer = false;
  h.feed(K "type=read:id=x;" + b64("text/plain") + BEL);
  // The callback returned without answering, which the program sees as a refusal.
  EXPECT_EQ(h.replies, Lines{reply("type=read:status=EPERM:id=x", BEL)});
}

TEST(KittyClipboard, ReadGrantsAndPasswords) {
  ClipboardHarness h;
  std::vector<std::pair<bool, bool>> flags;  // granted, has_password
  bool remember = false;
  h.handler.clipboard_read = [&](const ClipboardReadRequest& r) {
    flags.emplace_back(r.granted, r.has_password);
    ClipboardReadResult res;
    res.outcome = ClipboardReadResult::Outcome::data;
    res.remember = remember;
    r.reply(r.reply_context, res);
  };
  const std::string who = ":pw=" + b64("secret") + ":name=" + b64("prog");
  const std::string read = K "type=read" + who + ";" + b64("text/plain") + BEL;
  // The last argument makes this a one-time grant; the grants the handler records for `remember`
  // pass false and last.
  ASSERT_TRUE(h.handler.clipboard_grants.put("secret", ClipboardGrantSet::Which::read, true));
  h.feed(read);
  h.feed(read);  // the one-time grant is used up
  remember = true;
  h.feed(read);  // the user says: from now on
  remember = false;
  h.feed(read);
  // Without a name the password is not a key.
  h.feed(K "type=read:pw=" + b64("secret") + ";" + b64("text/plain") + BEL);
  // An overlong password counts as none.
  h.feed(K "type=read:pw=" + b64(std::string(129, 'p')) + ":name=" + b64("prog") + ";" +
         b64("text/plain") + BEL);
  // The third read is itself not granted, because the lookup runs before the callback says
  // `remember`; the grant shows from the fourth on. In the last two the key is empty, so the
  // embedder is told there is no password either.
  EXPECT_EQ(flags, (std::vector<std::pair<bool, bool>>{
                       {true, true}, {false, true}, {false, true}, {true, true}, {false, false}, {false, false}}));
  // The password never comes back in a reply.
  for (const std::string& r : h.replies) EXPECT_EQ(r.find(b64("secret")), std::string::npos);
}

TEST(KittyClipboard, ChunkedWrites) {
  ClipboardHarness h;
  std::vector<Written> writes;
  ClipboardWriteResult::Outcome outcome = ClipboardWriteResult::Outcome::done;
  h.handler.clipboard_write = [&](const ClipboardWriteRequest& r) {
    writes.push_back(copy(r));
    r.reply(r.reply_context, ClipboardWriteResult{outcome, false});
  };
  const std::string a = b64("text/plain");
  // Sixteen characters, split below after the sixth. Six is not a multiple of four, so two
  // characters of the first chunk have to be carried over and decoded with the second.
  const std::string data = b64("hello world");  // "aGVsbG8gd29ybGQ="
  h.feed(K "type=write:id=w1" BEL);
  h.feed(K "type=wdata:mime=" + a + ";" + data.substr(0, 6) + BEL);
  h.feed(K "type=wdata:mime=" + a + ";" + data.substr(6) + BEL);
  h.feed(K "type=walias:mime=" + a + ";" + b64("UTF8_STRING") + BEL);
  // Chunks and aliases are not acknowledged; the reply waits for the end of the write.
  EXPECT_TRUE(h.replies.empty());
  h.feed(K "type=wdata" BEL);
  ASSERT_EQ(writes.size(), 1u);
  // The alias arrives as a second entry with the same data, after the type it stands for.
  EXPECT_EQ(writes[0].contents, (std::vector<std::pair<std::string, std::string>>{
                                    {"text/plain", "hello world"}, {"UTF8_STRING", "hello world"}}));
  // The closing command, a `wdata` with neither type nor payload, had no id; this one comes from
  // the start of the write.
  EXPECT_EQ(h.replies, Lines{reply("type=write:status=DONE:id=w1", BEL)});
  EXPECT_FALSE(h.handler.kittyClipboardWritePending());

  // Each case starts with no write pending and has to leave none behind, so the cases do not
  // depend on their order.
  struct Case {
    std::vector<std::string> seqs;
    Lines replies;
  } cases[] = {
      // Mid-group change of type.
      {{K "type=write:id=2" BEL, K "type=wdata:mime=" + a + ";aG" BEL, K "type=wdata:mime=" + b64("B") + ";aGk=" BEL},
       {reply("type=write:status=EINVAL:id=2", BEL)}},
      // A bad mime while a write is pending aborts it.
      {{K "type=write:id=3" ST, K "type=wdata:mime=bad" ST}, {reply("type=write:status=EINVAL:id=3")}},
      {{K "type=write" BEL, K "type=walias" BEL}, {reply("type=write:status=EINVAL", BEL)}},
      {{K "type=wdata:mime=" + a + ";aGk=" BEL}, {}},
      // A second write drops the first silently.
      {{K "type=write:id=4" BEL, K "type=write:id=5" BEL, K "type=wdata" BEL},
       {reply("type=write:status=DONE:id=5", BEL)}},
  };
  for (const Case& c : cases) {
    h.replies.clear();
    for (const std::string& s : c.seqs) h.feed(s);
    EXPECT_EQ(h.replies, c.replies) << c.seqs[0];
    EXPECT_FALSE(h.handler.kittyClipboardWritePending());
  }
  // Past the size limit.
  h.replies.clear();
  writes.clear();
  // Each chunk decodes to six bytes: the first fits in ten, the second would make twelve. The
  // write is aborted there, and the closing `wdata` finds nothing pending, so EFBIG is the one
  // reply.
  h.handler.kitty_clipboard_limit = 10;
  h.feed(K "type=write" BEL K "type=wdata:mime=" + a + ";" + b64("123456") + BEL);
  h.feed(K "type=wdata:mime=" + a + ";" + b64("123456") + BEL K "type=wdata" BEL);
  EXPECT_EQ(h.replies, Lines{reply("type=write:status=EFBIG", BEL)});
  EXPECT_TRUE(writes.empty());
  // Denied, and no write callback.
  h.replies.clear();
  // A write closed without data still reaches the embedder, with empty contents, and its refusal
  // comes back as EPERM.
  outcome = ClipboardWriteResult::Outcome::denied;
  h.feed(K "type=write" BEL K "type=wdata" BEL);
  // With the callback gone the refusal comes at `type=write` already, before the program has sent
  // data.
  h.handler.clipboard_write = nullptr;
  h.feed(K "type=write:id=z" BEL);
  EXPECT_EQ(h.replies, (Lines{reply("type=write:status=EPERM", BEL), reply("type=write:status=ENOSYS:id=z", BEL)}));
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

TEST(KittyDnd, RepliesAndNotifications) {
  ClipboardHarness h;
  std::vector<int> notes;
  h.handler.dnd = [&](KittyDndNotification k) { notes.push_back(static_cast<int>(k)); };
  // None of these needs a registration. An id of 0 is left out of the reply, and 4294967296 is
  // 2^32, one more than 32 bits hold, so that command is ignored.
  struct Case {
    std::string seq;
    Lines replies;
  } cases[] = {
      {OSC "72;t=q:i=3" ST, {OSC "72;t=q:i=3" ST}},
      {OSC "72;t=q:i=0" ST, {OSC "72;t=q" ST}},
      {OSC "72;t=o:x=1" ST, {}},
      {OSC "72;t=o" BEL, {OSC "72;t=E:m=0;EPERM:drag out is not supported by this terminal" BEL}},
      {OSC "72;t=p:i=5" BEL, {OSC "72;t=E:i=5:m=0;EPERM:drag out is not supported by this terminal" BEL}},
      {OSC "72;t=r:y=-4" ST, {OSC "72;t=R:y=-4:m=0;EINVAL:remote drop data is not supported" ST}},
      {OSC "72;t=r:x=3:Y=1:y=2" ST, {OSC "72;t=R:x=3:Y=1:m=0;EINVAL:remote drop data is not supported" ST}},
      {OSC "72;t=A" ST, {}},
      {OSC "72;t=aa" ST, {}},
      {OSC "72;x=4294967296:t=q" ST, {}},
  };
  for (const Case& c : cases) {
    h.replies.clear();
    h.feed(c.seq);
    EXPECT_EQ(h.replies, c.replies) << c.seq;
  }
  // None of the commands above told the embedder anything or created the state, not even `t=A`,
  // which had nothing to remove.
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(h.terminal.kitty_dnd, nullptr);

  // A chunked registration: the second command continues the first whatever its letters.
  h.feed(OSC "72;t=a:i=7:m=1;A" ST);
  // The state exists from the first chunk on, before the registration is complete.
  ASSERT_NE(h.terminal.kitty_dnd, nullptr);
  h.feed(OSC "72;t=m:m=0;B" ST);
  EXPECT_EQ(h.terminal.kitty_dnd->registration, "AB");
  EXPECT_EQ(h.terminal.kitty_dnd->client_id, 7u);
  // One notification for the two chunks, so the embedder is not told of a half-received
  // registration.
  EXPECT_EQ(notes, std::vector<int>{0});
  h.replies.clear();
  h.feed(OSC "72;t=r:x=2" BEL);
  // The request names no client; the id 7 comes from the registration. The error differs from the
  // EINVAL in the table because `x=2` asks for drop data and no drop has happened.
  EXPECT_EQ(h.replies, Lines{OSC "72;t=R:x=2:i=7:m=0;ENOENT:no drop data available" BEL});

  // The MIME list, in two chunks.
  h.feed(OSC "72;t=m:o=2:m=1;text/plain " ST OSC "72;t=m;text/html" ST);
  // The length is given because the text contains zero bytes: 10 + 1 + 9 + 1 = 21. Each type ends
  // in one, in place of the spaces that separated them.
  EXPECT_EQ(h.terminal.kitty_dnd->mime_list, std::string("text/plain\0text/html\0", 21));
  // From the first chunk; the second does not give `o`.
  EXPECT_EQ(h.terminal.kitty_dnd->operation, 2);
  EXPECT_EQ(notes, (std::vector<int>{0, 1}));
  // A registration that would pass 1 MiB is dropped and completes nothing.
  notes.clear();
  h.feed(OSC "72;t=a:i=1;" + std::string(KittyDndState::kMaxBuffer, 'r') + ST);
  // A registration of exactly `kMaxBuffer` bytes is accepted, so the limit itself is still
  // allowed.
  EXPECT_EQ(notes, std::vector<int>{0});
  h.feed(OSC "72;t=a:i=1:m=1;" + std::string(KittyDndState::kMaxBuffer, 'r') + ST);
  h.feed(OSC "72;t=a;x" ST);
  // The first chunk filled the buffer and the "x" would be one byte too many, so there is no
  // second notification.
  EXPECT_EQ(notes, std::vector<int>{0});
  EXPECT_EQ(h.terminal.kitty_dnd->registration.size(), KittyDndState::kMaxBuffer);

  // A full reset forgets only a run in progress; t=A removes the state.
  h.feed(OSC "72;t=m:m=1;a" ST "\x1b" "c");
  // The reset ended the run but kept the state object, which this line could not read otherwise.
  EXPECT_FALSE(h.terminal.kitty_dnd->pending_in_progress);
  h.feed(OSC "72;t=A" ST);
  EXPECT_EQ(h.terminal.kitty_dnd, nullptr);
  // The second 0 comes from `t=A`, which notifies when there was a state to remove. The unfinished
  // MIME list and the reset added nothing.
  EXPECT_EQ(notes, (std::vector<int>{0, 0}));
}

#undef K

}  // namespace
}  // namespace corvath
