/*
 * Turns the framework's callbacks into popup contents and into the download and ready values of
 * Updates. A found update passes through downloading and preparing to ready; phase_ decides which
 * progress reports still count, and version_ is kept from showUpdateFound for the later titles.
 * Replies are wrapped by once, so a button and the window's close can share one. Updates in turn
 * calls showReady, showInFocus and showError, so the driver's own flags must be right before it
 * publishes anything there.
 */
#include "Kavro/update/update_user_driver.h"

#include <gio/gio.h>
#include <glib.h>

#include <limits>

#include "Kavro/update/updates.h"
#include "platform/ui/open_uri.h"

namespace kavro {

using platform::update::UpdateState;
using platform::update::UserUpdateChoice;

namespace {

constexpr const char* kReadyMessage =
    "Install and Relaunch keeps your tabs, running commands, and SSH connections. Quitting normally also installs "
    "the update, but ends running commands and connections. Your tabs reopen with fresh sessions.";

// A reply or acknowledgement from the framework runs at most once, whichever button or close
// reaches it first.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> f) {
  // The flag is shared because copying a std::function copies the lambda: the copies held by a
  // button and by the close closure then see the same flag. It is set before the call, so a reply
  // that leads back here finds it taken.
  auto taken = std::make_shared<bool>(false);
  return [f = std::move(f), taken](Args... args) {
    if (*taken || !f) return;
    *taken = true;
    f(args...);
  };
}

// A content with one "OK" button that Return presses, also run when the window is closed. Its
// escape index is 1, which names no button.
UpdatePopupContent okContent(std::string title, std::string message, std::function<void()> ok) {
  UpdatePopupContent c;
  c.title = std::move(title);
  c.message = std::move(message);
  c.buttons = {{"OK", ok}};
  c.returnButton = 0;
  c.escapeButton = 1;
  c.close = std::move(ok);
  return c;
}

void openInWorkspace(const std::string& url) { platform::ui::openUriWithDefaultHandler(url); }

}  // namespace

std::string formatByteCount(uint64_t bytes) {
  uint64_t limited = std::min<uint64_t>(bytes, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  // Units step by 1000, so 1500 gives 1.5 kB in an English locale. GLib allocates the text, which
  // must be released with g_free once copied.
  gchar* text = g_format_size(limited);
  std::string out = text;
  g_free(text);
  return out;
}

std::optional<std::string> checkedLink(const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  GUri* uri = g_uri_parse(address->c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool ok = scheme && (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0) && host &&
            host[0] != '\0';
  // scheme and host point into uri, so they are judged before this release.
  g_uri_unref(uri);
  if (!ok) return std::nullopt;
  return address;
}

UpdateUserDriver::UpdateUserDriver(UpdatePopupPresenting& popup, Updates& updates,
                                   std::function<void()> activateApplication)
    : popup_(popup), updates_(updates), activateApplication_(std::move(activateApplication)) {}

std::string UpdateUserDriver::currentVersion() const { return updates_.bundle().shortVersion(); }

void UpdateUserDriver::makeKeyAndFront() {
  if (activateApplication_) activateApplication_();
  popup_.makeKeyAndOrderFront();
}

// Centres the popup just when it is not on screen, so one that the user has moved keeps its place
// when its content changes.
void UpdateUserDriver::showCentredAndActivated(const UpdatePopupContent& content) {
  popup_.show(content);
  if (!popup_.isVisible()) popup_.center();
  makeKeyAndFront();
}

void UpdateUserDriver::showCentredOrderedFront(const UpdatePopupContent& content) {
  popup_.show(content);
  if (!popup_.isVisible()) popup_.center();
  popup_.orderFront();
}

// Answers at once from the stored setting, without asking the user.
void UpdateUserDriver::showUpdatePermissionRequest(std::function<void(bool, bool)> reply) {
  reply(updates_.downloadsAutomatically.get(), false);
}

void UpdateUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
  auto cancel = once(std::move(cancellation));
  UpdatePopupContent c;
  c.title = "Checking for Updates…";
  c.progress = UpdatePopupProgress::indeterminate();
  // Cancel, Escape and closing the window share one closure, so the check is cancelled at most
  // once.
  c.buttons = {{"Cancel", cancel}};
  c.escapeButton = 0;
  c.close = cancel;
  showCentredAndActivated(c);
}

void UpdateUserDriver::showUpdateFound(const platform::update::AppcastItem& item, const UpdateState& state,
                                       std::function<void(UserUpdateChoice)> reply) {
  version_ = item.displayVersion;
  auto answer = once(std::move(reply));
  // An update at this stage has nothing left to download, so it goes straight to the ready popup,
  // whose Later button sends no answer.
  if (state.stage == UpdateState::Stage::installing) {
    showReady(version_, [answer] { answer(UserUpdateChoice::install); }, true);
    return;
  }
  UpdatePopupContent c;
  c.title = "A new version of Kavro is available";
  c.message = "Kavro " + version_ + " is available. You have " + currentVersion() + ".";
  c.whatsNewURL = item.releaseNotesURL;
  auto later = [answer] { answer(UserUpdateChoice::dismiss); };
  auto alive = std::weak_ptr<bool>(alive_);
  if (item.informationOnly) {
    // A missing or refused address leaves the button in place: it then opens nothing and still
    // answers dismiss.
    auto info = checkedLink(item.infoURL);
    c.buttons.push_back({"Learn More…", [this, alive, info, answer] {
                           if (info && !alive.expired()) openURL ? openURL(*info) : openInWorkspace(*info);
                           answer(UserUpdateChoice::dismiss);
                         }});
  } else {
    auto stage = state.stage;
    // The popup changes before the answer is sent, so a download that starts inside the reply
    // finds phase_ already at downloading and does not draw the content again.
    c.buttons.push_back({"Install Update", [this, alive, stage, answer] {
                           if (!alive.expired()) {
                             if (stage == UpdateState::Stage::notDownloaded) {
                               showDownloading();
                             } else {
                               showPreparing(std::nullopt);
                             }
                           }
                           answer(UserUpdateChoice::install);
                         }});
  }
  c.buttons.push_back({"Later", later});
  c.returnButton = 0;
  c.escapeButton = 1;
  c.close = later;
  if (state.userInitiated) {
    showCentredAndActivated(c);
  } else {
    showCentredOrderedFront(c);
  }
}

void UpdateUserDriver::showUpdateNotFound(const platform::update::Error& error, std::function<void()> acknowledgement) {
  showCentredAndActivated(okContent(error.localizedDescription, error.recoverySuggestion, once(std::move(acknowledgement))));
}

void UpdateUserDriver::showError(const platform::update::Error& error, std::function<void()> acknowledgement) {
  // Must come first: it hides the popup and resets the driver and Updates, ready update included,
  // and would otherwise wipe out the error.
  dismiss();
  showCentredAndActivated(okContent("Update Error", error.localizedDescription, once(std::move(acknowledgement))));
}

void UpdateUserDriver::showDownloading() {
  phase_ = Phase::downloading;
  UpdatePopupContent c;
  c.title = "Downloading Kavro " + version_;
  c.progress = UpdatePopupProgress::indeterminate();
  auto alive = std::weak_ptr<bool>(alive_);
  c.buttons = {{"Cancel", [this, alive] {
                  if (!alive.expired()) cancelDownload();
                }}};
  c.escapeButton = 0;
  // Closing the window leaves the download running; Cancel or Escape stops it.
  c.close = [] {};
  showCentredOrderedFront(c);
}

void UpdateUserDriver::downloadStarted(std::function<void()> cancellation) {
  // Cancel was pressed before this closure arrived. The mark is used up here, and the popup stays
  // hidden because nothing is drawn.
  if (isCancelPending_) {
    isCancelPending_ = false;
    cancellation();
    return;
  }
  stopDownload_ = std::move(cancellation);
  expectedLength_ = 0;
  receivedLength_ = 0;
  // When no press on Install Update led here, the popup has no download content yet to carry the
  // progress.
  if (phase_ != Phase::downloading) showDownloading();
  refreshDownload();
}

void UpdateUserDriver::showDownloadDidReceiveExpectedContentLength(uint64_t length) {
  // Reports that arrive after a cancel, or once preparing has begun, must not overwrite the popup.
  if (phase_ != Phase::downloading) return;
  expectedLength_ = length;
  refreshDownload();
}

void UpdateUserDriver::showDownloadDidReceiveData(uint64_t length) {
  if (phase_ != Phase::downloading) return;
  receivedLength_ += length;
  refreshDownload();
}

void UpdateUserDriver::refreshDownload() {
  std::string received = formatByteCount(receivedLength_);
  std::optional<double> fraction;
  std::string status;
  // Zero means that the length is not known, so there is no fraction. 1500 of 3000 gives 0.5; 6500
  // of 3000 is held at 1.0.
  if (expectedLength_ != 0) {
    fraction = std::min(1.0, static_cast<double>(receivedLength_) / static_cast<double>(expectedLength_));
    status = received + " of " + formatByteCount(expectedLength_);
  } else {
    status = received;
  }
  if (popup_.setProgress(fraction ? UpdatePopupProgress::value(*fraction) : UpdatePopupProgress::indeterminate(), status))
    popup_.fitWindow();
  updates_.download.set(Updates::Download{version_, "Downloading Kavro " + version_, fraction, status});
}

void UpdateUserDriver::showDownloadDidStartExtractingUpdate() {
  if (phase_ != Phase::idle) showPreparing(std::nullopt);
}

void UpdateUserDriver::showExtractionReceivedProgress(double fraction) {
  if (phase_ != Phase::idle) showPreparing(fraction);
}

void UpdateUserDriver::showPreparing(std::optional<double> fraction) {
  // From here on there is no cancelling: the closure is dropped and the content below has no
  // buttons.
  stopDownload_ = nullptr;
  UpdatePopupProgress progress = fraction ? UpdatePopupProgress::value(*fraction) : UpdatePopupProgress::indeterminate();
  // The first call replaces the content; later ones just move the bar.
  if (phase_ == Phase::preparing) {
    if (popup_.setProgress(progress, "")) popup_.fitWindow();
  } else {
    phase_ = Phase::preparing;
    UpdatePopupContent c;
    c.title = "Preparing Kavro " + version_;
    c.progress = progress;
    c.close = [] {};
    popup_.show(c);
  }
  updates_.download.set(Updates::Download{version_, "Preparing Kavro " + version_, fraction, ""});
}

void UpdateUserDriver::endDownload() {
  phase_ = Phase::idle;
  stopDownload_ = nullptr;
  if (updates_.download.get()) updates_.download.set(std::nullopt);
}

void UpdateUserDriver::cancelDownload() {
  // Taken out first because endDownload clears it, and run last, when the driver is already idle,
  // as it may call back in.
  auto stop = std::move(stopDownload_);
  stopDownload_ = nullptr;
  endDownload();
  popup_.clearClose();
  popup_.hide();
  if (stop) {
    stop();
  } else {
    // Nothing to stop yet, so downloadStarted will cancel the download when it arrives.
    isCancelPending_ = true;
  }
}

void UpdateUserDriver::showReadyToInstallAndRelaunch(std::function<void(UserUpdateChoice)> reply) {
  // phase_ must be idle again, or showInFocus would not look up the ready update once the popup is
  // closed.
  endDownload();
  auto answer = once(std::move(reply));
  showReady(version_, [answer] { answer(UserUpdateChoice::install); }, true);
}

void UpdateUserDriver::showReady(const std::string& version, std::function<void()> install, bool owned) {
  auto alive = std::weak_ptr<bool>(alive_);
  std::function<void()> startInstalling = [this, alive, owned, version, install] {
    // An update that is not owned installs without this step, and a hidden popup stays hidden.
    // install runs even when the driver is gone.
    if (owned && !alive.expired() && popup_.isVisible()) {
      UpdatePopupContent c;
      c.title = "Installing Kavro " + version;
      c.progress = UpdatePopupProgress::indeterminate();
      c.close = [] {};
      popup_.show(c);
      popup_.orderFront();
    }
    install();
  };
  if (owned) {
    // Set before publishing: setReady shows an update that is not owned in a visible popup by
    // calling showReady again, and this flag prevents that.
    ownsReadyUpdate_ = true;
    updates_.setReady(updates_.makeReady(version, startInstalling));
  }
  UpdatePopupContent c;
  c.title = "Kavro " + version + " is ready to install";
  c.message = kReadyMessage;
  Updates* updates = &updates_;
  // Going through installReadyUpdate clears the ready update and marks the termination before
  // installing. Later and close do nothing, so the update stays published and the framework's
  // reply stays open.
  c.buttons = {{"Install and Relaunch", [updates, startInstalling] { updates->installReadyUpdate(startInstalling); }},
               {"Later", [] {}}};
  c.returnButton = 0;
  c.escapeButton = 1;
  c.close = [] {};
  showCentredOrderedFront(c);
}

void UpdateUserDriver::installing(bool applicationTerminated, std::function<void()> retry) {
  if (applicationTerminated) return;
  popup_.clearClose();
  popup_.hide();
  // Copied here and moved further down, so both the popup and the toolbar can offer the retry.
  retryInstalling_ = retry;
  // The termination that was to keep the sessions did not happen: a later ordinary quit must end
  // them. Installing again goes through installReadyUpdate, which marks the termination anew.
  updates_.shouldPreserveSessionsOnTermination.set(false);
  updates_.setReady(updates_.makeReady(version_, std::move(retry)));
}

void UpdateUserDriver::showInFocus() {
  // Checked first, since an attempt from the toolbar clears the ready update while the retry is
  // still wanted.
  if (retryInstalling_) {
    showReady(version_, retryInstalling_, false);
    makeKeyAndFront();
  } else if (popup_.isVisible()) {
    makeKeyAndFront();
  } else if (phase_ == Phase::idle) {
    if (const auto& ready = updates_.ready.get()) {
      // A copy is needed because showReady, when owned, replaces the very value that ready refers
      // to.
      Updates::Ready copy = *ready;
      showReady(copy.version, copy.install, ownsReadyUpdate_);
      makeKeyAndFront();
    } else {
      showCentredAndActivated(okContent("An update check is in progress",
                                        "Kavro is checking for or downloading an update in the background. When an "
                                        "update is ready, you can install it here or from the toolbar.",
                                        [] {}));
    }
  } else {
    // The popup was closed during a download or while preparing; its content is still current and
    // just has to come forward.
    makeKeyAndFront();
  }
}

void UpdateUserDriver::dismiss() {
  popup_.show(UpdatePopupContent{});
  popup_.clearClose();
  popup_.hide();
  endDownload();
  isCancelPending_ = false;
  retryInstalling_ = nullptr;
  ownsReadyUpdate_ = false;
  updates_.reset();
}

}  // namespace kavro
