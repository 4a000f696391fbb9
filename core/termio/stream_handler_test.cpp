#include "core/termio/stream_handler.h"

#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/log.h"
#include "core/termio/termio.h"

namespace corvath::termio {
namespace {

// A Termio with no threads: the test plays io-reader and records what reaches the io thread
// (writes as their bytes, other requests by kind and flag) and the surface.
class LiveHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setSwitches({false, false});
    config::TermioDerivedConfig cfg;
    ASSERT_EQ(config::TermioDerivedConfig::init(config::Config::makeDefault(), cfg),
              config::Error::None);
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    ASSERT_EQ(termio.init(o, std::move(cfg), SizeRecord{800, 480, 10, 20, 0, 0, 0, 0}),
              Terminal::InitError::none);
    FutexLock lock(rs.mutex);
    termio.terminal.flags |= Terminal::flag_visible;
  }
  void chunk(std::string_view bytes) {
    FutexLock lock(rs.mutex);
    termio.processOutput({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  // Pty writes as "w:" and their bytes; other io requests as "kind:flag" or "size:style".
  std::vector<std::string> io() {
    std::vector<std::string> out;
    while (auto m = termio.mailbox.pop()) {
      using K = TermioMessage::Kind;
      switch (m->kind()) {
        case K::write_small:
        case K::write_stable:
        case K::write_alloc: {
          const auto b = m->writeBytes();
          out.push_back("w:" + std::string(reinterpret_cast<const char*>(b.data()), b.size()));
          break;
        }
        case K::size_report:
          out.push_back("size:" + std::to_string(m->sizeReportStyle()));
          break;
        case K::visibility_report:
          out.push_back(std::string("visibility:") + (m->visible() ? "1" : "0") +
                        (m->force() ? "f" : ""));
          break;
        case K::color_scheme_report:
          out.push_back(std::string("scheme:") + (m->flagValue() ? "f" : ""));
          break;
        case K::focused:
          out.push_back(std::string("focus:") + (m->flagValue() ? "1" : "0"));
          break;
        case K::linefeed_mode:
          out.push_back(std::string("lnm:") + (m->flagValue() ? "1" : "0"));
          break;
        default:
          out.push_back("kind:" + std::to_string(static_cast<int>(m->kind())));
      }
      m->deinit();
    }
    return out;
  }
  std::vector<std::string> surface() {
    std::vector<std::string> out;
    while (auto m = app.pop()) out.push_back(formatSurfaceMessage(m->message));
    return out;
  }
  void configure(void (*edit)(config::TermioDerivedConfig&)) {
    edit(termio.config);
    FutexLock lock(rs.mutex);
    termio.applyConfig();
  }

  RendererState rs;
  AppMailbox app{nullptr};
  const int surface_tag = 0;
  Termio termio{rs, SurfaceMailbox{&surface_tag, &app}};
};

using Strings = std::vector<std::string>;

TEST_F(LiveHandlerTest, ReportsAnswerByteForByte) {
  struct Case {
    std::string_view request;
    Strings expected;
  };
  const Case cases[] = {
      {"\x1b[c", {"w:\x1b[?62;22;52c"}},
      {"\x1b[0c", {"w:\x1b[?62;22;52c"}},
      {"\x1bZ", {"w:\x1b[?62;22;52c"}},
      {"\x1b[>c", {"w:\x1b[>1;10;0c"}},
      {"\x1b[=c", {}},
      {"\x1b[5n", {"w:\x1b[0n"}},
      {"\x1b[5;10H\x1b[6n", {"w:\x1b[5;10R"}},
      {"\x1b[5;10H\x1b[?6n", {"w:\x1b[?5;10;1R"}},
      {"\x1b[?996n", {"scheme:f"}},
      {"\x1b[?998n", {"visibility:1f"}},
      {"\x1b[?2004$p", {"w:\x1b[?2004;2$y"}},
      {"\x1b[?2004h\x1b[?2004$p", {"w:\x1b[?2004;1$y"}},
      {"\x1b[4$p", {"w:\x1b[4;2$y"}},
      {"\x1b[?9999$p", {"w:\x1b[?9999;0$y"}},
      {"\x1b[5$p", {"w:\x1b[5;4$y"}},
      {"\x1b[14t", {"w:\x1b[4;480;800t"}},
      {"\x1b[16t", {"w:\x1b[6;20;10t"}},
      {"\x1b[18t", {"w:\x1b[8;24;80t"}},
      {"\x1b[19t", {"w:\x1b[9;24;80t"}},
      {"\x1b[14;2t", {}},
      {"\x1b[21t", {}},
      {"\x1b[1;1;1;1;1;1*y", {}},
      {"\x1b[>5u\x1b[?u", {"w:\x1b[?5u"}},
      {"\x05", {"w:"}},
  };
  for (const Case& c : cases) {
    chunk("\x1b" "c");
    (void)io();
    (void)surface();
    chunk(c.request);
    EXPECT_EQ(io(), c.expected) << ::testing::PrintToString(std::string(c.request));
  }
}

TEST_F(LiveHandlerTest, OriginModeReportsFromTheMargins) {
  chunk("\x1b[3;20r\x1b[?6h\x1b[6n\x1b[2;4H\x1b[6n");
  EXPECT_EQ(io(), (Strings{"w:\x1b[1;1R", "w:\x1b[2;4R"}));
}

TEST_F(LiveHandlerTest, ConfigurationShapesTheAnswers) {
  configure([](config::TermioDerivedConfig& c) {
    c.clipboard_write = config::ClipboardAccess::deny;
    c.vt_xt_checksum_report = true;
    c.enquiry_response = std::string(100, 'e');
  });
  chunk("\x1b[c\x1b[7;1;1;1;1;1*y\x05");
  const Strings got = io();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "w:\x1b[?62;22c");
  EXPECT_EQ(got[1].substr(0, 7), "w:\x1bP7!~");
  EXPECT_EQ(got[1].size(), 2u + 5 + 4 + 2);
  EXPECT_EQ(got[1].substr(got[1].size() - 2), "\x1b\\");
  EXPECT_EQ(got[2], "w:" + std::string(100, 'e'));
}

TEST_F(LiveHandlerTest, VersionReportIsOneInlineWrite) {
  chunk("\x1b[>q");
  auto m = termio.mailbox.pop();
  ASSERT_TRUE(m.has_value());
  const auto b = m->writeBytes();
  const std::string got(reinterpret_cast<const char*>(b.data()), b.size());
  EXPECT_EQ(got, "\x1bP>|corvath " + std::string(coreVersion()) + "\x1b\\");
  EXPECT_EQ(coreVersion().size(), 19u);
  EXPECT_EQ(m->kind(), TermioMessage::Kind::write_small);
  m->deinit();
}

TEST_F(LiveHandlerTest, TitleReportGoesToTheSurface) {
  chunk("\x1b[21t");
  EXPECT_TRUE(io().empty());
  const Strings s = surface();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].rfind("report_title", 0), 0u);
}

TEST_F(LiveHandlerTest, ModeEffectsReachTheIoThreadAndTheSurface) {
  {
    FutexLock lock(rs.mutex);
    termio.terminal.flags &= ~Terminal::flag_focused;
  }
  chunk("\x1b[?1004h\x1b[?2033h\x1b[?2048h\x1b[20h\x1b[20l");
  EXPECT_EQ(io(), (Strings{"focus:0", "visibility:1f", "w:\x1b[48;24;80;480;800t", "lnm:1", "lnm:0"}));
  // The pointer shape is sent only when it changes.
  chunk("\x1b[?1000h\x1b[?1002h\x1b[?1002l\x1b[?1000l");
  const Strings s = surface();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "set_mouse_shape default");
  EXPECT_EQ(s[1], "set_mouse_shape text");
  // RIS while tracking: text pointer, cleared progress, an unforced colour-scheme request.
  chunk("\x1b[?1000h");
  (void)surface();
  chunk("\x1b" "c");
  EXPECT_EQ(io(), (Strings{"scheme:"}));
  const Strings r = surface();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].rfind("set_mouse_shape", 0), 0u);
  EXPECT_EQ(r[1].rfind("progress_report", 0), 0u);
}

TEST_F(LiveHandlerTest, AllowColumnSwitchResizesToTheWindow) {
  chunk("\x1b[8;10;40t");
  const Strings s = surface();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].rfind("resize_window", 0), 0u);
  {
    FutexLock lock(rs.mutex);
    Terminal::ResizeRequest r;
    r.cols = 40;
    r.rows = 10;
    ASSERT_EQ(termio.terminal.resize(r), Terminal::ResizeError::none);
  }
  termio.size = SizeRecord{805, 480, 10, 20, 2, 2, 2, 2};
  chunk("\x1b[?40h");
  FutexLock lock(rs.mutex);
  EXPECT_EQ(termio.terminal.cols, 80);
  EXPECT_EQ(termio.terminal.rows, 23);
}

// The 132-column mode widened the terminal while the pty kept the window's size, and a full
// reset left the terminal 132 wide with the mode reported off.
TEST_F(LiveHandlerTest, ColumnModeSizeReachesThePtyAndAFullResetDropsIt) {
  std::vector<std::pair<uint16_t, uint16_t>> pty;
  termio.handler.set_pty_size = [&](uint16_t c, uint16_t r) { pty.emplace_back(c, r); };
  const auto cols = [&] {
    FutexLock lock(rs.mutex);
    return termio.terminal.cols;
  };
  chunk("\x1b[?3h");
  EXPECT_EQ(cols(), 80) << "ignored while column switching is not allowed";
  EXPECT_TRUE(pty.empty());
  // Size requests around the switch are answered with the size at their place in the stream,
  // not with the size the terminal has by the time the io thread writes the replies.
  (void)io();
  chunk("\x1b[18t\x1b[?40h\x1b[?3h\x1b[18t\x1b[14t");
  EXPECT_EQ(cols(), 132);
  EXPECT_EQ(pty, (std::vector<std::pair<uint16_t, uint16_t>>{{132, 24}}));
  EXPECT_EQ(io(), (Strings{"w:\x1b[8;24;80t", "w:\x1b[8;24;132t", "w:\x1b[4;480;1320t"}));
  // A soft reset keeps the mode, and with it the width.
  chunk("\x1b[!p\x1b[?3$p");
  EXPECT_EQ(cols(), 132);
  EXPECT_EQ(io().back(), "w:\x1b[?3;1$y");
  chunk("\x1b" "c\x1b[?3$p");
  EXPECT_EQ(cols(), 80) << "back to the window's width";
  EXPECT_EQ(io().back(), "w:\x1b[?3;2$y");
  EXPECT_EQ(pty.back(), (std::pair<uint16_t, uint16_t>{80, 24}));
  // Switching back to 80 columns is a size of the column mode too.
  pty.clear();
  chunk("\x1b[?40h\x1b[?3h\x1b[?3l");
  EXPECT_EQ(pty, (std::vector<std::pair<uint16_t, uint16_t>>{{132, 24}, {80, 24}}));
}

TEST_F(LiveHandlerTest, ConfiguredCursorBlinkIsNotOverridden) {
  {
    FutexLock lock(rs.mutex);
    termio.terminal.default_cursor_blink = true;
    termio.terminal.modes.set(Mode::cursor_blinking, true);
  }
  chunk("\x1b[?12l\x1b[?12$p");
  EXPECT_EQ(io(), (Strings{"w:\x1b[?12;1$y"}));
}

TEST_F(LiveHandlerTest, ColourQueriesFollowTheReportFormat) {
  struct Case {
    config::OscColorReportFormat format;
    std::string_view request;
    Strings expected;
  };
  using F = config::OscColorReportFormat;
  const Case cases[] = {
      {F::bits_16_bit, "\x1b]4;1;rgb:cd/00/00\x07\x1b]4;1;?\x07",
       {"w:\x1b]4;1;rgb:cdcd/0000/0000\x07"}},
      {F::bits_8_bit, "\x1b]4;1;rgb:cd/00/00\x07\x1b]4;1;?\x07", {"w:\x1b]4;1;rgb:cd/00/00\x07"}},
      {F::none_, "\x1b]4;1;?\x07", {}},
      // The second item of OSC 10 is the background's.
      {F::bits_16_bit, "\x1b]10;rgb:12/34/56;?\x1b\\", {"w:\x1b]11;rgb:0000/0000/0000\x1b\\"}},
      {F::bits_8_bit, "\x1b]10;rgb:12/34/56\x07\x1b]10;?;?\x1b\\",
       {"w:\x1b]10;rgb:12/34/56\x1b\\\x1b]11;" + std::string("rgb:") + "00/00/00\x1b\\"}},
  };
  for (const Case& c : cases) {
    termio.config.osc_color_report_format = c.format;
    termio.config.background = config::Rgb{0, 0, 0};
    {
      FutexLock lock(rs.mutex);
      termio.applyConfig();
    }
    chunk("\x1b" "c");
    (void)io();
    (void)surface();
    chunk(c.request);
    EXPECT_EQ(io(), c.expected) << ::testing::PrintToString(std::string(c.request));
  }
}

TEST_F(LiveHandlerTest, EveryColourChangeTellsTheSurface) {
  chunk("\x1b]104\x07");
  EXPECT_TRUE(surface().empty());
  chunk("\x1b]4;200;rgb:01/02/03;3;rgb:04/05/06\x07\x1b]17;rgb:ff/ff/ff\x07");
  EXPECT_EQ(surface().size(), 3u);
  // The whole palette reset restores both, lowest index first.
  chunk("\x1b]104\x07");
  const Strings s = surface();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NE(s[0].find(" 3 "), std::string::npos) << s[0];
  EXPECT_NE(s[1].find(" 200 "), std::string::npos) << s[1];
}

TEST_F(LiveHandlerTest, TitlesFollowTheWorkingDirectoryUntilAProgramSetsOne) {
  char host[72] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  chunk("\x1b]7;file://" + std::string(host) + "/tmp/a%20b?q#f\x07");
  Strings s = surface();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "pwd_change \"/tmp/a b\"");
  EXPECT_EQ(s[1], "set_title \"/tmp/a b\"");
  chunk("\x1b]7;kitty-shell-cwd://localhost/x%41?y#z\x07");
  s = surface();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "pwd_change \"/x%41?y#z\"");
  // Other machines, other schemes and URLs without a host are ignored.
  chunk("\x1b]7;file://elsewhere.invalid/etc\x07\x1b]7;http://localhost/x\x07\x1b]7;file:///x\x07");
  EXPECT_TRUE(surface().empty());
  chunk("\x1b]2;mine\x07\x1b]7;file://localhost/y\x07");
  s = surface();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "set_title \"mine\"");
  EXPECT_EQ(s[1], "pwd_change \"/y\"");
  // An empty title shows the working directory; a title past 255 bytes is ignored.
  chunk("\x1b]2;\x07\x1b]2;" + std::string(256, 'x') + "\x07");
  s = surface();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], "set_title \"/y\"");
}

TEST_F(LiveHandlerTest, NotificationsAndCommandMarksReachTheSurface) {
  // "é" is two bytes: a cut at 255 bytes that would split it moves back.
  const std::string body = std::string(254, 't') + "\xc3\xa9";
  chunk("\x1b]9;" + body + "\x07");
  chunk("\x1b]133;C\x07\x1b]133;D;1\x07\x1b]133;D;300\x07\x1b]133;D\x07");
  const Strings s = surface();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], "desktop_notification \"\" \"" + std::string(254, 't') + "\"");
  EXPECT_EQ(s[1].rfind("start_command", 0), 0u);
  EXPECT_EQ(s[2], "stop_command 1");
  EXPECT_EQ(s[3], "stop_command 1");
  EXPECT_EQ(s[4], "stop_command 0");
}

TEST_F(LiveHandlerTest, DcsQueriesAreAnsweredFromTheTable) {
  // TN, a number, an unknown name (no answer) and a lower-case name.
  chunk("\x1bP+q544E;6974;5A5A5A5A;636f6c6f7273\x1b\\");
  EXPECT_EQ(io(), (Strings{"w:\x1bP1+r544E=787465726D2D636F7276617468\x1b\\",
                           "w:\x1bP1+r6974=38\x1b\\",
                           "w:\x1bP1+r636F6C6F7273=323536\x1b\\"}));
  chunk("\x1b[1m\x1bP$qm\x1b\\");
  const Strings s = io();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].substr(0, 7), "w:\x1bP1$r");
  EXPECT_NE(s[0].find("1m\x1b\\"), std::string::npos) << s[0];
}

TEST_F(LiveHandlerTest, ControlModeIsFollowedByAViewerWhoseCommandsGoToThePty) {
  // Before control mode, a control line is not a command: it is printed text.
  chunk("\x1bP1000p");
  ASSERT_NE(termio.handler.control_mode_viewer, nullptr);
  EXPECT_EQ(termio.terminal.screen().cursor.x, 0u);
  chunk("%begin 1 1 0\n%end 1 1 0\n%session-changed $1 main\n");
  // The viewer asks for the version, then (once answered) for the windows: short commands inline,
  // the long list-windows form as an allocated copy, both as the viewer wrote them.
  EXPECT_EQ(io(), (Strings{"w:display-message -p '#{version}'\n"}));
  chunk("%begin 2 2 1\n3.4\n%end 2 2 1\n");
  const Strings s = io();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].substr(0, 15), "w:list-windows ");
  // Session text never reaches the pty or the screen; the end of the DCS frees the viewer.
  chunk("%output %1 \\033]52;c;?\\007hello\n\x1b\\");
  EXPECT_EQ(termio.handler.control_mode_viewer, nullptr);
  EXPECT_EQ(io(), Strings{});
  EXPECT_EQ(termio.terminal.screen().cursor.x, 0u);
  EXPECT_EQ(surface(), Strings{});
  // A control line after the end is ordinary output again.
  chunk("x");
  EXPECT_EQ(termio.terminal.screen().cursor.x, 1u);
}

TEST_F(LiveHandlerTest, ClipboardRequestsGoToTheSurface) {
  chunk("\x1b]52;c;?\x07\x1b]52;p;aGk=\x1b\\");
  const Strings s = surface();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "clipboard_read standard");
  EXPECT_EQ(s[1], "clipboard_write primary \"aGk=\"");
}

TEST_F(LiveHandlerTest, KittyClipboardReadsAndWritesGoToTheSurface) {
  // "text/plain ." in base64; a named request with a password.
  chunk("\x1b]5522;type=read:id=r1:name=YXBw:pw=c2VjcmV0;dGV4dC9wbGFpbiAu\x07");
  // A write in pieces: one type, one alias, then the end.
  chunk("\x1b]5522;type=write:id=w1\x1b\\");
  chunk("\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;aGk=\x1b\\");
  chunk("\x1b]5522;type=walias:mime=dGV4dC9wbGFpbg==;dGV4dC9ub3Rl\x1b\\");
  chunk("\x1b]5522;type=wdata\x1b\\");
  EXPECT_EQ(surface(),
            (Strings{"kitty_clipboard_read standard \"text/plain\" . id \"r1\" name \"app\" true false",
                     "kitty_clipboard_write standard \"text/plain\" \"hi\" \"text/note\" \"hi\" id "
                     "\"w1\" name \"\" false false"}));
  EXPECT_EQ(io(), Strings{});
  // Data without a write, or after a broken piece, is dropped; a broken piece of a pending write
  // ends it with EINVAL.
  chunk("\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;aGk=\x07");
  chunk("\x1b]5522;type=write:id=w2\x07\x1b]5522;type=walias\x07\x1b]5522;type=wdata\x07");
  EXPECT_EQ(io(), (Strings{"w:\x1b]5522;type=write:status=EINVAL:id=w2\x07"}));
  EXPECT_EQ(surface(), Strings{});
}

TEST_F(LiveHandlerTest, KittyClipboardGrantsAreLookedUpByPassword) {
  termio.handler.clipboard_grants.put("secret", false, true);
  termio.handler.clipboard_grants.put("keep", false, false);
  const std::string named = "\x1b]5522;type=read:name=YXBw:pw=";
  // A one-time grant answers one read; a permanent one every read; an unnamed request none.
  chunk(named + "c2VjcmV0;dGV4dC9wbGFpbg==\x07" + named + "c2VjcmV0;dGV4dC9wbGFpbg==\x07");
  chunk(named + "a2VlcA==;dGV4dC9wbGFpbg==\x07" + named + "a2VlcA==;dGV4dC9wbGFpbg==\x07");
  chunk("\x1b]5522;type=read:pw=a2VlcA==;dGV4dC9wbGFpbg==\x07");
  const Strings s = surface();
  ASSERT_EQ(s.size(), 5u);
  const char* granted[] = {"true true", "true false", "true true", "true true", "true false"};
  for (size_t i = 0; i < s.size(); ++i)
    EXPECT_EQ(s[i].substr(s[i].size() - std::string(granted[i]).size()), granted[i]) << s[i];
}

TEST_F(LiveHandlerTest, KittyClipboardWritesAreRefusedWhenDenied) {
  configure([](config::TermioDerivedConfig& c) {
    c.clipboard_write = config::ClipboardAccess::deny;
  });
  chunk("\x1b]5522;type=write:id=7\x1b\\\x1b]5522;type=write\x07");
  EXPECT_EQ(io(), (Strings{"w:\x1b]5522;type=write:status=EPERM:id=7\x1b\\",
                           "w:\x1b]5522;type=write:status=EPERM\x07"}));
  chunk("\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;aGk=\x07\x1b]5522;type=wdata\x07");
  EXPECT_EQ(surface(), Strings{});
}

TEST_F(LiveHandlerTest, KittyColourQueries) {
  {
    FutexLock lock(rs.mutex);
    termio.terminal.colors[0] = DynamicRGB{};
  }
  chunk("\x1b]21;foreground=?;selection_background=?\x07");
  chunk("\x1b]21;cursor_text=?\x1b\\");
  chunk("\x1b]21;1=#102030\x07");
  EXPECT_EQ(io(), (Strings{"w:\x1b]21;foreground=\x07", "w:\x1b]21\x1b\\"}));
}

}  // namespace
}  // namespace corvath::termio
