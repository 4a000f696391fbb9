/*
 * Runs a terminal view's life by passing each event on to its parts, with the surface and the
 * focus flag kept in `state_`. A start ends the previous surface first, then brings the pointer
 * and key parts up to date; a stop quiets keys and text before the state lets go. Widget reports
 * arrive through the observer set in the constructor and withdrawn in the destructor.
 */
#include "TerminalKit/corvath_surface_view.h"

#include "TerminalKit/corvath_terminal.h"

namespace terminalkit {

CorvathSurfaceView::CorvathSurfaceView(CorvathTerminal& terminal, TerminalConfiguration configuration)
    : state_(terminal, std::move(configuration), widget_),
      keys_(state_),
      text_(state_),
      edit_(state_, text_),
      pointer_(state_, keys_, edit_) {
  widget_.setObserver(this);
}

CorvathSurfaceView::~CorvathSurfaceView() {
  stop();
  // No report of the widget reaches the parts from now on; each part's own connections end with it.
  widget_.setObserver(nullptr);
}

bool CorvathSurfaceView::start(const std::vector<std::string>& arguments, const Environment& environment,
                               const std::optional<std::string>& workingDirectory) {
  stop();
  if (!state_.start(arguments, environment, workingDirectory)) return false;
  pointer_.forgetButtons();
  keys_.sendKeysBeforeStart();
  return true;
}

void CorvathSurfaceView::beginStop() {
  // With no surface this returns before the keys are forgotten, so the stop inside `start` keeps
  // what was typed ahead of a first start for `sendKeysBeforeStart`.
  if (state_.surface() == nullptr) return;
  keys_.cursorRepeat().stop();
  keys_.forgetKeysBeforeStart();
  text_.forget();
  state_.beginStop();
}

void CorvathSurfaceView::stop() {
  beginStop();
  state_.stop();
}

void CorvathSurfaceView::setInputEnabled(bool enabled) {
  if (!enabled) {
    keys_.cursorRepeat().stop();
    keys_.forgetKeysBeforeStart();
  }
  state_.setInputEnabled(enabled);
}

void CorvathSurfaceView::applyOcclusion() {
  if (!widget_.isVisible()) keys_.cursorRepeat().stop();
  state_.applyOcclusion();
}

void CorvathSurfaceView::applyFocus() {
  const bool now = widget_.hasFocus() && widget_.hasWindow() && widget_.windowIsActive();
  // Reports that leave the outcome unchanged end here, such as a window turning active while the
  // widget has no focus.
  if (now == state_.focused()) return;
  state_.setFocused(now);
  keys_.focusChanged(now);
  state_.tellFocus();
}

void CorvathSurfaceView::widgetFocusChanged() {
  applyFocus();
  state_.terminal().applicationActivityChanged();
}

void CorvathSurfaceView::widgetDisplayChanged() {
  state_.updateDisplay();
  state_.updateBacking();
}

}  // namespace terminalkit
