#include "TerminalKit/corvath_terminal.h"

#include <errno.h>
#include <gtk/gtk.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/include/corvath.h"
#include "TerminalKit/clipboard_offer.h"
#include "TerminalKit/terminal_log.h"
#include "platform/ui/main_queue.h"

namespace terminalkit {

namespace {

std::atomic<bool> g_tick_pending{false};
// The application as soon as the core made it: a wake-up that comes while the start is still
// under way ticks it too.
std::atomic<corvath_app_t> g_app{nullptr};
// The argument vector handed to the core, which keeps it for the life of the process.
char** g_argv = nullptr;
// The started instance, for the callbacks (which must not wait on the start's once-guard).
std::atomic<CorvathTerminal*> g_instance{nullptr};

std::optional<std::string> savedValue(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

// The process state the core's set-up changes and the application keeps: the locale categories
// (collate, character type, monetary, numeric, time, messages; never the all-categories value)
// and three variables.
struct SavedProcessState {
  static constexpr std::array<int, 6> kCategories = {LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME,
                                                     LC_MESSAGES};
  static constexpr std::array<const char*, 3> kVariables = {"LANG", "LANGUAGE", "CORVATH_RESOURCES_DIR"};
  std::array<std::optional<std::string>, 6> locales;
  std::array<std::optional<std::string>, 3> variables;

  void save() {
    for (size_t i = 0; i < kCategories.size(); ++i) locales[i] = savedValue(std::setlocale(kCategories[i], nullptr));
    for (size_t i = 0; i < kVariables.size(); ++i) variables[i] = savedValue(std::getenv(kVariables[i]));
  }
  void restore() const {
    for (size_t i = 0; i < kCategories.size(); ++i)
      if (locales[i]) std::setlocale(kCategories[i], locales[i]->c_str());
    for (size_t i = 0; i < kVariables.size(); ++i) {
      const char* now = std::getenv(kVariables[i]);
      if (now && !variables[i]) {
        unsetenv(kVariables[i]);
      } else if (variables[i] && (!now || *variables[i] != now)) {
        setenv(kVariables[i], variables[i]->c_str(), 1);
      }
    }
  }
};

bool anyWindowActive() {
  if (!gtk_is_initialized()) return false;
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* l = windows; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) active = true;
  g_list_free(windows);
  return active;
}

SurfaceClient* viewOf(void* userdata) { return static_cast<SurfaceClient*>(userdata); }

// "type/subtype", each a token of printable ASCII without separators.
bool validMimeType(const char* mime) {
  if (mime == nullptr) return false;
  static constexpr const char* kSeparators = "()<>@,;:\\\"/[]?={} \t";
  int slashes = 0;
  size_t part = 0;
  for (const char* p = mime; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '/') {
      if (part == 0) return false;
      ++slashes;
      part = 0;
      continue;
    }
    if (c <= 0x20 || c >= 0x7f || std::strchr(kSeparators, c)) return false;
    ++part;
  }
  return slashes == 1 && part > 0;
}

}  // namespace

CorvathTerminal* CorvathTerminal::shared(const CorvathSettings& first) {
  // Made once under the language's once-guard; a failed start is never tried again.
  static CorvathTerminal* const instance = start(first);
  return instance;
}

CorvathTerminal* CorvathTerminal::start(const CorvathSettings& settings) {
  auto* t = new CorvathTerminal();

  // The core keeps the argument vector for the life of the process.
  g_argv = static_cast<char**>(std::calloc(2, sizeof(char*)));
  g_argv[0] = strdup(program_invocation_short_name);

  SavedProcessState saved;
  saved.save();
  unsetenv("CORVATH_RESOURCES_DIR");
  const int init = corvath_init(1, g_argv);
  saved.restore();
  if (init != 0) {
    logError("Corvath didn't start: corvath_init failed");
    delete t;
    return nullptr;
  }

  t->settings_ = settings;
  corvath_config_t config = t->settings_.makeConfig();
  if (config == nullptr) {
    delete t;
    return nullptr;
  }
  corvath_runtime_config_s runtime{};
  runtime.userdata = nullptr;
  // The selection clipboard is the desktop's PRIMARY selection.
  runtime.supports_selection_clipboard = true;
  runtime.wakeup_cb = &CorvathTerminal::wakeup;
  runtime.action_cb = &CorvathTerminal::action;
  runtime.read_clipboard_cb = &CorvathTerminal::readClipboard;
  runtime.confirm_read_clipboard_cb = &CorvathTerminal::confirmReadClipboard;
  runtime.write_clipboard_cb = &CorvathTerminal::writeClipboard;
  runtime.close_surface_cb = &CorvathTerminal::closeSurface;
  t->app_ = corvath_app_new(&runtime, config);
  if (t->app_ == nullptr) {
    logError("Corvath didn't start: corvath_app_new failed");
    corvath_config_free(config);
    delete t;
    return nullptr;
  }
  g_app.store(t->app_);
  t->app_active_ = anyWindowActive();
  corvath_app_set_focus(t->app_, t->app_active_);
  // Whether the application is active follows its windows: each view reports its window's
  // activity (applicationActivityChanged). The keyboard-layout observer comes with key input.
  corvath_config_free(config);
  g_instance.store(t);
  return t;
}

void CorvathTerminal::applicationActivityChanged() {
  const bool active = anyWindowActive();
  if (active == app_active_) return;
  app_active_ = active;
  corvath_app_set_focus(app_, active);
}

void CorvathTerminal::registerView(SurfaceClient& view, const CorvathSettings& settings) {
  views_.insert(&view);
  if (settings == settings_) return;
  corvath_config_t config = settings.makeConfig();
  if (config == nullptr) return;
  corvath_app_update_config(app_, config);
  settings_ = settings;
  // A snapshot: applying a configuration calls back into no view, but stay safe if it did.
  const std::vector<SurfaceClient*> others(views_.begin(), views_.end());
  for (SurfaceClient* other : others) {
    if (other == &view || views_.count(other) == 0 || other->surface() == nullptr) continue;
    other->applySurfaceConfig();
  }
  corvath_config_free(config);
}

void CorvathTerminal::forgetView(SurfaceClient& view) { views_.erase(&view); }

bool CorvathTerminal::tickPending() { return g_tick_pending.load(std::memory_order_acquire); }

void CorvathTerminal::wakeup(void*) {
  if (g_tick_pending.exchange(true, std::memory_order_acq_rel)) return;
  platform::ui::postToMainQueue([] {
    g_tick_pending.store(false, std::memory_order_release);
    if (corvath_app_t app = g_app.load()) corvath_app_tick(app);
  });
}

bool CorvathTerminal::action(corvath_app_t, corvath_target_s target, corvath_action_s action) {
  const bool open_url = action.tag == CORVATH_ACTION_OPEN_URL;
  CorvathTerminal* t = g_instance.load();
  if (t == nullptr || !t->isMainThread()) return open_url;
  if (target.tag == CORVATH_TARGET_SURFACE && target.surface != nullptr) {
    if (SurfaceClient* view = viewOf(corvath_surface_userdata(target.surface))) return view->handleAction(action);
  }
  return open_url;
}

namespace {

// A clipboard owner that never answers must not leave the request waiting for ever: the read is
// given up after this long and completes empty.
constexpr guint kClipboardReadTimeoutMs = 5000;

struct PendingRead {
  SurfaceClient::Ref view;
  corvath_surface_t surface;
  void* state;
  GCancellable* cancellable = g_cancellable_new();
  guint timeout = 0;
  ~PendingRead() {
    if (timeout) g_source_remove(timeout);
    g_object_unref(cancellable);
  }
};

// The desktop's clipboard for one of the core's: the standard one is CLIPBOARD, the selection
// clipboard PRIMARY; the core's others have none here.
GdkClipboard* boardFor(GtkWidget* widget, int32_t clipboard) {
  if (clipboard == CORVATH_CLIPBOARD_STANDARD) return gtk_widget_get_clipboard(widget);
  if (clipboard == CORVATH_CLIPBOARD_SELECTION) return gtk_widget_get_primary_clipboard(widget);
  return nullptr;
}

void completeRead(corvath_surface_t surface, const char* text, void* state) {
  corvath_clipboard_content_s content{"text/plain", text, text ? std::strlen(text) : 0};
  corvath_clipboard_read_s read{};
  read.contents = text ? &content : nullptr;
  read.contents_len = text ? 1 : 0;
  corvath_surface_complete_clipboard_read(surface, &read, state);
}

void onTextRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingRead> p(static_cast<PendingRead*>(data));
  char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
  // The request belongs to the surface: when it is gone, so is the request. A read given up
  // (cancelled) completes as an empty one, so that the request still comes back once.
  SurfaceClient* view = p->view.get();
  if (view && view->surface() == p->surface) completeRead(p->surface, text, p->state);
  g_free(text);
}

}  // namespace

bool CorvathTerminal::offersText(GdkContentFormats* formats) {
  return formats && (gdk_content_formats_contain_gtype(formats, G_TYPE_STRING) ||
                     gdk_content_formats_contain_mime_type(formats, "text/plain") ||
                     gdk_content_formats_contain_mime_type(formats, "text/plain;charset=utf-8"));
}

uint32_t CorvathTerminal::readClipboard(void* userdata, int32_t clipboard, void* state, const char* const* mimes,
                                        size_t mimes_len, bool list_types) {
  CorvathTerminal* t = g_instance.load();
  if (t == nullptr || !t->isMainThread()) return 2;
  SurfaceClient* view = viewOf(userdata);
  if (view == nullptr || view->surface() == nullptr) return 2;
  GdkClipboard* board = boardFor(view->widget(), clipboard);
  if (board == nullptr) return 2;
  bool wanted = false;
  for (size_t i = 0; i < mimes_len; ++i)
    if (mimes[i] && std::strcmp(mimes[i], "text/plain") == 0) wanted = true;
  // A selection taken by another program a moment ago has no formats known yet: it is asked for
  // text all the same, and a read that finds none completes empty.
  GdkContentFormats* formats = gdk_clipboard_get_formats(board);
  gsize types = 0, mimes_known = 0;
  if (formats) {
    gdk_content_formats_get_gtypes(formats, &types);
    gdk_content_formats_get_mime_types(formats, &mimes_known);
  }
  const bool unknown = !gdk_clipboard_is_local(board) && types == 0 && mimes_known == 0;
  const bool has_text = unknown || offersText(formats);
  const bool supplied = wanted && has_text;
  if (!supplied && !list_types) return 1;
  if (!supplied) {
    // Answered from the main loop, as every read is: the core asks with its own state in hand,
    // and an answer inside the ask would re-enter it.
    auto weak = view->clientRef();
    corvath_surface_t surface = view->surface();
    platform::ui::postToMainQueue([weak, surface, state, has_text] {
      SurfaceClient* v = weak.get();
      if (!v || v->surface() != surface) return;
      const char* available[] = {"text/plain"};
      corvath_clipboard_read_s read{};
      read.mimes = has_text ? available : nullptr;
      read.mimes_len = has_text ? 1 : 0;
      corvath_surface_complete_clipboard_read(surface, &read, state);
    });
    return 0;
  }
  auto* p = new PendingRead{view->clientRef(), view->surface(), state};
  p->timeout = g_timeout_add_once(kClipboardReadTimeoutMs, [](gpointer read) {
    auto* pending = static_cast<PendingRead*>(read);
    pending->timeout = 0;
    g_cancellable_cancel(pending->cancellable);
  }, p);
  gdk_clipboard_read_text_async(board, p->cancellable, onTextRead, p);
  return 0;
}

void CorvathTerminal::confirmReadClipboard(void* userdata, const corvath_clipboard_confirm_s*, void* state, int32_t) {
  CorvathTerminal* t = g_instance.load();
  if (t == nullptr || !t->isMainThread()) return;
  SurfaceClient* view = viewOf(userdata);
  if (view == nullptr || view->surface() == nullptr) return;
  // From the main loop: the core may ask with its terminal lock held.
  auto weak = view->clientRef();
  corvath_surface_t surface = view->surface();
  platform::ui::postToMainQueue([weak, surface, state] {
    SurfaceClient* v = weak.get();
    if (v && v->surface() == surface) corvath_surface_confirm_clipboard_request(surface, state);
  });
}

// Called with the terminal mutex held (a copy): it hands the text to GDK at once, so that a paste
// right after the copy finds it, and must neither call back into the core nor show anything.
void CorvathTerminal::writeClipboard(void* userdata, int32_t clipboard, const corvath_clipboard_content_s* contents,
                                     size_t contents_len, bool confirm) {
  CorvathTerminal* t = g_instance.load();
  if (t == nullptr || !t->isMainThread() || confirm || contents_len == 0) return;
  SurfaceClient* view = viewOf(userdata);
  if (view == nullptr) return;
  GdkClipboard* board = boardFor(view->widget(), clipboard);
  if (board == nullptr) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i < contents_len; ++i) {
    const corvath_clipboard_content_s& c = contents[i];
    const bool plain = c.mime && std::strcmp(c.mime, "text/plain") == 0;
    if (!plain && !validMimeType(c.mime)) continue;
    std::string data(c.data ? c.data : "", c.data ? c.len : 0);
    // Plain text stops at its first NUL, as a C string offered as text always did.
    if (plain) data.resize(std::strlen(data.c_str()));
    entries.emplace_back(c.mime, std::move(data));
  }
  if (entries.empty()) return;
  GdkContentProvider* all = newClipboardOffer(std::move(entries));
  gdk_clipboard_set_content(board, all);
  g_object_unref(all);
}

void CorvathTerminal::closeSurface(void*, bool) {
  // Closing panes is the application layer's business.
}

}  // namespace terminalkit
