// Links under a pointer on a bare surface's terminal (configured patterns in order with their
// modifiers, program hyperlinks with exactly super, soft-wrapped text, patterns that match the
// empty string or backtrack without end), and the opener the surface starts itself when the
// application leaves an open request to it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app/surface/bare_surface_test.h"
#include "core/renderer/link_search.h"
#include "core/support/log.h"

namespace corvath::app {
namespace {

namespace fs = std::filesystem;
using testing::BareSurfaces;

struct Opened {
  bool handled = false;
  std::vector<std::pair<uint32_t, std::string>> requests;
  // Set: each request notes whether this surface's terminal mutex was free when it was asked.
  Surface* watched = nullptr;
  std::vector<bool> mutexFree;
};
Opened* g_opened = nullptr;

corvath_runtime_config_s openingRuntime() {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s a) {
    if (a.tag != CORVATH_ACTION_OPEN_URL || g_opened == nullptr) return true;
    g_opened->requests.emplace_back(a.action.open_url.kind, std::string(a.action.open_url.url, a.action.open_url.len));
    if (Surface* s = g_opened->watched) {
      const bool free = s->renderer_state.mutex.tryLock();
      if (free) s->renderer_state.mutex.unlock();
      g_opened->mutexFree.push_back(free);
    }
    return g_opened->handled;
  };
  return rc;
}

config::Link pattern(std::string regex, uint8_t action, uint8_t kind = renderer::kLinkHover, uint16_t mods = 0) {
  config::Link l;
  l.regex = std::move(regex);
  l.action = action;
  l.highlight = {kind, mods};
  return l;
}

struct Links : ::testing::Test {
  Links() { g_opened = &opened; }
  ~Links() override { g_opened = nullptr; }

  // A surface of cols x rows cells with only these patterns, fed `text`.
  Surface& surface(std::vector<config::Link> links, std::string_view text, uint16_t cols = 40, uint16_t rows = 3) {
    config::Config cfg = config::Config::makeDefault();
    cfg.link.links = std::move(links);
    worlds.push_back(std::make_unique<BareSurfaces>(openingRuntime(), std::move(cfg)));
    Surface& s = worlds.back()->surface(cols, rows).surface;
    BareSurfaces::output(s, text);
    return s;
  }

  // "ACTION@X,Y-X,Y" in viewport cells, "none", or the error's name.
  static std::string describe(Surface& s, const LinkResult& r) {
    if (r.error) return std::string(*r.error);
    if (!r.link) return "none";
    PageList& pages = s.termio->terminal.screen().pages;
    const std::optional<Point> a = pages.pointFromPin(Point::viewport, r.link->range.start);
    const std::optional<Point> b = pages.pointFromPin(Point::viewport, r.link->range.end);
    if (!a || !b) return "off screen";
    std::ostringstream o;
    o << int{r.link->action} << '@' << a->x << ',' << a->y << '-' << b->x << ',' << b->y;
    return o.str();
  }
  static std::string atPin(Surface& s, uint16_t col, uint16_t row, uint16_t mods, bool check = true) {
    termio::FutexLock lock(s.renderer_state.mutex);
    const std::optional<Pin> pin = s.termio->terminal.screen().pages.pin(Point{Point::viewport, col, row});
    if (!pin) return "no pin";
    return describe(s, s.linkAtPin(*pin, mods, check));
  }
  // The middle of the cell, in surface pixels (cells of 10 x 20 without padding).
  static std::string atPos(Surface& s, uint16_t col, uint16_t row, uint16_t mods) {
    termio::FutexLock lock(s.renderer_state.mutex);
    return describe(s, s.linkAtPos(col * 10.0f + 5, row * 20.0f + 10, mods));
  }

  Opened opened;
  std::vector<std::unique_ptr<BareSurfaces>> worlds;
};

constexpr uint16_t kShift = CORVATH_MODS_SHIFT, kCtrl = CORVATH_MODS_CTRL, kSuper = CORVATH_MODS_SUPER;

TEST_F(Links, PatternsInOrderWithTheirModifiers) {
  // "xx foobar foobaz": foobar in columns 3-8, foobaz in 10-15.
  Surface& s = surface({pattern("foo\\w+", 5, renderer::kLinkHoverMods, kCtrl), pattern("fo\\w*", 6)}, "xx foobar foobaz");
  struct Case {
    uint16_t col, mods;
    bool check;
    std::string want;
  };
  const Case cases[] = {
      // The first pattern wins where both match; its second match is found past the first.
      {11, kCtrl, true, "5@10,0-15,0"},
      {4, kCtrl, true, "5@3,0-8,0"},
      // Other modifiers skip the pattern that wants ctrl, exactly.
      {11, kSuper, true, "6@10,0-15,0"},
      {11, kCtrl | kSuper, true, "6@10,0-15,0"},
      {11, 0, true, "6@10,0-15,0"},
      // Unchecked, the modifiers do not matter.
      {11, kSuper, false, "5@10,0-15,0"},
      // Outside every match.
      {0, kCtrl, true, "none"},
      {9, kCtrl, true, "none"},
      {30, 0, true, "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(atPin(s, c.col, 0, c.mods, c.check), c.want) << "column " << c.col << " mods " << c.mods;
}

TEST_F(Links, ASoftWrappedLinkIsOneLinkFromEveryRow) {
  // 10 columns: "ab http://" / "wrap.examp" / "le".
  Surface& s = surface({pattern("http://\\S+", 7)}, "ab http://wrap.example", 10, 3);
  for (const auto& [col, row] : {std::pair{4, 0}, {5, 1}, {1, 2}})
    EXPECT_EQ(atPin(s, col, row, 0), "7@3,0-1,2") << col << "," << row;
  EXPECT_EQ(atPin(s, 1, 0, 0), "none");
}

// Fault: a wrapped link was asked open with line breaks in it, and with the terminal mutex held.
TEST_F(Links, AClickOnAnyRowOfAWrappedLinkAsksItOpenedWholeWithTheMutexFree) {
  Surface& s = surface({pattern("http://\\S+", 7)}, "ab http://wrap.example", 10, 3);
  opened.handled = true;
  opened.watched = &s;
  const corvath_surface_t h = s.embedded->handle();
  for (const auto& [col, row] : {std::pair{4, 0}, {5, 1}, {1, 2}}) {
    corvath_surface_mouse_pos(h, col * 10.0 + 5, row * 20.0 + 10, kCtrl);
    corvath_surface_mouse_button(h, CORVATH_MOUSE_PRESS, CORVATH_MOUSE_LEFT, kCtrl);
    corvath_surface_mouse_button(h, CORVATH_MOUSE_RELEASE, CORVATH_MOUSE_LEFT, kCtrl);
  }
  ASSERT_EQ(opened.requests.size(), 3u);
  for (const auto& [kind, url] : opened.requests) EXPECT_EQ(url, "http://wrap.example");
  EXPECT_EQ(opened.mutexFree, (std::vector<bool>{true, true, true}));
}

// Fault: a Ctrl+click opened nothing when the pointer had come to rest before Ctrl was pressed,
// and Ctrl went to another view (the one with the keys).
TEST_F(Links, ACtrlClickOpensTheLinkUnderAPointerThatMovedWithoutCtrl) {
  Surface& s =
      surface({pattern("http://\\S+", 7, renderer::kLinkHoverMods, kSuper)}, "ab http://rest.example", 30, 3);
  opened.handled = true;
  opened.watched = &s;
  const corvath_surface_t h = s.embedded->handle();
  corvath_surface_mouse_pos(h, 6 * 10.0 + 5, 10, 0);
  corvath_surface_mouse_button(h, CORVATH_MOUSE_PRESS, CORVATH_MOUSE_LEFT, kCtrl);
  corvath_surface_mouse_button(h, CORVATH_MOUSE_RELEASE, CORVATH_MOUSE_LEFT, kCtrl);
  ASSERT_EQ(opened.requests.size(), 1u);
  EXPECT_EQ(opened.requests[0].second, "http://rest.example");
  // Without the link modifiers the same click opens nothing.
  corvath_surface_mouse_pos(h, 7 * 10.0 + 5, 10, 0);
  corvath_surface_mouse_button(h, CORVATH_MOUSE_PRESS, CORVATH_MOUSE_LEFT, 0);
  corvath_surface_mouse_button(h, CORVATH_MOUSE_RELEASE, CORVATH_MOUSE_LEFT, 0);
  EXPECT_EQ(opened.requests.size(), 1u);
}

TEST_F(Links, EmptyMatchesAndRunawayPatternsEndOnlyThemselves) {
  // "x*" matches the empty string everywhere (two-byte characters included); "(a|aa)*c" gives up
  // at the retry limit on the run of a's; the third pattern still finds its link.
  const std::string as(28, 'a');
  Surface& s = surface({pattern("x*", 8), pattern("(a|aa)*c", 9), pattern("\xc3\xa9\\w+", 10)},
                       "\xc3\xa9 " + as + " \xc3\xa9" "clat");
  EXPECT_EQ(atPin(s, 32, 0, 0), "10@31,0-35,0");
  EXPECT_EQ(atPin(s, 5, 0, 0), "none");
}

TEST_F(Links, ProgramHyperlinksWantExactlySuper) {
  // "here" carries a program's hyperlink; "plain" matches a pattern that wants super.
  const std::string text = "\x1b]8;;https://osc8.example/\x1b\\here\x1b]8;;\x1b\\ plain";
  Surface& s = surface({pattern("plain", 4, renderer::kLinkHoverMods, kSuper)}, text);
  EXPECT_EQ(atPos(s, 1, 0, kSuper), "1@1,0-1,0");
  EXPECT_EQ(atPos(s, 1, 0, kSuper | kShift), "none");
  EXPECT_EQ(atPos(s, 1, 0, 0), "none");
  EXPECT_EQ(atPos(s, 6, 0, kSuper), "4@5,0-9,0");
  EXPECT_EQ(atPos(s, 6, 0, kSuper | kShift), "none");
  // While the program reports the mouse, a shift it does not capture only bypasses the reports:
  // it counts for neither kind of link.
  BareSurfaces::output(s, "\x1b[?1000h");
  EXPECT_EQ(atPos(s, 1, 0, kSuper | kShift), "1@1,0-1,0");
  EXPECT_EQ(atPos(s, 6, 0, kSuper | kShift), "4@5,0-9,0");
  // Without patterns, only the program's hyperlinks are links.
  Surface& bare = surface({}, text);
  EXPECT_EQ(atPos(bare, 1, 0, kSuper), "1@1,0-1,0");
  EXPECT_EQ(atPos(bare, 6, 0, kSuper), "none");
}

// The opener's view of its start: arguments, standard streams and descriptors 3-9 open in it.
const char kFakeOpener[] =
    "#!/bin/sh\n"
    "open=\"\"\n"
    "for n in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && open=\"$open $n\"; done\n"
    "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
    "printf 'argc=%s arg=%s open=[%s] in=%s out=%s\\n' \"$#\" \"$1\" \"$open\" \"$in\" \"$out\" > \"$0.tmp\"\n"
    "echo 'first line' >&2\n"
    "printf 'two\\001\\n' >&2\n"
    "mv \"$0.tmp\" \"$0.record\"\n";

// Polls a file for a text (30 s at most); the file's content at the end.
std::string waitFor(const fs::path& p, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string content;
  for (;;) {
    std::ifstream f(p);
    content.assign(std::istreambuf_iterator<char>(f), {});
    if (content.find(text) != std::string::npos || std::chrono::steady_clock::now() > deadline) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(Links, TheOpenerRunsOnlyForTheSurfacesOwnFiles) {
  const fs::path dir = fs::temp_directory_path() / ("links-opener-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path opener = dir / "xdg-open";
  std::ofstream(opener) << kFakeOpener;
  fs::permissions(opener, fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
  // The opener's standard error is logged: to a file here.
  const log::Switches old_switches = log::switches();
  const fs::path log_file = dir / "log";
  const int saved_stderr = dup(2);
  FILE* lf = std::fopen(log_file.c_str(), "w");
  ASSERT_NE(lf, nullptr);
  dup2(fileno(lf), 2);
  log::setSwitches({true, false});

  Surface& s = surface({}, "");
  // Handled by the application: the surface opens nothing itself.
  opened.handled = true;
  EXPECT_EQ(s.openUrl(2, "/handled"), std::nullopt);
  opened.handled = false;
  // Left to the surface: only text (1) and HTML (2) files at absolute paths.
  for (const auto& [kind, url] : std::vector<std::pair<uint32_t, std::string>>{
           {0, "https://example.com/"}, {3, "https://example.com/"}, {1, "relative.txt"}, {2, ""}}) {
    EXPECT_EQ(s.openUrl(kind, url), std::optional<std::string_view>("UntrustedLink")) << kind << " " << url;
  }
  const std::string target = (dir / "screen.txt").string();
  EXPECT_EQ(s.openUrl(1, target), std::nullopt);
  const std::string record = waitFor(dir / "xdg-open.record", "argc=");
  const std::string logged = waitFor(log_file, "open stderr=two");

  log::setSwitches(old_switches);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  std::fclose(lf);
  setenv("PATH", old_path.c_str(), 1);

  EXPECT_EQ(opened.requests.size(), 6u);
  // One argument, no shell, nothing of this process but the standard error pipe.
  EXPECT_EQ(record, "argc=1 arg=" + target + " open=[] in=/dev/null out=/dev/null\n");
  const size_t first = logged.find("open stderr=first line");
  EXPECT_NE(first, std::string::npos) << logged;
  EXPECT_NE(logged.find("open stderr=two\\x01", first), std::string::npos) << logged;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvath::app
