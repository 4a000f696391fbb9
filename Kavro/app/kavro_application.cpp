#include "Kavro/app/kavro_application.h"

#include <glib-unix.h>
#include <signal.h>

#include "Kavro/app/about_dialog.h"
#include "Kavro/app/alert.h"
#include "Kavro/app/display_styles.h"
#include "Kavro/app/inspector_keys.h"
#include "Kavro/app/licenses_window.h"
#include "Kavro/app/main_menu.h"
#include "Kavro/app/ssh_prompt.h"
#include "Kavro/support/bundle.h"
#include "Kavro/support/session_log.h"
#include "Kavro/support/step_trace.h"
#include "Kavro/window/window_controller.h"
#include "Kavro/window/window_ports.h"
#include "TerminalKit/terminal_engine.h"
#include "platform/ui/desktop_style.h"
#include "platform/ui/gl_frames.h"
#include "platform/ui/main_queue.h"

namespace kavro {

namespace {

KavroApplication* self(gpointer data) { return static_cast<KavroApplication*>(data); }

// The window's first map and first painted frame, for the step trace.
void traceWindowSteps(GtkWidget* window) {
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*) { traceStep("window-mapped"); }), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget) {
                     traceStep("window-realized");
                     GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
                     if (!clock) return;
                     auto* painted = new int(0);
                     g_signal_connect_data(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, int* count) {
                                             if (*count < 3) traceStep(++*count == 1 ? "window-painted-1" : "window-painted");
                                           }),
                                           painted, +[](gpointer p, GClosure*) { delete static_cast<int*>(p); },
                                           GConnectFlags(0));
                   }),
                   nullptr);
}


}  // namespace

KavroApplication::KavroApplication()
    : app_(gtk_application_new(kBundleIdentifier, G_APPLICATION_DEFAULT_FLAGS)) {
  // The delegate is made once the toolkit is up: the update service it uses makes a window.
  g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     traceStep("toolkit-ready");
                     platform::ui::gdkStarted();
                     installDisplayStyles(gdk_display_get_default());
                     keepInspectorKeysForDevelopers();
                     // The desktop's dark style, which this GTK does not read from the portal itself.
                     platform::ui::followDesktopColorScheme(gtk_settings_get_default(),
                                                            g_application_get_dbus_connection(G_APPLICATION(self(data)->app_)));
                     self(data)->delegate_ = std::make_unique<AppDelegate>(*self(data), Updates::shared());
                     self(data)->delegate_->applicationDidFinishLaunching();
                   }),
                   this);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     if (AppDelegate* delegate = self(data)->delegate_.get())
                       delegate->applicationShouldHandleReopen(self(data)->hasVisibleWindow());
                   }),
                   this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                     traceStep("shutdown");
                     if (AppDelegate* delegate = self(data)->delegate_.get()) delegate->applicationWillTerminate();
                   }),
                   this);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signalSources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          if (AppDelegate* delegate = self(data)->delegate_.get())
            delegate->requestTermination();
          else
            g_application_quit(G_APPLICATION(self(data)->app_));
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  installActions();
}

KavroApplication::~KavroApplication() {
  for (guint source : signalSources_) g_source_remove(source);
  g_signal_handlers_disconnect_by_data(app_, this);
  g_object_unref(app_);
}

int KavroApplication::run(int argc, char** argv) {
  // GTK starts in the run, before "startup".
  platform::ui::prepareGdkStart();
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return exitStatus_ != 0 ? exitStatus_ : status;
}

void KavroApplication::installActions() {
  struct Entry {
    const char* name;
    void (AppDelegate::*command)();
    bool checkable;
  };
  static constexpr Entry kEntries[] = {
      {"about", &AppDelegate::about, false},
      {"check-for-updates", &AppDelegate::checkForUpdates, false},
      {AppDelegate::kAutomaticUpdatesAction, &AppDelegate::toggleAutomaticUpdates, true},
      {"quit", &AppDelegate::quit, false},
      {"new-tab", &AppDelegate::newTab, false},
      {"new-ssh", &AppDelegate::newSSH, false},
      {AppDelegate::kFastCursorRepeatAction, &AppDelegate::toggleFastCursorRepeat, true},
      {"acknowledgements", &AppDelegate::acknowledgements, false},
  };
  for (const Entry& entry : kEntries) {
    GSimpleAction* action = entry.checkable
                                ? g_simple_action_new_stateful(entry.name, nullptr, g_variant_new_boolean(FALSE))
                                : g_simple_action_new(entry.name, nullptr);
    g_object_set_data(G_OBJECT(action), "kavro-command", const_cast<Entry*>(&entry));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer data) {
                       auto* entry = static_cast<const Entry*>(g_object_get_data(G_OBJECT(action), "kavro-command"));
                       if (AppDelegate* delegate = self(data)->delegate_.get()) (delegate->*(entry->command))();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
  }
#ifdef KAVRO_TEST_HOOKS
  // Test builds only: what "Install and Relaunch" does to the session flag just before it ends
  // the application, so that end-to-end tests can end it the same way.
  GSimpleAction* preserve = g_simple_action_new("test-preserve-sessions", nullptr);
  g_signal_connect(preserve, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     if (!self(data)->delegate_) return;
                     Updates::shared().installReadyUpdate([data] { self(data)->delegate_->requestTermination(); });
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(preserve));
  g_object_unref(preserve);
#endif
}

void KavroApplication::installMainMenu() { kavro::installMainMenu(app_); }

std::shared_ptr<TerminalSessionHost> KavroApplication::sessionHost() { return TerminalSessionHost::shared(); }

void KavroApplication::showAlert(const std::string& message, const std::string& informative,
                                 std::function<void()> dismissed) {
  kavro::showAlert(message, informative, std::move(dismissed));
}

void KavroApplication::terminate() { g_application_quit(G_APPLICATION(app_)); }

// On a session bus, GApplication hands a second launch over before its start-up runs: the first
// instance is activated and the new process ends. A process that still finds the lock taken runs
// beside an instance on no bus or another one, which it cannot reach; the delegate says so.
void KavroApplication::activateOtherInstance() {
  sessionLog("Another instance of Kavro holds the application lock; this one ends.");
}

std::shared_ptr<TerminalTabs> KavroApplication::makeTabs(std::shared_ptr<TerminalSessionHost> host) {
  // The programs the toolkit draws the window with load while the helper's server starts, and the
  // first terminal's drawing context while the helper makes its session, once the window is set
  // up: a driver loading holds up every thread the main thread starts meanwhile, and setting up
  // the window starts many (see prepareTerminalDrawing).
  terminalkit::TerminalEngine::prepare();
  TerminalSession::doWhileNextHelperAnswers(terminalkit::TerminalEngine::prepareWindowRenderer);
  TerminalSession::doWhileNextAttachAnswers(platform::ui::prepareTerminalDrawing);
  auto cell = std::make_shared<std::weak_ptr<TerminalTabs>>();
  GtkApplication* app = app_;
  UserDefaults& defaults = KeyFileDefaults::standard();
  TerminalTabsEnvironment env;
  static auto* savedDirectories = new window::SavedDirectories(defaults);
  window::WindowControllerServices services;
  services.defaults = &defaults;
  services.savedDirectories = savedDirectories;
  services.updates = &Updates::shared();
  services.application = app;
  env.makeWindowController = [cell, services] {
    auto controller = std::make_unique<window::TerminalWindowController>(*cell, services);
    // The main menu is the window's menu bar: there is no desktop-wide bar to show it in.
    showMenuBarIn(controller->window());
    // The File menu's close item reads Close Tab or Close Pane as the window's validation says.
    GtkApplication* application = services.application;
    controller->onCloseItemTitle = [application](const std::string& title) {
      if (GMenuModel* bar = gtk_application_get_menubar(application))
        window::retitleMenuItems(bar, "win.closeTerminalTab", title);
    };
    controller->revalidate();
    if (stepTraceEnabled()) traceWindowSteps(GTK_WIDGET(controller->window()));
    return controller;
  };
  env.makeTabView = [](const TerminalTabList::Tab& tab) { return std::make_unique<window::TabViewAdapter>(tab); };
  env.makePaneView = [](std::shared_ptr<TerminalSession> session) {
    return std::make_unique<window::PaneViewAdapter>(std::move(session));
  };
  env.makeSession = [host, &defaults](const TerminalCommand& command, const Uuid& id,
                                      const std::optional<std::string>& directory) {
    auto session = std::make_shared<TerminalSession>(
        command, id, directory, host, defaults,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); });
    session->pasteboard = &window::clipboardPasteboard();
    return session;
  };
  env.poll = [host] { return host->poll(); };
  env.kill = [host](const std::vector<Uuid>& panes) { host->kill(panes); };
  env.beep = [] {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
  };
  env.log = [](const std::string& line) { sessionLog(line); };
  env.runOnMainQueue = [](std::function<void()> work) { platform::ui::postToMainQueue(std::move(work)); };
  env.defaults = &defaults;
  KeyFileDefaults::standard().onSaveFailure = [](const std::string&, const std::string& reason) {
    platform::ui::postToMainQueue([reason] {
      kavro::showAlert("Kavro cannot save its settings.", "Changed settings will not be kept: " + reason + ".", {});
    });
  };
  // After the start-up's own work, so that the window it shows is there to hold the alert.
  env.alert = [](const std::string& message, const std::string& informative) {
    platform::ui::postToMainQueue([message, informative] { kavro::showAlert(message, informative, {}); });
  };
  env.sessionNames = [host] { return host->sessionNames(); };
  env.killSessionsNamed = [host](const std::vector<std::string>& names) { host->killSessionsNamed(names); };
  // The process ends once the application has (main), without tearing anything down.
  env.processEndsAfterStop = true;
  auto tabs = std::make_shared<TerminalTabs>(std::move(env), TerminalWorkspaceStore(TerminalWorkspaceStore::defaultPath()),
                                             true);
  *cell = tabs;
  // The application runs on while the tab controller exists, also with its window closed.
  if (!held_) {
    g_application_hold(G_APPLICATION(app_));
    held_ = true;
  }
  return tabs;
}

void KavroApplication::activate() {
  // The window that the start-up showed is already presented; focus stealing is the window
  // manager's to allow, so there is nothing further to ask for here.
}

void KavroApplication::runSshPrompt(std::function<std::optional<std::string>(const std::string&)> connect) {
  SshPrompt::run(gtk_application_get_active_window(app_), app_, std::move(connect));
}

void KavroApplication::showAbout() {
  GtkWidget* about = aboutDialog(gtk_application_get_active_window(app_));
  gtk_window_set_application(GTK_WINDOW(about), app_);
  gtk_window_present(GTK_WINDOW(about));
}

void KavroApplication::showLicenses(const std::string& directory) {
  GtkWidget* window = licensesWindow(gtk_application_get_active_window(app_), directory);
  gtk_window_set_application(GTK_WINDOW(window), app_);
  gtk_window_present(GTK_WINDOW(window));
}

void KavroApplication::openDirectory(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    sessionLog(std::string("Could not open ") + uri + ": " + error->message);
    g_error_free(error);
  }
  g_free(uri);
}

std::optional<std::string> KavroApplication::resourceDirectory() {
  // The executable lies in bin/ (in the build tree, in Kavro/) beside share/kavro.
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return std::nullopt;
  gchar* bin = g_path_get_dirname(exe);
  gchar* resources = g_build_filename(bin, "..", "share", "kavro", nullptr);
  gchar* canonical = g_canonicalize_filename(resources, nullptr);
  std::optional<std::string> out;
  if (g_file_test(canonical, G_FILE_TEST_IS_DIR)) out = canonical;
  g_free(canonical);
  g_free(resources);
  g_free(bin);
  g_free(exe);
  return out;
}

void KavroApplication::setChecked(const std::string& name, bool checked) {
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str());
  if (action && G_IS_SIMPLE_ACTION(action)) g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(checked));
}

void KavroApplication::setEnabled(const std::string& name, bool enabled) {
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str());
  if (action && G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

UserDefaults& KavroApplication::defaults() { return KeyFileDefaults::standard(); }

bool KavroApplication::hasVisibleWindow() const {
  for (GList* l = gtk_application_get_windows(app_); l; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(window)) continue;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface && GDK_IS_TOPLEVEL(surface) &&
        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
      continue;
    return true;
  }
  return false;
}

}  // namespace kavro
