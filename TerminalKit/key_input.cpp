// The view's keyboard and input method: GTK's key events and the input method's commits and
// preedit become the core's key events.
#include "TerminalKit/key_input.h"

#include <gdk/gdkkeysyms.h>

#include <utility>

#include "core/include/corvath.h"
#include "platform/oslog/key_trace.h"
#include "TerminalKit/surface_state.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/application_shortcuts.h"
#include "TerminalKit/key_remaps.h"
#include "TerminalKit/key_translation.h"

namespace terminalkit {

namespace {

// How long a press on a remapped key waits for the keymap watch to read the server's news.
constexpr int kRemapCatchUpMs = 500;
// Far more than anyone types while a program starts; a paste is not a key press.
constexpr size_t kKeysBeforeStartLimit = 1024;

constexpr auto kModifierMasks =
    static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);

}  // namespace

KeyInput::KeyInput(SurfaceState& state) : state_(state) {
  GtkWidget* w = state_.widget();
  im_ = gtk_im_multicontext_new();
  gtk_im_context_set_client_widget(im_, w);
  gtk_im_context_set_use_preedit(im_, TRUE);
  connections_.connect(im_, "commit", [this](GtkIMContext*, const char* text) { insertText(text ? text : ""); });
  connections_.connect(im_, "preedit-changed", [this](GtkIMContext* im) {
    char* text = nullptr;
    gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
    if (text && *text) {
      setMarkedText(text);
    } else {
      unmarkText();
    }
    g_free(text);
  });
  connections_.connect(im_, "preedit-end", [this](GtkIMContext*) { unmarkText(); });
  connections_.connect(im_, "retrieve-surrounding", [this](GtkIMContext* im) -> gboolean {
    const std::string s = state_.selectedText().value_or("");
    gtk_im_context_set_surrounding_with_selection(im, s.c_str(), static_cast<int>(s.size()), 0,
                                                  static_cast<int>(s.size()));
    return TRUE;
  });
  // The context is let go with the view; its client widget first, which may outlive it.
  connections_.atEnd(im_, &im_, [](GObject* im) {
    gtk_im_context_set_client_widget(GTK_IM_CONTEXT(im), nullptr);
    g_object_unref(im);
  });

  // The watch of the keymap's changes must be up before a typing tool maps its first key.
  (void)KeyRemaps::shared();
}

// The one way in for a key press: the window's controller hands it here once, while this view has
// the focus. The window's bindings come first, then the core's bindings and the application's
// shortcuts for keys with Control or Super, then the program.
bool KeyInput::keyPressed(const KeyEvent& key) {
  platform::oslog::traceKey("view-key-pressed");
  if (!state_.platformWidget().hasFocus()) return false;
  if (!modifierKey(key.keyval)) {
    // The bindings may close this view (a pane closed by its own key): nothing of it is touched
    // after they took the key.
    if (KeyBindings* bindings = bindings_.get()) {
      const auto weak = self_.ref();
      const bool taken = bindings->windowKey({key.keyval, key.keycode, static_cast<uint32_t>(key.state), key.event});
      if (taken || weak.expired()) return true;
    }
  }
  const bool ours = state_.focused() && state_.surface() != nullptr;
  const bool controlOrSuper = key.state & (GDK_CONTROL_MASK | GDK_SUPER_MASK);
  if (controlOrSuper) {
    if (keyEquivalent(key)) return true;
    // A shortcut of the application's takes the key after this controller declines it.
    if (!modifierKey(key.keyval) && applicationShortcut(key)) return false;
  }
  // F10 is the program's: the window's menu bar takes it only while no program runs here.
  if (key.keyval == GDK_KEY_F10 && !controlOrSuper && !ours) return false;
  return keyDown(key);
}

void KeyInput::keyReleased(const KeyEvent& key) {
  if (state_.platformWidget().hasFocus()) keyUp(key);
}

guint KeyInput::keyvalWith(const KeyEvent& key, GdkModifierType state) const {
  return keyvalUnder(gtk_widget_get_display(state_.widget()), key.keycode, state, key.layout);
}

corvath_input_key_s KeyInput::standardKey(const KeyEvent& key, int32_t action,
                                                    GdkModifierType consumedState) const {
  corvath_input_key_s k{};
  k.action = action;
  k.mods = coreMods(key.state, rightHandHeld());
  k.consumed_mods = withoutControlAndSuper(coreMods(consumedState, rightHandHeld()));
  k.keycode = coreKeycode(key.keyval, key.keycode);
  k.text = nullptr;
  k.unshifted_codepoint = firstCodePoint(keyvalText(keyvalWith(key, static_cast<GdkModifierType>(0))));
  k.composing = false;
  return k;
}

void KeyInput::setUsesFastCursorRepeat(bool enabled) {
  usesFastCursorRepeat_ = enabled;
  if (!enabled) cursorRepeat_->stop();
}

void KeyInput::focusChanged(bool focused) {
  if (!focused) {
    cursorRepeat_->stop();
    heldKeycodes_.clear();
    heldModifiers_.clear();
  }
  if (im_) focused ? gtk_im_context_focus_in(im_) : gtk_im_context_focus_out(im_);
}

int32_t KeyInput::rightHandHeld() const {
  int32_t held = 0;
  for (const auto& [keyval, bits] : heldModifiers_) held |= bits;
  return held & (CORVATH_MODS_SHIFT_RIGHT | CORVATH_MODS_CTRL_RIGHT | CORVATH_MODS_ALT_RIGHT | CORVATH_MODS_SUPER_RIGHT);
}

namespace {

TerminalCursorRepeat::Key repeatKey(const KeyInput::KeyEvent& key, bool repeat) {
  return {key.keyval, key.keycode, key.state, key.layout, repeat};
}

}  // namespace

bool KeyInput::fastRepeatAllowed() const {
  return usesFastCursorRepeat_ && state_.focused() && state_.isRunning() && state_.isInputEnabled() &&
         !state_.isReadOnly() && gtk_widget_is_visible(state_.widget()) && markedText_.empty();
}

bool KeyInput::keyDown(const KeyEvent& key) {
  // A press on a key that a typing tool maps for a moment is decoded with the mapping in force
  // when it happened. The toolkit decodes it with the keymap it holds when it gets to the event:
  // nothing when the tool has mapped the key back already, or the next character when the tool
  // has mapped that one onto the same key meanwhile.
  // The watch may lag behind the toolkit's connection on a busy machine: for a key the tool
  // uses, it reads what the server announced up to now first (a bounded wait).
  KeyRemaps* remaps = key.characters ? nullptr : KeyRemaps::shared();
  if (remaps && (key.keyval == 0 || remaps->remapped(key.keycode))) {
    (void)remaps->catchUp(kRemapCatchUpMs);
    if (uint32_t keysym = remaps->keysymAt(key.keycode, key.time, key.state & GDK_SHIFT_MASK);
        keysym != 0 && keysym != key.keyval) {
      KeyEvent decoded = key;
      decoded.keyval = keysym;
      decoded.characters = keyvalText(keysym);
      // The event itself still carries the toolkit's decoding: the input method must not see it.
      decoded.event = nullptr;
      if (!decoded.characters->empty()) return keyDown(decoded);
    }
  }
  if (cursorRepeat_->handle(repeatKey(key, heldKeycodes_.contains(key.keycode)))) return true;
  if (lastLayout_ && *lastLayout_ != key.layout && state_.terminal().app())
    corvath_app_reload_keymap(state_.terminal().app());
  lastLayout_ = key.layout;
  if (switchesLayout(key.keyval)) return true;
  if (modifierKey(key.keyval)) {
    modifierKeyChanged(key, true);
    return false;
  }
  const int32_t action = heldKeycodes_.contains(key.keycode) ? CORVATH_ACTION_REPEAT : CORVATH_ACTION_PRESS;
  heldKeycodes_.insert(key.keycode);

  auto filter = [&] {
    if (inputMethodFilter) return inputMethodFilter(key);
    return im_ && key.event && gtk_im_context_filter_keypress(im_, key.event);
  };
  if (state_.surface() == nullptr) {
    filter();
    if (state_.isInputEnabled() && keysBeforeStart_.size() < kKeysBeforeStartLimit) {
      // The event goes with this call: the press is sent later as its key and text alone.
      KeyEvent kept = key;
      kept.event = nullptr;
      keysBeforeStart_.push_back(std::move(kept));
    }
    return true;
  }

  // The core may want the key translated without some of its modifiers (Alt acting as Alt).
  const int32_t mods = coreMods(key.state, rightHandHeld());
  const int32_t tmods = corvath_surface_key_translation_mods(state_.surface(), mods);
  int translated = key.state & ~kModifierMasks;
  if (tmods & CORVATH_MODS_SHIFT) translated |= GDK_SHIFT_MASK;
  if (tmods & CORVATH_MODS_CTRL) translated |= GDK_CONTROL_MASK;
  if (tmods & CORVATH_MODS_ALT) translated |= GDK_ALT_MASK;
  if (tmods & CORVATH_MODS_SUPER) translated |= GDK_SUPER_MASK;
  const auto translatedState = static_cast<GdkModifierType>(translated);
  guint translatedKeyval = key.keyval;
  if (translatedState != key.state) {
    if (guint k = keyvalWith(key, translatedState)) translatedKeyval = k;
  }

  keyTextAccumulator_.emplace();
  const size_t markedBefore = markedText_.size();
  filter();
  updatePreedit(markedBefore > 0);
  const bool composing = markedBefore > 0 || !markedText_.empty();
  const std::vector<std::string> texts = std::move(*keyTextAccumulator_);
  keyTextAccumulator_.reset();

  auto lone_control = [](const std::string& t) {
    const uint32_t c = firstCodePoint(t);
    return !t.empty() && c < 0x20 && g_utf8_strlen(t.data(), static_cast<gssize>(t.size())) == 1;
  };
  corvath_input_key_s k = standardKey(key, action, translatedState);
  if (markedBefore > 0 && !texts.empty()) {
    // The input method committed what it was composing.
    for (const std::string& t : texts) {
      if (composing && lone_control(t)) continue;
      corvath_input_key_s c{};
      c.action = action;
      c.text = t.c_str();
      corvath_surface_key(state_.surface(), c);
    }
    const bool modified = translatedState & kModifierMasks;
    if (key.keyval == GDK_KEY_Right || key.keyval == GDK_KEY_Down || key.keyval == GDK_KEY_Up ||
        (key.keyval == GDK_KEY_Left && modified))
      corvath_surface_key(state_.surface(), k);
  } else if (!texts.empty()) {
    for (const std::string& t : texts) {
      if (composing && lone_control(t)) continue;
      k.text = printableText(t) ? t.c_str() : nullptr;
      corvath_surface_key(state_.surface(), k);
    }
  } else {
    const std::string own = key.characters.value_or(keyvalText(key.keyval));
    if (!(composing && lone_control(own))) {
      const std::string text = key.characters.value_or(keyvalText(translatedKeyval));
      k.text = printableText(text) ? text.c_str() : nullptr;
      k.composing = composing;
      if (corvath_surface_key(state_.surface(), k) && !composing && fastRepeatAllowed()) {
        cursorRepeat_->arm(repeatKey(key, action == CORVATH_ACTION_REPEAT),
                           [weak = self_.ref()](const TerminalCursorRepeat::Key& held) {
                             if (KeyInput* view = weak.get()) view->sendFastRepeat(held);
                           });
      }
    }
  }
  updateCursorLocation();
  return true;
}

// One tick of the fast repeat: the held key again, as a repeat without text, while allowed.
void KeyInput::sendFastRepeat(const TerminalCursorRepeat::Key& held) {
  if (!fastRepeatAllowed()) {
    cursorRepeat_->stop();
    return;
  }
  if (state_.surface() == nullptr) return;
  KeyEvent key;
  key.keyval = held.keyval;
  key.keycode = held.keycode;
  key.state = held.state;
  key.layout = held.layout;
  corvath_surface_key(state_.surface(), standardKey(key, CORVATH_ACTION_REPEAT, held.state));
}

void KeyInput::sendKeysBeforeStart() {
  std::vector<KeyEvent> keys = std::exchange(keysBeforeStart_, {});
  if (state_.surface() == nullptr || !state_.isInputEnabled()) return;
  for (const KeyEvent& key : keys) {
    // Each press was released long ago, unless the key is still held now.
    const bool held = heldKeycodes_.erase(key.keycode) > 0;
    keyDown(key);
    if (held) continue;
    keyUp(key);
  }
}

void KeyInput::keyUp(const KeyEvent& key) {
  if (cursorRepeat_->keycode() == key.keycode) cursorRepeat_->stop();
  // A release whose press this view never saw is not the program's: the press went to a pane that
  // closed under it, to another widget, or to the window's bindings. Sent on, the program would
  // see a key let go that it never saw go down.
  const bool modifier = modifierKey(key.keyval).has_value();
  const bool seen = modifier ? heldModifiers_.contains(key.keyval) : heldKeycodes_.erase(key.keycode) > 0;
  if (!seen) return;
  if (im_ && key.event && !inputMethodFilter) gtk_im_context_filter_keypress(im_, key.event);
  if (modifier) {
    modifierKeyChanged(key, false);
    return;
  }
  if (switchesLayout(key.keyval) || state_.surface() == nullptr) return;
  corvath_surface_key(state_.surface(), standardKey(key, CORVATH_ACTION_RELEASE, key.state));
}

// A modifier key pressed or released: GDK's state is the one from before the event, so the key's
// own bit is added or, when no other held key gives it, taken away.
void KeyInput::modifierKeyChanged(const KeyEvent& key, bool press) {
  cursorRepeat_->stop();
  const std::optional<ModifierKey> m = terminalkit::modifierKey(key.keyval);
  if (press) {
    heldModifiers_[key.keyval] = m->bit | m->right;
  } else {
    heldModifiers_.erase(key.keyval);
  }
  if (!markedText_.empty() || state_.surface() == nullptr) return;
  int32_t held = 0;
  for (const auto& [keyval, bits] : heldModifiers_) held |= bits;
  corvath_input_key_s k = standardKey(key, press ? CORVATH_ACTION_PRESS : CORVATH_ACTION_RELEASE, key.state);
  int32_t mods = coreMods(key.state, held);
  if (m->bit != CORVATH_MODS_CAPS) {
    mods = (mods & ~(m->bit | m->right)) | (held & (m->bit | m->right));
    if (press) mods |= m->bit | m->right;
  }
  k.mods = mods;
  k.consumed_mods = withoutControlAndSuper(mods);
  k.unshifted_codepoint = 0;
  corvath_surface_key(state_.surface(), k);
}

bool KeyInput::keyEquivalent(const KeyEvent& key) {
  if (!state_.focused() || state_.surface() == nullptr || !state_.platformWidget().hasFocus()) return false;
  if (modifierKey(key.keyval)) return false;
  corvath_input_key_s probe = standardKey(key, CORVATH_ACTION_PRESS, key.state);
  const std::string characters = keyvalText(key.keyval);
  probe.text = characters.empty() ? nullptr : characters.c_str();
  if (corvath_surface_key_is_binding(state_.surface(), probe, nullptr)) return keyDown(key);

  const uint32_t unshifted = firstCodePoint(keyvalText(keyvalWith(key, static_cast<GdkModifierType>(0))));
  const bool control = key.state & GDK_CONTROL_MASK;
  if (unshifted == '/') {
    if (!control || (key.state & (GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK))) return false;
    KeyEvent underscore = key;
    underscore.characters = "_";
    return keyDown(underscore);
  }
  // A key the application has a shortcut for goes on to the window.
  if (applicationShortcut(key)) return false;
  // Control-Return reaches the program, unless a shortcut (Control-Shift-Return) took it above.
  if (unshifted == '\r') return control ? keyDown(key) : false;
  return keyDown(key);
}

bool KeyInput::applicationShortcut(const KeyEvent& key) const {
  const guint unmodified = keyvalWith(key, static_cast<GdkModifierType>(0));
  if (hasAccelerator)
    return hasAccelerator(acceleratorName(key.keyval, key.state)) ||
           (unmodified != 0 && hasAccelerator(acceleratorName(unmodified, key.state)));
  return terminalkit::applicationShortcut(state_.widget(), key.keyval, unmodified, key.state);
}

void KeyInput::insertText(const std::string& text) {
  if (!markedText_.empty()) {
    markedText_.clear();
    updatePreedit(true);
  }
  if (keyTextAccumulator_) {
    keyTextAccumulator_->push_back(text);
    return;
  }
  if (text.empty() || state_.surface() == nullptr) return;
  corvath_input_key_s k{};
  k.action = CORVATH_ACTION_PRESS;
  k.text = text.c_str();
  corvath_surface_key(state_.surface(), k);
}

void KeyInput::setMarkedText(const std::string& text) {
  cursorRepeat_->stop();
  markedText_ = text;
  if (!keyTextAccumulator_) {
    updatePreedit(true);
    updateCursorLocation();
  }
}

void KeyInput::unmarkText() {
  if (markedText_.empty()) return;
  markedText_.clear();
  updatePreedit(true);
}

void KeyInput::updatePreedit(bool clearWhenEmpty) {
  if (state_.surface() == nullptr) return;
  if (!markedText_.empty()) {
    corvath_surface_preedit(state_.surface(), markedText_.c_str(), markedText_.size());
  } else if (clearWhenEmpty) {
    corvath_surface_preedit(state_.surface(), nullptr, 0);
  }
}

// The input method's candidate window goes below the cursor cell.
void KeyInput::updateCursorLocation() {
  if (im_ == nullptr || state_.surface() == nullptr) return;
  double x = 0, y = 0, width = state_.cellSize().width, height = state_.cellSize().height;
  corvath_surface_ime_point(state_.surface(), &x, &y, &width, &height);
  height = std::max(height, state_.cellSize().height);
  const GdkRectangle rect{static_cast<int>(x), static_cast<int>(y - height), std::max(1, static_cast<int>(width)),
                          std::max(1, static_cast<int>(height))};
  gtk_im_context_set_cursor_location(im_, &rect);
}

}  // namespace terminalkit
