/*
 * Turns the TerminalSurface calls into calls on the parts of one owned view: its keys for key
 * presses, its state for settings and the core surface, its edit part for copy, paste and select
 * all. Events travel the other way: the constructor hooks the view's exit, title and directory
 * callbacks, and each passes on to the handler stored here. A failed start is reported through the
 * same exit handler, but from the main queue.
 */
#include "TerminalKit/corvath_terminal_surface.h"

#include "TerminalKit/corvath_terminal.h"
#include "platform/ui/main_queue.h"

namespace terminalkit {

// The lambdas hold a bare this, so they depend on the view ending before callbacks_, which the
// member order in the header gives.
CorvathTerminalSurface::CorvathTerminalSurface(CorvathTerminal& terminal, const TerminalConfiguration& configuration)
    : view_(std::make_unique<CorvathSurfaceView>(terminal, configuration)) {
  // The view's callbacks run inside its own work: each reads the handler set now, on this object.
  view_->state().onExit = [this](uint32_t code) {
    // Only 0 to 255 count as exit codes: 255 is passed on as 255, while 256 or 300 reaches the
    // handler as no code.
    if (callbacks_.onExit) callbacks_.onExit(code < 256 ? std::optional<int32_t>(code) : std::nullopt);
  };
  view_->state().onTitle = [this](const std::string& title) {
    if (callbacks_.onTitle) callbacks_.onTitle(title);
  };
  view_->state().onWorkingDirectory = [this](const std::string& directory) {
    if (callbacks_.onWorkingDirectory) callbacks_.onWorkingDirectory(directory);
  };
}

// Stopping in the body, before any member is destroyed, means a callback made during the stop
// still finds callbacks_ alive.
CorvathTerminalSurface::~CorvathTerminalSurface() { view_->stop(); }

_GtkWidget* CorvathTerminalSurface::view() { return view_->widget(); }

namespace {

KeyInput::KeyEvent viewKey(const PressedKey& press) {
  KeyInput::KeyEvent key;
  key.keyval = press.keyval;
  key.keycode = press.keycode;
  key.state = static_cast<GdkModifierType>(press.state);
  key.event = press.event;
  // A press may come without a GDK event; layout and time then keep the values KeyEvent starts
  // with.
  if (key.event) {
    key.layout = gdk_key_event_get_layout(key.event);
    key.time = gdk_event_get_time(key.event);
  }
  return key;
}

}  // namespace

void CorvathTerminalSurface::setKeyBindings(KeyBindingsRef bindings) { view_->keys().setKeyBindings(std::move(bindings)); }
bool CorvathTerminalSurface::keyPressed(const PressedKey& key) { return view_->keys().keyPressed(viewKey(key)); }
void CorvathTerminalSurface::keyReleased(const PressedKey& key) { view_->keys().keyReleased(viewKey(key)); }

void CorvathTerminalSurface::start(const std::vector<std::string>& arguments, const Environment& environment) {
  start(arguments, environment, std::nullopt);
}

void CorvathTerminalSurface::start(const std::vector<std::string>& arguments, const Environment& environment,
                                   const std::optional<std::string>& workingDirectory) {
  // A start that fails leaves no child whose exit the view could report, so the exit is told from
  // here, without a code.
  if (view_->start(arguments, environment, workingDirectory)) return;
  // Told after the current main-queue work, never from inside start.
  platform::ui::postToMainQueue([weak = self_.ref()] {
    // The surface may be dropped before this runs, hence the weak reference and its null test. The
    // handler is looked up now, so one set after the failed start is still the one called.
    if (CorvathTerminalSurface* self = weak.get(); self && self->callbacks_.onExit) self->callbacks_.onExit(std::nullopt);
  });
}

std::optional<TerminalGrid> CorvathTerminalSurface::startingGrid() { return view_->startingGrid(); }

void CorvathTerminalSurface::stop() { view_->stop(); }
void CorvathTerminalSurface::beginStop() { view_->beginStop(); }
bool CorvathTerminalSurface::isRunning() const { return view_->state().isRunning(); }

std::optional<std::string> CorvathTerminalSurface::workingDirectory() {
  // The directory last read; a fresh read is asked for, off the main thread.
  view_->state().refreshWorkingDirectory();
  // Does not wait for the read just requested, so this can be an older directory, or none before
  // the first answer.
  return view_->state().lastWorkingDirectory();
}

bool CorvathTerminalSurface::isInputEnabled() const { return view_->state().isInputEnabled(); }
void CorvathTerminalSurface::setInputEnabled(bool enabled) { view_->setInputEnabled(enabled); }
bool CorvathTerminalSurface::usesFastCursorRepeat() const { return view_->keys().usesFastCursorRepeat(); }
void CorvathTerminalSurface::setUsesFastCursorRepeat(bool enabled) { view_->keys().setUsesFastCursorRepeat(enabled); }
bool CorvathTerminalSurface::allowsClipboardWrites() const { return view_->state().allowsClipboardWrites(); }
void CorvathTerminalSurface::setAllowsClipboardWrites(bool allowed) { view_->state().setAllowsClipboardWrites(allowed); }
bool CorvathTerminalSurface::isLifted() const { return view_->state().isLifted(); }
void CorvathTerminalSurface::setLifted(bool lifted) { view_->state().setLifted(lifted); }
// Null is passed on to the state too; the result says only whether a colour was given.
bool CorvathTerminalSurface::setBackdrop(std::optional<TerminalColor> colour) {
  view_->state().setBackdrop(colour);
  return colour.has_value();
}

std::string CorvathTerminalSurface::escapeText(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so a byte such as 0xc3 compares above 0x7e and its shift gives index 12, never a
  // negative one: it comes out as \xc3.
  for (unsigned char c : text) {
    // Tested first because a backslash is itself printable. Copied as it is, a typed \x41 would
    // look like an escape; doubled, it stays literal text.
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void CorvathTerminalSurface::send(const std::string& text) {
  if (text.empty()) return;
  view_->state().performBindingAction("text:" + escapeText(text));
}

bool CorvathTerminalSurface::hasSelection() const {
  // A handler replaces the core's answer entirely: if it says no, or has no hasSelection function,
  // the result is false even when the core has a selection.
  if (const auto& h = view_->state().selectionHandler()) return h->hasSelection && h->hasSelection();
  return view_->state().surface() != nullptr && corvath_surface_has_selection(view_->state().surface());
}

std::optional<TerminalSelectionHandler> CorvathTerminalSurface::selectionHandler() const {
  return view_->state().selectionHandler();
}
void CorvathTerminalSurface::setSelectionHandler(std::optional<TerminalSelectionHandler> handler) {
  view_->state().setSelectionHandler(std::move(handler));
}

void CorvathTerminalSurface::copy() { view_->edit().copy(); }
void CorvathTerminalSurface::paste() { view_->edit().paste(); }

TerminalSurface::PasteCheck CorvathTerminalSurface::prepareForPaste() const { return view_->state().prepareForPaste; }
void CorvathTerminalSurface::setPrepareForPaste(PasteCheck check) { view_->state().prepareForPaste = std::move(check); }

void CorvathTerminalSurface::selectAll() { view_->edit().selectAll(); }

// False when the core refuses the action, and also once the surface has been stopped.
bool CorvathTerminalSurface::clearScreen() { return view_->state().performBindingAction("clear_screen"); }
void CorvathTerminalSurface::changeFontSize(TerminalFontSize change) { view_->state().changeFontSize(change); }
double CorvathTerminalSurface::fontSize() const { return view_->state().fontSize(); }

}  // namespace terminalkit
