#include "core/renderer/display_link.h"

#include "core/renderer/frame_draw.h"
#include "core/support/log.h"

namespace corvath::renderer {

namespace {

void queueUpdate(DrawState& s, DisplayLink* dl) {
  if (dl->update_pending.exchange(true)) return;
  platform::gpu::HandoffQueue* q = s.metal.handoff;
  if (!q) {
    DisplayLink::updateOnMainThread(dl);
    return;
  }
  q->post([dl] { DisplayLink::updateOnMainThread(dl); });
}

}  // namespace

void DisplayLink::outputCallback(void* context) {
  if (!context) return;
  if (!static_cast<DrawNowSignal*>(context)->notify())
    log::err("generic_renderer", "error notifying draw_now err=", log::Err{"NotifyFailed"});
}

void DisplayLink::updateOnMainThread(DisplayLink* dl) {
  dl->update_pending = false;
  if (dl->destroy) {
    delete dl;
    return;
  }
  uint32_t requested = dl->requested_display;
  if (requested != 0 && requested != dl->current_display) {
    dl->current_display = requested;
    log::info("display_link", "updating display link display id=", requested);
    if (dl->link.setDisplay(requested) != 0)
      log::warn("display_link", "error setting display link display id err=", log::Err{"InvalidOperation"});
  }
  bool run = dl->should_run;
  if (run && !dl->link.running()) {
    dl->link.start();
  } else if (!run && dl->link.running()) {
    if (dl->link.stop() != 0) log::warn("display_link", "error stopping display link err=", log::Err{"InvalidOperation"});
  }
}

void syncDisplayLink(DrawState& s, uint32_t display_id, bool display_changed, DrawNowSignal* draw_now) {
  if (!s.display_link) {
    if (!s.window_vsync || !draw_now) return;
    auto* dl = new DisplayLink();
    if (dl->link.setOutputCallback(&DisplayLink::outputCallback, draw_now) != 0) {
      delete dl;
      log::warn("generic_renderer", "error creating display link; using fallback rendering err=",
                log::Err{"InvalidOperation"});
      return;
    }
    s.display_link = dl;
    log::info("generic_renderer", "created display link");
  }
  DisplayLink* dl = s.display_link;
  if (display_changed && display_id != 0) {
    dl->requested_display = display_id;
    queueUpdate(s, dl);
  }
  bool run = s.visible && (s.cells_changed || s.other_changed || s.animation_running || customShaderAnimating(s));
  dl->should_run = run;
  if (run != dl->link.running()) queueUpdate(s, dl);
}

void destroyDisplayLink(DrawState& s) {
  DisplayLink* dl = s.display_link;
  if (!dl) return;
  s.display_link = nullptr;
  dl->destroy = true;
  if (dl->link.running() && dl->link.stop() != 0)
    log::warn("display_link", "error stopping display link err=", log::Err{"InvalidOperation"});
  dl->link.setOutputCallback(nullptr, nullptr);
  // A queued update frees the record when it runs; otherwise nothing else refers to it.
  if (!dl->update_pending.exchange(true)) delete dl;
}

}  // namespace corvath::renderer
