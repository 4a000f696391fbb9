#pragma once
// `Surface`: the core of one terminal view, held inline in `EmbeddedSurface` (the record behind
// `corvath_surface_t`). It owns the terminal (inside `Termio`), the io thread with its child, the
// renderer with its thread and GL context, its reference on a shared font grid, and its derived
// configuration.
//
// Files: surface_init.cpp (creation), surface_messages.cpp (what its threads report),
// surface_size.cpp (size, padding, font size), surface_config.cpp (configuration updates),
// surface_teardown.cpp (teardown, inherited configuration), surface_read.cpp (text reads),
// surface_bindings.cpp (binding actions, key tables and sequences), surface_clipboard.cpp
// (clipboard requests), surface_paste.cpp (paste), surface_copy.cpp (selection and copy),
// surface_links.cpp (links, opening URLs), surface_screen_file.cpp (screen files),
// surface_search.cpp (the search thread's reports).
//
// Threads: the record is the main thread's. Its threads reach it only through mailboxes; the
// terminal is guarded by `renderer_state.mutex`. `closing` is raised by the teardown before it
// joins the threads, so that none of them waits for room in the app mailbox meanwhile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "core/app/surface/mouse_rules.h"
#include "core/app/surface/surface_actions.h"
#include "core/app/input/key_encoder.h"
#include "core/app/input/keycode_table.h"
#include "core/config/derived.h"
#include "core/font/shared_grid_set.h"
#include "core/renderer/frame_draw.h"
#include "core/renderer/frame_update.h"
#include "core/renderer/cpu_frame_backend.h"
#include "core/renderer/gl_frame_backend.h"
#include "core/renderer/renderer_thread.h"
#include "core/search/search_thread.h"
#include "core/termio/io_thread.h"
#include "core/termio/termio.h"

namespace corvath::app {

// The steps of a surface's creation that leave something to release, in creation order.
enum class InitStep : uint8_t {
  config_state,
  derived_config,
  font_grid,
  gpu_device,
  renderer_config,
  gl_context,
  presenter,
  renderer,
  renderer_thread_state,
  io_thread_state,
  exec,
  termio_config,
  terminal,
  renderer_thread,
  io_thread,
};
std::string_view initStepName(InitStep s);

// Tests watch (and fail) creation steps through this; null in production.
struct InitObserver {
  std::function<bool(InitStep)> fail;       // true: the step fails
  std::function<void(InitStep)> released;  // a made step was released
  bool no_gl = false;                       // no GL context can be made, as on a machine without GL
};

// Set by tests only; read by every creation.
extern std::optional<InitObserver> g_init_observer;

// A surface's measures in pixels (screen, cell, padding).
using Size = termio::SizeRecord;

// A font size a configuration or the application asks for, limited to 1..255 points; NaN gives
// `configured`.
float clampFontSize(float points, float configured);
// The configuration's own default font size, for a configured size that is no number at all.
inline constexpr float kDefaultFontSize = 13.0f;

// The padding that centres the grid (balance 1 also shifts the vertical split).
void balancePadding(Size& size, const Size& explicit_padding, config::WindowPaddingBalance balance);
// The configured padding in pixels at a content scale.
Size explicitPadding(const config::SurfaceDerivedConfig& config, float scale_x, float scale_y);

// A position on the surface in one of three spaces: pixels from the view's top-left (surface),
// pixels from the grid's top-left (terminal), or a cell (grid).
struct Coordinate {
  enum class Space : uint8_t { surface = 0, terminal = 1, grid = 2 };
  Space space = Space::surface;
  double x = 0, y = 0;        // surface and terminal
  uint16_t column = 0, row = 0;  // grid

  // The coordinate in another space; a grid position is limited to the grid's last cell.
  Coordinate convert(Space to, const Size& size) const;
};

struct EmbeddedSurface;
struct Surface;

// What key handling did with a key: its effect, or the error that ended it.
struct KeyOutcome {
  InputEffect effect = InputEffect::ignored;
  std::optional<std::string_view> error;
};

// The core's key event for the embedding interface's record: the key from the native key code,
// an unshifted code point of 0x200000 or more as none, the modifiers' low 16 bits.
KeyEvent keyEventFromC(const corvath_input_key_s& key);
// Performs binding actions for the whole application: application actions once (through the
// surface the key came to), the others on every surface in the App's order.
void performAllAction(EmbeddedApp& app, Surface& origin, std::span<const config::Binding::Action> actions);

// The content scale factor kept for a factor the application reports: NaN, infinities and values
// below 1 count as 1; at most kMaxContentScale.
inline constexpr double kMaxContentScale = 910;
float contentScaleFactor(double factor);
// The display's dots per inch at scale 1 kept for what the application reports: the desktop's
// usual 96 when it reports none (0, negative, NaN, infinite); otherwise at most 65535.
inline constexpr float kDefaultDpi = 96;
float displayDpi(double dpi);
// The dots per inch a font size is measured at for a content scale factor: the display's times
// the factor, rounded, within the font size's 16 bits (at least 1).
uint16_t fontDpi(float factor, float display_dpi);

// The renderer's reports to the surface: health (kind 12) and the scrollbar (kind 22).
class RendererReports final : public renderer::SurfaceMailbox {
 public:
  explicit RendererReports(termio::SurfaceMailbox target) : target_(target) {}
  void pushRendererHealth(uint8_t health) override;
  bool pushNotification(const std::array<uint64_t, 3>& value) override;

 private:
  termio::SurfaceMailbox target_;
};

struct Surface {
  uint64_t id = 0;
  EmbeddedApp* app = nullptr;
  EmbeddedSurface* embedded = nullptr;

  config::SurfaceDerivedConfig config;
  // The configuration's command and the first-surface choice, kept for the abnormal-exit text.
  config::ConditionalState conditional_state;
  const font::SharedGridSet::Key* grid_key = nullptr;
  font::SharedGrid* grid = nullptr;
  font::DesiredSize font_size;
  bool font_size_adjusted = false;
  Size size;

  std::atomic<bool> closing{false};
  termio::RendererState renderer_state;
  renderer::SharedRenderState shared;
  std::unique_ptr<renderer::DrawState> draw;
  std::unique_ptr<renderer::GridAtlasSource> atlases;
  std::unique_ptr<RendererReports> reports;
  std::unique_ptr<renderer::FrameBackend> backend;
  std::unique_ptr<renderer::Renderer> renderer;
  termio::RendererMailbox renderer_mailbox;
  std::unique_ptr<renderer::RendererThread> renderer_thread;
  std::unique_ptr<termio::Termio> termio;
  std::unique_ptr<termio::IoThread> io_thread;
  std::vector<InitStep> made;
  // What a renderer of this surface is made from: the renderer's part of the configuration as
  // last applied (main thread).
  struct RendererStart {
    renderer::RendererConfig config;
    std::vector<config::ConfigPath> custom_shaders;
    bool scrollback_compression = true;
  };
  RendererStart renderer_start;
  // A surface made out of sight has no GL context, atlas, renderer or renderer thread until it is
  // first shown, and one hidden for a while lets them go again (retireRenderer): its terminal, io
  // thread and child run meanwhile, and the renderer made when it is shown draws what they left.
  bool renderer_deferred = false;

  bool readonly = false;
  bool child_exited = false;
  bool focused = true;
  bool visible = true;
  // What the frames are laid over (Renderer::setBackdrop): a renderer made later starts with it.
  std::optional<Rgb> backdrop;
  std::optional<int64_t> command_start_ns;
  std::optional<int64_t> last_bell_ns;

  // Keyboard state shared with key input: the active key tables (bottom first), the nested set
  // of a pending key sequence (inside `config`) and the keys held back meanwhile.
  std::vector<KeyTableEntry> table_stack;
  const config::Binding::Set* bindings = nullptr;
  std::vector<termio::TermioMessage> queued;
  // The running search, at most one.
  std::unique_ptr<search::SearchThread> search;
  // Clipboard requests the application holds; freed at teardown when never given back.
  std::vector<std::unique_ptr<ClipboardRequest>> clipboard_requests;

  termio::SurfaceMailbox surfaceMailbox() { return {embedded, &app->app.mailbox, id, &closing}; }

  // The io thread's way in: pty writes are dropped while read-only. `locked`: the caller holds
  // the terminal mutex (released while waiting for room).
  void queueIo(termio::TermioMessage message, bool locked);
  // Tells the renderer thread (waiting for room) and wakes it.
  void queueRender(termio::RendererMessage message);
  void wakeRenderer();

  // Size and font (surface_size.cpp).
  void resize(uint32_t width, uint32_t height);
  [[nodiscard]] font::Error setFontSize(font::DesiredSize size);
  // The configured padding in pixels for the content scale.
  Size explicitPadding() const;
  void sendInitialSize();

  // What the surface's threads report (surface_messages.cpp). An error name, or none.
  std::optional<std::string_view> handleMessage(termio::SurfaceMessage& message);
  // Asks the application to close the surface.
  void close();
  // Whether closing needs the user's confirmation: always while read-only, never once the child
  // exited, else as "confirm-close-surface" says (for "true": unless the shell waits at a prompt).
  bool closeNeedsConfirmation();

  // Mouse input (surface_mouse.cpp: buttons, clicks, links; surface_drag.cpp: motion, drags and
  // their auto-scroll; surface_scroll.cpp: reports, wheel, pressure, caret). Main thread; each
  // takes the terminal mutex itself unless it says the caller holds it. Errors are names.
  MouseState mouse;
  struct MouseResult {
    std::optional<std::string_view> error;
    bool consumed = false;
  };
  MouseResult mouseButton(bool press, uint8_t button, uint16_t mods);
  void updatePointerMods(uint16_t mods);
  // Shows the pointer that typing hid, telling the application.
  void showPointer();
  // Terminal mutex held.
  std::optional<std::string_view> refreshLinkHover(PointerPos p, MouseCell cell, bool was_over_link);
  // Looks the link under the pointer up again for the modifiers held now. Terminal mutex held.
  void relookLinkUnderPointer(PointerPos p);
  std::optional<std::string_view> pointerMoved(PointerPos p, uint16_t mods, bool apply_mods);
  // Terminal mutex held: the selection a drag to `pointer` makes (none for no selection).
  std::optional<Selection> dragSelection(const Pin& pointer, PointerPos p);
  // Terminal mutex held.
  void reportMouse(PointerPos p, std::optional<uint8_t> button, MouseAction action, uint16_t mods);
  std::optional<std::string_view> mouseScroll(double dx, double dy, int32_t scroll_mods);
  std::optional<std::string_view> mousePressure(uint32_t stage);
  std::optional<std::string_view> selectionScrollTick(bool active);
  CaretOutput imePoint();
  // The held press pin while its screen is the active one and still the same screen; null
  // otherwise. Terminal mutex held.
  Pin* validClickPin();
  // Ends the click sequence and gives its pin back. Terminal mutex held.
  void resetClickSequence();
  // Binding actions (surface_bindings.cpp). Main thread; takes the terminal mutex itself.
  ActionResult performBindingAction(const config::Binding::Action& action);
  // Ends a pending key sequence: its held-back keys are written (flush) or freed (drop).
  void endKeySequence(KeySequenceEnd end, KeySequenceMemory memory);
  // Empties the key-table stack and ends a sequence before the configuration they point into
  // is replaced.
  void resetKeyboardState();

  ActionResult activateKeyTable(std::string_view name, bool once);
  ActionResult searchAction(std::string_view needle);
  // After a keyboard move of the selection's end: the viewport follows it. Terminal mutex held.
  void keepSelectionEndVisible(Screen& screen);

  // Clipboard requests (surface_clipboard.cpp). Main thread, terminal mutex not held.
  ClipboardStart startClipboardRequest(int32_t clipboard, ClipboardRequest request);
  // The application's answer (complete) or refusal (confirm) of a request it holds.
  void completeClipboardRead(void* state, const corvath_clipboard_read_s& read);
  void confirmClipboardRequest(void* state);
  SurfaceError setClipboard(int32_t clipboard, std::span<const ClipboardAnswer::Content> entries, bool confirm);
  // Hands the contents to the application's clipboard, when it takes writes at all.
  void writeClipboard(int32_t clipboard, std::span<const corvath_clipboard_content_s> contents, bool confirm);
  SurfaceError completeClipboardRequest(ClipboardRequest& request, const ClipboardAnswer& answer);
  void denyClipboardRequest(ClipboardRequest& request);
  // Calls the confirm callback; the request stays pending. `read`: the answer that needs consent.
  void askConsent(ClipboardRequest& request, const corvath_clipboard_read_s* read);
  ClipboardRequest* pendingClipboardRequest(void* state);
  std::unique_ptr<ClipboardRequest> takeClipboardRequest(ClipboardRequest* request);
  SurfaceError sendPasteEvent(int32_t clipboard, std::span<const std::string_view> offered);
  // The pty answers; dropped while read-only.
  SurfaceError replyOsc52Read(std::string_view data, int32_t clipboard, bool confirmed);
  SurfaceError replyKittyClipboard(KittyClipboardOperation op, std::string_view id, bool bel,
                                   KittyClipboardStatus status);
  SurfaceError replyKittyClipboardRead(const termio::SurfaceMessage::KittyClipboardRead& request,
                                       std::span<const ClipboardAnswer::Content> contents,
                                       std::span<const std::string_view> offered);

  // Paste (surface_paste.cpp): "UnsafePaste" when consent is needed. Terminal mutex not held.
  SurfaceError paste(std::string_view text, bool confirmed);
  // Scrolls the active screen to its active area and wakes the renderer. Terminal mutex held.
  void scrollToBottom();

  // Selection and copy (surface_copy.cpp). Terminal mutex held, except selectionString.
  SurfaceError setSelection(std::optional<Selection> selection);
  SurfaceError setSelectionAndCopy(const Selection& selection);
  SurfaceError copySelection(const Selection& selection, std::span<const int32_t> clipboards, CopyFormat format);
  // The plain text of the selection; none without one. Takes the terminal mutex.
  std::optional<std::string> selectionString();
  // Whether shift with the mouse belongs to the program. `lock`: take the terminal mutex.
  bool mouseShiftCapture(bool lock);

  // Links (surface_links.cpp). Terminal mutex held by the caller.
  LinkResult linkAtPos(float x, float y, uint16_t mods);
  LinkResult linkAtPin(const Pin& pin, uint16_t mods, bool check_mods);
  // Offers the URL to the application, else starts the opener for kinds 1 and 2. Terminal mutex
  // not held: the application may show a dialog, and the events that brings come back here.
  SurfaceError openUrl(uint32_t kind, std::string_view url);

  // Screen files (surface_screen_file.cpp).
  SurfaceError writeScreenFile(ScreenFileExtent extent, ScreenFileAction action, uint8_t format);

  // The search thread's reports (surface_search.cpp); runs on the search thread.
  void searchCallback(const search::SearchThread::Event& event);
  void stopSearch();
  // Key input (surface_keys.cpp) and view state (surface_view.cpp). Main thread; each takes the
  // terminal mutex itself.
  // The identity of the last press a consumed binding handled: its releases are swallowed.
  std::optional<uint64_t> last_trigger;
  // The last key pressed (its text always empty), released when focus is lost.
  std::optional<KeyEvent> pressed_key;
  KeyOutcome keyCallback(KeyEvent e);
  // The flags of the binding the event would trigger now; none for no binding. Changes nothing.
  std::optional<uint8_t> keyIsBinding(KeyEvent e) const;
  uint16_t remapKeyMods(uint16_t mods) const;
  struct EncodeResult {
    std::optional<termio::TermioMessage> write;  // none: the key writes nothing
    std::optional<std::string_view> error;
  };
  EncodeResult encodeKey(const KeyEvent& e);
  // The preedit: none or an empty text clears it. InvalidUtf8.
  std::optional<std::string_view> preeditCallback(std::optional<std::string_view> text);
  void setFocus(bool focused);
  void setOcclusion(bool visible);
  void setContentScale(double x, double y);
  void setColorScheme(int32_t scheme);
  uint64_t foregroundPid() const;
  bool mouseCaptured();

  // Makes and starts the renderer of a surface made out of sight (surface_init.cpp); nothing
  // when it has one. An error name, or none; on an error the surface stays without a renderer.
  std::optional<std::string_view> startDeferredRenderer();
  // Frees what waits in the renderer mailbox while no renderer thread empties it.
  void dropRendererMessages();
  // A surface out of sight this long lets its renderer go (retireRenderer): a quick look at
  // another tab and back keeps it, a tab left behind costs its terminal and little more.
  static constexpr std::chrono::milliseconds kRendererLinger{3000};
  // Tells the renderer thread of a hidden surface to stop and, once it has ended, releases its
  // renderer, atlases, frames and GL context (the app keeps the context as its warm draw when it
  // has none), so that the next show makes them anew, as for a surface made out of sight
  // (surface_teardown.cpp). Nothing when the surface is shown, closing, retiring, or has no
  // renderer. Main thread; it never waits for the renderer thread: a thread still finishing its
  // frames is looked at again every kRetireCheck, and a show meanwhile makes the new renderer
  // once the old one is gone.
  void retireRenderer();
  static constexpr std::chrono::milliseconds kRetireCheck{10};
  // The renderer thread told to stop by retireRenderer and not yet reaped; the renderer, its
  // presenter and GL context stay made until then. The surface's senders see no renderer thread.
  std::unique_ptr<renderer::RendererThread> retiring_renderer;
  // Releases the retiring renderer's steps when its thread has ended, else looks again later.
  void reapRetiredRenderer();

  // Configuration update (surface_config.cpp); an error name, or none.
  std::optional<std::string_view> updateConfig(const config::Config& cfg);

  // Teardown (surface_teardown.cpp): stops the threads, then releases every made step.
  void deinit();
  // The first half of the teardown, which waits for nothing: the threads are told to stop and the
  // io thread hangs up the child. `deinit` then waits for them; ending many surfaces, each one's
  // child ends while the others are asked, instead of one after another.
  void beginClose();
  bool madeStep(InitStep step) const;
  void release(InitStep step);

 private:
  // Key handling past the bindings: keyboard action mode, the pointer, the encoding and its write.
  KeyOutcome typeKey(const KeyEvent& e);
  KeyEncoder::Options keyEncoderOptions();
  // The entry the event triggers: in the pending sequence's set, else the active tables from the
  // top (`table` set to the index of the one that matched), else the root set.
  const config::Binding::Set::Entry* lookupKey(const KeyEvent& e, size_t* table) const;
  void releaseHeldKeys();
};

struct EmbeddedSurface {
  Surface surface;
  EmbeddedApp* app = nullptr;
  int32_t platform_tag = 0;
  platform::gpu::Presenter* presenter = nullptr;
  void* userdata = nullptr;
  std::optional<std::string> title;
  float scale_x = 1, scale_y = 1;
  float dpi = kDefaultDpi;  // the display's dots per inch at scale 1
  uint32_t width = 800, height = 600;
  float pointer_x = 0, pointer_y = 0;  // pixels, kept by corvath_surface_mouse_pos

  corvath_surface_t handle() { return reinterpret_cast<corvath_surface_t>(this); }
  static EmbeddedSurface* from(corvath_surface_t s) { return reinterpret_cast<EmbeddedSurface*>(s); }
  bool send(const RuntimeAction& action) { return app->runtime.send(handle(), action); }
};

// Creation (surface_init.cpp): null after logging "error initializing surface err=".
EmbeddedSurface* newSurface(EmbeddedApp& app, const corvath_surface_config_s& config);
// The columns and rows a surface made now with `config` would start with (none without a size in
// the config, or when its font cannot be loaded): an application sizes what runs in the surface
// before the surface exists.
std::optional<std::pair<uint16_t, uint16_t>> startingGrid(EmbeddedApp& app, const corvath_surface_config_s& config);
// Loads the grid a surface made with `config` would use on a thread of its own, once per
// application, so that the first surface's first layout finds its fonts loaded instead of loading
// them on the main thread. Only the configuration is read here, on the main thread; a later grid of
// other fonts or another size is loaded as before. False when nothing was started.
bool prepareGrid(EmbeddedApp& app, const corvath_surface_config_s& config);
// Teardown: removes the surface from its app, stops it and frees the record. The begin asks its
// threads and child to end without waiting (Surface::beginClose); a free must follow.
void beginFreeSurface(EmbeddedSurface* surface);
void freeSurface(EmbeddedSurface* surface);

}  // namespace corvath::app
