#pragma once
// TerminalTabEnergyView: the activity animation a busy tab shows behind its pill or row. What
// draws it is chosen the first time the tab is busy where it can be seen: a GL view where the
// window composes with GL on a GPU, else the processor, into a picture in memory (GDK without GL,
// a window that composes in memory, as on a software driver, where a GL view would be copied back
// from the driver every frame, or one that composes with GL the processor draws). A GL view that
// cannot be made, or whose program does not build, leaves the drawing to the processor. It draws at most 30 frames a second on a main-loop timer,
// never holding the window's frame clock at its beat, and rests, drawing nothing, whenever the tab
// is not busy or the view cannot be seen. While the user types in the window a frame that falls
// due waits for the next frame the window paints anyway (a key's echo), so that no frame of its
// own is painted just before the echo and holds it back; the processor makes that frame's picture
// when it falls due, so that the echo's frame does not wait for it either. In the dark appearance
// its light adds to what lies behind it. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <memory>

#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"
#include "Kavro/window/tabs/seen.h"
#include "Kavro/window_rules/energy_model.h"

namespace kavro::window {

// The user pressed a key in the widget's window (its root), now.
void noteKeyTyped(GtkWidget* widget);
// When the user last pressed a key in the widget's window (monotonic time); 0 for never.
gint64 lastKeyTyped(GtkWidget* widget);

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
  bool isAnimating() const { return timer_ != 0; }
  // Whether something draws the animation: the GL view, or the processor.
  bool hasFill() const { return fill_ != Fill::none; }
  bool drawsInMemory() const { return fill_ == Fill::memory; }
  // Whether the GL view or its program failed (the processor draws instead).
  bool failed() const { return failed_; }
  unsigned long framesDrawn() const { return frames_; }
  // How many pictures the processor made (drawsInMemory).
  unsigned long picturesMade() const { return pictures_; }
  void update();

 private:
  enum class Fill { none, gl, memory };
  gboolean render(GtkGLArea* area, GdkGLContext* context);
  void createFill();
  void fail();
  void drawInMemory(GtkSnapshot* snapshot, int width, int height);
  // The processor's next picture, for the view's size now.
  void makePicture();
  void forgetPicture();
  // The timer's beat: the next frame now, or, while the user types, with or after the window's next one.
  void frameDue();
  void paintFrame();
  void rest();

  OwnedWidget canvas_;
  GtkWidget* area_ = nullptr;
  Fill fill_ = Fill::none;
  bool running_ = false, attempted_ = false, failed_ = false;
  // A frame fell due while the user typed: it goes with the window's next frame, or, where the
  // window repaints only what changed, right after it (see repaintsOnlyChanges).
  bool pending_ = false;
  // The animation was drawn in the window's frame under way (cleared once it is painted).
  bool drawnInFrame_ = false;
  guint timer_ = 0, typingEnds_ = 0, idle_ = 0;
  gulong beforePaint_ = 0;
  unsigned long frames_ = 0, pictures_ = 0;
  // The processor's picture, made when its frame fell due: a frame that shows it need not wait
  // for it (null where the frame lights no pixel); its size in points and scale; whether it was
  // painted.
  struct Picture {
    bool made = false, painted = false;
    GdkTexture* texture = nullptr;
    int width = 0, height = 0, scale = 0;
  } picture_;
  EnergyAnimation animation_;
  // What the processor's pictures of this size share, kept while the view animates.
  EnergyShape shape_;
  std::unique_ptr<SeenWatch> watch_;
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
