#pragma once
// AppDelegate: the application's start-up sequence, its reopen and termination answers, and the
// menu commands that belong to the application rather than to a window (new tabs, the SSH prompt,
// updates, fast cursor repeat, about, acknowledgements, quit). It owns the one TerminalTabs of the
// process. Everything it asks of the window system goes through `AppPlatform`, so the sequence
// and its endings run against fakes in tests. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kavro/controller/terminal_tabs.h"
#include "Kavro/session/session_host.h"
#include "Kavro/support/user_defaults.h"
#include "Kavro/update/updates.h"
#include "platform/ui/weak_self.h"

namespace kavro {

class AppPlatform {
 public:
  virtual ~AppPlatform() = default;
  virtual void installMainMenu() = 0;
  virtual std::shared_ptr<TerminalSessionHost> sessionHost() = 0;
  // A modal alert with one default button; `dismissed` runs once it is answered.
  virtual void showAlert(const std::string& message, const std::string& informative,
                         std::function<void()> dismissed) = 0;
  // Ends the application: its will-terminate work runs, then the process exits.
  virtual void terminate() = 0;
  // The status the process exits with once it ends; 0 unless set.
  virtual void setExitStatus(int status) = 0;
  // Brings another running instance of this application forward, when one can be reached.
  virtual void activateOtherInstance() = 0;
  // The tab controller over `host`; the application keeps running while it exists, windows or not.
  virtual std::shared_ptr<TerminalTabs> makeTabs(std::shared_ptr<TerminalSessionHost> host) = 0;
  // Brings every window of the application to the front and gives it the focus.
  virtual void activate() = 0;
  // Says why a start ended without a window, where the user who started it reads it.
  virtual void reportStartFailure(const std::string& message) = 0;
  // The SSH prompt: `connect` gets the typed text and answers the text to show instead of the
  // prompt's explanation, or none when it took the destination and the prompt may close.
  virtual void runSshPrompt(std::function<std::optional<std::string>(const std::string&)> connect) = 0;
  virtual void showAbout() = 0;
  virtual void openDirectory(const std::string& path) = 0;
  // Shows the licence notices, the text files of `directory`, in a window of the application.
  virtual void showLicenses(const std::string& directory) = 0;
  // The application's resources ("share/kavro" beside the executable's folder), none when absent.
  virtual std::optional<std::string> resourceDirectory() = 0;
  // Sets the check mark of a stateful application action.
  virtual void setChecked(const std::string& action, bool checked) = 0;
  // Greys out (or enables again) an application action's menu items.
  virtual void setEnabled(const std::string& action, bool enabled) = 0;
  virtual UserDefaults& defaults() = 0;
};

class AppDelegate {
 public:
  static constexpr const char* kHelperMissingMessage = "The session helper is missing.";
  static constexpr const char* kHelperMissingText = "Rebuild or reinstall Kavro to restore persistent terminal sessions.";
  static constexpr const char* kAlreadyRunningMessage = "Kavro is already running for this user.";
  // The exit status of a start that could not run: the lock or the private directory failed.
  static constexpr int kStartFailedStatus = 1;
  // The names of the stateful actions whose check marks the delegate keeps.
  static constexpr const char* kAutomaticUpdatesAction = "toggle-automatic-updates";
  static constexpr const char* kFastCursorRepeatAction = "toggle-fast-cursor-repeat";

  enum class Launch { starting, helperMissing, lockFailed, handedOver, running };

  AppDelegate(AppPlatform& platform, Updates& updates);

  // The start-up sequence; it ends in one of the four ways of `Launch`.
  void applicationDidFinishLaunching();
  // A reopen: brings the window back when none is visible.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // A later activation of the running application, the hand-over of a second launch: the reopen,
  // then every window to the front.
  void applicationDidReceiveActivation(bool hasVisibleWindows);
  // Any request to end the application (the menu, a signal, the session manager): fixes whether
  // the helper sessions outlive the process, then ends it.
  void requestTermination();
  void applicationWillTerminate();

  // Menu commands.
  void quit();
  void newTab();
  void newSSH();
  void checkForUpdates();
  void toggleAutomaticUpdates();
  void toggleFastCursorRepeat();
  void about();
  void acknowledgements();
  // Sets the check marks from the values they show.
  void validateMenuItems();

  const std::shared_ptr<TerminalTabs>& tabs() const { return tabs_; }
  bool preservesProcessesForTermination() const { return preservesProcessesForTermination_; }
  Launch launch() const { return launch_; }

 private:
  // What ends the application once asked, from a callback that may outlive this delegate.
  std::function<void()> terminateLater();

  AppPlatform& platform_;
  Updates& updates_;
  std::shared_ptr<TerminalTabs> tabs_;
  bool preservesProcessesForTermination_ = false;
  bool terminating_ = false;
  bool showsFirstWindow_ = false;  // while the start waits to show its first window
  int newTabsAfterFirstWindow_ = 0;  // New Tab asked for meanwhile: opened after the start's own tab
  Launch launch_ = Launch::starting;
  platform::ui::WeakSelf<AppDelegate> self_{this};
};

}  // namespace kavro
