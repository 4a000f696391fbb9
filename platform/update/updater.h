#pragma once
// The software-update framework's updater: checks the feed hourly and on request, downloads and
// stages an update on a worker thread, and tells the application's user driver every step on the
// main thread (the GLib default main context). Installing swaps the staged tree with the install
// folder from a detached relauncher once the application has exited, then starts the new
// version; the session helper and every pane's program are never signalled.
//
// Main thread only, except where noted. The user driver and delegate must outlive the updater.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/update/bundle.h"
#include "platform/update/types.h"

namespace platform::update {

class Updater;

// Every step the updater reports to the application. Replies, acknowledgements, cancellations and
// retries are called on the main thread, at most once.
class UserDriver {
 public:
  virtual ~UserDriver() = default;
  virtual void showUpdatePermissionRequest(std::function<void(bool automaticChecks, bool sendProfile)> reply) = 0;
  virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
  virtual void showUpdateFound(const AppcastItem& item, const UpdateState& state,
                               std::function<void(UserUpdateChoice)> reply) = 0;
  virtual void showUpdateReleaseNotes() = 0;
  virtual void showUpdateReleaseNotesFailedToDownload(const Error& error) = 0;
  virtual void showUpdateNotFound(const Error& error, std::function<void()> acknowledgement) = 0;
  virtual void showUpdaterError(const Error& error, std::function<void()> acknowledgement) = 0;
  virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
  virtual void showDownloadDidReceiveExpectedContentLength(uint64_t length) = 0;
  virtual void showDownloadDidReceiveData(uint64_t length) = 0;
  virtual void showDownloadDidStartExtractingUpdate() = 0;
  virtual void showExtractionReceivedProgress(double fraction) = 0;
  virtual void showReadyToInstallAndRelaunch(std::function<void(UserUpdateChoice)> reply) = 0;
  virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
  virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
  virtual void showUpdateInFocus() = 0;
  virtual void dismissUpdateInstallation() = 0;
};

class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  virtual std::string feedURLString(Updater& updater) = 0;
  virtual bool updaterShouldDownloadReleaseNotes(Updater& updater) = 0;
  // An update was downloaded in the background; `immediateInstallation` installs and relaunches at
  // once. Answering true means the application presents it itself.
  virtual bool willInstallUpdateOnQuit(Updater& updater, const AppcastItem& item,
                                       std::function<void()> immediateInstallation) = 0;
  virtual void didAbortWithError(Updater& updater, const Error& error) = 0;
};

class Updater {
 public:
  Updater(Bundle hostBundle, Bundle applicationBundle, UserDriver& userDriver, UpdaterDelegate* delegate);
  virtual ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Settings; automatic checking may be changed at any time.
  virtual void setAutomaticallyChecksForUpdates(bool value);
  bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
  void setAutomaticallyDownloadsUpdates(bool value) { automaticallyDownloads_ = value; }
  void setUpdateCheckInterval(double seconds) { checkInterval_ = seconds; }
  void setSendsSystemProfile(bool value) { sendsSystemProfile_ = value; }

  // Fails when the application is not in a self-contained install folder that the user owns and
  // may replace, or when the bundle's key or the delegate's feed cannot be used.
  [[nodiscard]] virtual std::optional<Error> start();
  // False while a check, download or installation is under way.
  [[nodiscard]] virtual bool canCheckForUpdates() const;
  virtual void checkForUpdates();
  // A check as the hourly timer makes it: nothing is shown unless an update needs the user; with
  // automatic downloading an update is downloaded and announced to the delegate.
  void checkForUpdatesInBackground();

  // Test and tool seams: `file:` feeds and archives (never set by the application), and what ends
  // the application for "Install and Relaunch" (the default quits the default GApplication).
  void setAllowsFileURLs(bool value) { allowFile_ = value; }
  void setTerminateApplication(std::function<void()> terminate) { terminate_ = std::move(terminate); }
  // Where downloads go (default $XDG_CACHE_HOME/kavro/updates).
  void setDownloadDirectory(std::string path) { downloadDir_ = std::move(path); }
  // Called when the application quits: a staged update is installed without relaunch.
  void applicationWillTerminate();

 private:
  struct Shared;
  void scheduleAutomaticCheck(unsigned delaySeconds);
  void runCheck(bool userInitiated);
  void onCheckResult(bool userInitiated, std::optional<Error> error, std::optional<AppcastItem> item);
  void download(const AppcastItem& item, bool userInitiated);
  void onStaged(const AppcastItem& item, bool userInitiated, std::optional<Error> error, bool cancelled);
  void install(bool relaunch);
  void finish();

  Bundle host_;
  Bundle application_;
  UserDriver& driver_;
  UpdaterDelegate* delegate_;
  bool automaticallyChecks_ = true;
  bool automaticallyDownloads_ = true;
  double checkInterval_ = 3600;
  bool sendsSystemProfile_ = false;
  bool allowFile_ = false;
  bool started_ = false;
  bool busy_ = false;
  std::function<void()> terminate_;
  std::string downloadDir_;
  std::string feedURL_;
  std::string caFile_;
  std::string stagingDir_;             // the unpacked tree of `stagedItem_`
  std::optional<AppcastItem> stagedItem_;
  unsigned timer_ = 0;
  unsigned long shutdownHandler_ = 0;
  std::shared_ptr<Shared> shared_;     // what the worker and queued main-thread work hold
};

// Whether the file system of `directory` can exchange two entries atomically (renameat2
// RENAME_EXCHANGE); tried on two empty folders made and removed there.
[[nodiscard]] bool canExchangeIn(const std::string& directory);

// Starts the detached relauncher: once `waitPid` has exited it exchanges `stagedRoot` with
// `installRoot`, starts installRoot/bin/Kavro when `relaunch`, and removes the old tree (now at
// `stagedRoot`) once the new program runs. Returns false when it could not be started.
[[nodiscard]] bool spawnRelauncher(pid_t waitPid, const std::string& installRoot, const std::string& stagedRoot,
                                   bool relaunch);

}  // namespace platform::update
