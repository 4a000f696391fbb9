/*
 * Holds the update state that the popup driver and the toolbar share, and starts the updater on
 * first use. The driver and the delegate report into it; setReady, installReadyUpdate and reset
 * change what is published. Work posted to the main queue carries a generation number, so a reset
 * also cancels what is still waiting.
 */
#include "Kavro/update/updates.h"

#include "Kavro/support/bundle.h"
#include "Kavro/update/update_configuration.h"
#include "Kavro/update/update_user_driver.h"
#include "platform/oslog/oslog.h"
#include "platform/ui/main_queue.h"

namespace kavro {
namespace {

platform::oslog::Log* updatesLog() {
  static platform::oslog::Log* log = platform::oslog::create(kBundleIdentifier, "updates");
  return log;
}

}  // namespace

Updates::Updates(Environment environment) : env_(std::move(environment)) {
  userDriver_ = std::make_unique<UpdateUserDriver>(*env_.popup, *this, env_.activateApplication);
  // The user's stored choice wins over the bundle's value; with neither, automatic updates are on.
  std::optional<bool> automatic = env_.defaults ? env_.defaults->boolValue(kAutomaticChecksKey) : std::nullopt;
  if (!automatic) automatic = env_.bundle.infoBool(kAutomaticChecksKey);
  downloadsAutomatically.set(automatic.value_or(true));
}

Updates::~Updates() {
  *alive_ = false;
  // The updater was given the driver and the delegate, so it goes while both still exist.
  updater_.reset();
}

Updates::Ready Updates::makeReady(std::string version, std::function<void()> install) {
  return Ready{std::move(version), std::move(install), nextIdentity_++};
}

void Updates::setReady(std::optional<Ready> value) {
  bool announce = value.has_value();
  ready.set(value);
  // A visible popup is taken over just when the driver has no update of its own; showReady gets
  // false so that it does not publish again.
  if (announce && env_.popup->windowExists() && env_.popup->isVisible() && !userDriver_->ownsReadyUpdate())
    userDriver_->showReady(value->version, value->install, false);
}

void Updates::setDownloadsAutomatically(bool value) {
  if (value == downloadsAutomatically.get()) return;
  downloadsAutomatically.set(value);
  // A running updater is told of the change; without one the choice is written to the defaults
  // directly.
  if (updater_) {
    updater_->setAutomaticallyChecksForUpdates(value);
  } else if (env_.defaults) {
    env_.defaults->setBool(kAutomaticChecksKey, value);
  }
}

void Updates::start() {
  // One attempt per object: after a failure, later checks report the stored outcome and do not try
  // again.
  if (attemptedStart_) return;
  attemptedStart_ = true;
  auto configuration = UpdateConfiguration::load(env_.bundle);
  auto* valid = std::get_if<UpdateConfiguration>(&configuration);
  if (!valid) {
    missingConfiguration_ = true;
    return;
  }
  delegate_ = std::make_unique<UpdaterDelegate>(*this, valid->feedURL);
  std::unique_ptr<platform::update::Updater> updater =
      env_.makeUpdater ? env_.makeUpdater(*userDriver_, delegate_.get())
                       : std::make_unique<platform::update::Updater>(env_.bundle, env_.bundle, *userDriver_,
                                                                     delegate_.get());
  updater->setAutomaticallyChecksForUpdates(downloadsAutomatically.get());
  updater->setAutomaticallyDownloadsUpdates(true);
  updater->setUpdateCheckInterval(3600);
  updater->setSendsSystemProfile(false);
  // On failure updater_ stays empty, which sends checkForUpdates to the stored error.
  if (auto error = updater->start()) {
    startError_ = error;
    std::string line = std::string("Updates: ") + kFrameworkName + " didn't start (" + error->localizedDescription + ").";
    os_log_with_type_message(updatesLog(), platform::oslog::kTypeError, line.c_str());
    return;
  }
  updater_ = std::move(updater);
}

void Updates::checkForUpdates() {
  start();
  if (updater_) {
    if (updater_->canCheckForUpdates()) {
      updater_->checkForUpdates();
    } else {
      // The updater is busy, so the step in progress is brought forward.
      userDriver_->showInFocus();
    }
  } else if (missingConfiguration_) {
    if (env_.alert)
      env_.alert("Updates aren’t configured yet",
                 "This copy of Kavro is not connected to its release service. Automatic updates will be available "
                 "once the release is set up.");
  } else if (startError_) {
    userDriver_->showError(*startError_, [] {});
  }
}

// install may end the application, so the ready value is cleared and the termination marked before
// it runs.
void Updates::installReadyUpdate(std::function<void()> install) {
  setReady(std::nullopt);
  shouldPreserveSessionsOnTermination.set(true);
  if (install) install();
}

void Updates::installReadyUpdate() {
  // The closure is passed by value, so it outlives the ready value that the call clears.
  if (const auto& current = ready.get()) installReadyUpdate(current->install);
}

void Updates::reset() {
  // Makes closures already posted by scheduleReady stale: one posted at generation 4 finds 5 and
  // does nothing.
  ++installationGeneration_;
  shouldPreserveSessionsOnTermination.set(false);
  ready.set(std::nullopt);
  download.set(std::nullopt);
}

void Updates::scheduleReady(std::string version, std::function<void()> install) {
  uint64_t generation = installationGeneration_;
  std::weak_ptr<bool> alive = alive_;
  platform::ui::postToMainQueue([this, alive, generation, version = std::move(version), install = std::move(install)] {
    if (alive.expired() || generation != installationGeneration_) return;
    setReady(makeReady(version, install));
  });
}

bool UpdaterDelegate::willInstallUpdateOnQuit(platform::update::Updater&, const platform::update::AppcastItem& item,
                                              std::function<void()> immediateInstallation) {
  // Nothing is installed here; the closure is kept as the ready update's install action.
  updates_.scheduleReady(item.displayVersion, std::move(immediateInstallation));
  return true;
}

void UpdaterDelegate::didAbortWithError(platform::update::Updater&, const platform::update::Error&) {
  updates_.reset();
}

}  // namespace kavro
