#include "Kavro/app/app_delegate.h"

#include <glib.h>

#include "Kavro/support/step_trace.h"

namespace kavro {

AppDelegate::AppDelegate(AppPlatform& platform, Updates& updates) : platform_(platform), updates_(updates) {}

// An alert's answer and the end of the sessions come later, maybe after this delegate has gone.
std::function<void()> AppDelegate::terminateLater() {
  return [weak = self_.ref()] {
    if (AppDelegate* delegate = weak.get()) delegate->platform_.terminate();
  };
}

void AppDelegate::applicationDidFinishLaunching() {
  platform_.installMainMenu();
  std::shared_ptr<TerminalSessionHost> host = platform_.sessionHost();
  // Checked before anything is made: without the helper there is no session to keep, and the
  // private directory and lock would only be litter.
  if (!isExecutableFile(host->executablePath())) {
    launch_ = Launch::helperMissing;
    platform_.showAlert(kHelperMissingMessage, kHelperMissingText, terminateLater());
    return;
  }
  HostResult<bool> lock = host->acquireApplicationLock();
  traceStep("lock-taken");
  if (!lock.ok()) {
    launch_ = Launch::lockFailed;
    platform_.setExitStatus(kStartFailedStatus);
    // Why, and what to do about it, where that is known; else which folder it is.
    std::string advice = lock.error.advice();
    platform_.showAlert(lock.error.description(),
                        advice.empty() ? "The folder is \"" + host->directory() + "\"." : advice,
                        terminateLater());
    return;
  }
  if (!*lock.value) {
    // A launch that reached the running instance never gets here (the window system handed it
    // over before the start-up ran); one that did is beside an instance it cannot reach. It
    // says so and ends at once: no alert waits for an answer.
    launch_ = Launch::handedOver;
    platform_.activateOtherInstance();
    platform_.setExitStatus(kStartFailedStatus);
    platform_.reportStartFailure(std::string(kAlreadyRunningMessage) + " Another Kavro holds the lock in \"" +
                                 host->directory() +
                                 "\" and could not be asked to open a window here. Quit it first.");
    platform_.terminate();
    return;
  }
  tabs_ = platform_.makeTabs(host);
  traceStep("tabs-made");
  tabs_->startCheckpointTimer();
  launch_ = Launch::running;
  // With no window there is nothing to come back to (no dock, no menu bar of the desktop's own):
  // the last window closing is a quit.
  tabs_->onWindowClosed = [weak = self_.ref()] {
    if (AppDelegate* delegate = weak.get()) delegate->quit();
  };
  bool restored = tabs_->restore();
  // Sessions that no saved tab names (a rejected file, a tab opened just before a crash) come
  // back in tabs of their own rather than running on unreachable.
  std::weak_ptr<TerminalTabs> weak = tabs_;
  showsFirstWindow_ = !restored;
  tabs_->adoptStraySessions([this, weak, restored](size_t adopted) {
    std::shared_ptr<TerminalTabs> tabs = weak.lock();
    showsFirstWindow_ = false;
    if (!tabs || restored) return;
    if (adopted == 0 && tabs->list.tabs.empty()) tabs->openTab(TerminalCommand::localShell(), std::nullopt);
    for (; newTabsAfterFirstWindow_ > 0; --newTabsAfterFirstWindow_)
      tabs->openTab(TerminalCommand::localShell(), std::nullopt);
    tabs->showWindow();
    traceStep("tabs-shown");
  });
  if (restored) traceStep("tabs-shown");
  platform_.activate();
  updates_.start();
  validateMenuItems();
  traceStep("startup-done");
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  // The start's own first window is on its way (it waits for the helper's list of sessions): a
  // window opened now would be a fresh tab beside the sessions it adopts.
  if (!hasVisibleWindows && tabs_ && !showsFirstWindow_) tabs_->showWindow();
  return true;
}

void AppDelegate::applicationDidReceiveActivation(bool hasVisibleWindows) {
  if (!tabs_) return;
  applicationShouldHandleReopen(hasVisibleWindows);
  platform_.activate();
}

void AppDelegate::requestTermination() {
  if (terminating_) return;
  terminating_ = true;
  traceStep("quit-requested");
  preservesProcessesForTermination_ = updates_.shouldPreserveSessionsOnTermination.get();
  if (!tabs_) {
    platform_.terminate();
    return;
  }
  // The helper sessions end before the application does, without the main loop waiting for them.
  tabs_->endSessionsForQuit(preservesProcessesForTermination_, terminateLater());
}

void AppDelegate::applicationWillTerminate() {
  traceStep("will-terminate");
  if (tabs_) tabs_->stop(preservesProcessesForTermination_);
  traceStep("tabs-stopped");
}

void AppDelegate::quit() {
  // A quit the user chose always ends the helper sessions.
  updates_.shouldPreserveSessionsOnTermination.set(false);
  requestTermination();
}

void AppDelegate::newTab() {
  if (!tabs_) return;
  // Before the start has shown its own first tab (a desktop's New Tab that started Kavro), the
  // new tab follows it rather than taking its place.
  if (showsFirstWindow_) {
    ++newTabsAfterFirstWindow_;
    return;
  }
  tabs_->openTab(TerminalCommand::localShell(), std::nullopt);
  tabs_->showWindow();
}

void AppDelegate::newSSH() {
  // The prompt is the application's window: it may be answered after this delegate has gone.
  platform_.runSshPrompt([weak = self_.ref()](const std::string& text) -> std::optional<std::string> {
    // Taken as typed: the check refuses what ssh would read as an option or a second word.
    std::optional<TerminalCommand> command = TerminalCommand::ssh(text, TerminalCommand::processEnvironment());
    if (!command) return std::string(kInvalidDestinationText);
    AppDelegate* delegate = weak.get();
    if (delegate && delegate->tabs_) {
      delegate->tabs_->openTab(*command, std::nullopt);
      delegate->tabs_->showWindow();
    }
    return std::nullopt;
  });
}

void AppDelegate::checkForUpdates() { updates_.checkForUpdates(); }

void AppDelegate::toggleAutomaticUpdates() {
  updates_.setDownloadsAutomatically(!updates_.downloadsAutomatically.get());
  validateMenuItems();
}

void AppDelegate::toggleFastCursorRepeat() {
  if (!tabs_) return;
  tabs_->setFastCursorRepeat(!TerminalSession::fastCursorRepeatEnabled(platform_.defaults()));
  validateMenuItems();
}

void AppDelegate::about() { platform_.showAbout(); }

void AppDelegate::acknowledgements() {
  std::optional<std::string> resources = platform_.resourceDirectory();
  if (!resources) return;
  // Shown in a window of our own: a folder handed to the desktop shows nothing without a file manager.
  std::string licenses = *resources + "/licenses";
  if (g_file_test(licenses.c_str(), G_FILE_TEST_IS_DIR))
    platform_.showLicenses(licenses);
  else
    platform_.openDirectory(*resources);
}

void AppDelegate::validateMenuItems() {
  // Without a release service nothing is ever checked or downloaded: a tick would promise it.
  const bool configured = !updates_.missingConfiguration();
  platform_.setChecked(kAutomaticUpdatesAction, configured && updates_.downloadsAutomatically.get());
  platform_.setEnabled(kAutomaticUpdatesAction, configured);
  platform_.setChecked(kFastCursorRepeatAction, TerminalSession::fastCursorRepeatEnabled(platform_.defaults()));
}

}  // namespace kavro
