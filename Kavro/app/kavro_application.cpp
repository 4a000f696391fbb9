#include "Kavro/app/kavro_application.h"

#include <glib-unix.h>
#include <signal.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Kavro/app/about_dialog.h"
#include "Kavro/app/accessibility_bus.h"
#include "Kavro/app/alert.h"
#include "Kavro/app/display_styles.h"
#include "Kavro/app/inspector_keys.h"
#include "Kavro/app/licenses_window.h"
#include "Kavro/app/main_menu.h"
#include "Kavro/app/ssh_prompt.h"
#include "Kavro/app/termination_grace.h"
#include "Kavro/session/local_shell.h"
#include "Kavro/support/bundle.h"
#include "Kavro/support/ordered_work.h"
#include "Kavro/support/session_log.h"
#include "Kavro/support/step_trace.h"
#include "Kavro/window/window_controller.h"
#include "Kavro/window/window_ports.h"
#include "TerminalKit/terminal_engine.h"
#include "platform/ui/connections.h"
#include "platform/ui/desktop_style.h"
#include "platform/ui/gl_frames.h"
#include "platform/ui/main_queue.h"
#include "platform/ui/open_uri.h"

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


// The time of the user's action that asked for the windows, for the window manager's focus
// stealing rule: the one the launch's startup id carries, else the X server's time now (a second
// launch is itself the user's latest action); elsewhere the toolkit's own.
guint32 activationTime(GtkWindow* window, const char* startupId) {
  if (startupId) {
    if (const char* time = strstr(startupId, "_TIME")) {
      char* end = nullptr;
      unsigned long value = strtoul(time + 5, &end, 10);
      if (end != time + 5 && value != 0) return static_cast<guint32>(value);
    }
  }
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_X11_SURFACE(surface)) return gdk_x11_get_server_time(surface);
#else
  (void)window;
#endif
  return GDK_CURRENT_TIME;
}

// The startup id of the activation being handled: the toolkit sets it on the display from the
// launch's platform data just before it emits the activation.
const char* activationStartupId() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    const char* id = gdk_x11_display_get_startup_notification_id(display);
    if (id && *id) return id;
  }
#endif
  return nullptr;
}

// The workspace file is written (and synced to the disk) on a thread of its own: a save follows
// every change of the tabs, the first one as the first window shows. It is never joined: the
// process ends with it, after the quit has given it a bounded time.
OrderedWork& workspaceWrites() {
  static auto* writes = new OrderedWork();
  return *writes;
}

// How long a second launch waits for the session bus and the running instance to answer. The
// bus's own limit is 25 seconds; a hung first instance must not hold a launch that long.
constexpr std::chrono::seconds kRegistrationLimit{5};

}  // namespace

KavroApplication::KavroApplication()
    : app_(gtk_application_new(kBundleIdentifier, G_APPLICATION_DEFAULT_FLAGS)) {
  // The delegate is made once the toolkit is up: the update service it uses makes a window.
  connections_.connect(app_, "startup", [this](GApplication*) {
    traceStep("toolkit-ready");
    // First: the answer then has the rest of the start-up to come in before the first window.
    (void)prefetchAccessibilityBusAddress(gdk_display_get_default(),
                                          g_application_get_dbus_connection(G_APPLICATION(app_)));
    platform::ui::gdkStarted();
    installDisplayStyles(gdk_display_get_default());
    keepInspectorKeysForDevelopers();
    // The desktop's dark style, which this GTK does not read from the portal itself.
    platform::ui::followDesktopColorScheme(gtk_settings_get_default(),
                                           g_application_get_dbus_connection(G_APPLICATION(app_)));
    delegate_ = std::make_unique<AppDelegate>(*this, Updates::shared());
    delegate_->applicationDidFinishLaunching();
  });
  // A second launch (or a launcher's) reaches the running instance as an activation.
  connections_.connect(app_, "activate", [this](GApplication*) {
    if (AppDelegate* delegate = delegate_.get()) delegate->applicationDidReceiveActivation(hasVisibleWindow());
  });
  connections_.connect(app_, "shutdown", [this](GApplication*) {
    traceStep("shutdown");
    if (AppDelegate* delegate = delegate_.get()) delegate->applicationWillTerminate();
  });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signalSources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          terminationReachedMainLoop();
          if (AppDelegate* delegate = self(data)->delegate_.get())
            delegate->requestTermination();
          else
            g_application_quit(G_APPLICATION(self(data)->app_));
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  // The sources above put the main loop's own handlers in place; the grace goes in front of them.
  armTerminationGrace({SIGTERM, SIGINT, SIGHUP});
  installActions();
}

KavroApplication::~KavroApplication() {
  for (guint source : signalSources_) g_source_remove(source);
  // The application and its actions may outlive this object (a window holds the application):
  // their handlers end before it goes.
  connections_.clear();
  g_object_unref(app_);
}

int KavroApplication::run(int argc, char** argv) {
  // GTK starts in the registration, before "startup".
  platform::ui::prepareGdkStart();
  // The toolkit's text needs the font configuration, which the text library reads on a thread of
  // its own once its font map is made, and its first layout waits for. Made before the toolkit
  // starts, the reading runs beside the toolkit's start and the application's instead of holding
  // up the first window's first text. The map is the main thread's default one, which the
  // toolkit's widgets then use. Made only after the variables for GTK's start are set: that
  // thread reads the environment, and a variable added meanwhile can free the array it reads.
  (void)pango_cairo_font_map_get_default();
  if (!registerWithinLimit()) return AppDelegate::kStartFailedStatus;
  // A start-up that ended the application (another instance holds the lock) leaves nothing to
  // run: GApplication refuses a run after a quit.
  if (endedBeforeRun_) {
    traceStep("shutdown");
    if (AppDelegate* delegate = delegate_.get()) delegate->applicationWillTerminate();
    return exitStatus_;
  }
  running_ = true;
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return exitStatus_ != 0 ? exitStatus_ : status;
}

// Registration finds out, on the session bus, whether another instance runs; a second launch
// then asks that instance for its actions and waits for the answer. A bus that does not answer
// is cancelled and the launch goes on as an instance of its own (the single-instance lock then
// decides); an instance that does not answer ends this launch with a message. The wait ends as
// soon as the registration is done, before the start-up runs.
bool KavroApplication::registerWithinLimit() {
  GCancellable* cancellable = g_cancellable_new();
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool registered = false;
  } watch;
  // The watch lives on this stack: its handler ends with the registration, below.
  platform::ui::Connections registration;
  registration.connect(app_, "notify::is-registered", [&watch](GObject*, GParamSpec*) {
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.registered = true;
    watch.changed.notify_all();
  });
  std::thread timer([&watch, cancellable] {
    std::unique_lock<std::mutex> lock(watch.mutex);
    if (!watch.changed.wait_for(lock, kRegistrationLimit, [&] { return watch.registered; }))
      g_cancellable_cancel(cancellable);
  });
  auto stopTimer = [&] {
    {
      std::lock_guard<std::mutex> lock(watch.mutex);
      watch.registered = true;
      watch.changed.notify_all();
    }
    if (timer.joinable()) timer.join();
  };
  // A primary instance's start-up runs inside the registration, after the timer has stopped.
  GError* error = nullptr;
  gboolean registered = g_application_register(G_APPLICATION(app_), cancellable, &error);
  stopTimer();
  registration.clear();
  g_object_unref(cancellable);
  if (registered) return true;
  const bool timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  std::string message = timedOut ? "The running Kavro or the session bus did not answer within " +
                                       std::to_string(kRegistrationLimit.count()) + " seconds; this launch ends."
                                 : std::string("Kavro could not reach the running Kavro on the session bus: ") +
                                       (error ? error->message : "unknown error") + ".";
  g_printerr("Kavro: %s\n", message.c_str());
  sessionLog(message);
  g_clear_error(&error);
  return false;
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
    connections_.connect(action, "activate", [this, command = entry.command](GSimpleAction*, GVariant*) {
      if (AppDelegate* delegate = delegate_.get()) (delegate->*command)();
    });
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
  }
#ifdef KAVRO_TEST_HOOKS
  // Test builds only: what "Install and Relaunch" does to the session flag just before it ends
  // the application, so that end-to-end tests can end it the same way.
  GSimpleAction* preserve = g_simple_action_new("test-preserve-sessions", nullptr);
  connections_.connect(preserve, "activate", [this](GSimpleAction*, GVariant*) {
    if (!delegate_) return;
    // The update may be installed after this object has gone: the request then reaches nothing.
    Updates::shared().installReadyUpdate([weak = self_.ref()] {
      if (KavroApplication* app = weak.get(); app && app->delegate_) app->delegate_->requestTermination();
    });
  });
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(preserve));
  g_object_unref(preserve);
  // Test builds only: the main thread held for a minute, as a wait that never ends would hold it.
  GSimpleAction* hold = g_simple_action_new("test-hold-main-thread", nullptr);
  connections_.connect(hold, "activate", [](GSimpleAction*, GVariant*) { g_usleep(60 * G_USEC_PER_SEC); });
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(hold));
  g_object_unref(hold);
  // Test builds only: the workspace's writing thread held for a minute, as a hung disk holds it.
  GSimpleAction* holdWrites = g_simple_action_new("test-hold-workspace-writes", nullptr);
  connections_.connect(holdWrites, "activate", [](GSimpleAction*, GVariant*) {
    workspaceWrites().post([] { g_usleep(60 * G_USEC_PER_SEC); });
  });
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(holdWrites));
  g_object_unref(holdWrites);
#endif
}

// The first window shows with the menus' titles; their items follow once it has drawn.
void KavroApplication::installMainMenu() { kavro::installMainMenu(app_, MenuItems::later); }

std::shared_ptr<TerminalSessionHost> KavroApplication::sessionHost() { return TerminalSessionHost::shared(); }

void KavroApplication::showAlert(const std::string& message, const std::string& informative,
                                 std::function<void()> dismissed) {
  kavro::showAlert(message, informative, std::move(dismissed));
}

void KavroApplication::terminate() {
  if (!running_) endedBeforeRun_ = true;
  g_application_quit(G_APPLICATION(app_));
}

// On a session bus, GApplication hands a second launch over before its start-up runs: the first
// instance is activated and the new process ends. A process that still finds the lock taken runs
// beside an instance on no bus or another one, which it cannot reach; the delegate says so.
void KavroApplication::activateOtherInstance() {
  sessionLog("Another instance of Kavro holds the application lock; this one ends.");
}

std::shared_ptr<TerminalTabs> KavroApplication::makeTabs(std::shared_ptr<TerminalSessionHost> host) {
  // The login shell is looked up while the rest is made, so that the first tab finds it.
  LocalShell::shared().refresh();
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
    showMenuBarIn(*controller);
    fillMainMenuAfterFirstFrame(controller->window(), services.application);
    // The File menu's close item reads Close Tab or Close Pane as the window's validation says.
    GtkApplication* application = services.application;
    controller->onCloseItemTitle = [application](const std::string& title) {
      retitleMainMenuItems(application, "win.closeTerminalTab", title);
    };
    controller->revalidate();
    if (stepTraceEnabled()) traceWindowSteps(GTK_WIDGET(controller->window()));
    traceStep("window-made");
    return controller;
  };
  env.makeTabView = [](const TerminalTabList::Tab& tab) { return std::make_unique<window::TabViewAdapter>(tab); };
  env.makePaneView = [](std::shared_ptr<TerminalSession> session) {
    auto view = std::make_unique<window::PaneViewAdapter>(std::move(session));
    // With its terminal, whose core the first one starts.
    traceStep("pane-made");
    return view;
  };
  env.makeSession = [host, &defaults](const TerminalCommand& command, const Uuid& id,
                                      const std::optional<std::string>& directory) {
    auto session = std::make_shared<TerminalSession>(
        command, id, directory, host, defaults,
        [](const terminalkit::TerminalConfiguration& c) { return terminalkit::TerminalEngine::makeSurface(c); });
    session->pasteboard = &window::clipboardPasteboard();
    return session;
  };
  env.poll = [host] { return host->pollAnswer(); };
  env.kill = [host](const std::vector<Uuid>& panes) { host->kill(panes); };
  env.inBackground = platform::ui::runInBackgroundThenOnMainQueue;
  env.writeInOrder = [](std::function<std::optional<WorkspaceSaveError>()> write,
                        std::function<void(std::optional<WorkspaceSaveError>)> done) {
    workspaceWrites().post([write = std::move(write), done = std::move(done)]() mutable {
      std::optional<WorkspaceSaveError> error = write();
      platform::ui::postToMainQueue([done = std::move(done), error] { done(error); });
    });
  };
  // The settings' own writes too, so that a change made just before the quit is kept; both within
  // one limit, which a hung disk cannot stretch.
  env.finishWrites = [](unsigned milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const bool workspace = workspaceWrites().finishWithin(std::chrono::milliseconds(milliseconds));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return KeyFileDefaults::standard().finishSavesWithin(std::max(left, std::chrono::milliseconds(0))) && workspace;
  };
  env.after = platform::ui::postToMainQueueAfter;
  env.abandonHelperRuns = [host] { host->abandonRuns(); };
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
  // What reading the settings file found wrong is told once the window is there to hold it.
  if (const std::vector<std::string>& problems = KeyFileDefaults::standard().loadProblems(); !problems.empty()) {
    std::string told;
    for (const std::string& p : problems) told += (told.empty() ? "" : " ") + p;
    platform::ui::postToMainQueue([told] {
      kavro::showAlert("Kavro could not read all of its settings.",
                       told + " Kavro starts with its standard settings for what could not be read.", {});
    });
  }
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
  // Every window comes to the front, the one last used on top, raised from behind others or out
  // of being minimized, with the launch's startup id (which also ends its startup notification)
  // and time, so that the window manager lets it take the focus.
  const char* startupId = activationStartupId();
  std::vector<GtkWindow*> windows;
  for (GList* l = gtk_application_get_windows(app_); l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) windows.push_back(GTK_WINDOW(l->data));
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    GtkWindow* window = *it;
    const guint32 time = activationTime(window, startupId);
    if (startupId) gtk_window_set_startup_id(window, startupId);
    gtk_window_present_with_time(window, time);
  }
}

void KavroApplication::reportStartFailure(const std::string& message) {
  g_printerr("Kavro: %s\n", message.c_str());
  sessionLog(message);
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
  const std::string opened = uri;
  g_free(uri);
  platform::ui::openUriWithDefaultHandler(
      opened, [opened](const std::string& reason) { sessionLog("Could not open " + opened + ": " + reason); });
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
