// Key input: one key event of the view through modifier remapping, key sequences, key tables and
// bindings, then keyboard action mode, the pointer, and the encoding written to the program.
// Main thread; the terminal mutex is taken only to read modes and to clear the selection after
// typing, never while a binding action runs.

#include <algorithm>
#include <new>

#include "core/app/input/key_encoder.h"
#include "core/app/surface/surface.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

namespace m = config::mods;
namespace p = action_payload;
using config::Binding::ActionTag;
using config::Binding::Set;
using config::Binding::Trigger;

// The modifiers after "key-remap": the first entry whose modifiers are all held, each on its
// side, replaces them with its target.
uint16_t remapMods(const config::KeyRemapSet& remap, uint16_t mods) {
  // The summary is a quick filter: with no remap configured, or none of the held modifiers named
  // on its side, the entries are never walked.
  if (remap.summary == 0) return mods;
  bool remapped = false;
  for (uint16_t bit = m::shift; bit <= m::super_; bit <<= 1) {
    if ((mods & bit) == 0) continue;
    const bool right = mods & (m::shift_right * bit);
    // Each modifier has one summary bit for each side: four places up for left, eight for right. A
    // held modifier with bit 2 tests 0x20 when it is the left key and 0x200 when it is the right
    // one.
    if (remap.summary & (bit << (right ? 8 : 4))) remapped = true;
  }
  if (!remapped) return mods;
  for (const auto& [from, to] : remap.entries) {
    const uint16_t bases = from & 0xF;
    bool held = (mods & bases) == bases;
    for (uint16_t bit = m::shift; held && bit <= m::super_; bit <<= 1) {
      if ((bases & bit) == 0) continue;
      const uint16_t side = m::shift_right * bit;
      // A clear side bit means the left key, so comparing the bits for equality also rejects a
      // right key held where the entry names the left. Modifiers the entry doesn't name are not
      // looked at.
      held = (mods & side) == (from & side);
    }
    // Only the entry's own bits are swapped; other held modifiers stay. With from 0x1, to 0x2 and
    // mods 0x5 the result is 0x2 | 0x4 = 0x6. The result is not fed through the entries again, so
    // remaps don't chain and entry order decides.
    if (held) return static_cast<uint16_t>(to | (mods & ~from));
  }
  // Reached when one modifier passed the summary but no entry is held in full, such as an entry of
  // two modifiers with just one of them down.
  return mods;
}

// The span points into the binding value itself, so it is good only while that value lives and
// stays put. A Leader must be ruled out by the caller: std::get below throws on it.
std::span<const config::Binding::Action> actionsOf(const config::Binding::Value& v, config::Binding::Flags& flags) {
  if (const auto* leaf = std::get_if<config::Binding::Leaf>(&v)) {
    flags = leaf->flags;
    return {&leaf->action, 1};
  }
  const auto& chain = std::get<config::Binding::LeafChained>(v);
  flags = chain.flags;
  return chain.actions;
}

bool anyAction(std::span<const config::Binding::Action> actions, std::initializer_list<ActionTag> tags) {
  return std::any_of(actions.begin(), actions.end(), [&](const config::Binding::Action& a) {
    return std::find(tags.begin(), tags.end(), a.tag) != tags.end();
  });
}

// The terminal's pointer shapes that modifier keys choose.
constexpr uint32_t kMouseShapeCrosshair = 7, kMouseShapeText = 8;
// The "keystroke" flag of "scroll-to-bottom".
constexpr size_t kScrollOnKeystroke = 0;

p::KeySequence::Trigger sequenceTrigger(const Trigger& t) {
  return {static_cast<uint32_t>(t.kind), t.key, t.mods};
}

}  // namespace

// Unknown action values count as a press, and a null text leaves the event's text empty.
KeyEvent keyEventFromC(const corvath_input_key_s& k) {
  KeyEvent e;
  if (k.text) e.text = k.text;
  e.action = k.action == CORVATH_ACTION_RELEASE  ? KeyAction::release
             : k.action == CORVATH_ACTION_REPEAT ? KeyAction::repeat
                                                 : KeyAction::press;
  e.key = keyFromNativeCode(k.keycode);
  // Values that need more than 21 bits become 0: 0x1FFFFF is kept, 0x200000 is not.
  e.unshifted_codepoint = k.unshifted_codepoint >= 0x200000 ? 0 : k.unshifted_codepoint;
  e.mods = static_cast<uint16_t>(k.mods);
  e.consumed_mods = static_cast<uint16_t>(k.consumed_mods);
  e.composing = k.composing;
  return e;
}

uint16_t Surface::remapKeyMods(uint16_t mods) const { return remapMods(config.key_remap, mods); }

// An open sequence hides everything else: only its own set is searched. Otherwise the innermost
// key table wins, then the outer ones, then the root set. The table index is written only on a
// table hit, so the caller must preset it to tell a root hit apart.
const Set::Entry* Surface::lookupKey(const KeyEvent& e, size_t* table) const {
  const EventTriggers triggers(e);
  if (bindings) return triggers.find(*bindings);
  for (size_t i = table_stack.size(); i-- > 0;) {
    if (const Set::Entry* hit = triggers.find(*table_stack[i].set)) {
      if (table) *table = i;
      return hit;
    }
  }
  return triggers.find(config.keybind.root);
}

// Decides between running a binding and typing the key. Paths that hand the key on go through
// typeKey, and an open sequence is ended before that, so the keys held in queued are settled ahead
// of the current one.
KeyOutcome Surface::keyCallback(KeyEvent e) {
  // Remapping comes first so that the lookup, the stored trigger and the encoding all work from
  // the same modifiers; keyIsBinding does the same to give a matching answer.
  e.mods = remapKeyMods(e.mods);

  if (e.action == KeyAction::release) {
    // The press went to a binding, so its release is swallowed too; otherwise the program could be
    // told of a release without the press.
    if (last_trigger && *last_trigger == e.bindingIdentity()) return {InputEffect::consumed, std::nullopt};
    return typeKey(e);
  }

  const Set::Entry* entry = nullptr;
  if (bindings) {
    entry = getEvent(*bindings, e);
    if (entry == nullptr) {
      // Modifier keys keep a sequence open, so that its next key can be a modified one.
      if (keys::isModifier(e.key)) return typeKey(e);
      const Trigger catch_all{Trigger::Kind::catch_all, 0, 0};
      // The key doesn't continue the sequence. The nearest catch-all binding, from the innermost
      // table out to the root, decides what follows: if it has an ignore action, the sequence and
      // this key are dropped; in every other case the sequence is flushed and the key typed.
      const Set::Entry* decider = nullptr;
      for (size_t i = table_stack.size(); decider == nullptr && i-- > 0;) decider = table_stack[i].set->get(catch_all);
      if (decider == nullptr) decider = config.keybind.root.get(catch_all);
      config::Binding::Flags flags;
      if (decider && !std::holds_alternative<config::Binding::Leader>(decider->value) &&
          anyAction(actionsOf(decider->value, flags), {ActionTag::ignore})) {
        endKeySequence(KeySequenceEnd::drop, KeySequenceMemory::retain);
        return {InputEffect::ignored, std::nullopt};
      }
      endKeySequence(KeySequenceEnd::flush, KeySequenceMemory::retain);
      return typeKey(e);
    }
  } else {
    size_t table = SIZE_MAX;
    entry = lookupKey(e, &table);
    // A one-shot table is left as soon as it supplies a match, before the binding's own actions
    // run. It must be the innermost one: with two tables, a hit at index 1 qualifies and a hit at
    // index 0 doesn't. SIZE_MAX marks a match from the root set.
    if (entry && table != SIZE_MAX && table + 1 == table_stack.size() && table_stack[table].once) {
      config::Binding::Action deactivate;
      deactivate.tag = ActionTag::deactivate_key_table;
      if (const ActionResult r = performBindingAction(deactivate); r.error) return {InputEffect::ignored, r.error};
    }
  }
  if (entry == nullptr) return typeKey(e);

  if (const auto* leader = std::get_if<config::Binding::Leader>(&entry->value)) {
    // A leader key is encoded now but held in queued instead of written, since only the following
    // keys tell whether the program gets it. If encoding fails, the sequence is not advanced.
    EncodeResult enc = encodeKey(e);
    if (enc.error) return {InputEffect::ignored, enc.error};
    if (enc.write) queued.push_back(*enc.write);
    // This borrows the nested set from the leader, which keeps ownership; the pointer must not
    // outlive the configuration that holds it.
    bindings = leader->set.get();
    embedded->send({CORVATH_ACTION_KEY_SEQUENCE, p::KeySequence{sequenceTrigger(entry->trigger)}});
    return {InputEffect::consumed, std::nullopt};
  }

  // The sequence is closed before the actions run, so they find no set open. What was queued waits
  // until the outcome is known.
  last_trigger.reset();
  bindings = nullptr;
  config::Binding::Flags flags;
  const std::span<const config::Binding::Action> actions = actionsOf(entry->value, flags);
  bool performed = false;
  if (!flags.all && !flags.global) {
    for (const config::Binding::Action& a : actions) {
      const ActionResult r = performBindingAction(a);
      if (r.error) {
        // A failed action doesn't stop the chain: the rest still run, and one success is enough to
        // count the binding as performed.
        log::info("surface", "key binding action failed action=", config::Binding::Action::name(a.tag), " err=",
                  log::Err{*r.error});
        continue;
      }
      performed |= r.performed;
    }
  } else {
    performAllAction(*app, *this, actions);
    performed = true;
  }

  if (performed && !actions.empty()) {
    // Closing is tested first and returns at once, before endKeySequence or last_trigger touch a
    // surface that was just asked to close.
    if (anyAction(actions, {ActionTag::close_surface, ActionTag::close_tab, ActionTag::close_window}))
      return {InputEffect::closed, std::nullopt};
    if (anyAction(actions, {ActionTag::ignore})) {
      endKeySequence(KeySequenceEnd::drop, KeySequenceMemory::retain);
      return {InputEffect::ignored, std::nullopt};
    }
  }
  // A performable binding that did nothing acts as if it weren't bound, so the key reaches the
  // program.
  if (!performed && flags.performable) {
    endKeySequence(KeySequenceEnd::flush, KeySequenceMemory::retain);
    return typeKey(e);
  }
  if (flags.consumed || flags.all || flags.global) {
    endKeySequence(KeySequenceEnd::drop, KeySequenceMemory::retain);
    // Remembered so that the release of this key is consumed at the top of this method.
    last_trigger = e.bindingIdentity();
    return {InputEffect::consumed, std::nullopt};
  }
  // An unconsumed binding: its action ran, and the key goes to the program too.
  endKeySequence(KeySequenceEnd::flush, KeySequenceMemory::retain);
  return typeKey(e);
}

// Sends a key no binding kept. The mutex is taken in short blocks and is not held across
// encodeKey, which takes it again through keyEncoderOptions.
KeyOutcome Surface::typeKey(const KeyEvent& e) {
  if (config.vt_kam_allowed) {
    termio::FutexLock lock(renderer_state.mutex);
    if (termio->terminal.modes.get(Mode::keyboard_action)) return {InputEffect::consumed, std::nullopt};
  }

  // The hidden flag keeps the message from being sent again for each further key; releases,
  // repeats and keys without text don't hide the pointer.
  if (config.mouse_hide_while_typing && e.action == KeyAction::press && !mouse.hidden && !e.text.empty()) {
    mouse.hidden = true;
    embedded->send({CORVATH_ACTION_MOUSE_VISIBILITY, p::Unsigned{1}});
  }

  if (e.mods != mouse.mods) {
    updatePointerMods(e.mods);
    bool refresh = false, shift_captured = false;
    {
      termio::FutexLock lock(renderer_state.mutex);
      const bool shift = mouse.mods & m::shift;
      shift_captured = shift && mouseShiftCapture(false);
      // The link modifiers show links under the pointer whatever the program asked for; letting
      // them go takes the link away again.
      refresh = termio->terminal.mouseEvent() == Terminal::MouseEvent::none || (shift && !shift_captured) ||
                holdsLinkMods(mouse.mods) || mouse.over_link;
      if (refresh) {
        relookLinkUnderPointer(safePointer(embedded->pointer_x, embedded->pointer_y));
      }
    }
    // No link lookup was due and shift is up, so the terminal's own pointer shape is put back. It
    // is read under the mutex and sent after the lock is gone.
    if (!refresh && (mouse.mods & m::shift) == 0) {
      uint32_t shape = 0;
      {
        termio::FutexLock lock(renderer_state.mutex);
        shape = termio->terminal.mouse_shape;
      }
      embedded->send({CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{shape}});
      embedded->send({CORVATH_ACTION_MOUSE_OVER_LINK, p::Text{""}});
      if (renderer_thread) {
        if (const platform::evloop::Errno err = renderer_thread->wakeup().notify(); err != 0)
          return {InputEffect::ignored, strerrorname_np(err)};
      }
    }
  }

  // Runs for press and release alike, so letting go of the key restores the shape. A link under
  // the pointer keeps its own shape, and a hidden pointer needs none.
  if ((e.key == keys::alt_left || e.key == keys::alt_right || e.key == keys::meta_left ||
       e.key == keys::meta_right || e.key == keys::shift_left || e.key == keys::shift_right) &&
      !mouse.over_link && !mouse.hidden) {
    uint32_t shape = 0;
    {
      termio::FutexLock lock(renderer_state.mutex);
      const bool reporting = termio->terminal.mouseEvent() != Terminal::MouseEvent::none;
      const bool alt = mouse.mods & m::alt, shift = mouse.mods & m::shift;
      shape = termio->terminal.mouse_shape;
      // Without mouse reporting, alt alone gives the crosshair and shift the text shape. With
      // reporting, the program owns the mouse unless shift is held: alt alone leaves its shape,
      // shift with alt gives the crosshair.
      if (!reporting) {
        if (alt)
          shape = kMouseShapeCrosshair;
        else if (shift)
          shape = kMouseShapeText;
      } else if (shift && alt) {
        shape = kMouseShapeCrosshair;
      } else if (shift) {
        shape = kMouseShapeText;
      }
    }
    embedded->send({CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{shape}});
  }

  // The last key pressed, released on focus loss; a release of it (or of an unknown key) leaves
  // only its modifiers.
  KeyEvent copy = e;
  copy.text = {};
  if (e.action == KeyAction::release) {
    if (pressed_key) {
      // Releasing a letter while shift is down leaves an unidentified key with shift; releasing it
      // with no modifiers left clears the record.
      if (pressed_key->key == e.key || e.key == keys::unidentified) copy.key = keys::unidentified;
      if (copy.key == keys::unidentified && copy.mods == 0)
        pressed_key.reset();
      else
        pressed_key = copy;
    }
  } else if (copy.key == keys::unidentified && copy.mods == 0) {
    pressed_key.reset();
  } else {
    pressed_key = copy;
  }

  EncodeResult enc = encodeKey(e);
  if (enc.error) return {InputEffect::ignored, enc.error};
  // Nothing to send is not an error. Because this comes before the child_exited test, a key that
  // encodes to nothing doesn't close a surface whose program has ended.
  if (!enc.write) return {InputEffect::ignored, std::nullopt};
  if (child_exited) {
    // The message was never queued, so it has to be released here.
    enc.write->deinit();
    close();
    return {InputEffect::closed, std::nullopt};
  }
  queueIo(*enc.write, false);

  // Modifier keys are left out so that pressing one to begin a shortcut neither clears the
  // selection nor scrolls. Escape clears the selection whatever the configuration says.
  if (!keys::isModifier(e.key)) {
    termio::FutexLock lock(renderer_state.mutex);
    if (config.selection_clear_on_typing || e.key == keys::escape) {
      if (SurfaceError err = setSelection(std::nullopt)) return {InputEffect::ignored, err};
    }
    if (config.scroll_to_bottom.has(kScrollOnKeystroke)) termio->terminal.screen().pages.scroll({});
    if (renderer_thread) {
      if (const platform::evloop::Errno err = renderer_thread->wakeup().notify(); err != 0)
        return {InputEffect::ignored, strerrorname_np(err)};
    }
  }
  return {InputEffect::consumed, std::nullopt};
}

// Takes a copy of the terminal's modes under one lock, so the encoder can work without the mutex
// and sees a consistent set.
KeyEncoder::Options Surface::keyEncoderOptions() {
  KeyEncoder::Options o;
  termio::FutexLock lock(renderer_state.mutex);
  const Terminal& t = termio->terminal;
  o.cursor_key_application = t.modes.get(Mode::cursor_keys);
  o.keypad_key_application = t.modes.get(Mode::keypad_application);
  o.backarrow_key_mode = t.modes.get(Mode::backarrow_sends_bs);
  o.ignore_keypad_with_numlock = t.modes.get(Mode::numlock_keypad);
  o.alt_esc_prefix = t.modes.get(Mode::meta_sends_escape);
  o.modify_other_keys_state_2 = t.flags & Terminal::flag_modify_other_keys_2;
  const Screen& s = t.screen();
  // The masks keep the index within the eight stack entries and the flags within the five bits of
  // the kitty keyboard protocol.
  o.kitty_flags = s.kitty_keyboard[s.kitty_keyboard_index & 7] & 31;
  // An explicit setting wins. Without one, option acts as alt only while the pointer state has alt
  // held and the layout query gives a nonzero answer.
  if (config.macos_option_as_alt)
    o.option_as_alt = *config.macos_option_as_alt;
  else
    o.option_as_alt = (mouse.mods & m::alt) && app->isUsLayout() != 0 ? config::OptionAsAlt::true_
                                                                      : config::OptionAsAlt::false_;
  return o;
}

// Tries a stack buffer the size of a small write first, then the heap. Both passes use the same
// options, so a mode change between them can't alter the result.
Surface::EncodeResult Surface::encodeKey(const KeyEvent& e) {
  const KeyEncoder::Options o = keyEncoderOptions();
  char buf[termio::TermioMessage::kSmallWriteMax];
  KeyWriter fixed(buf, sizeof buf);
  if (KeyEncoder::encode(fixed, e, o)) {
    // An empty result carries neither a write nor an error; callers must check for both.
    if (fixed.size() == 0) return {};
    return {termio::TermioMessage::write(fixed.written()), std::nullopt};
  }
  // Longer than a small write: encode again, this time into the heap.
  try {
    std::string heap;
    // A starting capacity only: 10 bytes of text reserve 76, 100 bytes reserve 200.
    heap.reserve(std::max<size_t>(2 * e.text.size(), 76));
    KeyWriter grow(heap);
    (void)KeyEncoder::encode(grow, e, o);
    return {termio::TermioMessage::write(heap), std::nullopt};
  } catch (const std::bad_alloc&) {
    return {std::nullopt, "OutOfMemory"};
  }
}

// Answers what keyCallback would find, without running an action or advancing a sequence. Empty
// means no binding, and a release never has one; a leader reports itself as consumed.
std::optional<uint8_t> Surface::keyIsBinding(KeyEvent e) const {
  e.mods = remapKeyMods(e.mods);
  if (e.action == KeyAction::release) return std::nullopt;
  const Set::Entry* entry = lookupKey(e, nullptr);
  if (entry == nullptr) return std::nullopt;
  if (std::holds_alternative<config::Binding::Leader>(entry->value)) return CORVATH_BINDING_FLAGS_CONSUMED;
  config::Binding::Flags flags;
  (void)actionsOf(entry->value, flags);
  return flags.bits();
}

// Goes action by action, not surface by surface: each action reaches the listed surfaces before
// the next one starts. Errors are logged, not returned, so one failing surface doesn't hold up the
// others.
void performAllAction(EmbeddedApp& app, Surface& origin, std::span<const config::Binding::Action> actions) {
  for (const config::Binding::Action& a : actions) {
    // An application action is sent once, to the application.
    if (isAppAction(a.tag)) {
      (void)origin.performBindingAction(a);
      continue;
    }
    // The list may change while an action runs (a surface may close): walk a copy.
    const std::vector<EmbeddedSurface*> surfaces = app.app.surfaces;
    // The copy is taken anew for each action, so a surface added by one action is included in the
    // next.
    for (EmbeddedSurface* es : surfaces) {
      if (app.app.find(es, es->surface.id) == nullptr) continue;
      const ActionResult r = es->surface.performBindingAction(a);
      if (r.error) {
        // Sixteen hex digits of a 64-bit id and the terminating zero.
        char id[17];
        std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(es->surface.id));
        log::warn("app", "error performing binding action on surface id=", std::string_view(id), " err=",
                  log::Err{*r.error});
      }
    }
  }
}

}  // namespace corvath::app
