#pragma once
// TerminalTabEnergyView: the activity animation a busy tab shows behind its pill or row. The GL
// view that draws it is made the first time the tab is busy where it can be seen (never again if
// that fails: no GL, a program that does not build); it then draws at most 30 frames a second on
// the frame clock and rests, drawing nothing, whenever the tab is not busy or the view cannot be
// seen. In the dark appearance its light adds to what lies behind it. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <memory>

#include "Kavro/window/canvas.h"
#include "Kavro/window/connections.h"
#include "Kavro/window/tabs/seen.h"
#include "Kavro/window_rules/energy_model.h"

namespace kavro::window {

class TerminalTabEnergyView {
 public:
  TerminalTabEnergyView();
  ~TerminalTabEnergyView();
  TerminalTabEnergyView(const TerminalTabEnergyView&) = delete;
  TerminalTabEnergyView& operator=(const TerminalTabEnergyView&) = delete;

  GtkWidget* widget() const { return canvas_; }
  // The tab is busy; a change re-evaluates at once.
  void setRunning(bool running);
  bool isRunning() const { return running_; }
  // Whether frames are being drawn now.
  bool isAnimating() const { return tick_ != 0; }
  // Whether the GL view exists, and whether making it or its program failed (then it never will).
  bool hasFill() const { return area_ != nullptr; }
  bool failed() const { return failed_; }
  unsigned long framesDrawn() const { return frames_; }
  void update();

 private:
  gboolean render(GtkGLArea* area, GdkGLContext* context);
  void createFill();
  void fail();
  OwnedWidget canvas_;
  GtkWidget* area_ = nullptr;
  bool running_ = false, attempted_ = false, failed_ = false;
  guint tick_ = 0, idle_ = 0;
  gint64 lastQueued_ = 0;
  unsigned long frames_ = 0;
  EnergyAnimation animation_;
  std::unique_ptr<SeenWatch> watch_;
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
