// surfacerun: drives the core through its embedding interface by script, headless.
//
//   surfacerun [--config FILE] [--size WxH] [--scale S] [--dpi D] [--timeout S] [--log] SCRIPT
//              [-- CMD [ARG...]]
//   surfacerun --init [ARG...]
//
// It sets the core up (--log: the core's log on standard error only), loads the configuration
// (each diagnostic printed as `diagnostic: "T"`), makes the app and surface s1 on a headless view
// of WxH pixels (800x600) at scale S (1) on a display of D dots per inch (given as it is; none:
// the core's default). The surface runs CMD, or surfacerun's own sink
// (surfacerun_sink.h), which writes what the script asks and records what it receives. Without
// an OpenGL 4.5 context: "error: surface not created", exit 1.
//
// Each script line (blank lines and "#" comments skipped; "..." strings take \\ \" \e \n \r \t
// \xHH) is echoed as "> LINE", run, and the app ticked; what set-up prints comes under
// "> (start)", what the final teardown prints under "> (end)". Each step begins once every
// surface's terminal has the size its surface asked for. Printed as it happens: "action: NAME TARGET FIELD..." (TARGET app or sN),
// "write: sN small|stable|alloc \"BYTES\"" for every pty write a surface queues ("dropped:"
// when read-only), "io: sN KIND FIELDS" for its other io messages, "clipboard-write: sN
// CLIPBOARD confirm=B" with "  content \"MIME\" \"DATA\"" lines, "close: sN confirm=B".
//
// Verbs: output "B" (the sink writes B; a status report round trip proves the terminal applied
// it), child-exit N, wait MS, screen, read SPACE:C,R|tl|br SPACE:C,R|tl|br [rect], selection,
// has-selection, config FILE, app-config FILE, answer NAME|all true|false (the action callback's
// answers; false by default), new [window|tab|split], use N, free, png PATH, action "TEXT" (a
// binding action by text; prints "-> true|false"), select SPACE:C,R SPACE:C,R [rect] (sets the
// selection without copying), clipboard standard|selection|primary ["DATA"|MIME="DATA"]...|none
// (the tool's clipboard; bare strings are "text/plain"; none: it cannot be read),
// clipboard-answer now|later|empty|unsupported (how the read callback answers: complete inside
// the callback, the default; keep the request; 1; 2), complete (gives back the oldest kept
// request), confirm-answer decline|accept|remember (how consent is answered, once the call that
// asked returns; decline by default), wait-action NAME (ticks until the application was sent an
// action NAME not waited for before), wait-scrolled (ticks until the viewport has left the bottom
// of the screen), the mouse verbs of surfacerun_mouse.h (mouse-pos, mouse,
// scroll, pressure, ime-point), and the key and view verbs of surfacerun_keys.h (key,
// is-binding, translation-mods, text, preedit, focus, visible, scale, size, scheme, pid,
// captured).
//
// The clipboard callbacks print "clipboard-read: sN CLIPBOARD types=T,T list=B -> RESULT" and
// "confirm: sN KIND name=\"N\"|- password=B" with "  content" lines. At the end every
// surface is freed and s1's sink input printed as "received: \"B\""; exit 0. A step that takes
// longer than --timeout (10 s) prints "timeout: LINE" and exits 124.
//
// --init runs only the process set-up with the arguments and prints its result and state.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/process/global_state.h"
#include "core/app/surface/surface.h"
#include "core/include/corvath.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/presenter.h"
#include "tests/tools/png_file.h"
#include "tests/tools/surfacerun_format.h"
#include "tests/tools/surfacerun_keys.h"
#include "tests/tools/surfacerun_mouse.h"
#include "tests/tools/surfacerun_sink.h"

namespace corvath::app {
bool selectRange(EmbeddedSurface& es, const corvath_selection_s& range);
}

namespace surfacerun {
namespace {

using Clock = std::chrono::steady_clock;

struct SurfaceEntry {
  corvath_surface_t handle = nullptr;
  std::unique_ptr<platform::gpu::HeadlessPresenter> presenter;
  int sink = -1;
  std::string from_sink;
  size_t acks = 0;
  std::string received;
};

// One clipboard of the tool: its representations, or none when it cannot be read.
struct ToolClipboard {
  bool readable = true;
  std::vector<std::pair<std::string, std::string>> contents;
};

struct KeptRequest {
  int surface = 0;
  int32_t clipboard = 0;
  void* state = nullptr;
};

// An answer to the confirm callback, given once the call that asked has returned.
struct ConsentAnswer {
  int surface = 0;
  void* state = nullptr;
  std::vector<std::pair<std::string, std::string>> contents;
  std::vector<std::string> mimes;
};

struct Tool {
  corvath_app_t app = nullptr;
  ToolClipboard clipboards[3];
  std::string read_answer = "now";
  std::string confirm_answer = "decline";
  std::vector<KeptRequest> kept;
  std::vector<ConsentAnswer> consents;
  std::vector<std::string> seen_actions;  // names, in order, for wait-action
  std::vector<bool> word_quoted;          // of the line's words: it began with a string
  std::map<int, SurfaceEntry> surfaces;
  int current = 1;
  int next = 1;
  uint32_t width = 800, height = 600;
  double scale = 1;
  std::optional<double> dpi;
  std::vector<std::string> child;  // empty: the sink
  std::string self;
  std::string socket_path;
  int listener = -1;
  int wake = -1;
  std::map<std::string, bool> answers;
  std::optional<bool> answer_all;
  long timeout_s = 10;
};
// Static: the app lives to the end of the process (it is never freed), and stays reachable.
Tool g_tool;
Tool* g = &g_tool;

int usage() {
  std::fprintf(stderr,
               "usage: surfacerun [--config FILE] [--size WxH] [--scale S] [--dpi D] [--timeout S] [--log] SCRIPT [-- CMD "
               "[ARG...]]\n       surfacerun --init [ARG...]\n");
  return 2;
}

int surfaceNumber(corvath_surface_t s) {
  return static_cast<int>(reinterpret_cast<intptr_t>(corvath_surface_userdata(s)));
}

std::string targetName(corvath_target_s t) {
  if (t.tag != CORVATH_TARGET_SURFACE) return "app";
  return "s" + std::to_string(surfaceNumber(t.surface));
}

bool onAction(corvath_app_t, corvath_target_s target, corvath_action_s action) {
  const std::string name(actionName(action.tag));
  g->seen_actions.push_back(name);
  std::printf("action: %s %s%s\n", name.c_str(), targetName(target).c_str(), actionFields(action).c_str());
  if (auto it = g->answers.find(name); it != g->answers.end()) return it->second;
  return g->answer_all.value_or(false);
}

void onWakeup(void*) {
  const uint64_t one = 1;
  if (g && g->wake >= 0) (void)!write(g->wake, &one, sizeof one);
}

const char* clipboardName(int32_t c);

void onWriteClipboard(void* userdata, int32_t clipboard, const corvath_clipboard_content_s* contents, size_t n,
                      bool confirm) {
  std::printf("clipboard-write: s%d %s confirm=%s\n", static_cast<int>(reinterpret_cast<intptr_t>(userdata)),
              clipboardName(clipboard), confirm ? "true" : "false");
  for (size_t i = 0; i < n; ++i)
    std::printf("  content %s %s\n", quoted(contents[i].mime).c_str(),
                quoted({contents[i].data, contents[i].len}).c_str());
}

const char* clipboardName(int32_t c) {
  static constexpr const char* names[] = {"standard", "selection", "primary"};
  return c >= 0 && c < 3 ? names[c] : "unknown";
}

corvath_surface_t surfaceHandle(int n) {
  auto it = g->surfaces.find(n);
  return it == g->surfaces.end() ? nullptr : it->second.handle;
}

// Gives a request back with the tool's clipboard.
void completeWith(int n, int32_t clipboard, void* state, bool confirmed, bool remember,
                  const std::vector<std::pair<std::string, std::string>>* contents = nullptr) {
  corvath_surface_t h = surfaceHandle(n);
  if (h == nullptr) return;
  const ToolClipboard& c = g->clipboards[clipboard >= 0 && clipboard < 3 ? clipboard : 0];
  const auto& list = contents ? *contents : c.contents;
  std::vector<corvath_clipboard_content_s> entries;
  std::vector<const char*> mimes;
  for (const auto& [mime, data] : list) {
    entries.push_back({mime.c_str(), data.data(), data.size()});
    mimes.push_back(mime.c_str());
  }
  corvath_clipboard_read_s r{};
  r.contents = entries.data();
  r.contents_len = entries.size();
  r.mimes = mimes.data();
  r.mimes_len = mimes.size();
  r.confirmed = confirmed;
  r.remember = remember;
  corvath_surface_complete_clipboard_read(h, &r, state);
}

uint32_t onReadClipboard(void* userdata, int32_t clipboard, void* state, const char* const* mimes, size_t n,
                         bool list_types) {
  const int s = static_cast<int>(reinterpret_cast<intptr_t>(userdata));
  std::string types;
  for (size_t i = 0; i < n; ++i) types += (i ? "," : "") + std::string(mimes[i]);
  uint32_t result = CORVATH_CLIPBOARD_READ_PENDING;
  const ToolClipboard& c = g->clipboards[clipboard >= 0 && clipboard < 3 ? clipboard : 0];
  if (g->read_answer == "empty" || (!c.readable && g->read_answer == "now"))
    result = CORVATH_CLIPBOARD_READ_EMPTY;
  else if (g->read_answer == "unsupported")
    result = CORVATH_CLIPBOARD_READ_UNSUPPORTED;
  static constexpr const char* results[] = {"pending", "empty", "unsupported"};
  std::printf("clipboard-read: s%d %s types=%s list=%s -> %s\n", s, clipboardName(clipboard), types.c_str(),
              list_types ? "true" : "false", results[result]);
  if (result != CORVATH_CLIPBOARD_READ_PENDING) return result;
  if (g->read_answer == "later")
    g->kept.push_back({s, clipboard, state});
  else
    completeWith(s, clipboard, state, false, false);
  return result;
}

void onConfirmClipboard(void* userdata, const corvath_clipboard_confirm_s* confirm, void* state, int32_t kind) {
  static constexpr const char* kinds[] = {"paste",    "osc_52_read", "osc_52_write",
                                          "kitty_read", "kitty_write", "kitty_paste_event"};
  const int s = static_cast<int>(reinterpret_cast<intptr_t>(userdata));
  std::printf("confirm: s%d %s name=%s password=%s\n", s, kind >= 0 && kind < 6 ? kinds[kind] : "unknown",
              confirm->name ? quoted(confirm->name).c_str() : "-", confirm->has_password ? "true" : "false");
  ConsentAnswer a;
  a.surface = s;
  a.state = state;
  for (size_t i = 0; i < confirm->contents_len; ++i) {
    const corvath_clipboard_content_s& c = confirm->contents[i];
    std::printf("  content %s %s\n", quoted(c.mime).c_str(), quoted({c.data, c.len}).c_str());
    a.contents.emplace_back(c.mime, std::string(c.data, c.len));
  }
  for (size_t i = 0; i < confirm->mimes_len; ++i) a.mimes.emplace_back(confirm->mimes[i]);
  g->consents.push_back(std::move(a));
}

// The consent answers asked for by calls that have returned.
void answerConsents() {
  while (!g->consents.empty()) {
    ConsentAnswer a = std::move(g->consents.front());
    g->consents.erase(g->consents.begin());
    if (g->confirm_answer == "decline") {
      if (corvath_surface_t h = surfaceHandle(a.surface)) corvath_surface_confirm_clipboard_request(h, a.state);
      continue;
    }
    completeWith(a.surface, 0, a.state, true, g->confirm_answer == "remember", &a.contents);
  }
}

void onClose(void* userdata, bool confirm) {
  std::printf("close: s%d confirm=%s\n", static_cast<int>(reinterpret_cast<intptr_t>(userdata)),
              confirm ? "true" : "false");
}

// Script words: bare words and "..." strings with their escapes; a word may continue into a
// string (MIME="DATA").
bool splitWords(const std::string& line, std::vector<std::string>& out) {
  size_t i = 0;
  // A "..." string from line[i] (its opening quote) appended to w.
  auto quoted = [&](std::string& w) {
    ++i;
    while (i < line.size()) {
      const char c = line[i++];
      if (c == '"') return true;
      if (c != '\\') {
        w += c;
        continue;
      }
      if (i >= line.size()) return false;
      const char e = line[i++];
      switch (e) {
        case '\\': w += '\\'; break;
        case '"': w += '"'; break;
        case 'e': w += '\x1b'; break;
        case 'n': w += '\n'; break;
        case 'r': w += '\r'; break;
        case 't': w += '\t'; break;
        case 'x': {
          if (i + 2 > line.size()) return false;
          const std::string hex = line.substr(i, 2);
          char* end = nullptr;
          const long v = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 2) return false;
          w += static_cast<char>(v);
          i += 2;
          break;
        }
        default: return false;
      }
    }
    return false;
  };
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string w;
    g->word_quoted.push_back(line[i] == '"');
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] != '"') {
        w += line[i++];
        continue;
      }
      if (!quoted(w)) return false;
    }
    out.push_back(w);
  }
  return true;
}

// Takes what the sinks sent.
void readSinks() {
  for (auto& [n, e] : g->surfaces) {
    if (e.sink < 0) continue;
    for (;;) {
      pollfd p{e.sink, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      char buf[4096];
      const ssize_t r = read(e.sink, buf, sizeof buf);
      if (r <= 0) {
        close(e.sink);
        e.sink = -1;
        break;
      }
      e.from_sink.append(buf, static_cast<size_t>(r));
      char type = 0;
      std::string bytes;
      while (takeFrame(e.from_sink, type, bytes)) {
        if (type == 'A') ++e.acks;
        if (type == 'I') e.received += bytes;
      }
    }
  }
}

// Ticks the app until `done` holds or the deadline passes.
template <typename Pred>
bool tickUntil(Clock::time_point deadline, Pred done) {
  for (;;) {
    corvath_app_tick(g->app);
    answerConsents();
    readSinks();
    std::fflush(stdout);
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::vector<pollfd> fds{{g->wake, POLLIN, 0}};
    for (auto& [n, e] : g->surfaces)
      if (e.sink >= 0) fds.push_back({e.sink, POLLIN, 0});
    (void)poll(fds.data(), fds.size(), 10);
    uint64_t v;
    while (read(g->wake, &v, sizeof v) > 0) {
    }
  }
}

// Every surface's terminal has taken the size its surface last asked for. The io thread applies a
// resize a moment after it is asked (resizes are coalesced), so a step that reads or scrolls
// before then would see the old grid: each step starts once the grids have settled.
bool sizesSettled() {
  for (auto& [n, e] : g->surfaces) {
    if (e.handle == nullptr) continue;
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(e.handle)->surface;
    if (!s.termio) continue;
    corvath::termio::FutexLock lock(s.renderer_state.mutex);
    if (!(s.termio->size == s.size)) return false;
  }
  return true;
}

std::optional<int> acceptSink(Clock::time_point deadline) {
  for (;;) {
    pollfd p{g->listener, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      const int fd = accept4(g->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return fd;
    }
    corvath_app_tick(g->app);
    std::fflush(stdout);
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

std::vector<const char*> childArgv(std::vector<std::string>& storage) {
  storage = g->child;
  if (storage.empty()) storage = {g->self, "--sink", g->socket_path};
  std::vector<const char*> out;
  for (const std::string& s : storage) out.push_back(s.c_str());
  return out;
}

// Makes surface N on a headless view; false when the core refused it.
bool makeSurface(int n, corvath_surface_config_s cfg, Clock::time_point deadline, bool* timed_out) {
  SurfaceEntry e;
  e.presenter = std::make_unique<platform::gpu::HeadlessPresenter>(platform::gpu::PixelSize{g->width, g->height});
  std::vector<std::string> storage;
  std::vector<const char*> argv = childArgv(storage);
  cfg.platform_tag = CORVATH_PLATFORM_MACOS;
  cfg.platform = e.presenter.get();
  cfg.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(n));
  cfg.scale_factor = g->scale;
  if (g->dpi) cfg.dpi = *g->dpi;
  cfg.command_argv = argv.data();
  cfg.command_argc = argv.size();
  e.handle = corvath_surface_new(g->app, &cfg);
  if (e.handle == nullptr) return false;
  corvath_surface_set_size(e.handle, g->width, g->height);
  const bool sink = g->child.empty();
  g->surfaces[n] = std::move(e);
  if (sink) {
    std::optional<int> fd = acceptSink(deadline);
    if (!fd) {
      *timed_out = true;
      return true;
    }
    g->surfaces[n].sink = *fd;
  }
  return true;
}

void freeSurface(int n) {
  auto it = g->surfaces.find(n);
  if (it == g->surfaces.end() || it->second.handle == nullptr) return;
  corvath_surface_free(it->second.handle);
  it->second.handle = nullptr;
  readSinks();
}

corvath_config_t loadConfig(const std::string& path) {
  corvath_config_t c = corvath_config_new();
  if (!path.empty()) corvath_config_load_file(c, path.c_str());
  corvath_config_finalize(c);
  for (uint32_t i = 0; i < corvath_config_diagnostics_count(c); ++i)
    std::printf("diagnostic: %s\n", quoted(corvath_config_get_diagnostic(c, i).message).c_str());
  return c;
}

bool parsePoint(const std::string& w, corvath_point_s& p) {
  const size_t colon = w.find(':');
  if (colon == std::string::npos) return false;
  const std::string space = w.substr(0, colon), where = w.substr(colon + 1);
  static const std::map<std::string, uint32_t> spaces = {
      {"active", CORVATH_POINT_ACTIVE}, {"viewport", CORVATH_POINT_VIEWPORT},
      {"screen", CORVATH_POINT_SCREEN}, {"history", CORVATH_POINT_HISTORY}};
  auto it = spaces.find(space);
  if (it == spaces.end()) return false;
  p.tag = it->second;
  if (where == "tl") {
    p.coord = CORVATH_POINT_COORD_TOP_LEFT;
    return true;
  }
  if (where == "br") {
    p.coord = CORVATH_POINT_COORD_BOTTOM_RIGHT;
    return true;
  }
  unsigned x = 0, y = 0;
  char extra = 0;
  if (std::sscanf(where.c_str(), "%u,%u%c", &x, &y, &extra) != 2) return false;
  p.coord = CORVATH_POINT_COORD_EXACT;
  p.x = x;
  p.y = y;
  return true;
}

void printText(bool ok, corvath_surface_t s, corvath_text_s& t) {
  if (!ok) {
    std::printf("text: none\n");
    return;
  }
  std::printf("text: %s at %s,%s offset=%u len=%u\n", quoted({t.text, t.text_len}).c_str(), number(t.tl_px_x).c_str(),
              number(t.tl_px_y).c_str(), t.offset_start, t.offset_len);
  corvath_surface_free_text(s, &t);
}

enum class Step { ok, bad, timeout };

Step runLine(const std::vector<std::string>& w, Clock::time_point deadline) {
  SurfaceEntry* cur = nullptr;
  if (auto it = g->surfaces.find(g->current); it != g->surfaces.end() && it->second.handle) cur = &it->second;
  const std::string& verb = w[0];
  auto needSurface = [&] { return cur != nullptr; };
  if (verb == "output" && w.size() == 2) {
    if (!needSurface() || cur->sink < 0) return Step::bad;
    const size_t want = cur->acks + 1;
    if (!sendFrame(cur->sink, 'O', w[1])) return Step::bad;
    return tickUntil(deadline, [&] { return cur->acks >= want; }) ? Step::ok : Step::timeout;
  }
  if (verb == "child-exit" && w.size() == 2) {
    if (!needSurface() || cur->sink < 0) return Step::bad;
    const char code = static_cast<char>(std::atoi(w[1].c_str()));
    if (!sendFrame(cur->sink, 'X', std::string(1, code))) return Step::bad;
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(cur->handle)->surface;
    return tickUntil(deadline, [&] { return s.child_exited; }) ? Step::ok : Step::timeout;
  }
  if (verb == "wait" && w.size() == 2) {
    const auto until = Clock::now() + std::chrono::milliseconds(std::atol(w[1].c_str()));
    if (until > deadline) return Step::timeout;
    (void)tickUntil(until, [] { return false; });
    return Step::ok;
  }
  if (verb == "screen" && w.size() == 1) {
    if (!needSurface()) return Step::bad;
    corvath_selection_s sel{};
    sel.top_left = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
    sel.bottom_right = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
    corvath_text_s t{};
    if (!corvath_surface_read_text(cur->handle, sel, &t)) {
      std::printf("screen: none\n");
    } else {
      std::printf("screen: %s\n", quoted({t.text, t.text_len}).c_str());
      corvath_surface_free_text(cur->handle, &t);
    }
    return Step::ok;
  }
  if (verb == "read" && (w.size() == 3 || (w.size() == 4 && w[3] == "rect"))) {
    if (!needSurface()) return Step::bad;
    corvath_selection_s sel{};
    if (!parsePoint(w[1], sel.top_left) || !parsePoint(w[2], sel.bottom_right)) return Step::bad;
    sel.rectangle = w.size() == 4;
    corvath_text_s t{};
    printText(corvath_surface_read_text(cur->handle, sel, &t), cur->handle, t);
    return Step::ok;
  }
  if (verb == "selection" && w.size() == 1) {
    if (!needSurface()) return Step::bad;
    corvath_text_s t{};
    printText(corvath_surface_read_selection(cur->handle, &t), cur->handle, t);
    return Step::ok;
  }
  if (verb == "has-selection" && w.size() == 1) {
    if (!needSurface()) return Step::bad;
    std::printf("has-selection: %s\n", corvath_surface_has_selection(cur->handle) ? "true" : "false");
    return Step::ok;
  }
  if ((verb == "config" || verb == "app-config") && w.size() == 2) {
    corvath_config_t c = loadConfig(w[1]);
    if (verb == "config") {
      if (!needSurface()) {
        corvath_config_free(c);
        return Step::bad;
      }
      corvath_surface_update_config(cur->handle, c);
    } else {
      corvath_app_update_config(g->app, c);
    }
    corvath_config_free(c);
    return Step::ok;
  }
  if (verb == "answer" && w.size() == 3 && (w[2] == "true" || w[2] == "false")) {
    if (w[1] == "all") {
      g->answers.clear();
      g->answer_all = w[2] == "true";
    } else {
      g->answers[w[1]] = w[2] == "true";
    }
    return Step::ok;
  }
  if (verb == "new" && w.size() <= 2) {
    if (!needSurface()) return Step::bad;
    uint32_t context = CORVATH_SURFACE_CONTEXT_WINDOW;
    if (w.size() == 2) {
      if (w[1] == "tab")
        context = CORVATH_SURFACE_CONTEXT_TAB;
      else if (w[1] == "split")
        context = CORVATH_SURFACE_CONTEXT_SPLIT;
      else if (w[1] != "window")
        return Step::bad;
    }
    corvath_surface_config_s cfg = corvath_surface_inherited_config(cur->handle, context);
    char* dir = const_cast<char*>(cfg.working_directory);
    const int n = ++g->next;
    bool timed_out = false;
    const bool made = makeSurface(n, cfg, deadline, &timed_out);
    std::free(dir);
    if (!made) {
      std::printf("error: surface not created\n");
      --g->next;
      return Step::ok;
    }
    g->current = n;
    return timed_out ? Step::timeout : Step::ok;
  }
  if (verb == "use" && w.size() == 2) {
    const int n = std::atoi(w[1].c_str());
    if (!g->surfaces.count(n)) return Step::bad;
    g->current = n;
    return Step::ok;
  }
  if (verb == "free" && w.size() == 1) {
    if (!needSurface()) return Step::bad;
    freeSurface(g->current);
    return Step::ok;
  }
  if (verb == "wait-scrolled" && w.size() == 1) {
    // The viewport left the bottom of the screen, by a step before or by the io thread's ticks.
    if (!needSurface()) return Step::bad;
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(cur->handle)->surface;
    auto scrolled = [&] {
      corvath::termio::FutexLock lock(s.renderer_state.mutex);
      return s.termio->terminal.screen().pages.viewport() != corvath::PageList::Viewport::active;
    };
    return tickUntil(deadline, scrolled) ? Step::ok : Step::timeout;
  }
  if (verb == "wait-action" && w.size() == 2) {
    // An action sent by another thread's report: waits until it has been seen, from any step.
    auto seen = [&] {
      for (size_t i = 0; i < g->seen_actions.size(); ++i)
        if (g->seen_actions[i] == w[1]) {
          g->seen_actions.erase(g->seen_actions.begin(), g->seen_actions.begin() + static_cast<ptrdiff_t>(i) + 1);
          return true;
        }
      return false;
    };
    return tickUntil(deadline, seen) ? Step::ok : Step::timeout;
  }
  if (verb == "action" && w.size() == 2) {
    if (!needSurface()) return Step::bad;
    const bool r = corvath_surface_binding_action(cur->handle, w[1].data(), w[1].size());
    answerConsents();
    std::printf("-> %s\n", r ? "true" : "false");
    return Step::ok;
  }
  if (verb == "select" && (w.size() == 3 || (w.size() == 4 && w[3] == "rect"))) {
    if (!needSurface()) return Step::bad;
    corvath_selection_s sel{};
    if (!parsePoint(w[1], sel.top_left) || !parsePoint(w[2], sel.bottom_right)) return Step::bad;
    sel.rectangle = w.size() == 4;
    if (!corvath::app::selectRange(*corvath::app::EmbeddedSurface::from(cur->handle), sel))
      std::printf("error: no selection\n");
    return Step::ok;
  }
  if (verb == "clipboard" && w.size() >= 2) {
    static const std::map<std::string, int> which = {{"standard", 0}, {"selection", 1}, {"primary", 2}};
    auto it = which.find(w[1]);
    if (it == which.end()) return Step::bad;
    ToolClipboard c;
    if (w.size() == 3 && w[2] == "none") {
      c.readable = false;
    } else {
      for (size_t i = 2; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        // MIME="DATA" arrives as one word MIME=DATA; a word that is a string is text.
        const bool quoted_word = i < g->word_quoted.size() && g->word_quoted[i];
        if (!quoted_word && eq != std::string::npos && eq > 0)
          c.contents.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
        else
          c.contents.emplace_back("text/plain", w[i]);
      }
    }
    g->clipboards[it->second] = std::move(c);
    return Step::ok;
  }
  if (verb == "clipboard-answer" && w.size() == 2) {
    if (w[1] != "now" && w[1] != "later" && w[1] != "empty" && w[1] != "unsupported") return Step::bad;
    g->read_answer = w[1];
    return Step::ok;
  }
  if (verb == "confirm-answer" && w.size() == 2) {
    if (w[1] != "decline" && w[1] != "accept" && w[1] != "remember") return Step::bad;
    g->confirm_answer = w[1];
    return Step::ok;
  }
  if (verb == "complete" && w.size() == 1) {
    if (g->kept.empty()) {
      std::printf("error: no request kept\n");
      return Step::ok;
    }
    const KeptRequest k = g->kept.front();
    g->kept.erase(g->kept.begin());
    completeWith(k.surface, k.clipboard, k.state, false, false);
    answerConsents();
    return Step::ok;
  }
  if (verb == "png" && w.size() == 2) {
    if (!needSurface()) return Step::bad;
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(cur->handle)->surface;
    platform::gpu::HeadlessPresenter& p = *cur->presenter;
    // A frame drawn after this step began shows everything the steps before it left.
    const uint64_t seen = p.presentCount();
    s.wakeRenderer();
    if (!tickUntil(deadline, [&] { return p.presentCount() > seen; })) return Step::timeout;
    std::vector<uint8_t> rgba;
    uint32_t fw = 0, fh = 0;
    {
      // A frame the processor drew is read as it is; a GL one with its context current.
      std::lock_guard<std::mutex> lock(s.draw->draw_mutex);
      if (!s.draw->metal.device.context) {
        rgba = p.readBack(&fw, &fh);
      } else {
        platform::gpu::ContextScope scope(*s.draw->metal.device.context);
        rgba = p.readBack(&fw, &fh);
      }
    }
    if (rgba.empty() || !writeRgbaPng(w[1].c_str(), std::move(rgba), fw, fh)) std::printf("error: no frame written\n");
    return Step::ok;
  }
  if (const std::optional<bool> mouse = cur ? runMouseVerb(cur->handle, w) : std::nullopt)
    return *mouse ? Step::ok : Step::bad;
  if (const std::optional<bool> keys = cur ? runKeyVerb(cur->handle, w) : std::nullopt)
    return *keys ? Step::ok : Step::bad;
  return Step::bad;
}

int runInit(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  const int r = corvath_init(args.size() - 1, args.data());
  const corvath::app::GlobalState& s = corvath::app::globalState();
  std::printf("init: %d\n", r);
  std::printf("tmpdir: %s\n", s.tmpdir.c_str());
  std::printf("resources: %s\n", s.resources_dir ? s.resources_dir->c_str() : "none");
  rlimit now{};
  (void)getrlimit(RLIMIT_NOFILE, &now);
  std::printf("nofile: %llu\n", static_cast<unsigned long long>(now.rlim_cur));
  if (s.rlimits)
    std::printf("saved-nofile: %llu\n", static_cast<unsigned long long>(s.rlimits->rlim_cur));
  else
    std::printf("saved-nofile: none\n");
  const char* lang = std::getenv("LANG");
  const char* language = std::getenv("LANGUAGE");
  std::printf("LANG: %s\n", lang ? lang : "none");
  std::printf("LANGUAGE: %s\n", language ? language : "none");
  const char* loc = std::setlocale(LC_ALL, nullptr);
  std::printf("locale: %s\n", loc ? loc : "none");
  std::printf("log: stderr=%s unified=%s\n", s.logging.to_stderr ? "true" : "false",
              s.logging.to_unified ? "true" : "false");
  return 0;
}

}  // namespace
}  // namespace surfacerun

int main(int argc, char** argv) {
  using namespace surfacerun;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 3 && std::strcmp(argv[1], "--sink") == 0) return runSink(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "--init") == 0) return runInit(argc, argv);

  Tool& tool = g_tool;
  std::string config_path, script_path;
  bool log_on = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (a == "--size" && i + 1 < argc) {
      unsigned w = 0, h = 0;
      char extra = 0;
      if (std::sscanf(argv[++i], "%ux%u%c", &w, &h, &extra) != 2 || w == 0 || h == 0 || w > 16384 || h > 16384)
        return usage();
      tool.width = w, tool.height = h;
    } else if (a == "--scale" && i + 1 < argc) {
      char* end = nullptr;
      tool.scale = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(tool.scale > 0) || tool.scale > 16) return usage();
    } else if (a == "--dpi" && i + 1 < argc) {
      char* end = nullptr;
      tool.dpi = std::strtod(argv[++i], &end);
      if (*end != '\0') return usage();
    } else if (a == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      tool.timeout_s = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || tool.timeout_s <= 0 || tool.timeout_s > 86400) return usage();
    } else if (a == "--log") {
      log_on = true;
    } else if (!a.empty() && a[0] == '-' && a != "--") {
      return usage();
    } else {
      break;
    }
  }
  if (i >= argc || std::strcmp(argv[i], "--") == 0) return usage();
  script_path = argv[i++];
  if (i < argc) {
    if (std::strcmp(argv[i], "--") != 0) return usage();
    for (++i; i < argc; ++i) tool.child.emplace_back(argv[i]);
    if (tool.child.empty()) return usage();
  }
  std::ifstream script(script_path);
  if (!script) {
    std::fprintf(stderr, "surfacerun: cannot read %s\n", script_path.c_str());
    return 2;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  tool.self.assign(self, static_cast<size_t>(n));

  // The sink's way back.
  tool.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const char* tmp = std::getenv("TMPDIR");
  tool.socket_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/surfacerun-" + std::to_string(getpid()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, tool.socket_path.c_str(), sizeof addr.sun_path - 1);
  unlink(tool.socket_path.c_str());
  if (tool.listener < 0 || bind(tool.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(tool.listener, 8) != 0) {
    std::fprintf(stderr, "surfacerun: cannot listen on %s\n", tool.socket_path.c_str());
    return 1;
  }
  tool.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  std::printf("> (start)\n");
  setenv("CORVATH_LOG", log_on ? "stderr,no-macos" : "false", 1);
  char* init_argv[] = {argv[0], nullptr};
  if (corvath_init(1, init_argv) != 0) {
    std::printf("error: init failed\n");
    return 1;
  }
  corvath_config_t cfg = loadConfig(config_path);
  corvath_runtime_config_s rt{};
  rt.wakeup_cb = onWakeup;
  rt.action_cb = onAction;
  rt.write_clipboard_cb = onWriteClipboard;
  rt.read_clipboard_cb = onReadClipboard;
  rt.confirm_read_clipboard_cb = onConfirmClipboard;
  rt.supports_selection_clipboard = true;
  rt.close_surface_cb = onClose;
  tool.app = corvath_app_new(&rt, cfg);
  corvath_config_free(cfg);
  if (tool.app == nullptr) {
    std::printf("error: app not created\n");
    return 1;
  }
  corvath::app::EmbeddedApp::from(tool.app)->app.io_observer = [](corvath::app::EmbeddedSurface& es,
                                                                   const corvath::termio::TermioMessage& m,
                                                                   bool dropped) {
    const int s = static_cast<int>(reinterpret_cast<intptr_t>(es.userdata));
    if (isWrite(m))
      std::printf("%s: s%d %s\n", dropped ? "dropped" : "write", s, termioText(m).c_str());
    else
      std::printf("io: s%d %s\n", s, termioText(m).c_str());
  };

  int status = 0;
  std::string failed_line;
  auto finish = [&](int code) {
    std::printf("> (end)\n");
    for (auto& [k, e] : tool.surfaces) freeSurface(k);
    corvath_app_tick(tool.app);
    readSinks();
    if (code == 0 && tool.child.empty() && tool.surfaces.count(1))
      std::printf("received: %s\n", quoted(tool.surfaces[1].received).c_str());
    for (auto& [k, e] : tool.surfaces)
      if (e.sink >= 0) close(e.sink);
    close(tool.listener);
    unlink(tool.socket_path.c_str());
    std::fflush(stdout);
    return code;
  };

  bool timed_out = false;
  const auto start_deadline = Clock::now() + std::chrono::seconds(tool.timeout_s);
  if (!makeSurface(1, corvath_surface_config_new(), start_deadline, &timed_out)) {
    std::printf("error: surface not created\n");
    return finish(1);
  }
  if (timed_out) {
    std::printf("timeout: (start)\n");
    return finish(124);
  }
  if (!tickUntil(start_deadline, sizesSettled)) {
    std::printf("timeout: (start): the terminal had not taken the surface's size\n");
    return finish(124);
  }

  std::string line;
  while (std::getline(script, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::printf("> %s\n", line.c_str());
    std::vector<std::string> words;
    g->word_quoted.clear();
    if (!splitWords(line, words) || words.empty()) {
      std::fprintf(stderr, "surfacerun: bad line: %s\n", line.c_str());
      status = 2;
      break;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(tool.timeout_s);
    const Step r = runLine(words, deadline);
    if (r == Step::bad) {
      std::fprintf(stderr, "surfacerun: bad line: %s\n", line.c_str());
      status = 2;
      break;
    }
    if (r == Step::timeout) {
      std::printf("timeout: %s\n", line.c_str());
      status = 124;
      break;
    }
    if (!tickUntil(Clock::now() + std::chrono::seconds(tool.timeout_s), sizesSettled)) {
      std::printf("timeout: %s: the terminal had not taken the surface's size\n", line.c_str());
      status = 124;
      break;
    }
  }
  return finish(status);
}
