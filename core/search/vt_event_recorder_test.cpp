#include "core/search/vt_event_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

struct Recorded {
  uint64_t sequence;
  VTEventKind kind;
  std::string text;
};

std::vector<Recorded> record(VTEventRecorder& r, std::string_view bytes, const Terminal& t) {
  for (const char c : bytes) r.nextSlice(std::string_view(&c, 1), &t);
  std::vector<Recorded> out;
  for (size_t i = 0; i < r.events().size(); ++i) {
    const VTEvent& e = r.events().at(i);
    out.push_back({e.sequence, e.kind, e.text});
  }
  return out;
}

std::vector<std::string> texts(std::string_view bytes) {
  testing::FedTerminal t(10, 3);
  VTEventRecorder r;
  std::vector<std::string> out;
  for (const Recorded& e : record(r, bytes, t.terminal)) out.push_back(e.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(VTEventText, Table) {
  struct Case {
    const char* input;
    Texts want;
  } cases[] = {
      {"plain text\r\n", {}},
      {"\x1b" "7", {"7"}},
      {"\x1b[?25h", {"? 25 h"}},
      {"\x1b[m", {"m"}},
      {"\x1b[>c", {"> c"}},
      {"\x1b[4:3m", {"4;3 m"}},
      {"\x1b(B", {"( B"}},
      {"\x1b\x07" "7", {"BEL (0x7)", "7"}},
      {"\x1b]0;\x1b\\", {"change_window_title ", "\\"}},
      {"\x1b]2;hi\x07", {"change_window_title "}},
      {"\x1bPqabc\x1b\\",
       {"terminal.Parser.Action{ .dcs_hook = .{ .intermediates = { ... }, .params = { ... }, "
        ".final = 113 } }",
        "terminal.Parser.Action{ .dcs_unhook = void }", "\\"}},
      {"\x1b_Gx\x1b\\",
       {"terminal.Parser.Action{ .apc_start = void }", "terminal.Parser.Action{ .apc_end = void }",
        "\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.input), c.want) << c.input;
}

TEST(VTEventText, PrintExecuteAndMetadata) {
  std::string s;
  formatPrintedCodepoint(s, 0xD800);
  EXPECT_EQ(s, "'\xef\xbf\xbd' (U+D800)");
  s.clear();
  formatPrintedCodepoint(s, 'c');
  EXPECT_EQ(s, "'c' (U+63)");
  VTEventMetadata m;
  s.clear();
  encodeVTEventText(s, m, Parser::Action::withByte(Parser::Action::Tag::execute, 0x1C));
  EXPECT_EQ(s, "? (0x1C)");
  s.clear();
  encodeVTEventText(s, m, Parser::Action::withByte(Parser::Action::Tag::execute, 0x0A));
  EXPECT_EQ(s, "LF (0xA)");

  OscCommand link;
  link.tag = OscCommand::Tag::hyperlink_start;
  link.hyperlink_start.uri = "http://x";
  s.clear();
  encodeVTEventText(s, m, Parser::Action::oscDispatch(&link));
  EXPECT_EQ(s, "hyperlink_start ");
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0], (std::pair<std::string, std::string>{"id", "(unset)"}));
  EXPECT_EQ(m.entries[1], (std::pair<std::string, std::string>{"uri", "http://x"}));

  OscCommand progress;
  progress.tag = OscCommand::Tag::conemu_progress_report;
  progress.conemu_progress_report.state = OscCommand::ProgressState::indeterminate;
  VTEventMetadata pm;
  s.clear();
  encodeVTEventText(s, pm, Parser::Action::oscDispatch(&progress));
  ASSERT_EQ(pm.entries.size(), 2u);
  EXPECT_EQ(pm.entries[0].second, "indeterminate");
  EXPECT_EQ(pm.entries[1].second, "(unset)");
  s.clear();
  formatParserAction(s, Parser::Action::oscDispatch(&progress));
  EXPECT_EQ(s, "terminal.Parser.Action{ .osc_dispatch = .{ .conemu_progress_report = .{ ... } } }");
}

TEST(VTEventRecorder, SequenceGaps) {
  testing::FedTerminal t(10, 3);
  VTEventRecorder r;
  // A DCS payload counts one number per byte without events.
  std::vector<Recorded> got = record(r, "\x1bPq12345\x1b\\\x1b[m", t.terminal);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].sequence, 0u);
  EXPECT_EQ(got[1].sequence, 6u);
  EXPECT_EQ(got[1].kind, VTEventKind::dcs);
  EXPECT_EQ(got[2].kind, VTEventKind::esc);
  // Paused and excluded actions are numbered but not kept.
  r.paused = true;
  record(r, "\x1b[m\x1b[m", t.terminal);
  r.paused = false;
  r.excluded_actions = VTEventRecorder::actionBit(Parser::Action::Tag::esc_dispatch);
  got = record(r, "\x1b" "7\x1b[1m", t.terminal);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4].sequence, got[3].sequence + 4);
  EXPECT_EQ(got[4].text, "1 m");
  // Without a context nothing is numbered.
  const uint64_t before = r.next_sequence;
  r.nextSlice("\x1b[m", nullptr);
  EXPECT_EQ(r.next_sequence, before);
}

TEST(VTEventRecorder, FilterOnTextOrMetadata) {
  testing::FedTerminal t(10, 3);
  VTEventRecorder r;
  r.setFilter("mytitle");
  std::vector<Recorded> got = record(r, "\x1b]2;mytitle\x07\x1b]2;other\x07\x1b[m", t.terminal);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "change_window_title ");
  EXPECT_EQ(got[0].sequence, 0u);
  EXPECT_EQ(r.next_sequence, 3u);
}

TEST(VTEventRecorder, RingGrowsThenDropsTheOldest) {
  testing::FedTerminal t(10, 3);
  VTEventRecorder small(2);
  std::string five;
  for (int i = 0; i < 5; ++i) five += "\x1b[" + std::to_string(i) + "m";
  std::vector<Recorded> got = record(small, five, t.terminal);
  EXPECT_EQ(small.events().capacity(), 8u);
  ASSERT_EQ(got.size(), 5u);
  for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(got[i].sequence, i);

  VTEventRecorder full;
  std::string many;
  for (int i = 0; i < 101; ++i) many += "\x1b[m";
  got = record(full, many, t.terminal);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front().sequence, 1u);
  EXPECT_EQ(got.back().sequence, 100u);
}

TEST(VTEventRecorder, SnapshotsCursorAndRegion) {
  testing::FedTerminal t(10, 5);
  VTEventRecorder r;
  t.feed("\x1b[2;4r\x1b[3;5H");
  for (const char c : std::string("\x1b[m")) {
    r.nextSlice(std::string_view(&c, 1), &t.terminal);
    t.feed(std::string_view(&c, 1));
  }
  ASSERT_EQ(r.events().size(), 1u);
  const VTEvent& e = r.events().at(0);
  EXPECT_EQ(e.cursor.x, 4);
  EXPECT_EQ(e.cursor.y, 2);
  EXPECT_EQ(e.scroll_region.top, 1);
  EXPECT_EQ(e.scroll_region.bottom, 3);
}

}  // namespace
}  // namespace corvath::search
