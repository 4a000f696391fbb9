#pragma once
// `Updates`: the application's one update service. It owns the software-update framework's
// updater, the user driver and the updater delegate, and publishes what the rest of the
// application shows: a download in progress, an update ready to install, and whether the coming
// termination keeps the helper sessions running. Main thread only.
//
// `ready`, `download`, `shouldPreserveSessionsOnTermination` and `downloadsAutomatically` are
// observable; write `ready` and `downloadsAutomatically` through their setters, which act on the
// change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kavro/support/observation.h"
#include "Kavro/support/user_defaults.h"
#include "platform/update/bundle.h"
#include "platform/update/updater.h"

namespace kavro {

class UpdatePopupPresenting;
class UpdateUserDriver;
class UpdaterDelegate;

class Updates {
 public:
  struct Download {
    std::string version;
    std::string title;
    std::optional<double> fraction;
    std::string status;
    bool operator==(const Download&) const = default;
  };
  struct Ready {
    std::string version;
    std::function<void()> install;
    uint64_t identity = 0;  // two values are one ready update when version and identity agree
    bool operator==(const Ready& other) const { return version == other.version && identity == other.identity; }
  };

  // What the service is made over; the application's comes from `shared()`, tests give fakes.
  struct Environment {
    platform::update::Bundle bundle{""};
    UserDefaults* defaults = nullptr;
    std::unique_ptr<UpdatePopupPresenting> popup;
    std::function<std::unique_ptr<platform::update::Updater>(platform::update::UserDriver&,
                                                              platform::update::UpdaterDelegate*)>
        makeUpdater;
    // A modal alert with one "OK" button.
    std::function<void(const std::string& message, const std::string& informative)> alert;
    // Brings the application forward before the popup becomes the key window.
    std::function<void()> activateApplication;
  };

  // The framework's name in the start-failure log line, and its automatic-check preference key.
  static constexpr const char* kFrameworkName = "Kavro Update";
  static constexpr const char* kAutomaticChecksKey = platform::update::kAutomaticChecksKey;

  explicit Updates(Environment environment);
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // The application's one instance, made on first use (defined with the GTK popup).
  static Updates& shared();

  Observable<std::optional<Download>> download;
  Observable<std::optional<Ready>> ready;
  Observable<bool> shouldPreserveSessionsOnTermination{false};
  Observable<bool> downloadsAutomatically{true};

  void setReady(std::optional<Ready> value);
  void setDownloadsAutomatically(bool value);

  void start();
  void checkForUpdates();
  void installReadyUpdate(std::function<void()> install);
  // Installs the published ready update (the toolbar button's press); nothing without one.
  void installReadyUpdate();
  void reset();
  void scheduleReady(std::string version, std::function<void()> install);

  UpdateUserDriver& userDriver() { return *userDriver_; }
  platform::update::Updater* updater() { return updater_.get(); }
  const platform::update::Bundle& bundle() const { return env_.bundle; }
  bool missingConfiguration() const { return missingConfiguration_; }
  const std::optional<platform::update::Error>& startError() const { return startError_; }
  uint64_t installationGeneration() const { return installationGeneration_; }
  // A Ready value with a fresh identity.
  Ready makeReady(std::string version, std::function<void()> install);

 private:
  Environment env_;
  std::unique_ptr<UpdateUserDriver> userDriver_;
  std::unique_ptr<UpdaterDelegate> delegate_;
  std::unique_ptr<platform::update::Updater> updater_;
  bool attemptedStart_ = false;
  bool missingConfiguration_ = false;
  std::optional<platform::update::Error> startError_;
  uint64_t installationGeneration_ = 0;
  uint64_t nextIdentity_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The updater delegate: the feed address, no release notes, the background-download notice as a
// ready update, and a reset when an attempt is aborted.
class UpdaterDelegate : public platform::update::UpdaterDelegate {
 public:
  UpdaterDelegate(Updates& updates, std::string feed) : updates_(updates), feed(std::move(feed)) {}
  std::string feedURLString(platform::update::Updater&) override { return feed; }
  bool updaterShouldDownloadReleaseNotes(platform::update::Updater&) override { return false; }
  bool willInstallUpdateOnQuit(platform::update::Updater&, const platform::update::AppcastItem& item,
                               std::function<void()> immediateInstallation) override;
  void didAbortWithError(platform::update::Updater&, const platform::update::Error&) override;

 private:
  Updates& updates_;

 public:
  const std::string feed;
};

}  // namespace kavro
