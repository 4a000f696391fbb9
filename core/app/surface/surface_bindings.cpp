// Binding actions on one surface: what a key binding, a menu or the application by name asks of
// it. Writes to the program go to the io thread, window and tab work to the application as runtime
// actions; the terminal is read and changed only under the terminal mutex. Also the key-table
// stack and the end of a key sequence, which key input shares.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app/embed/interface_failure.h"
#include "core/app/surface/surface.h"
#include "core/app/surface/surface_text.h"
#include "core/config/values.h"
#include "core/support/log.h"
#include "core/support/panic.h"

namespace corvath::app {

namespace {

using A = config::Binding::ActionTag;
namespace p = action_payload;

// csi and esc sequences are assembled in a buffer of this size; longer ones are refused.
constexpr size_t kEscapeBufferSize = 128;
// Font sizes a binding can reach, in points.
constexpr float kMinPoints = 1.0f, kMaxPoints = 255.0f;

// A plain false is not an error. It says the surface had nothing to do, and the C entry at the end
// passes it on without logging anything.
constexpr ActionResult performed(bool v = true) { return {std::nullopt, v}; }
// The result holds only a view of the name, so the name must outlive it, as a string literal does.
ActionResult failed(std::string_view e) { return {e, false}; }

// The runtime action that stands for an application-level binding action, sent to the app.
std::optional<RuntimeAction> appRuntimeAction(const config::Binding::Action& a) {
  // Five tags that isAppAction accepts have no case here: ignore, unbind, new_window, undo and
  // redo. performBindingAction deals with them before it calls this function.
  switch (a.tag) {
    case A::show_gtk_inspector: return RuntimeAction{CORVATH_ACTION_SHOW_GTK_INSPECTOR, {}};
    case A::open_config: return RuntimeAction{CORVATH_ACTION_OPEN_CONFIG, p::Unsigned{a.choice}};
    case A::reload_config: return RuntimeAction{CORVATH_ACTION_RELOAD_CONFIG, p::Boolean{false}};
    case A::set_window_theme: return RuntimeAction{CORVATH_ACTION_SET_WINDOW_THEME, p::Unsigned{a.choice}};
    case A::close_all_windows: return RuntimeAction{CORVATH_ACTION_CLOSE_ALL_WINDOWS, {}};
    case A::toggle_quick_terminal: return RuntimeAction{CORVATH_ACTION_TOGGLE_QUICK_TERMINAL, {}};
    case A::toggle_visibility: return RuntimeAction{CORVATH_ACTION_TOGGLE_VISIBILITY, {}};
    case A::check_for_updates: return RuntimeAction{CORVATH_ACTION_CHECK_FOR_UPDATES, {}};
    case A::quit: return RuntimeAction{CORVATH_ACTION_QUIT, {}};
    default: return std::nullopt;
  }
}


// The runtime action a forwarded binding action becomes, sent to this surface; none for the
// actions the surface performs itself.
std::optional<RuntimeAction> forwardedAction(const config::Binding::Action& a, const Size& size) {
  switch (a.tag) {
    case A::new_tab: return RuntimeAction{CORVATH_ACTION_NEW_TAB, {}};
    case A::previous_tab: return RuntimeAction{CORVATH_ACTION_GOTO_TAB, p::Signed{CORVATH_GOTO_TAB_PREVIOUS}};
    case A::next_tab: return RuntimeAction{CORVATH_ACTION_GOTO_TAB, p::Signed{CORVATH_GOTO_TAB_NEXT}};
    case A::last_tab: return RuntimeAction{CORVATH_ACTION_GOTO_TAB, p::Signed{CORVATH_GOTO_TAB_LAST}};
    case A::goto_tab:
      // Tab 3 goes out as a plain 3, in the same signed field that carries the constants for
      // previous, next and last above.
      return RuntimeAction{CORVATH_ACTION_GOTO_TAB, p::Signed{static_cast<int32_t>(static_cast<uint32_t>(a.unsigned_))}};
    case A::move_tab: return RuntimeAction{CORVATH_ACTION_MOVE_TAB, p::Signed{a.integer}};
    case A::move_tab_to_new_window: return RuntimeAction{CORVATH_ACTION_MOVE_TAB_TO_NEW_WINDOW, {}};
    case A::toggle_tab_overview: return RuntimeAction{CORVATH_ACTION_TOGGLE_TAB_OVERVIEW, {}};
    // The payload alone tells the three prompts apart: 0 for the surface, 1 for the tab, 2 for the
    // window.
    case A::prompt_surface_title: return RuntimeAction{CORVATH_ACTION_PROMPT_TITLE, p::Unsigned{0}};
    case A::prompt_tab_title: return RuntimeAction{CORVATH_ACTION_PROMPT_TITLE, p::Unsigned{1}};
    case A::prompt_window_title: return RuntimeAction{CORVATH_ACTION_PROMPT_TITLE, p::Unsigned{2}};
    case A::new_split: {
      // Only choice 4 is resolved here, because it depends on the surface's current size; other
      // choices pass through unchanged. 800 by 600 gives 0 (right), while 600 by 800 and the
      // square 700 by 700 give 1 (down).
      uint32_t dir = a.choice;
      // auto: down on a surface at most as wide as it is high, else right.
      if (dir == 4) dir = size.screen_width <= size.screen_height ? 1 : 0;
      return RuntimeAction{CORVATH_ACTION_NEW_SPLIT, p::Unsigned{dir}};
    }
    case A::goto_split: return RuntimeAction{CORVATH_ACTION_GOTO_SPLIT, p::Unsigned{a.choice}};
    case A::goto_window: return RuntimeAction{CORVATH_ACTION_GOTO_WINDOW, p::Unsigned{a.choice}};
    case A::toggle_split_zoom: return RuntimeAction{CORVATH_ACTION_TOGGLE_SPLIT_ZOOM, {}};
    case A::resize_split:
      // The amount travels in 16 bits, so values up to 65535 arrive unchanged.
      return RuntimeAction{CORVATH_ACTION_RESIZE_SPLIT,
                           p::ResizeSplit{static_cast<uint16_t>(a.unsigned_), a.choice}};
    case A::equalize_splits: return RuntimeAction{CORVATH_ACTION_EQUALIZE_SPLITS, {}};
    case A::reset_window_size: return RuntimeAction{CORVATH_ACTION_RESET_WINDOW_SIZE, {}};
    case A::inspector: return RuntimeAction{CORVATH_ACTION_INSPECTOR, p::Unsigned{a.choice}};
    case A::show_on_screen_keyboard: return RuntimeAction{CORVATH_ACTION_SHOW_ON_SCREEN_KEYBOARD, {}};
    case A::close_tab: return RuntimeAction{CORVATH_ACTION_CLOSE_TAB, p::Unsigned{a.choice}};
    case A::close_window: return RuntimeAction{CORVATH_ACTION_CLOSE_WINDOW, {}};
    case A::toggle_maximize: return RuntimeAction{CORVATH_ACTION_TOGGLE_MAXIMIZE, {}};
    case A::toggle_window_decorations: return RuntimeAction{CORVATH_ACTION_TOGGLE_WINDOW_DECORATIONS, {}};
    case A::toggle_window_float_on_top: return RuntimeAction{CORVATH_ACTION_FLOAT_WINDOW, p::Unsigned{2}};
    case A::toggle_secure_input: return RuntimeAction{CORVATH_ACTION_SECURE_INPUT, p::Unsigned{2}};
    case A::toggle_command_palette: return RuntimeAction{CORVATH_ACTION_TOGGLE_COMMAND_PALETTE, {}};
    case A::toggle_background_opacity: return RuntimeAction{CORVATH_ACTION_TOGGLE_BACKGROUND_OPACITY, {}};
    case A::copy_title_to_clipboard: return RuntimeAction{CORVATH_ACTION_COPY_TITLE_TO_CLIPBOARD, {}};
    case A::start_search: return RuntimeAction{CORVATH_ACTION_START_SEARCH, p::Text{""}};
    default: return std::nullopt;
  }
}

// The one caller passes the three title tags, so the default stands for set_surface_title.
corvath_action_tag_e titleTag(A tag) {
  switch (tag) {
    case A::set_tab_title: return CORVATH_ACTION_SET_TAB_TITLE;
    case A::set_window_title: return CORVATH_ACTION_SET_WINDOW_TITLE;
    default: return CORVATH_ACTION_SET_TITLE;
  }
}

}  // namespace

// performBindingAction tests this first, so a tag listed here never reaches forwardedAction or the
// surface's own switch. A tag added here also needs a case in the inner switch or in
// appRuntimeAction; without one the action answers performed although nothing was sent.
bool isAppAction(A tag) {
  switch (tag) {
    case A::ignore: case A::unbind: case A::new_window: case A::show_gtk_inspector: case A::open_config:
    case A::reload_config: case A::set_window_theme: case A::close_all_windows: case A::toggle_quick_terminal:
    case A::toggle_visibility: case A::check_for_updates: case A::undo: case A::redo: case A::quit:
      return true;
    default:
      return false;
  }
}

// Tries three routes in a fixed order: application actions, then actions forwarded to the
// application for this surface, then work done here. The last group takes the terminal mutex case
// by case, each for as short a stretch as it needs.
ActionResult Surface::performBindingAction(const config::Binding::Action& a) {
  EmbeddedSurface& es = *embedded;
  if (isAppAction(a.tag)) {
    switch (a.tag) {
      case A::ignore: return performed();
      // Nothing to perform: reachable only through the text entry.
      case A::unbind: return performed(false);
      case A::new_window: {
        // The action names this surface only while the application still lists it. Otherwise it
        // goes out with a null target, and a window is still requested.
        const bool listed = std::find(app->app.surfaces.begin(), app->app.surfaces.end(), &es) != app->app.surfaces.end();
        app->runtime.send(listed ? es.handle() : nullptr, {CORVATH_ACTION_NEW_WINDOW, {}});
        return performed();
      }
      // Undo and redo are sent for this surface and answer with what the send returned, whereas
      // the other application actions answer performed regardless.
      case A::undo: return performed(es.send({CORVATH_ACTION_UNDO, {}}));
      case A::redo: return performed(es.send({CORVATH_ACTION_REDO, {}}));
      default:
        // The null target makes this an action of the application and not of the surface the key
        // was pressed in.
        if (std::optional<RuntimeAction> r = appRuntimeAction(a)) app->runtime.send(nullptr, *r);
        return performed();
    }
  }
  if (std::optional<RuntimeAction> r = forwardedAction(a, size)) return performed(es.send(*r));

  // Only references are bound here and no lock is held yet. Reading or changing the terminal
  // through them needs a FutexLock in the case itself.
  Terminal& t = termio->terminal;
  termio::FutexMutex& mutex = renderer_state.mutex;
  switch (a.tag) {
    case A::set_surface_title:
    case A::set_tab_title:
    case A::set_window_title: {
      // The copy also stays alive until send has returned, which the payload needs if it only
      // refers to the text.
      const std::string title = a.bytes;  // NUL-terminated for the callback
      return performed(es.send({titleTag(a.tag), p::Text{title}}));
    }
    case A::toggle_fullscreen:
      return performed(es.send(
          {CORVATH_ACTION_TOGGLE_FULLSCREEN, p::Unsigned{static_cast<uint32_t>(config.macos_non_native_fullscreen)}}));

    case A::csi:
    case A::esc: {
      const std::string_view prefix = a.tag == A::csi ? "\x1b[" : "\x1b";
      // The prefix counts towards the 128 bytes, so a csi text may have 126 bytes and an esc text
      // 127. The test has to stay ahead of the two memcpy calls, which have no bound of their own.
      if (prefix.size() + a.bytes.size() > kEscapeBufferSize) return failed("NoSpaceLeft");
      char buf[kEscapeBufferSize];
      std::memcpy(buf, prefix.data(), prefix.size());
      std::memcpy(buf + prefix.size(), a.bytes.data(), a.bytes.size());
      // Queued before the mutex is taken, with false as the second argument. sendPasteEvent, which
      // queues while holding the mutex, passes true; moving a call across a lock means looking at
      // that argument again.
      queueIo(termio::TermioMessage::write(std::string_view(buf, prefix.size() + a.bytes.size())), false);
      termio::FutexLock lock(mutex);
      scrollToBottom();
      return performed();
    }
    case A::text: {
      std::string unescaped;
      unescaped.reserve(a.bytes.size());
      // A text that does not parse is logged and the action still answers performed: no error is
      // returned, nothing is written and the viewport stays where it is.
      if (const config::Error e = config::parseEscapedString(a.bytes, unescaped); e != config::Error::None) {
        log::warn("surface", "error parsing text binding text=", log::Escaped{a.bytes}, " err=",
                  log::Err{config::errorName(e)});
        return performed();
      }
      queueIo(termio::TermioMessage::write(unescaped), false);
      termio::FutexLock lock(mutex);
      scrollToBottom();
      return performed();
    }
    case A::cursor_key: {
      // The binding carries two texts, and the terminal's cursor key mode picks one. An up arrow,
      // for instance, is ESC O A in application mode and ESC [ A in normal mode. The mode must be
      // read under the mutex, so the lock comes before the write here, and its scope ends before
      // the message is queued.
      bool application = false;
      {
        termio::FutexLock lock(mutex);
        scrollToBottom();
        application = t.modes.get(Mode::cursor_keys);
      }
      // A copy, not a reference to the binding's text: a configuration change may free that
      // text before the io thread writes it.
      queueIo(termio::TermioMessage::write(application ? a.bytes2 : a.bytes), false);
      return performed();
    }

    case A::reset: {
      // The reset works on the terminal directly under the mutex, while clear_screen below hands
      // its work to the io thread.
      termio::FutexLock lock(mutex);
      t.fullReset();
      return performed();
    }
    case A::clear_screen: {
      {
        // The lock covers only this test and is released before the message is queued. On the
        // alternate screen nothing is cleared and the answer is false.
        termio::FutexLock lock(mutex);
        if (t.activeKey() == Terminal::ScreenKey::alternate) return performed(false);
      }
      queueIo(termio::TermioMessage::flag(termio::TermioMessage::Kind::clear_screen, true), false);
      return performed();
    }
    case A::toggle_readonly:
      // Flipped before the send, so the application is told the new state: 1 for read-only, 0 for
      // writable. Whatever the send returns, the surface keeps the new state.
      readonly = !readonly;
      es.send({CORVATH_ACTION_READONLY, p::Unsigned{readonly ? 1u : 0u}});
      return performed();
    case A::toggle_mouse_reporting:
      // The switch is made in the surface's own copy of the configuration, so it lasts until that
      // copy is replaced.
      config.mouse_reporting = !config.mouse_reporting;
      return performed();

    case A::copy_to_clipboard: {
      termio::FutexLock lock(mutex);
      Screen& screen = t.screen();
      if (!screen.selection) return performed(false);
      // Copied by value, because clearing the selection below changes the screen's own record.
      const Selection sel = *screen.selection;
      const int32_t standard[] = {CORVATH_CLIPBOARD_STANDARD};
      // The mask keeps the choice within the four CopyFormat values: 0 plain, 1 vt, 2 html, 3
      // mixed.
      if (SurfaceError e = copySelection(sel, standard, static_cast<CopyFormat>(a.choice & 3))) return failed(*e);
      if (config.selection_clear_on_copy) {
        // By now the copy has succeeded, so a failure to clear the selection is only logged and
        // does not turn the action into an error.
        if (SurfaceError e = setSelection(std::nullopt))
          log::warn("surface", "failed to clear selection after copy err=", log::Err{*e});
        wakeRenderer();
      }
      return performed();
    }
    case A::paste_from_clipboard:
    case A::paste_from_selection: {
      const int32_t which = a.tag == A::paste_from_clipboard ? CORVATH_CLIPBOARD_STANDARD : CORVATH_CLIPBOARD_SELECTION;
      ClipboardStart r = startClipboardRequest(which, ClipboardRequest::paste(which));
      if (r.error) return failed(*r.error);
      // Only a request that became pending counts as performed. When the read callback refuses,
      // the answer is false without an error, and the returned request is freed with `r`.
      return performed(r.result == CORVATH_CLIPBOARD_READ_PENDING);
    }
    case A::copy_url_to_clipboard: {
      // The remembered flag is a cheap way out. The link itself is looked up again below under the
      // mutex, since the terminal's contents may have changed since the pointer last moved.
      if (!mouse.over_link) return performed(false);
      std::string text;
      {
        termio::FutexLock lock(mutex);
        LinkResult r = linkAtPos(es.pointer_x, es.pointer_y, mouse.mods);
        if (r.error) return failed(*r.error);
        if (!r.link) return performed(false);
        Screen& screen = t.screen();
        // A program's hyperlink can show any text over its target, so its URI is fetched from the
        // link's first cell. For a pattern link the matched text is itself the URL and is read
        // from the screen.
        if (r.link->action == 1) {
          std::optional<std::string_view> uri = hyperlinkUri(r.link->range.start);
          if (!uri) {
            log::warn("surface", "failed to get URI for OSC8 hyperlink");
            return performed(false);
          }
          text = *uri;
        } else {
          std::optional<std::string> s =
              screenSelectionString(screen, r.link->range, config.clipboard_trim_trailing_spaces, nullptr);
          if (!s) {
            log::err("surface", "error reading url string err=", log::Err{"OutOfMemory"});
            return performed(false);
          }
          text = std::move(*s);
        }
        // The entry only refers to `text`, which outlives the call because it is declared outside
        // the locked block.
        const ClipboardAnswer::Content entry{"text/plain", text};
        if (SurfaceError e = setClipboard(CORVATH_CLIPBOARD_STANDARD, {&entry, 1}, false)) {
          log::err("surface", "error copying url to clipboard err=", log::Err{*e});
          return performed(false);
        }
      }
      return performed();
    }

    case A::increase_font_size:
    case A::decrease_font_size:
    case A::reset_font_size:
    case A::set_font_size: {
      float points = font_size.points;
      // The step is never negative, so increase cannot shrink the font nor decrease enlarge it,
      // and NaN becomes a step of 0. From 254 points a step of 5 ends at 255; from 3 points a
      // decrease of 5 ends at 1.
      const float amount = std::isnan(a.number) ? 0.0f : std::clamp(a.number, 0.0f, kMaxPoints);
      bool adjusted = true;
      switch (a.tag) {
        case A::increase_font_size: points = std::min(points + amount, kMaxPoints); break;
        case A::decrease_font_size: points = std::max(points - amount, kMinPoints); break;
        case A::reset_font_size:
          // Goes back to the configured size and clears the adjusted mark, so the size no longer
          // counts as chosen by the user.
          points = config.font_size;
          adjusted = false;
          break;
        // set_font_size uses the raw number and not `amount`, because its lower bound is 1 and not
        // 0. A request for 0 or NaN gives 1 point, and one for 300 gives 255.
        default: points = std::isnan(a.number) ? kMinPoints : std::clamp(a.number, kMinPoints, kMaxPoints); break;
      }
      if (const font::Error e = setFontSize({points, font_size.xdpi, font_size.ydpi}); e != font::Error::None)
        return failed(font::errorName(e));
      // Recorded only after setFontSize has succeeded; a failed change leaves both the error and
      // the old mark in place.
      font_size_adjusted = adjusted;
      return performed();
    }

    case A::search: return searchAction(a.bytes);
    case A::search_selection: {
      std::optional<std::string> text = selectionString();
      if (!text) return performed(false);
      return performed(es.send({CORVATH_ACTION_START_SEARCH, p::Text{*text}}));
    }
    case A::navigate_search: {
      // There is nothing to step through until a search is running.
      if (!search) return performed(false);
      search::SearchThread::Message m;
      m.kind = search::SearchThread::Message::Kind::select;
      // Choice 0 steps to the previous match, anything else to the next.
      m.direction = a.choice == 0 ? search::SelectDirection::previous : search::SelectDirection::next;
      (void)search->push(std::move(m));
      // The message must be in the mailbox before the thread is woken, or the thread could wake,
      // find nothing and miss it.
      search->notify();
      return performed();
    }
    case A::end_search: {
      // Taken before stopSearch, which ends the search that this test looks at. The application is
      // told about the end even when no search was running; only the answer differs.
      const bool running = search != nullptr;
      stopSearch();
      es.send({CORVATH_ACTION_END_SEARCH, {}});
      return performed(running);
    }

    case A::scroll_to_top:
    case A::scroll_to_bottom:
      queueIo(termio::TermioMessage::scrollViewport(
                  {a.tag == A::scroll_to_top ? termio::ScrollRequest::Kind::top : termio::ScrollRequest::Kind::bottom, 0}),
              false);
      return performed();
    case A::scroll_page_up:
    case A::scroll_page_down: {
      // Widened to a signed type first so that page up can negate it: 24 rows give -24 for up and
      // 24 for down.
      const int64_t rows = size.rows();
      queueIo(termio::TermioMessage::scrollViewport(
                  {termio::ScrollRequest::Kind::delta, a.tag == A::scroll_page_up ? -rows : rows}),
              false);
      return performed();
    }
    case A::scroll_page_fractional: {
      // On 25 rows 0.5 gives 12.5, which becomes 12 rows down, and -0.5 becomes 12 rows up.
      const float delta = a.number * static_cast<float>(size.rows());
      // Truncated towards zero; a fraction beyond any screen saturates.
      const int64_t rows = std::isnan(delta) ? 0 : static_cast<int64_t>(std::clamp(delta, -9.0e18f, 9.0e18f));
      queueIo(termio::TermioMessage::scrollViewport({termio::ScrollRequest::Kind::delta, rows}), false);
      return performed();
    }
    case A::scroll_page_lines:
      queueIo(termio::TermioMessage::scrollViewport({termio::ScrollRequest::Kind::delta, a.integer}), false);
      return performed();
    case A::jump_to_prompt:
      queueIo(termio::TermioMessage::jumpToPrompt(a.integer), false);
      return performed();
    case A::scroll_to_row: {
      // Scrolls the page list here under the mutex instead of queuing a request, so the renderer
      // has to be woken by hand afterwards.
      termio::FutexLock lock(mutex);
      PageList::ScrollTarget target;
      target.kind = PageList::ScrollTarget::row;
      target.row_value = a.unsigned_;
      t.screen().pages.scroll(target);
      wakeRenderer();
      return performed();
    }
    case A::scroll_to_selection: {
      termio::FutexLock lock(mutex);
      Screen& screen = t.screen();
      if (!screen.selection) return performed(false);
      // The top left corner is computed from the selection, so it does not matter in which
      // direction the user dragged. The target below stores the address of this local, which must
      // therefore live until scroll returns.
      const Pin top_left = screen.selection->topLeft(screen.pages);
      PageList::ScrollTarget target;
      target.kind = PageList::ScrollTarget::pin;
      target.pin_value = &top_left;
      screen.pages.scroll(target);
      wakeRenderer();
      return performed();
    }

    case A::select_all: {
      termio::FutexLock lock(mutex);
      Screen& screen = t.screen();
      // A screen with nothing to select still answers performed, and an existing selection is then
      // left alone.
      if (std::optional<Selection> sel = screen.selectAll()) {
        if (SurfaceError e = setSelectionAndCopy(*sel)) return failed(*e);
        wakeRenderer();
      }
      return performed();
    }
    case A::adjust_selection: {
      termio::FutexLock lock(mutex);
      Screen& screen = t.screen();
      if (!screen.selection) return performed(false);
      // The order matters: adjust moves the end of the selection, and keepSelectionEndVisible then
      // scrolls to the end as it is after the move. The selection was changed in place, so the
      // screen is marked dirty before the renderer is woken.
      screen.selection->adjust(screen, static_cast<Selection::Adjustment>(a.choice));
      keepSelectionEndVisible(screen);
      screen.dirty |= 1;
      wakeRenderer();
      return performed();
    }

    case A::write_scrollback_file:
    case A::write_screen_file:
    case A::write_selection_file: {
      const ScreenFileExtent extent = a.tag == A::write_scrollback_file ? ScreenFileExtent::history
                                      : a.tag == A::write_screen_file   ? ScreenFileExtent::screen
                                                                        : ScreenFileExtent::selection;
      if (SurfaceError e = writeScreenFile(extent, static_cast<ScreenFileAction>(a.choice), a.choice2))
        return failed(*e);
      return performed();
    }

    case A::close_surface:
      // No member is touched after close(); the answer comes from a free function.
      close();
      return performed();
    case A::end_key_sequence:
      // The held-back keys go to the program, and the queue's memory is kept for the next
      // sequence.
      endKeySequence(KeySequenceEnd::flush, KeySequenceMemory::retain);
      return performed();
    case A::activate_key_table:
    case A::activate_key_table_once:
      return activateKeyTable(a.bytes, a.tag == A::activate_key_table_once);
    case A::deactivate_key_table: {
      if (table_stack.empty()) return performed(false);
      // Only the innermost table ends, and the one below it takes over. The first field of the
      // KeyTable payload says what happened: 0 activated, 1 the top one ended, 2 all ended.
      table_stack.pop_back();
      if (table_stack.empty()) table_stack.shrink_to_fit();
      es.send({CORVATH_ACTION_KEY_TABLE, p::KeyTable{1, {}}});
      return performed();
    }
    case A::deactivate_all_key_tables: {
      if (table_stack.empty()) return performed(false);
      table_stack.clear();
      table_stack.shrink_to_fit();
      es.send({CORVATH_ACTION_KEY_TABLE, p::KeyTable{2, {}}});
      return performed();
    }

    case A::crash:
      // The choice picks the thread that goes down: 0 this one, 1 the io thread, anything else the
      // renderer.
      switch (a.choice) {
        case 0: panic("crash binding action, crashing intentionally");
        case 1: queueIo(termio::TermioMessage::bare(termio::TermioMessage::Kind::crash), false); return performed();
        default: {
          termio::RendererMessage m;
          m.kind = termio::RendererMessage::Kind::crash;
          if (renderer_thread) {
            (void)renderer_mailbox.push(m, termio::Timeout::forever());
            // The message is already in the mailbox, so a failed wakeup is only logged.
            if (const platform::evloop::Errno e = renderer_thread->wakeup().notify(); e != 0)
              log::warn("surface", "failed to notify renderer of crash message err=", log::Err{strerrorname_np(e)});
          }
          return performed();
        }
      }
    default:
      return performed(false);
  }
}

// Pushes a named table onto the stack. An unknown name, a table already on top and a full stack
// all answer false and send nothing. The entry keeps a pointer into config.keybind, which is why
// the stack may not outlive that configuration.
ActionResult Surface::activateKeyTable(std::string_view name, bool once) {
  const config::Binding::Set* set = config.keybind.getTable(name);
  if (set == nullptr) return performed(false);
  // Only the top entry is compared. With tables a and b active, b is refused but a can be pushed
  // again, giving a, b, a.
  if (!table_stack.empty() && table_stack.back().set == set) return performed(false);
  if (table_stack.size() >= kMaxKeyTableDepth) {
    log::info("surface", "ignoring activate table, max depth reached: ", log::Escaped{name});
    return performed(false);
  }
  table_stack.push_back({set, once});
  embedded->send({CORVATH_ACTION_KEY_TABLE, p::KeyTable{0, name}});
  return performed();
}

// Ends the sequence in progress, if any: the application gets an empty key sequence, lookup
// returns to its starting point, and the held-back keys are sent or discarded.
void Surface::endKeySequence(KeySequenceEnd end, KeySequenceMemory memory) {
  embedded->send({CORVATH_ACTION_KEY_SEQUENCE, p::KeySequence{}});
  bindings = nullptr;
  // Every held-back message goes exactly one way, either to the io thread in the order the keys
  // were pressed or through deinit. The records left behind are then just cleared.
  for (termio::TermioMessage& m : queued) {
    if (end == KeySequenceEnd::flush)
      queueIo(m, false);
    else
      m.deinit();
  }
  queued.clear();
  if (memory == KeySequenceMemory::free) queued.shrink_to_fit();
}

void Surface::resetKeyboardState() {
  // Together with the emptied stack this leaves neither `bindings` nor a table entry pointing into
  // the key binding sets. Held-back keys are discarded, and the application hears about the tables
  // only if one was active.
  endKeySequence(KeySequenceEnd::drop, KeySequenceMemory::free);
  if (table_stack.empty()) return;
  table_stack.clear();
  table_stack.shrink_to_fit();
  embedded->send({CORVATH_ACTION_KEY_TABLE, p::KeyTable{2, {}}});
}

// The caller must hold the terminal mutex and have checked that there is a selection, as
// adjust_selection does; the optional is dereferenced without a test.
void Surface::keepSelectionEndVisible(Screen& screen) {
  PageList& pages = screen.pages;
  const Pin end = screen.selection->endPin();
  const Pin top = pages.getTopLeft(Point::viewport);
  const std::optional<Pin> bottom = pages.getBottomRight(Point::viewport);
  if (!bottom || end.isBetween(top, *bottom)) return;
  Pin row = end;
  // Below the viewport: the end becomes the viewport's last row, when enough rows lie above.
  if (!end.isBetween(pages.getTopLeft(Point::screen), top)) {
    // With 24 rows and the end on row 100, going up 23 rows makes row 77 the top of the viewport
    // and row 100 its last. If fewer rows lie above, the end's own row stays the target, as it
    // does when the end is above the viewport.
    const uint16_t rows = pages.rows();
    if (std::optional<Pin> up = end.up(rows > 0 ? rows - 1 : 0)) row = *up;
  }
  row.x = 0;
  PageList::ScrollTarget target;
  target.kind = PageList::ScrollTarget::pin;
  target.pin_value = &row;
  pages.scroll(target);
}

// The caller must hold the terminal mutex: the scroll changes the page list directly. Also wakes
// the renderer.
void Surface::scrollToBottom() {
  Screen& screen = termio->terminal.screen();
  PageList::ScrollTarget target;
  target.kind = PageList::ScrollTarget::active;
  screen.pages.scroll(target);
  wakeRenderer();
}

}  // namespace corvath::app

// The function-level try block keeps exceptions from crossing into the C caller, which could not
// handle them.
extern "C" bool corvath_surface_binding_action(corvath_surface_t surface, const char* text, uintptr_t len) try {
  using namespace corvath;
  // A null text is accepted with length 0 and then treated as empty; with any other length it is
  // refused.
  if (surface == nullptr || (text == nullptr && len != 0)) return false;
  const std::string_view s(text == nullptr ? "" : text, len);
  config::Binding::Action action;
  if (const config::Error e = config::Binding::Action::parse(s, action); e != config::Error::None) {
    log::err("embedded_window", "error parsing binding action action=", log::Escaped{s}, " err=",
             log::Err{config::errorName(e)});
    return false;
  }
  const app::ActionResult r = app::EmbeddedSurface::from(surface)->surface.performBindingAction(action);
  if (r.error) {
    // The action as it was understood, which may be written differently from the caller's text
    // (a default parameter filled in, an alias of a choice resolved).
    const std::string formatted = action.format();
    log::err("embedded_window", "error performing binding action action=", log::Escaped{formatted}, " err=",
             log::Err{*r.error});
    return false;
  }
  // The caller sees false both for an error and for an action with nothing to do; only the log
  // tells them apart.
  return r.performed;
} catch (...) {
  // Written with its full name because the using directive above belongs to the try block and does
  // not reach this handler.
  corvath::app::interfaceError("error performing binding action err=");
  return false;
}
