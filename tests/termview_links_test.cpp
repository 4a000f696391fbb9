// Links clicked with Ctrl end to end: xdotool presses on a private Xvfb display, a TerminalKit view
// shows what a program printed, and the desktop's opener for web links is a script, registered the
// way any user's default browser is (mimeapps.list), that logs each URL it is given. A refused link
// gets the alert over the window; the alert closes by the keyboard and the terminal takes keys again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

namespace termview_links {
namespace {

using termview_testing::Display;
using termview_testing::readFile;

// A shell command's output without its closing newlines.
std::string run(const std::string& command) {
  std::string out = termview_testing::run(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

using termview_testing::eventually;

class TermviewLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(Display::ready_, Display::missing_);
    KAVRO_NEEDS(platform::testing::onPath("xdotool"), "xdotool (not found on PATH)");
    char dir[] = "/tmp/termview_links_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // The user's default handler for web links: a script that logs the URL.
    mkdir((dir_ + "/config").c_str(), 0700);
    mkdir((dir_ + "/data").c_str(), 0700);
    mkdir((dir_ + "/data/applications").c_str(), 0700);
    const std::string opener = dir_ + "/opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << dir_ << "/opened\n";
    chmod(opener.c_str(), 0755);
    std::ofstream(dir_ + "/data/applications/kavro-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Logging opener\nExec=" << opener << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(dir_ + "/config/mimeapps.list") << "[Default Applications]\n"
                                                  << "x-scheme-handler/http=kavro-test-opener.desktop\n"
                                                  << "x-scheme-handler/https=kavro-test-opener.desktop\n";
  }
  void TearDown() override {
    if (pid_ > 0) {
      // A window that froze ignores SIGTERM: a failed case ends it for good.
      kill(pid_, HasFailure() ? SIGKILL : SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty() && !HasFailure()) (void)!system(("rm -rf " + dir_).c_str());
  }

  // Starts termview running a program that prints `text` and then logs, in hex, every byte it
  // reads; returns the window once the text is out and the window has the keyboard and pointer.
  std::string start(const std::string& text) {
    const std::string script = dir_ + "/prog.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' '" << text << "'\n"
                          << "stty raw -echo\n"
                          << "touch " << dir_ << "/ready\n"
                          << "exec stdbuf -o0 od -An -tx1 -v -w1 > " << dir_ << "/log\n";
    chmod(script.c_str(), 0755);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
      FILE* f = std::freopen((dir_ + "/out").c_str(), "w", stdout);
      f = std::freopen((dir_ + "/err").c_str(), "w", stderr);
      (void)f;
      execl(TERMVIEW_BINARY, TERMVIEW_BINARY, "--timeout", "120", "--", script.c_str(), nullptr);
      _exit(127);
    }
    if (!eventually([&] { return access((dir_ + "/ready").c_str(), F_OK) == 0; })) return {};
    std::string window = run("xdotool search --sync --onlyvisible --name '^termview$' | head -1");
    run("xdotool windowfocus --sync " + window + " mousemove --window " + window + " 400 300");
    return window;
  }
  // Ctrl+click at a point of the window, the pointer moved there first as a hand would.
  void ctrlClick(const std::string& window, int x, int y) {
    run("xdotool keydown ctrl mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1 keyup ctrl");
  }
  std::string opened() const { return readFile(dir_ + "/opened"); }
  std::string alertWindow() const { return run("xdotool search --onlyvisible --name '^Kavro$' | head -1"); }

  std::string dir_;
  pid_t pid_ = -1;
};

// A web link opens with Ctrl+click on one row, and a long one wrapped over the right margin opens
// whole from a click on any of its rows: the soft wraps are not part of its text.
TEST_F(TermviewLinksTest, WebLinksOpenWithCtrlClickOnOneRowOrWrappedOverTheMargin) {
  struct Case {
    const char* name;
    std::string url;
    int x, y;  // where the click lands: the first row, or a row the link wrapped onto
  };
  const std::vector<Case> cases = {
      {"one row", "https://example.com/one-row?x=1", 40, 8},
      {"wrapped", "https://example.com/" + std::string(400, 'w') + "/end", 200, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string w = start(c.url);
    ASSERT_FALSE(w.empty());
    ctrlClick(w, c.x, c.y);
    EXPECT_TRUE(eventually([&] { return !opened().empty(); }))
        << "waited for the opener to be started; termview said: " << readFile(dir_ + "/err");
    EXPECT_EQ(opened(), c.url + "\n");
    EXPECT_TRUE(alertWindow().empty());
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    unlink((dir_ + "/opened").c_str());
    unlink((dir_ + "/ready").c_str());
  }
}

// Fault: a refused link's alert, shown while the click held the terminal's lock, froze the window.
TEST_F(TermviewLinksTest, ARefusedLinkGetsAnAlertThatEscapeClosesAndTheWindowKeepsAnswering) {
  const std::string w = start("file://otherhost/etc/hosts");
  ASSERT_FALSE(w.empty());
  ctrlClick(w, 40, 8);
  std::string alert;
  ASSERT_TRUE(eventually([&] { return !(alert = alertWindow()).empty(); })) << "waited for the alert window";
  // Its reason is said, on standard error too, where the alert's text comes from.
  EXPECT_TRUE(eventually([&] { return readFile(dir_ + "/err").find("The link was not opened.") != std::string::npos; }));
  EXPECT_NE(readFile(dir_ + "/err").find("Only web and mail links open from a terminal: \"file://otherhost/etc/hosts\""),
            std::string::npos)
      << readFile(dir_ + "/err");
  // Escape answers it: a window whose main loop is stuck would never take it away.
  run("xdotool windowfocus --sync " + alert + " key Escape");
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return alertWindow().empty(); })) << "waited for Escape to close the alert";
  const auto closed = std::chrono::steady_clock::now();
  std::printf("alert closed %.0f ms after Escape\n",
              std::chrono::duration<double, std::milli>(closed - asked).count());
  // The terminal takes keys again.
  run("xdotool windowfocus --sync " + w + " key x");
  EXPECT_TRUE(eventually([&] { return readFile(dir_ + "/log").find("78") != std::string::npos; }))
      << "waited for the x typed after the alert; the program read: " << readFile(dir_ + "/log");
  EXPECT_TRUE(opened().empty()) << opened();

  // Return answers a second alert as well.
  ctrlClick(w, 40, 8);
  ASSERT_TRUE(eventually([&] { return !(alert = alertWindow()).empty(); })) << "waited for the second alert";
  run("xdotool windowfocus --sync " + alert + " key Return");
  EXPECT_TRUE(eventually([&] { return alertWindow().empty(); })) << "waited for Return to close the alert";
}

}  // namespace
}  // namespace termview_links
