/*
 * Turns an action, a tag with a variant payload, into the flat C record and passes it to the
 * application's callback. The record starts out all zero; the tag then decides which union member
 * is filled, with the tags that carry one word handled ahead of the large switch. Payloads are
 * looked up by type, so one that does not belong to its tag is ignored, not misread. Texts travel
 * as pointers into the caller's strings, so the record is good only while those strings live.
 */
#include "core/app/runtime/runtime_action.h"

#include <algorithm>
#include <cstring>

namespace corvath::app {

namespace {

namespace p = action_payload;

template <typename T>
const T* as(const RuntimeAction& a) {
  // Null when the variant holds another type; the callers test for that before they read.
  return std::get_if<T>(&a.payload);
}

// Gives a boolean as 1 or 0, and 0 for a payload that is neither a word nor a boolean.
uint32_t unsignedOf(const RuntimeAction& a) {
  if (const auto* u = as<p::Unsigned>(a)) return u->value;
  if (const auto* b = as<p::Boolean>(a)) return b->value ? 1 : 0;
  return 0;
}

int64_t optionalCount(const RuntimeAction& a) {
  const auto* c = as<p::OptionalCount>(a);
  // -1 stands for "no count", which keeps it apart from a real count of 0. A payload of another
  // type gives -1 as well.
  return c && c->value ? static_cast<int64_t>(*c->value) : -1;
}

}  // namespace

// A tag listed here is finished before runtimeActionToC reaches its switch, so a case for it there
// would never run.
bool carriesWord(uint32_t tag) {
  switch (tag) {
    case CORVATH_ACTION_CLOSE_TAB:
    case CORVATH_ACTION_NEW_SPLIT:
    case CORVATH_ACTION_TOGGLE_FULLSCREEN:
    case CORVATH_ACTION_GOTO_SPLIT:
    case CORVATH_ACTION_GOTO_WINDOW:
    case CORVATH_ACTION_INSPECTOR:
    case CORVATH_ACTION_PROMPT_TITLE:
    case CORVATH_ACTION_MOUSE_SHAPE:
    case CORVATH_ACTION_MOUSE_VISIBILITY:
    case CORVATH_ACTION_RENDERER_HEALTH:
    case CORVATH_ACTION_OPEN_CONFIG:
    case CORVATH_ACTION_QUIT_TIMER:
    case CORVATH_ACTION_FLOAT_WINDOW:
    case CORVATH_ACTION_SECURE_INPUT:
    case CORVATH_ACTION_READONLY:
    case CORVATH_ACTION_SET_WINDOW_THEME:
      return true;
    default:
      return false;
  }
}

corvath_action_s runtimeActionToC(const RuntimeAction& a) {
  corvath_action_s out;
  // Clears every byte, including those of union members that are not filled below; initialising
  // with braces would promise that only for the union's first member.
  std::memset(&out, 0, sizeof out);
  out.tag = a.tag;
  corvath_action_u& u = out.action;
  if (carriesWord(a.tag)) {
    u.u32 = unsignedOf(a);
    return out;
  }
  switch (a.tag) {
    // Tags without a payload.
    case CORVATH_ACTION_QUIT:
    case CORVATH_ACTION_NEW_WINDOW:
    case CORVATH_ACTION_NEW_TAB:
    case CORVATH_ACTION_CLOSE_ALL_WINDOWS:
    case CORVATH_ACTION_TOGGLE_MAXIMIZE:
    case CORVATH_ACTION_TOGGLE_TAB_OVERVIEW:
    case CORVATH_ACTION_TOGGLE_WINDOW_DECORATIONS:
    case CORVATH_ACTION_TOGGLE_QUICK_TERMINAL:
    case CORVATH_ACTION_TOGGLE_COMMAND_PALETTE:
    case CORVATH_ACTION_TOGGLE_VISIBILITY:
    case CORVATH_ACTION_TOGGLE_BACKGROUND_OPACITY:
    case CORVATH_ACTION_EQUALIZE_SPLITS:
    case CORVATH_ACTION_TOGGLE_SPLIT_ZOOM:
    case CORVATH_ACTION_RESERVED_21:
    case CORVATH_ACTION_RESET_WINDOW_SIZE:
    case CORVATH_ACTION_RESERVED_27:
    case CORVATH_ACTION_SHOW_GTK_INSPECTOR:
    case CORVATH_ACTION_RESERVED_30:
    case CORVATH_ACTION_CLOSE_WINDOW:
    case CORVATH_ACTION_RING_BELL:
    case CORVATH_ACTION_SELECTION_CHANGED:
    case CORVATH_ACTION_UNDO:
    case CORVATH_ACTION_REDO:
    case CORVATH_ACTION_CHECK_FOR_UPDATES:
    case CORVATH_ACTION_SHOW_ON_SCREEN_KEYBOARD:
    case CORVATH_ACTION_END_SEARCH:
    case CORVATH_ACTION_COPY_TITLE_TO_CLIPBOARD:
    case CORVATH_ACTION_MOVE_TAB_TO_NEW_WINDOW:
    // A tag with no case of its own still goes out, with its number and a zero payload.
    default:
      break;

    case CORVATH_ACTION_MOVE_TAB:
      if (const auto* s = as<p::Signed>(a)) u.i64 = s->value;
      break;
    case CORVATH_ACTION_GOTO_TAB:
      // The same signed payload as for moving a tab, but the C field has 32 bits; small negative
      // values such as -1 keep their sign.
      if (const auto* s = as<p::Signed>(a)) u.i32 = static_cast<int32_t>(s->value);
      break;
    case CORVATH_ACTION_RESIZE_SPLIT:
      if (const auto* r = as<p::ResizeSplit>(a)) u.resize_split = {r->amount, r->direction};
      break;
    case CORVATH_ACTION_SIZE_LIMIT:
      if (const auto* s = as<p::SizeLimit>(a))
        u.size_limit = {s->min_width, s->min_height, s->max_width, s->max_height};
      break;
    case CORVATH_ACTION_INITIAL_SIZE:
    case CORVATH_ACTION_CELL_SIZE:
    case CORVATH_ACTION_RESIZE_WINDOW:
      if (const auto* s = as<p::Size>(a)) u.size = {s->width, s->height};
      break;
    case CORVATH_ACTION_SCROLLBAR:
      if (const auto* s = as<p::Scrollbar>(a)) u.scrollbar = {s->total, s->offset, s->len};
      break;
    case CORVATH_ACTION_RESERVED_31:
      if (const auto* r = as<p::Reserved>(a)) u.reserved = {r->a, r->b};
      break;
    case CORVATH_ACTION_DESKTOP_NOTIFICATION:
      // Only the pointers travel: both texts are NUL-terminated.
      if (const auto* n = as<p::Notification>(a)) u.desktop_notification = {n->title.data(), n->body.data()};
      break;
    case CORVATH_ACTION_SET_TITLE:
    case CORVATH_ACTION_SET_TAB_TITLE:
    case CORVATH_ACTION_SET_WINDOW_TITLE:
      // No length goes along, so the text must end in NUL. A default-made view arrives as a null
      // pointer.
      if (const auto* t = as<p::Text>(a)) u.set_title.title = t->text.data();
      break;
    case CORVATH_ACTION_PWD:
      if (const auto* t = as<p::Text>(a)) u.pwd.pwd = t->text.data();
      break;
    case CORVATH_ACTION_START_SEARCH:
      if (const auto* t = as<p::Text>(a)) u.start_search.needle = t->text.data();
      break;
    case CORVATH_ACTION_MOUSE_OVER_LINK:
      if (const auto* t = as<p::Text>(a)) {
        // An empty link always becomes null with length 0, whatever address the empty view holds.
        u.mouse_over_link.url = t->text.empty() ? nullptr : t->text.data();
        u.mouse_over_link.len = t->text.size();
      }
      break;
    case CORVATH_ACTION_KEY_SEQUENCE:
      // Without a trigger the record stays zero, so `active` is false: that is how the end of a
      // sequence is told.
      if (const auto* k = as<p::KeySequence>(a); k && k->trigger) {
        u.key_sequence.active = true;
        u.key_sequence.kind = k->trigger->kind;
        // The mask keeps the low 21 bits, enough for any code point: 0xFFE00061 becomes 0x61. Keys
        // of other kinds pass unchanged.
        u.key_sequence.key = k->trigger->kind == p::KeySequence::kCodepointKind ? k->trigger->key & 0x1FFFFF
                                                                                 : k->trigger->key;
        u.key_sequence.mods = k->trigger->mods;
      }
      break;
    case CORVATH_ACTION_KEY_TABLE:
      if (const auto* k = as<p::KeyTable>(a)) {
        // Only an activation carries the name; for both kinds of deactivation the name stays null
        // and the length 0.
        if (k->kind == 0) {
          u.key_table.kind = CORVATH_KEY_TABLE_ACTIVATE;
          u.key_table.name = k->name.data();
          u.key_table.len = k->name.size();
        } else {
          u.key_table.kind = k->kind == 2 ? CORVATH_KEY_TABLE_DEACTIVATE_ALL : CORVATH_KEY_TABLE_DEACTIVATE;
        }
      }
      break;
    case CORVATH_ACTION_COLOR_CHANGE:
      if (const auto* c = as<p::ColorChange>(a)) u.color_change = {c->which, c->r, c->g, c->b};
      break;
    case CORVATH_ACTION_RELOAD_CONFIG:
      if (const auto* b = as<p::Boolean>(a)) u.reload_config.soft = b->value;
      break;
    case CORVATH_ACTION_CONFIG_CHANGE:
      if (const auto* c = as<p::ConfigChange>(a)) u.config_change.config = c->config;
      break;
    case CORVATH_ACTION_OPEN_URL:
      // The length goes along, so the address need not end in NUL.
      if (const auto* o = as<p::OpenUrl>(a)) u.open_url = {o->kind, o->url.data(), o->url.size()};
      break;
    case CORVATH_ACTION_SHOW_CHILD_EXITED:
      if (const auto* c = as<p::ChildExited>(a)) u.child_exited = {c->exit_code, c->runtime_ms};
      break;
    case CORVATH_ACTION_PROGRESS_REPORT:
      if (const auto* pr = as<p::Progress>(a)) {
        // Three bits are kept: 0xF arrives as 7.
        u.progress_report.state = pr->state & 0x7;
        // Capped before the cast: 150 becomes 100, while an uncapped 200 would turn into -56 as a
        // signed byte. -1 says that no percentage was given, unlike 0.
        u.progress_report.progress =
            pr->percent ? static_cast<int8_t>(std::min<uint8_t>(*pr->percent, 100)) : int8_t{-1};
      }
      break;
    case CORVATH_ACTION_COMMAND_FINISHED:
      if (const auto* c = as<p::CommandFinished>(a)) {
        u.command_finished.exit_code = c->exit_code ? *c->exit_code : int16_t{-1};
        u.command_finished.duration = c->duration_ns;
      }
      break;
    case CORVATH_ACTION_SEARCH_TOTAL:
      // Not guarded by a payload check as the other cases are: optionalCount gives -1, not 0, when
      // there is nothing to count.
      u.search_total.total = optionalCount(a);
      break;
    case CORVATH_ACTION_SEARCH_SELECTED:
      u.search_selected.selected = optionalCount(a);
      break;
  }
  return out;
}

bool Runtime::send(corvath_surface_t target, const RuntimeAction& action) const {
  if (!config.action_cb) return false;
  corvath_target_s t;
  // A null surface addresses the application as a whole.
  t.tag = target ? CORVATH_TARGET_SURFACE : CORVATH_TARGET_APP;
  t.surface = target;
  // The callback runs before this returns, so the strings the record points to are still alive,
  // and its answer becomes the result.
  return config.action_cb(app, t, runtimeActionToC(action));
}

}  // namespace corvath::app
