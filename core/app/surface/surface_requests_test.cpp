// Requests a bare surface hands the application: clipboard reads it must give back exactly once,
// and the close request with whether closing needs the user's confirmation.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/app/surface/bare_surface_test.h"

namespace corvath::app {
namespace {

using testing::BareSurfaces;

struct App {
  std::vector<void*> states;
  // Run inside the read callback (the application may answer there); its result is returned.
  std::function<uint32_t(void* state)> read;
  std::vector<bool> closes;
};
App* g_app = nullptr;

corvath_runtime_config_s requestsRuntime() {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  rc.read_clipboard_cb = [](void*, int32_t, void* state, const char* const*, size_t, bool) {
    g_app->states.push_back(state);
    return g_app->read ? g_app->read(state) : uint32_t{CORVATH_CLIPBOARD_READ_PENDING};
  };
  rc.close_surface_cb = [](void*, bool confirm) { g_app->closes.push_back(confirm); };
  return rc;
}

struct Requests : ::testing::Test {
  Requests() { g_app = &app; }
  ~Requests() override { g_app = nullptr; }

  BareSurfaces& world(config::Config cfg = config::Config::makeDefault()) {
    worlds.push_back(std::make_unique<BareSurfaces>(requestsRuntime(), std::move(cfg)));
    return *worlds.back();
  }
  // The pty writes the surface handed to the io thread, oldest first.
  static std::vector<std::string> writes(Surface& s) {
    std::vector<std::string> out;
    while (std::optional<termio::TermioMessage> m = s.termio->mailbox.pop()) {
      const std::span<const uint8_t> b = m->writeBytes();
      if (!b.empty()) out.emplace_back(reinterpret_cast<const char*>(b.data()), b.size());
      m->deinit();
    }
    return out;
  }
  static void giveBack(Surface& s, void* state, const char* text) {
    const corvath_clipboard_content_s c{"text/plain", text, std::strlen(text)};
    corvath_clipboard_read_s r{};
    r.contents = &c;
    r.contents_len = 1;
    s.completeClipboardRead(state, r);
  }
  static bool paste(Surface& s) {
    config::Binding::Action a;
    EXPECT_EQ(config::Binding::Action::parse("paste_from_clipboard", a), config::Error::None);
    return s.performBindingAction(a).performed;
  }

  App app;
  std::vector<std::unique_ptr<BareSurfaces>> worlds;
};

// A request given back twice, or refused after it was answered, was freed twice.
TEST_F(Requests, AClipboardRequestIsGivenBackOnce) {
  Surface& s = world().surface(20, 3).surface;
  EXPECT_TRUE(paste(s));
  ASSERT_EQ(app.states.size(), 1u);
  giveBack(s, app.states[0], "one");
  giveBack(s, app.states[0], "two");
  s.confirmClipboardRequest(app.states[0]);
  EXPECT_EQ(writes(s), std::vector<std::string>{"one"});
  EXPECT_TRUE(s.clipboard_requests.empty());

  // Answered inside the read callback, which then still reports the clipboard empty.
  app.read = [&](void* state) {
    giveBack(s, state, "inside");
    return uint32_t{CORVATH_CLIPBOARD_READ_EMPTY};
  };
  (void)paste(s);
  ASSERT_EQ(app.states.size(), 2u);
  giveBack(s, app.states[1], "late");
  EXPECT_EQ(writes(s), std::vector<std::string>{"inside"});
  EXPECT_TRUE(s.clipboard_requests.empty());

  // Never given back: the surface frees it itself.
  app.read = nullptr;
  EXPECT_TRUE(paste(s));
  EXPECT_EQ(s.clipboard_requests.size(), 1u);
}

TEST_F(Requests, ClosingAsksForConfirmation) {
  struct Case {
    const char* name;
    const char* setting;  // "confirm-close-surface"
    bool readonly, exited;
    std::string output;
    bool confirm;
  };
  const std::string prompt = "\x1b]133;A\x07$ ";
  const Case cases[] = {
      {"output at the cursor", "true", false, false, "", true},
      {"at a prompt", "true", false, false, prompt, false},
      {"a command's output after the prompt", "true", false, false, prompt + "ls\r\n\x1b]133;C\x07", true},
      {"alternate screen", "true", false, false, prompt + "\x1b[?1049h", true},
      {"never", "false", false, false, "", false},
      {"always", "always", false, false, prompt, true},
      {"child exited", "always", false, true, "", false},
      {"read-only", "false", true, false, "", true},
      {"read-only after the child exited", "false", true, true, "", true},
  };
  for (const Case& c : cases) {
    config::Config cfg = config::Config::makeDefault();
    ASSERT_EQ(config::parseIntoField(cfg, "confirm-close-surface", c.setting), config::Error::None);
    Surface& s = world(std::move(cfg)).surface(20, 3).surface;
    BareSurfaces::output(s, c.output);
    s.readonly = c.readonly;
    s.child_exited = c.exited;
    app.closes.clear();
    s.close();
    EXPECT_EQ(app.closes, std::vector<bool>{c.confirm}) << c.name;
  }
}

}  // namespace
}  // namespace corvath::app
