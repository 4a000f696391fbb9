#pragma once
// KavroApplication: the process's GtkApplication, named by the bundle identifier, and the window
// system side of the application delegate. "startup" runs the start-up sequence, a later
// "activate" (a second launch handed over on the session bus, or a launcher's) is the reopen and
// brings the windows to the front,
// "shutdown" is the will-terminate; SIGTERM, SIGINT and SIGHUP ask to terminate as Quit does,
// without deciding that the sessions end. Main thread only.

#include <gtk/gtk.h>

#include <memory>

#include "Kavro/app/app_delegate.h"
#include "platform/ui/connections.h"
#include "platform/ui/weak_self.h"

namespace kavro {

class KavroApplication : public AppPlatform {
 public:
  KavroApplication();
  ~KavroApplication() override;
  KavroApplication(const KavroApplication&) = delete;
  KavroApplication& operator=(const KavroApplication&) = delete;

  int run(int argc, char** argv);
  GtkApplication* application() const { return app_; }
  // None before the application's start-up.
  AppDelegate* delegate() { return delegate_.get(); }

  // AppPlatform
  void installMainMenu() override;
  std::shared_ptr<TerminalSessionHost> sessionHost() override;
  void showAlert(const std::string& message, const std::string& informative, std::function<void()> dismissed) override;
  void terminate() override;
  void setExitStatus(int status) override { exitStatus_ = status; }
  void activateOtherInstance() override;
  std::shared_ptr<TerminalTabs> makeTabs(std::shared_ptr<TerminalSessionHost> host) override;
  void activate() override;
  void reportStartFailure(const std::string& message) override;
  void runSshPrompt(std::function<std::optional<std::string>(const std::string&)> connect) override;
  void showAbout() override;
  void openDirectory(const std::string& path) override;
  void showLicenses(const std::string& directory) override;
  std::optional<std::string> resourceDirectory() override;
  void setChecked(const std::string& action, bool checked) override;
  void setEnabled(const std::string& action, bool enabled) override;
  UserDefaults& defaults() override;

  // Whether a window of the application is shown and not minimized.
  bool hasVisibleWindow() const;

 private:
  void installActions();
  // Registers on the session bus within a few seconds; false (and said) when the running
  // instance did not answer, and this process is to end.
  bool registerWithinLimit();

  GtkApplication* app_;
  std::unique_ptr<AppDelegate> delegate_;
  bool held_ = false;
  int exitStatus_ = 0;
  // The application was told to end during its registration, before its main loop ran.
  bool endedBeforeRun_ = false;
  bool running_ = false;
  std::vector<guint> signalSources_;
  platform::ui::WeakSelf<KavroApplication> self_{this};
  // Last: ends first.
  platform::ui::Connections connections_;
};

}  // namespace kavro
