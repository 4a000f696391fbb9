/*
 * Replaces the popup, the updater and the installed bundle with versions that tests can steer and
 * read. Calls are recorded in public counters and lists, and the updater's answers come from
 * fields the test sets. In the popup, show() raises a generation number that press() compares
 * before and after an action to decide whether the window stays. The bundle is a real folder that
 * exists as long as its object, and drainMainContext runs pending GLib callbacks so their effects
 * can be checked.
 */
#pragma once
// A recording popup that keeps the real popup's button rules (a button whose action shows new
// content leaves the window up; otherwise the window hides and `close` is dropped), a scripted
// updater, and a bundle in a temporary folder, for the service's and the driver's tests.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/update/update_popup_content.h"
#include "Kavro/update/updates.h"
#include "platform/update/archive.h"

namespace kavro::testing {

class RecordingPopup : public UpdatePopupPresenting {
 public:
  void show(const UpdatePopupContent& content) override {
    // Counts calls, not differences: showing the same content again still counts as new content.
    ++generation;
    content_ = content;
    shown.push_back(content.title);
  }
  bool setProgress(const UpdatePopupProgress& progress, const std::string& message) override {
    // Has to be worked out before the new values are stored. Going from 0.2 to 0.6 with another
    // non-empty message answers false; going from an empty message to "A" answers true.
    bool changed = (message.empty() != content_.message.empty()) ||
                   ((progress.kind == UpdatePopupProgress::Kind::none) !=
                    (content_.progress.kind == UpdatePopupProgress::Kind::none));
    content_.progress = progress;
    content_.message = message;
    return changed;
  }
  void fitWindow() override { ++fits; }
  void clearClose() override { content_.close = nullptr; }
  bool windowExists() const override { return true; }
  bool isVisible() const override { return visible; }
  void center() override { ++centred; }
  void orderFront() override { visible = true; }
  void makeKeyAndOrderFront() override {
    visible = true;
    ++keyed;
  }
  void hide() override { visible = false; }

  const UpdatePopupContent& content() const { return content_; }
  std::vector<std::string> buttonTitles() const {
    std::vector<std::string> titles;
    for (const auto& b : content_.buttons) titles.push_back(b.title);
    return titles;
  }
  // Presses the button with this title as the popup's button handler does.
  void press(const std::string& title) {
    for (size_t i = 0; i < content_.buttons.size(); ++i) {
      if (content_.buttons[i].title != title) continue;
      int before = generation;
      // Copied because the action may call show(), which replaces content_ and would destroy the
      // function while it runs.
      auto action = content_.buttons[i].action;
      action();
      if (generation == before) {
        // Pressing a button drops the close handler unrun, while closeWindow() runs it.
        content_.close = nullptr;
        visible = false;
      }
      return;
    }
    ADD_FAILURE() << "no button " << title;
  }
  // The title bar's close button.
  void closeWindow() {
    // Taken out and cleared before it runs, so the handler can't run twice and any content it
    // shows isn't wiped afterwards. A moved-from function has an unspecified value, hence the
    // explicit nullptr.
    auto close = std::move(content_.close);
    content_.close = nullptr;
    visible = false;
    if (close) close();
  }

  int generation = 0;
  int fits = 0;
  int centred = 0;
  int keyed = 0;
  bool visible = false;
  std::vector<std::string> shown;

 private:
  UpdatePopupContent content_;
};

class ScriptedUpdater : public platform::update::Updater {
 public:
  using Updater::Updater;
  std::optional<platform::update::Error> start() override { return startError; }
  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++checks; }
  void setAutomaticallyChecksForUpdates(bool value) override {
    Updater::setAutomaticallyChecksForUpdates(value);
    // Repeated values are kept, so tests can see how often the setting was written as well as its
    // value.
    automaticSettings.push_back(value);
  }

  std::optional<platform::update::Error> startError;
  bool canCheck = true;
  int checks = 0;
  std::vector<bool> automaticSettings;
};

class TempBundle {
 public:
  explicit TempBundle(const std::string& info) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kavro-update-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    // mkdir makes one level at a time and the stream below makes no folders, so the parent comes
    // first.
    mkdir((root_ + "/share").c_str(), 0700);
    mkdir((root_ + "/share/kavro").c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // Bundle reads it. The given text continues the [Bundle] section and should be key=value
    // lines.
    std::ofstream(root_ + "/share/kavro/bundle.ini") << "[Bundle]\nCFBundleIdentifier=dev.kavro.Kavro\n" << info;
  }
  ~TempBundle() { platform::update::removeTree(root_); }
  platform::update::Bundle bundle() const { return platform::update::Bundle(root_); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

inline void drainMainContext() {
  // FALSE means it doesn't wait: the loop ends once nothing is ready, so a timer that isn't due
  // yet doesn't run. Callbacks queued by other callbacks are run too.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace kavro::testing
