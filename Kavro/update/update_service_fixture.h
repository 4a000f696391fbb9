/*
 * Builds an Updates object for each test and keeps raw pointers to the popup and updater it owns,
 * so a test can act on them and read what they recorded. SetUp calls make(), which may be called
 * again for a fresh service over the same bundle and defaults. Alerts and activations arrive
 * through callbacks and are collected in members, which make() doesn't reset.
 */
#pragma once
// One update service over a recording popup and a scripted updater, for the service's and the
// driver's tests.

#include "Kavro/update/update_test_fakes.h"
#include "Kavro/update/update_user_driver.h"
#include "Kavro/update/updates.h"

namespace kavro::testing {

inline constexpr const char* kTestKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

class UpdateServiceTest : public ::testing::Test {
 protected:
  explicit UpdateServiceTest(const std::string& info = std::string("CFBundleShortVersionString=1.0\n") +
                                                       "KavroUpdateFeedURL=https://example.org/feed\n" +
                                                       "KavroUpdatePublicKey=" + kTestKey + "\n")
      : bundle_(info), defaults_(bundle_.root() + "/defaults") {}

  void SetUp() override { make(); }

  void make() {
    // The old service goes first, while the defaults it was given a pointer to still exist.
    updates_.reset();
    auto popup = std::make_unique<RecordingPopup>();
    // Taken before the move below, which leaves the local pointer empty.
    popup_ = popup.get();
    Updates::Environment env;
    env.bundle = bundle_.bundle();
    env.defaults = &defaults_;
    env.popup = std::move(popup);
    env.makeUpdater = [this](platform::update::UserDriver& driver, platform::update::UpdaterDelegate* delegate) {
      auto updater = std::make_unique<ScriptedUpdater>(bundle_.bundle(), bundle_.bundle(), driver, delegate);
      // Copied when the updater is made, so a test that wants start() to fail must set startError_
      // before that.
      updater->startError = startError_;
      updater_ = updater.get();
      ++updatersMade_;
      return updater;
    };
    env.alert = [this](const std::string& message, const std::string& informative) {
      alerts_.push_back(message + " | " + informative);
    };
    env.activateApplication = [this] { ++activations_; };
    updates_ = std::make_unique<Updates>(std::move(env));
  }

  UpdateUserDriver& driver() { return updates_->userDriver(); }
  static platform::update::AppcastItem item(const std::string& version) {
    platform::update::AppcastItem i;
    i.version = version;
    i.displayVersion = version;
    i.archiveURL = "https://example.org/k.tar.xz";
    return i;
  }

  // Declared first because defaults_ takes its path from it. Members are destroyed in reverse, so
  // the service and the defaults are gone before the folder is removed.
  TempBundle bundle_;
  KeyFileDefaults defaults_;
  std::unique_ptr<Updates> updates_;
  RecordingPopup* popup_ = nullptr;
  ScriptedUpdater* updater_ = nullptr;
  int updatersMade_ = 0;
  int activations_ = 0;
  std::optional<platform::update::Error> startError_;
  std::vector<std::string> alerts_;
};

}  // namespace kavro::testing
