// termview's input end to end: the pointer and keys of a private Xvfb display, moved and pressed by
// xdotool, reach a real program on a real pty through a TerminalKit view. The program writes every
// byte it reads, in hex, to a log the test reads; the clipboard is read back with xclip.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/termview_util.h"
#include "platform/testing/needs.h"

namespace {

using termview_testing::Display;
using termview_testing::readFile;

using termview_testing::eventually;
using termview_testing::run;

class TermviewInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(Display::ready_, Display::missing_);
    KAVRO_NEEDS(platform::testing::onPath("xdotool"), "xdotool (not found on PATH)");
    char dir[] = "/tmp/termview_input_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty() && !HasFailure()) (void)!system(("rm -rf " + dir_).c_str());
  }

  // Starts termview running a program that prints `before`, switches the terminal to raw mode
  // (after `setup`, printed too) and logs every byte it reads in hex; returns its window id once
  // the program is ready.
  std::string start(const std::string& before, const std::string& setup, const std::vector<std::string>& extra = {}) {
    const std::string script = dir_ + "/prog.sh";
    for (const char* f : {"/ready", "/log", "/pid"}) unlink((dir_ + f).c_str());
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '" << before << "'\n"
                          << "printf '" << setup << "'\n"
                          << "stty raw -echo\n"
                          << "echo $$ > " << dir_ << "/pid\n"
                          << "touch " << dir_ << "/ready\n"
                          << "exec stdbuf -o0 od -An -tx1 -v -w1 > " << dir_ << "/log\n";
    chmod(script.c_str(), 0755);
    const std::string out = dir_ + "/out";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      std::vector<const char*> argv{TERMVIEW_BINARY, "--timeout", "120"};
      for (const std::string& a : extra) argv.push_back(a.c_str());
      argv.push_back("--");
      argv.push_back(script.c_str());
      argv.push_back(nullptr);
      execv(TERMVIEW_BINARY, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    if (!eventually([&] { return access((dir_ + "/ready").c_str(), F_OK) == 0; })) return {};
    std::string window = run("xdotool search --sync --onlyvisible --name '^termview$' | head -1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    // The pointer goes into the window and the window takes the keyboard, as a user's would.
    run("xdotool windowfocus --sync " + window + " mousemove --window " + window + " 400 300");
    return window;
  }
  // The bytes the program read so far, as hex pairs separated by spaces.
  std::string bytes() const {
    std::string hex;
    std::istringstream in(readFile(dir_ + "/log"));
    for (std::string b; in >> b;) hex += (hex.empty() ? "" : " ") + b;
    return hex;
  }
  bool received(const std::string& hex) const {
    return eventually([&] { return bytes().find(hex) != std::string::npos; });
  }
  // Ends the program, so termview prints its screen and writes its screenshot.
  std::string finish() {
    const std::string pid = readFile(dir_ + "/pid");
    kill(std::atoi(pid.c_str()), SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return readFile(dir_ + "/out");
  }
  static std::string hex(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
      if (!out.empty()) out += ' ';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out;
  }

  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(TermviewInputTest, WheelAndBackButtonReachAReportingProgramButALeftClickDoesNot) {
  // Clicks and the wheel reported as SGR.
  const std::string w = start("", "\\033[?1000h\\033[?1006h");
  ASSERT_FALSE(w.empty());
  run("xdotool mousemove --window " + w + " 100 100 click 4");
  ASSERT_TRUE(received(hex("\x1b[<64;"))) << bytes();
  // The left click is the view's own for the gesture (a selection), the back button the program's.
  run("xdotool click 1");
  run("xdotool click 8");
  ASSERT_TRUE(received(hex("\x1b[<128;"))) << bytes();
  ASSERT_TRUE(received(hex("m"))) << bytes();  // its release
  const std::string all = bytes();
  EXPECT_EQ(all.find(hex("\x1b[<0;")), std::string::npos) << all;
  // Wheel reports, all up, then the back button's press and release; nothing from the left click.
  EXPECT_EQ(all.find(hex("\x1b[<65;")), std::string::npos) << all;
  EXPECT_LT(all.find(hex("\x1b[<64;")), all.find(hex("\x1b[<128;"))) << all;
}

TEST_F(TermviewInputTest, KeysReachARawModeProgramAsTheirBytes) {
  const std::string w = start("", "");
  ASSERT_FALSE(w.empty());
  // Alt as Alt, the configuration's Super bindings, and control characters raw mode lets through.
  struct Case {
    const char* keys;
    std::string bytes;
  } cases[] = {
      {"alt+f", "\x1b" "f"},       {"alt+Left", "\x1b" "b"},  {"super+Left", "\x01"},
      {"super+Right", "\x05"},     {"super+BackSpace", "\x15"}, {"ctrl+c", "\x03"},
      {"ctrl+slash", "\x1f"},
  };
  std::string expected;
  for (const Case& c : cases) {
    run(std::string("xdotool key --clearmodifiers ") + c.keys);
    expected += c.bytes;
    // One at a time, so a key that sends nothing or something else is named.
    ASSERT_TRUE(eventually([&] { return bytes() == hex(expected); })) << c.keys << ": " << bytes();
  }
}

// The keypad typed its digits with num lock off too: its cursor and editing keys never sent what
// the main keys of their names send.
TEST_F(TermviewInputTest, TheKeypadIsCursorKeysWithNumLockOffAndDigitsWithItOn) {
  KAVRO_NEEDS(platform::testing::onPath("xset"), "xset (not found on PATH)");
  // The display's num lock, as the server reports it, is set by its key.
  auto numLock = [] { return run("xset q").find("Num Lock:    on") != std::string::npos; };
  auto setNumLock = [&](bool on) {
    if (numLock() != on) run("xdotool key Num_Lock");
    return eventually([&] { return numLock() == on; });
  };
  // The keypad's keys by the names they have with num lock off; with it on they are its digits.
  // Enter follows them while num lock is on.
  const std::string keys = "KP_Up KP_Down KP_Right KP_Left KP_Home KP_End KP_Prior KP_Next KP_Insert KP_Delete";
  struct Mode {
    const char* name;
    const char* setup;
    std::string off, on;
  } modes[] = {
      {"normal", "", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~", "826471930.\r"},
      // The application keypad leaves the editing keys as they are, and with num lock on the
      // digits too, unless the program also turns off the keypad's num lock mode (1035).
      {"application keypad", "\\033=", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       "826471930.\r"},
      {"application keypad without 1035", "\\033=\\033[?1035l",
       "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       "\x1bOx\x1bOr\x1bOv\x1bOt\x1bOw\x1bOq\x1bOy\x1bOs\x1bOp\x1bOn\x1bOM"},
      // Application cursor keys change the arrows, Home and End, as on the main keys.
      {"application cursor keys", "\\033[?1h", "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       "826471930.\r"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const std::string w = start("", m.setup);
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(setNumLock(false));
    run("xdotool key " + keys);
    EXPECT_TRUE(eventually([&] { return bytes() == hex(m.off); })) << "num lock off: " << bytes();
    ASSERT_TRUE(setNumLock(true));
    run("xdotool key " + keys + " KP_Enter");
    EXPECT_TRUE(eventually([&] { return bytes() == hex(m.off + m.on); })) << "num lock on: " << bytes();
    finish();
  }
  // Every modifier with a keypad key: the main key's sequence with them all, or the digit, as the
  // keyboard map makes the key.
  const std::string w = start("", "");
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(setNumLock(false));
  run("xdotool key ctrl+alt+super+KP_Home ctrl+alt+shift+super+KP_Delete");
  EXPECT_TRUE(eventually([&] { return bytes() == hex("\x1b[1;15H\x1b[3;16~"); })) << bytes();
  ASSERT_TRUE(setNumLock(true));
  run("xdotool key ctrl+alt+super+KP_Home");
  EXPECT_TRUE(eventually([&] { return bytes() == hex("\x1b[1;15H\x1b[3;16~7"); })) << bytes();
  ASSERT_TRUE(setNumLock(false));
}

TEST_F(TermviewInputTest, ALeftDragSelectsAMiddleClickPastesItAndTheMenusCopyFillsTheClipboard) {
  KAVRO_NEEDS(platform::testing::onPath("xclip"), "xclip (not found on PATH)");
  const std::string w = start("hello selection world\\r\\n", "", {"--screenshot", dir_ + "/shot.png"});
  ASSERT_FALSE(w.empty());
  // From the first cell to the middle of "selection".
  run("xdotool mousemove --window " + w + " 6 10 mousedown 1");
  run("xdotool mousemove --window " + w + " 50 12");
  run("xdotool mousemove --window " + w + " 100 12 mouseup 1");
  run("xdotool click 2");
  ASSERT_TRUE(received(hex("hello sel"))) << bytes();
  const std::string pasted = bytes();
  // The context menu at the pointer; its first item is "Copy".
  run("xdotool mousemove --window " + w + " 200 200 click 3");
  // The menu is a popup window of its own; it takes the keyboard while it is open.
  std::string menu;
  ASSERT_TRUE(eventually([&] {
    // The popup is the visible window whose top-left corner lies just around the click.
    for (std::istringstream ids(run("xdotool search --onlyvisible --name ''")); ids >> menu;) {
      const std::string g = run("xdotool getwindowgeometry " + menu);
      int x = 0, y = 0, width = 0, height = 0;
      const size_t at = g.find("Position: "), size = g.find("Geometry: ");
      if (at == std::string::npos || size == std::string::npos) continue;
      std::sscanf(g.c_str() + at, "Position: %d,%d", &x, &y);
      std::sscanf(g.c_str() + size, "Geometry: %dx%d", &width, &height);
      if (x > 150 && x < 250 && y > 150 && y < 250 && width > 20 && height > 20) return true;
    }
    return false;
  }));
  // "Copy" is the upper half of the menu.
  const std::string g = run("xdotool getwindowgeometry " + menu);
  int x = 0, y = 0, width = 0, height = 0;
  std::sscanf(g.c_str() + g.find("Position: "), "Position: %d,%d", &x, &y);
  std::sscanf(g.c_str() + g.find("Geometry: "), "Geometry: %dx%d", &width, &height);
  run("xdotool mousemove " + std::to_string(x + width / 2) + " " + std::to_string(y + height / 3) + " click 1");
  std::string clip;
  EXPECT_TRUE(eventually([&] {
    clip = run("timeout 5 xclip -o -selection clipboard 2>/dev/null");
    return !clip.empty();
  }));
  // What was selected is what the middle click typed.
  EXPECT_EQ(hex(clip), pasted);
  EXPECT_EQ(clip.rfind("hello sel", 0), 0u) << clip;
  const std::string out = finish();
  EXPECT_NE(out.find("hello selection world\n"), std::string::npos) << out;

  // The selection is drawn: the row's cells under it are neither the background nor the text's.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, (dir_ + "/shot.png").c_str()));
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  auto coloured = [&](uint32_t x0, uint32_t x1) {
    size_t n = 0;
    for (uint32_t yy = 6; yy < 20; ++yy)
      for (uint32_t xx = x0; xx < x1; ++xx) {
        const uint8_t* p = &rgb[(size_t{yy} * img.width + xx) * 3];
        if (p[2] > p[0] + 40) ++n;  // blue-ish, as the light selection is
      }
    return n;
  };
  EXPECT_GT(coloured(10, 60), 100u) << "see " << dir_ << "/shot.png";
  EXPECT_EQ(coloured(140, 200), 0u) << "see " << dir_ << "/shot.png";
}

}  // namespace
