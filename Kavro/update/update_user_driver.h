#pragma once
// `UpdateUserDriver`: the application's answer to every step of the software-update framework.
// It shows each step in the one update popup, answers through the closures it is given, and keeps
// `Updates.download` and `Updates.ready` current for the toolbar button. Contents the user did not
// ask for are only ordered front; checking, errors and show-in-focus take the keyboard focus.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Kavro/update/update_popup_content.h"
#include "platform/update/updater.h"

namespace kavro {

class Updates;

class UpdateUserDriver : public platform::update::UserDriver {
 public:
  enum class Phase { idle, downloading, preparing };

  UpdateUserDriver(UpdatePopupPresenting& popup, Updates& updates, std::function<void()> activateApplication);

  // The framework's steps.
  void showUpdatePermissionRequest(std::function<void(bool, bool)> reply) override;
  void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
  void showUpdateFound(const platform::update::AppcastItem& item, const platform::update::UpdateState& state,
                       std::function<void(platform::update::UserUpdateChoice)> reply) override;
  void showUpdateReleaseNotes() override {}
  void showUpdateReleaseNotesFailedToDownload(const platform::update::Error&) override {}
  void showUpdateNotFound(const platform::update::Error& error, std::function<void()> acknowledgement) override;
  void showUpdaterError(const platform::update::Error& error, std::function<void()> acknowledgement) override {
    showError(error, std::move(acknowledgement));
  }
  void showDownloadInitiated(std::function<void()> cancellation) override { downloadStarted(std::move(cancellation)); }
  void showDownloadDidReceiveExpectedContentLength(uint64_t length) override;
  void showDownloadDidReceiveData(uint64_t length) override;
  void showDownloadDidStartExtractingUpdate() override;
  void showExtractionReceivedProgress(double fraction) override;
  void showReadyToInstallAndRelaunch(std::function<void(platform::update::UserUpdateChoice)> reply) override;
  void showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) override {
    installing(applicationTerminated, std::move(retry));
  }
  void showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement) override { acknowledgement(); }
  void showUpdateInFocus() override { showInFocus(); }
  void dismissUpdateInstallation() override { dismiss(); }

  // The driver's own routines, some also used by the update service.
  void showDownloading();
  void downloadStarted(std::function<void()> cancellation);
  void refreshDownload();
  void showPreparing(std::optional<double> fraction);
  void endDownload();
  void cancelDownload();
  void showReady(const std::string& version, std::function<void()> install, bool owned);
  void installing(bool applicationTerminated, std::function<void()> retry);
  void showInFocus();
  void showError(const platform::update::Error& error, std::function<void()> acknowledgement);
  void dismiss();

  // Opens an information address; the default hands it to the desktop.
  std::function<void(const std::string&)> openURL;

  UpdatePopupPresenting& popup() { return popup_; }
  Phase phase() const { return phase_; }
  bool ownsReadyUpdate() const { return ownsReadyUpdate_; }
  bool isCancelPending() const { return isCancelPending_; }
  const std::string& version() const { return version_; }

 private:
  void showCentredAndActivated(const UpdatePopupContent& content);
  void showCentredOrderedFront(const UpdatePopupContent& content);
  void makeKeyAndFront();
  std::string currentVersion() const;

  UpdatePopupPresenting& popup_;
  Updates& updates_;
  std::function<void()> activateApplication_;
  Phase phase_ = Phase::idle;
  std::string version_;
  uint64_t expectedLength_ = 0;
  uint64_t receivedLength_ = 0;
  std::function<void()> stopDownload_;
  bool isCancelPending_ = false;
  bool ownsReadyUpdate_ = false;
  std::function<void()> retryInstalling_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~UpdateUserDriver() override { *alive_ = false; }
};

// The byte counts of a download: "12.3 MB", or "1.2 MB of 12.3 MB".
std::string formatByteCount(uint64_t bytes);

}  // namespace kavro
