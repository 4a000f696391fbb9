// Binding actions, key tables, clipboard requests, paste, copy, search and screen files of a
// surface driven through the embedding interface by surfacerun (real pty, threads and files).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/surfacerun_util.h"

namespace {

namespace fs = std::filesystem;
using surfacerun_test::Outcome;
using Lines = std::vector<std::string>;

// Feeds scripts of steps to surfacerun and checks the transcript it prints. A test builds the
// script as one string, run() returns the exit status and output, step() cuts out the lines of a
// single step, and has() and steps() look at the transcript as a whole. In it, "action:" lines are
// requests to the application, "write:" lines are bytes for the program, "io:" lines are messages
// to the io thread, and "->" gives an action's answer. The steps of a script share one surface, so
// clipboard contents, modes and chosen answers carry over to later steps.
class SurfaceBindings : public surfacerun_test::SurfaceRun {
 protected:
  // The lines a step printed, without the renderer's scrollbar reports.
  static Lines step(const Outcome& r, const std::string& line) { return r.after(line); }
};

TEST_F(SurfaceBindings, ActionsAnswerWhatTheyPerformed) {
  struct Case {
    std::string action;
    Lines lines;  // what the step prints, "-> B" last
  };
  // With the two bytes of "\e[" and the final "mm", these 124 characters make 2 + 124 + 2 = 128
  // bytes. One more "m" makes 129, and the action is refused.
  const std::string csi126(126 - 2, 'x');
  // All cases run in one script on one surface, so a new entry must not leave state behind that
  // changes the answer of a later one. Results are found by the action's text, which therefore has
  // to be unique in the list.
  const std::vector<Case> cases = {
      {"ignore", {"-> true"}},
      {"unbind", {"-> false"}},
      {"no_such_action", {"-> false"}},
      // Forwarded: the application's answer (false here, "answer new_tab true" below).
      {"new_tab", {"action: new_tab s1", "-> false"}},
      {"previous_tab", {"action: goto_tab s1 -1", "-> false"}},
      {"toggle_window_float_on_top", {"action: float_window s1 2", "-> false"}},
      {"prompt_tab_title", {"action: prompt_title s1 1", "-> false"}},
      {"new_split:auto", {"action: new_split s1 0", "-> false"}},
      // Application-level actions are performed whatever the application answers, but undo.
      {"reload_config", {"action: reload_config app false", "-> true"}},
      {"quit", {"action: quit app", "-> true"}},
      {"undo", {"action: undo s1", "-> false"}},
      {"new_window", {"action: new_window s1", "-> true"}},
      // Writes: 128 bytes fit, 129 do not.
      {"csi:" + csi126 + "mm", {"write: s1 alloc \"\\e[" + csi126 + "mm\"", "-> true"}},
      {"csi:" + csi126 + "mmm", {"-> false"}},
      {"esc:c", {"write: s1 small \"\\ec\"", "-> true"}},
      {"text:\\x01\\x02", {"write: s1 small \"\\x01\\x02\"", "-> true"}},
      // An invalid escape is logged and writes nothing, but counts as performed.
      {"text:\\\\xZZ", {"-> true"}},
      {"scroll_page_lines:-3", {"io: s1 scroll_viewport -3 2", "-> true"}},
      {"jump_to_prompt:2", {"io: s1 jump_to_prompt 2", "-> true"}},
      {"clear_screen", {"io: s1 clear_screen true", "-> true"}},
      {"copy_to_clipboard", {"-> false"}},
      {"scroll_to_selection", {"-> false"}},
      {"adjust_selection:left", {"-> false"}},
      {"navigate_search:next", {"-> false"}},
      {"end_search", {"action: end_search s1", "-> false"}},
      {"search:", {"-> false"}},
      {"deactivate_key_table", {"-> false"}},
      {"deactivate_all_key_tables", {"-> false"}},
      {"activate_key_table:missing", {"-> false"}},
      {"end_key_sequence", {"action: key_sequence s1 false", "-> true"}},
      {"toggle_mouse_reporting", {"-> true"}},
  };
  std::string script;
  // The lookup below rebuilds this line to find the step, so both must quote the action in the
  // same way.
  for (const Case& c : cases) script += "action \"" + c.action + "\"\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  for (const Case& c : cases) EXPECT_EQ(step(r, "action \"" + c.action + "\""), c.lines) << c.action;
}

TEST_F(SurfaceBindings, ForwardedAnswersReadOnlyAndSquareSplits) {
  // The first step changes the application's reply to new_tab, which is what turns the action's
  // own answer to true. Read-only mode is switched on just around the csi write and off again
  // before the scrolling steps.
  const Outcome r = run(
      "answer new_tab true\naction \"new_tab\"\naction \"toggle_readonly\"\naction \"csi:A\"\n"
      "action \"toggle_readonly\"\naction \"scroll_page_fractional:0.5\"\naction \"scroll_page_fractional:-0.5\"\n"
      "action \"new_split:auto\"\n",
      {"--size", "600x600"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(step(r, "action \"new_tab\""), (Lines{"action: new_tab s1", "-> true"}));
  EXPECT_EQ(step(r, "action \"toggle_readonly\""), (Lines{"action: readonly s1 1", "-> true"}));
  // Read-only drops the write but still counts as performed.
  EXPECT_EQ(step(r, "action \"csi:A\""), (Lines{"dropped: s1 small \"\\e[A\"", "-> true"}));
  // 600 pixels less 4 of padding hold 29 rows of 20 (13 points at 96 dpi): half is 14 rows, truncated.
  EXPECT_EQ(step(r, "action \"scroll_page_fractional:0.5\""), (Lines{"io: s1 scroll_viewport 14 2", "-> true"}));
  // Truncation goes towards zero in both directions: -14.5 becomes -14, where rounding down would
  // give -15.
  EXPECT_EQ(step(r, "action \"scroll_page_fractional:-0.5\""), (Lines{"io: s1 scroll_viewport -14 2", "-> true"}));
  // A square surface splits downwards.
  EXPECT_EQ(step(r, "action \"new_split:auto\""), (Lines{"action: new_split s1 1", "-> false"}));
}

TEST_F(SurfaceBindings, KeyTablesStackEightDeep) {
  // Nine empty tables are defined, one more than the stack takes, so the ninth activation fails
  // for depth and not for a missing name.
  std::string cfg;
  for (int i = 1; i <= 9; ++i) cfg += "keybind = t" + std::to_string(i) + "/\n";
  std::string script;
  for (int i = 1; i <= 9; ++i) script += "action \"activate_key_table:t" + std::to_string(i) + "\"\n";
  // The loop leaves t1 to t8 on the stack. Activating t8 again is refused as it is on top; after
  // one pop the top is t7, so t8 goes on again. The stack is then emptied and t1, t2, t1 are
  // pushed. That last push is matched together with the end marker, because the same action text
  // also opens the script.
  script += "action \"activate_key_table:t8\"\naction \"deactivate_key_table\"\naction \"activate_key_table:t8\"\n"
            "action \"deactivate_all_key_tables\"\naction \"activate_key_table_once:t1\"\naction \"activate_key_table:t2\"\n"
            "action \"activate_key_table:t1\"\n";
  const Outcome r = run(script, {"--config", file("c", cfg), "--log"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(step(r, "action \"activate_key_table:t1\""), (Lines{"action: key_table s1 0 \"t1\"", "-> true"}));
  EXPECT_EQ(step(r, "action \"activate_key_table:t8\""), (Lines{"action: key_table s1 0 \"t8\"", "-> true"}));
  // The ninth is refused; so is the table already on top.
  EXPECT_EQ(step(r, "action \"activate_key_table:t9\""), (Lines{"-> false"}));
  EXPECT_EQ(step(r, "action \"deactivate_key_table\""), (Lines{"action: key_table s1 1", "-> true"}));
  EXPECT_EQ(step(r, "action \"deactivate_all_key_tables\""), (Lines{"action: key_table s1 2", "-> true"}));
  // A table lower in the stack is pushed again.
  EXPECT_NE(r.steps().find("> action \"activate_key_table:t1\"\naction: key_table s1 0 \"t1\"\n-> true\n> (end)"),
            std::string::npos)
      << r.out;
}

TEST_F(SurfaceBindings, Osc52ReadsAskDeclineAndAccept) {
  // With "ask", a read of the clipboard by the program has to pass a confirm step before its text
  // is sent.
  const std::string cfg = file("c", "clipboard-read = ask\n");
  // The first read runs before any confirm-answer and so meets the default, a decline. The second
  // runs with accept in force. The "p" read is reported as a request for the standard clipboard,
  // yet its reply keeps the letter "p".
  const std::string script =
      "clipboard standard \"abcd\"\n"
      "output \"\\e]52;p;?\\e\\\\\"\n"
      "confirm-answer accept\n"
      "output \"\\e]52;c;?\\e\\\\\"\n";
  const Outcome r = run(script, {"--config", cfg});
  ASSERT_EQ(r.status, 0) << r.out;
  // Declined: an empty reply of 9 bytes with the sequence's letter.
  EXPECT_TRUE(r.has("clipboard-read: s1 standard types=text/plain list=false -> pending\n"
                    "confirm: s1 osc_52_read name=- password=false\n  content \"text/plain\" \"abcd\"\n"
                    "write: s1 small \"\\e]52;p;\\e\\\\\"\n"))
      << r.out;
  // Accepted: 9 + 4 * 2 bytes for 4 bytes of text.
  EXPECT_TRUE(r.has("write: s1 small \"\\e]52;c;YWJjZA==\\e\\\\\"\n")) << r.out;
}

TEST_F(SurfaceBindings, KittyReadsConsentGrantsAndPasteEvents) {
  // "prog" and "secret" in base64, and the request for "text/plain".
  const std::string ask = "\\e]5522;type=read:id=ID:name=cHJvZw==:pw=c2VjcmV0;dGV4dC9wbGFpbg==\\e\\\\";
  // The replacement changes all matches, so the template must hold "ID" in no other place, its
  // base64 parts included. The same goes for the data template below.
  auto read = [&](const std::string& id) { return "output \"" + std::regex_replace(ask, std::regex("ID"), id) + "\"\n"; };
  // Read 1 has no answer set and is declined, read 2 is accepted and remembered, and read 3 relies
  // on the grant. Read 4 asks for the list of types without a name or password. Mode 5522 comes
  // last, because it changes what the paste action sends.
  const std::string script = "clipboard standard \"clip\" text/html=\"<i>\"\n" + read("1") +
                             "confirm-answer remember\n" + read("2") +
                             // A round trip through the io thread: the grant is recorded before the next read.
                             "output \"\"\n" + read("3") +
                             "output \"\\e]5522;type=read:id=4;Lg==\\e\\\\\"\n"
                             "output \"\\e[?5522h\"\naction \"paste_from_clipboard\"\n";
  const Outcome r = run(script, {"--config", file("c", "clipboard-read = ask\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string data = "\\e]5522;type=read:status=DATA:id=ID:mime=dGV4dC9wbGFpbg==;Y2xpcA==\\e\\\\";
  // Declined: EPERM, and the password is never shown.
  EXPECT_TRUE(r.has("confirm: s1 kitty_read name=\"prog\" password=true\n  content \"text/plain\" \"clip\"\n"
                    "  content \"text/html\" \"<i>\"\nwrite: s1 small \"\\e]5522;type=read:status=EPERM:id=1\\e\\\\\"\n"))
      << r.out;
  // The step lines echo the password in its encoded form, so it is the decoded word that must not
  // turn up in the output.
  EXPECT_FALSE(r.has("secret")) << r.out;
  // Remembered: the grant goes to the io thread, and the next read needs no consent.
  EXPECT_TRUE(r.has("io: s1 clipboard_read_grant\n")) << r.out;
  // The reply to read 2 carries the clipboard's text under that request's own id, which ties the
  // data to the accepted read.
  EXPECT_TRUE(r.has(std::regex_replace(data, std::regex("ID"), "2"))) << r.out;
  // The step is looked up by its line without the newline that read() appends, hence the last
  // character is cut off.
  const Lines third = step(r, read("3").substr(0, read("3").size() - 1));
  // Two lines leave room for the clipboard request and the reply. A confirm step would add more,
  // so the count shows that no consent was asked for.
  ASSERT_EQ(third.size(), 2u) << r.out;
  EXPECT_NE(third[1].find(std::regex_replace(data, std::regex("ID"), "3")), std::string::npos) << r.out;
  // Only the list of types needs no consent either.
  EXPECT_TRUE(r.has("clipboard-read: s1 standard types= list=true -> pending\nwrite: s1 alloc "
                    "\"\\e]5522;type=read:status=OK:id=4\\e\\\\")) << r.out;
  // A paste while the program asked for paste events: the types and a one-time password of 22
  // characters (32 in base64), no text.
  const Lines paste = step(r, "action \"paste_from_clipboard\"");
  ASSERT_EQ(paste.size(), 3u) << r.out;
  // 22 bytes are seven groups of three and one byte over: 7 * 4 + 2 = 30 base64 characters, then
  // "==".
  EXPECT_TRUE(std::regex_search(paste[1], std::regex("status=OK:pw=[A-Za-z0-9+/]{30}==\\\\e"))) << paste[1];
  EXPECT_NE(paste[1].find("mime=Lg==:pw="), std::string::npos) << paste[1];
}

TEST_F(SurfaceBindings, ReadResultsAndKeptRequests) {
  // The clipboard-answer steps choose how the next reads are answered. Under "later" the paste
  // returns true with nothing written, and the clipboard is changed before "complete", so the
  // write shows the text found at completion. The last two pastes offer types other than
  // text/plain: text/html alone pastes nothing, while UTF8_STRING counts as text.
  const std::string script =
      "clipboard standard \"x\"\n"
      "clipboard-answer empty\naction \"paste_from_clipboard\"\n"
      "clipboard-answer unsupported\naction \"paste_from_clipboard\"\n"
      "clipboard-answer later\naction \"paste_from_clipboard\"\nclipboard standard \"later\"\ncomplete\n"
      "clipboard-answer now\nclipboard standard text/html=\"<b>\"\naction \"paste_from_clipboard\"\n"
      "clipboard standard UTF8_STRING=\"u8\"\naction \"paste_from_clipboard\"\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  const Lines empty{"clipboard-read: s1 standard types=text/plain list=false -> empty", "-> false"};
  // One entry for each paste in script order. The five steps have the same text, so step() could
  // not tell them apart and the loop below walks the output instead.
  const std::vector<Lines> paste_steps = {
      empty,
      {"clipboard-read: s1 standard types=text/plain list=false -> unsupported", "-> false"},
      {"clipboard-read: s1 standard types=text/plain list=false -> pending", "-> true"},
      // No text type: nothing is pasted.
      {"clipboard-read: s1 standard types=text/plain list=false -> pending", "-> true"},
      {"clipboard-read: s1 standard types=text/plain list=false -> pending", "write: s1 small \"u8\"", "-> true"},
  };
  // Position in the output from which the next paste step is searched. It moves forward after each
  // comparison, so an entry cannot match an earlier step again.
  size_t at = 0;
  for (const Lines& want : paste_steps) {
    at = r.out.find("> action \"paste_from_clipboard\"\n", at);
    ASSERT_NE(at, std::string::npos);
    // Finds the newline in front of the following step, so the cut-out text ends without one, like
    // the expected text built below. If no step followed, next would be npos and substr would take
    // the rest.
    const size_t next = r.out.find("\n> ", at + 1);
    std::string got = r.out.substr(at, next - at);
    std::string expect = "> action \"paste_from_clipboard\"";
    for (const std::string& l : want) expect += "\n" + l;
    // The whole step is compared, so an unexpected write line fails the test too. That is what
    // shows that the paste without a text type sends nothing.
    EXPECT_EQ(got, expect);
    at = next;
  }
  EXPECT_EQ(step(r, "complete"), (Lines{"write: s1 small \"later\""}));
}

TEST_F(SurfaceBindings, PasteProtectionAndBracketing) {
  // The two lengths lie on either side of the point where a write is reported as "alloc" instead
  // of "small": 38 bytes are still small, 39 are not.
  const std::string body38(38, 'b'), body39(39, 'b');
  // The first paste comes before any confirm-answer and is declined; accept then stays in force to
  // the end. In the third text the zero byte becomes the space after "a", and \x03 and the escape
  // become the two spaces before "[201~". Bracketed mode covers the "one\ntwo" and 38-byte pastes
  // and is off again for the 39-byte one.
  const std::string script =
      "clipboard standard \"ls\\n\"\naction \"paste_from_clipboard\"\n"
      "confirm-answer accept\naction \"paste_from_clipboard\"\n"
      "clipboard standard \"a\\x00b\\x03\\e[201~\"\naction \"paste_from_clipboard\"\n"
      "output \"\\e[?2004h\"\n"
      "clipboard standard \"one\\ntwo\"\naction \"paste_from_clipboard\"\n"
      "clipboard standard \"" + body38 + "\"\naction \"paste_from_selection\"\naction \"paste_from_clipboard\"\n"
      "output \"\\e[?2004l\"\n"
      "clipboard standard \"" + body39 + "\"\naction \"paste_from_clipboard\"\n";
  const Outcome r = run(script, {"--config", file("c", "clipboard-paste-protection = true\n"
                                                       "clipboard-paste-bracketed-safe = true\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  // Declined: nothing written. Accepted: LF becomes CR outside brackets.
  const std::string steps = r.steps();
  const size_t accept = steps.find("> confirm-answer accept");
  ASSERT_NE(accept, std::string::npos) << r.out;
  // Later steps do write, so the absence of a write can be checked just in the part before accept.
  const std::string declined = steps.substr(0, accept);
  // The request shows the text as it is on the clipboard, with its line feed still in place. The
  // action answers true although the paste was declined, so the answer alone does not tell whether
  // anything was written.
  EXPECT_NE(declined.find("confirm: s1 paste name=- password=false\n  content \"text/plain\" \"ls\\x0A\"\n-> true\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(declined.find("write: s1"), std::string::npos) << r.out;
  EXPECT_TRUE(r.has("write: s1 small \"ls\\x0D\"\n")) << r.out;
  // Control bytes become spaces; the end marker needs consent even so.
  EXPECT_TRUE(r.has("write: s1 small \"a b  [201~\"\n")) << r.out;
  // Bracketed and trusted: three writes, the line feed kept.
  EXPECT_TRUE(r.has("write: s1 small \"\\e[200~\"\nwrite: s1 small \"one\\x0Atwo\"\nwrite: s1 small \"\\e[201~\"\n"))
      << r.out;
  EXPECT_TRUE(r.has("write: s1 small \"" + body38 + "\"\n")) << r.out;
  EXPECT_TRUE(r.has("write: s1 alloc \"" + body39 + "\"\n")) << r.out;
}

TEST_F(SurfaceBindings, CopyFormatsAndCopyOnSelect) {
  // Cells 0 to 9 of the first row hold the 8 characters of "hi there" and two of the three spaces
  // behind it. The trim option drops those spaces from the copied text.
  const std::string script =
      "output \"hi there   \\r\\nsecond\"\n"
      "select active:0,0 active:9,0\n"
      "action \"copy_to_clipboard:plain\"\n"
      "select active:0,0 active:9,0\n"
      "action \"select_all\"\n";
  // "both" makes select_all write to the standard and the selection clipboard. The select step of
  // the script prints just the change, so the explicit copy is the one seen in between.
  const Outcome r = run(script, {"--config", file("c", "copy-on-select = both\nclipboard-trim-trailing-spaces = true\n"
                                                       "selection-clear-on-copy = true\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(step(r, "action \"copy_to_clipboard:plain\""),
            (Lines{"clipboard-write: s1 standard confirm=false", "  content \"text/plain\" \"hi there\"",
                   "action: selection_changed s1", "-> true"}));
  // The same selection again: a change, since the copy cleared it.
  EXPECT_EQ(step(r, "select active:0,0 active:9,0"), (Lines{"action: selection_changed s1"}));
  const Lines all = step(r, "action \"select_all\"");
  // One change line, a header and two contents for each of two clipboards, and the answer: 1 + 3 +
  // 3 + 1 = 8.
  ASSERT_EQ(all.size(), 8u) << r.out;
  EXPECT_EQ(all[0], "action: selection_changed s1");
  EXPECT_EQ(all[1], "clipboard-write: s1 standard confirm=false");
  EXPECT_EQ(all[2], "  content \"text/plain\" \"hi there\\x0Asecond\"");
  // rfind with position 0 is a prefix test. The HTML itself is not compared.
  EXPECT_EQ(all[3].rfind("  content \"text/html\" ", 0), 0u);
  EXPECT_EQ(all[4], "clipboard-write: s1 selection confirm=false");
}

TEST_F(SurfaceBindings, ScreenFilesArePrivate) {
  const std::string script =
      "output \"file text\"\n"
      "action \"write_screen_file:copy,html\"\n"
      "action \"write_selection_file:copy,plain\"\n"
      "answer open_url true\naction \"write_screen_file:open,vt\"\n"
      "action \"write_screen_file:paste,plain\"\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  // The match keeps iterators into the searched string, so out must outlive the uses of m and stay
  // unchanged.
  const std::string out = r.out;
  // What lands on the clipboard is the file's path, not the screen's text. The .html name picks
  // out the first action, since the other files end in .txt.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("content \"text/plain\" \"(" + dir.string() +
                                                   "/[A-Za-z0-9_-]{22}/screen\\.html)\"")))
      << r.out;
  const fs::path html = m[1].str();
  struct stat st{};
  ASSERT_EQ(stat(html.c_str(), &st), 0);
  // The mask drops the file type bits. The file may be read and written by its owner alone, and
  // the directory around it is closed to others as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(html.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No selection: nothing copied, no directory left.
  EXPECT_EQ(step(r, "action \"write_selection_file:copy,plain\""), (Lines{"-> true"}));
  // Four actions ran, but the one without a selection leaves no directory: the html copy, the
  // opened file and the pasted path make 3.
  size_t dirs = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) ++dirs;
  EXPECT_EQ(dirs, 3u);
  // The vt format gets the .txt name too, as the plain one does.
  EXPECT_TRUE(std::regex_search(out, std::regex("action: open_url s1 1 \"" + dir.string() + "/[^/]{22}/screen\\.txt\"")))
      << r.out;
  EXPECT_TRUE(std::regex_search(out, std::regex("write: s1 alloc \"" + dir.string() + "/[^/]{22}/screen\\.txt\"")))
      << r.out;
}

TEST_F(SurfaceBindings, SearchReportsFollowTheThread) {
  // Search results come from another thread, so the script waits for the total before it navigates
  // and for a selected match before it ends the search. Without the waits, the later steps could
  // run ahead of the reports.
  const std::string script =
      "output \"find me, find me\"\n"
      "action \"search:find\"\nwait-action search_total\naction \"navigate_search:next\"\n"
      "wait-action search_selected\naction \"end_search\"\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  // The needle "find" occurs twice in "find me, find me".
  EXPECT_TRUE(r.has("action: search_total s1 2\n")) << r.out;
  // Either of the two matches, index 0 or 1, is accepted as the selected one.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("action: search_selected s1 [01]\n"))) << r.out;
  // The closing reports are searched for from this step on. A value of -1 there says that the
  // total and the selection no longer hold.
  const size_t end = r.out.find("> action \"end_search\"");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(r.out.find("action: search_total s1 -1\n", end), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("action: search_selected s1 -1\n", end), std::string::npos) << r.out;
}

TEST_F(SurfaceBindings, KittyWritesAskDeclineAcceptAndRemember) {
  // "prog" and "secret" in base64; the data is "hi" as text/plain.
  auto write = [](const std::string& id) {
    // One output step carries the whole request: the opening with id, name and password, one piece
    // of data with its type, and an empty wdata that ends it. The surface answers after the last.
    return "output \"\\e]5522;type=write:id=" + id + ":name=cHJvZw==:pw=c2VjcmV0\\e\\\\"
           "\\e]5522;type=wdata:mime=dGV4dC9wbGFpbg==;aGk=\\e\\\\\\e]5522;type=wdata\\e\\\\\"\n";
  };
  // w1 meets the default answer and is declined, w2 is accepted once, and w3 is accepted and
  // remembered. The empty output gives the io thread time to record the grant. The answer is then
  // set to decline, so w4 can succeed through the grant alone.
  const std::string script = write("w1") + "confirm-answer accept\n" + write("w2") + "confirm-answer remember\n" +
                             write("w3") + "output \"\"\nconfirm-answer decline\n" + write("w4");
  const Outcome r = run(script, {"--config", file("c", "clipboard-write = ask\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string ask = "confirm: s1 kitty_write name=\"prog\" password=true\n  content \"text/plain\" \"hi\"\n";
  const std::string written = "clipboard-write: s1 standard confirm=false\n  content \"text/plain\" \"hi\"\n";
  auto reply = [](const std::string& status, const std::string& id) {
    return "write: s1 small \"\\e]5522;type=write:status=" + status + ":id=" + id + "\\e\\\\\"\n";
  };
  // Declined: nothing reaches the clipboard.
  EXPECT_TRUE(r.has(ask + reply("EPERM", "w1"))) << r.out;
  // The parts are joined into one string, so they must follow each other directly: consent, then
  // the clipboard write, then DONE. That w3 is asked about again shows that a plain accept leaves
  // no grant.
  EXPECT_TRUE(r.has(ask + written + reply("DONE", "w2"))) << r.out;
  // Remembered: the grant reaches the io thread, and the same password needs no consent again.
  EXPECT_TRUE(r.has(ask + "io: s1 clipboard_write_grant\n" + written + reply("DONE", "w3"))) << r.out;
  // The full list of lines is compared, so a confirm line here would fail the test.
  EXPECT_EQ(step(r, write("w4").substr(0, write("w4").size() - 1)),
            (Lines{"clipboard-write: s1 standard confirm=false", "  content \"text/plain\" \"hi\"",
                   "write: s1 small \"\\e]5522;type=write:status=DONE:id=w4\\e\\\\\""}))
      << r.out;
  EXPECT_FALSE(r.has("secret")) << r.out;
}

TEST_F(SurfaceBindings, NoHistoryFileWhileTheAlternateScreenIsShown) {
  std::string lines;
  for (int i = 1; i <= 12; ++i) lines += "old" + std::to_string(i) + "\\r\\n";
  // The first write runs on the alternate screen, the second after the return to the primary one.
  // The space at the end of the last action line keeps the two lines from being identical, so that
  // the lookup below names the first.
  const std::string script = "output \"" + lines + "\"\n" +
                             "output \"\\e[?1049h\"\naction \"write_scrollback_file:copy,plain\"\n"
                             "output \"\\e[?1049l\"\naction \"write_scrollback_file:copy,plain\" \n";
  // With 4 pixels of padding and rows of 20, 100 pixels hold (100 - 4) / 20 = 4 rows. The twelve
  // lines do not fit, so the oldest move into the history.
  const Outcome r = run(script, {"--size", "800x100"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The action counts as performed, but no clipboard line is printed, so no path was copied.
  EXPECT_EQ(step(r, "action \"write_scrollback_file:copy,plain\""), (Lines{"-> true"}));
  std::smatch m;
  const std::string out = r.out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("content \"text/plain\" \"(" + dir.string() +
                                                   "/[A-Za-z0-9_-]{22}/history\\.txt)\"")))
      << r.out;
  std::ifstream f(m[1].str());
  const std::string history((std::istreambuf_iterator<char>(f)), {});
  // The file begins with the oldest line, and its lines end in a line feed alone although the
  // output sent a carriage return as well.
  EXPECT_EQ(history.rfind("old1\n", 0), 0u) << history;
  // Only the primary screen's file made a private directory.
  size_t dirs = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) ++dirs;
  EXPECT_EQ(dirs, 1u);
}

}  // namespace
