// updaterun: runs the application's update service over the real updater for an install folder,
// with a popup that prints each step's title and presses "Install Update" and "Install and
// Relaunch" (or "Later", then quits as the application does) the way a user would.
//
//   updaterun --install DIR [--later | --background]
//
// With --background the check is the hourly one: the update is downloaded unseen, and once the
// service publishes it as ready ("ready VERSION") it is installed as the toolbar button does.
// Prints "popup: TITLE" for every content, "terminating preserve=true|false" when the updater ends
// the program for a relaunch, and "quit" after an ordinary quit. Exits 1 when the check ends in an
// error or finds nothing to install, after printing the popup's message.
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Kavro/support/user_defaults.h"
#include "Kavro/update/update_popup_content.h"
#include "Kavro/update/updates.h"

namespace {

GMainLoop* loop = nullptr;
int exitStatus = 0;

class ScriptPopup : public kavro::UpdatePopupPresenting {
 public:
  explicit ScriptPopup(bool later) : later_(later) {}
  std::function<void()> onLater;

  void show(const kavro::UpdatePopupContent& content) override {
    ++generation_;
    content_ = content;
    if (content.title.empty()) return;
    std::printf("popup: %s\n", content.title.c_str());
    std::fflush(stdout);
    if (content.title == "Update Error" || content.title == "You're up to date!") {
      exitStatus = 1;
      std::printf("message: %s\n", content.message.c_str());
      g_main_loop_quit(loop);
      return;
    }
    for (const std::string& wanted : {std::string("Install Update"), std::string(later_ ? "Later" : "Install and Relaunch")}) {
      for (size_t i = 0; i < content.buttons.size(); ++i) {
        if (content.buttons[i].title != wanted) continue;
        // Pressed on a later turn, as a person would after seeing it.
        int generation = generation_;
        g_idle_add_once(
            +[](gpointer data) {
              auto* self = static_cast<ScriptPopup*>(data);
              self->press();
            },
            this);
        pending_ = {generation, i};
        return;
      }
    }
  }
  bool setProgress(const kavro::UpdatePopupProgress&, const std::string&) override { return false; }
  void fitWindow() override {}
  void clearClose() override { content_.close = nullptr; }
  bool windowExists() const override { return true; }
  bool isVisible() const override { return visible_; }
  void center() override {}
  void orderFront() override { visible_ = true; }
  void makeKeyAndOrderFront() override { visible_ = true; }
  void hide() override { visible_ = false; }

 private:
  void press() {
    if (pending_.first != generation_) return;
    auto button = content_.buttons[pending_.second];
    button.action();
    if (generation_ == pending_.first) {
      content_.close = nullptr;
      visible_ = false;
    }
    if (button.title == "Later" && onLater) onLater();
  }

  bool later_;
  bool visible_ = false;
  int generation_ = 0;
  std::pair<int, size_t> pending_{-1, 0};
  kavro::UpdatePopupContent content_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string install;
  bool later = false;
  bool background = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--install") == 0 && i + 1 < argc) {
      install = argv[++i];
    } else if (std::strcmp(argv[i], "--later") == 0) {
      later = true;
    } else if (std::strcmp(argv[i], "--background") == 0) {
      background = true;
    } else {
      std::fprintf(stderr, "usage: updaterun --install DIR [--later | --background]\n");
      return 2;
    }
  }
  if (install.empty()) return 2;
  loop = g_main_loop_new(nullptr, FALSE);
  kavro::KeyFileDefaults defaults(std::string(g_get_user_config_dir()) + "/kavro/defaults");
  auto popup = std::make_unique<ScriptPopup>(later);
  ScriptPopup* script = popup.get();
  kavro::Updates::Environment env;
  env.bundle = platform::update::Bundle(install);
  env.defaults = &defaults;
  env.popup = std::move(popup);
  kavro::Updates* service = nullptr;
  env.makeUpdater = [&](platform::update::UserDriver& driver, platform::update::UpdaterDelegate* delegate) {
    auto updater = std::make_unique<platform::update::Updater>(platform::update::Bundle(install),
                                                               platform::update::Bundle(install), driver, delegate);
    updater->setTerminateApplication([&service] {
      std::printf("terminating preserve=%s\n", service->shouldPreserveSessionsOnTermination.get() ? "true" : "false");
      g_main_loop_quit(loop);
    });
    return updater;
  };
  env.alert = [](const std::string& message, const std::string&) {
    std::printf("alert: %s\n", message.c_str());
    exitStatus = 1;
    g_main_loop_quit(loop);
  };
  kavro::Updates updates(std::move(env));
  service = &updates;
  script->onLater = [&updates] {
    // An ordinary quit with the update ready: the user's Quit clears the flag, the updater
    // installs without relaunch.
    updates.shouldPreserveSessionsOnTermination.set(false);
    if (auto* updater = updates.updater()) updater->applicationWillTerminate();
    std::printf("quit\n");
    g_main_loop_quit(loop);
  };
  if (!background) {
    updates.checkForUpdates();
    if (updates.updater()) g_main_loop_run(loop);
  } else {
    updates.start();
    if (!updates.updater()) return 1;
    updates.updater()->checkForUpdatesInBackground();
    // The toolbar button follows `ready`; here a poll of it stands in for the button's press.
    g_timeout_add(20, +[](gpointer data) -> gboolean {
      auto* service = static_cast<kavro::Updates*>(data);
      const auto& ready = service->ready.get();
      if (!ready) return G_SOURCE_CONTINUE;
      std::printf("ready %s\n", ready->version.c_str());
      service->installReadyUpdate();
      return G_SOURCE_REMOVE;
    }, &updates);
    g_main_loop_run(loop);
  }
  std::fflush(stdout);
  g_main_loop_unref(loop);
  return exitStatus;
}
