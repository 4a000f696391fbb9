#pragma once
// The view of one pane (its session's terminal with the session overlay and the ended note above
// it), the overlay itself, the ended note and the glass card a pane rests on. GTK 4, main thread
// only. The tab view decides which overlay and note are shown and what they say.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/session/terminal_session.h"
#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"
#include "Kavro/window_rules/tab_geometry.h"

namespace kavro::window {

// Whether the toolkit prefers dark colours (the appearance every view follows).
bool prefersDark();

// The window content's translucent background (the dark appearance lays a tint of black 0.18 over
// it).
GdkRGBA contentBackground(bool dark);

// Where GTK's GL renderer repaints the whole window for every frame on a GL the processor draws
// (platform::ui::windowFramesDrawnFlat), every full-window layer and every clip with round corners
// over a pane costs a pass of the processor over its pixels. There the window's content paints
// one opaque colour, its translucent background already laid over the theme's, and a pane's round
// corners are drawn as small caps of that colour over its square edges instead of a round clip
// over the whole terminal: the same pixels. Nothing elsewhere. `widget` is any widget of the window.
std::optional<GdkRGBA> flatBackdrop(GtkWidget* widget);
// One of those caps for a pane of `width` by `height`, corner 0 top left, 1 top right, 2 bottom
// right, 3 bottom left: the part of the corner's square a round clip of `radius` leaves out, in
// `colour`, in the pane's coordinates.
GskRenderNode* cornerCap(double radius, const GdkRGBA& colour, int corner, int width, int height);
// A translucent `above` laid over an opaque `below` as GTK's GL renderer blends them into a buffer
// of eight bits a channel (colours handed over as half floats, each result rounded to the buffer's
// steps): one opaque colour that paints the same pixels as the two layers.
GdkRGBA laidOver(const GdkRGBA& below, const GdkRGBA& above);
// The glass card behind a pane of `width` by `height` with corners of `radius`: the glass and the
// dark appearance's tint, clipped to the round corners. Over a flat backdrop (`backdrop`, see
// flatBackdrop) the glass between the corners is one opaque colour, the two layers laid over the
// backdrop already, drawn without a clip; only the corners' squares keep the translucent layers
// and the round clip, so that the arcs are drawn exactly as before. GTK's GL renderer then blends
// no layer over the pane's whole area and runs no clip there.
void drawPaneCard(GtkSnapshot* snapshot, int width, int height, double radius, bool dark,
                  const std::optional<GdkRGBA>& backdrop);
// The opaque colour of a card's glass between its corners over a flat `backdrop`.
GdkRGBA cardColour(const GdkRGBA& backdrop, bool dark);
// The whole pixels that the opaque glass of the shown cards below `ancestor` covers where they are
// drawn over a flat backdrop, in `ancestor`'s coordinates: a backdrop painted there is never seen.
// A card under a translucent widget counts for nothing, and each part is cut to the widgets that
// hold the card.
std::vector<cairo_rectangle_int_t> opaqueCardParts(GtkWidget* ancestor);
// Appends `colour` over `width` by `height` less the `holes`.
void appendColourAround(GtkSnapshot* snapshot, const GdkRGBA& colour, int width, int height,
                        const std::vector<cairo_rectangle_int_t>& holes);

struct OverlayState {
  struct Button {
    std::string title;
    std::function<void()> action;
  };
  std::string status;
  bool spins = false;
  std::vector<Button> buttons;
};

// A row of push buttons that keeps its buttons while their titles stay the same and always runs
// the actions of the last state.
class ButtonRow {
 public:
  explicit ButtonRow(int spacing, bool large);
  ButtonRow(const ButtonRow&) = delete;
  ButtonRow& operator=(const ButtonRow&) = delete;
  GtkWidget* widget() const { return box_; }
  void apply(const std::vector<OverlayState::Button>& buttons);
  std::vector<GtkWidget*> buttons() const;
  // What a press of the button tagged `index` does: its action, or nothing for a stale tag.
  void press(int index);

 private:
  GtkWidget* box_;
  bool large_;
  std::vector<std::function<void()>> actions_;
  Connections connections_;  // last: ends first
};

// The status line, the spinner and the button row that both session overlays show: children of the
// overlay's canvas, in that order.
class OverlayBlock {
 public:
  OverlayBlock(GtkWidget* canvas, double fontSize, int buttonSpacing, bool largeButtons);
  OverlayBlock(const OverlayBlock&) = delete;
  OverlayBlock& operator=(const OverlayBlock&) = delete;
  // Shows the state's status as plain text, runs the spinner while the state spins, keeps or
  // replaces the buttons, and asks the canvas for a new layout.
  void apply(const OverlayState& state);
  // The button row's fitting size; nothing without buttons.
  Size buttonsSize();
  // Places the parts; the row is hidden without a rectangle.
  void place(const std::optional<Rect>& spinner, const Rect& status, const std::optional<Rect>& buttons);

  GtkWidget* const status;
  GtkWidget* const spinner;
  ButtonRow row;
  bool spins = false;

 private:
  GtkWidget* canvas_;
};

// The centred block of a status line, a spinner and buttons over a pane.
class PaneOverlay {
 public:
  PaneOverlay();
  PaneOverlay(const PaneOverlay&) = delete;
  PaneOverlay& operator=(const PaneOverlay&) = delete;
  GtkWidget* widget() const { return canvas_; }
  void apply(const OverlayState& state);
  std::function<void()> onClick = [] {};

  GtkWidget* statusLabel() const { return block_.status; }
  GtkWidget* spinner() const { return block_.spinner; }
  ButtonRow& buttonRow() { return block_.row; }
  bool spins() const { return block_.spins; }

 private:
  void layout(int width, int height);
  OwnedWidget canvas_;
  OverlayBlock block_;
  Connections connections_;  // last: ends first
};

// A small glass capsule with one line of text.
class TabNote {
 public:
  explicit TabNote(const std::string& text);
  TabNote(const TabNote&) = delete;
  TabNote& operator=(const TabNote&) = delete;
  GtkWidget* widget() const { return canvas_; }
  GtkWidget* label() const { return label_; }
  // Changes the line it shows (and its size with it).
  void setText(const std::string& text);
  // The label's fitting size (unrounded).
  Size labelSize() const;

 private:
  OwnedWidget canvas_;
  GtkWidget* label_;
  Connections connections_;  // last: ends first
};

// The glass card behind a pane; it never takes the pointer.
class PaneCard {
 public:
  PaneCard();
  PaneCard(const PaneCard&) = delete;
  PaneCard& operator=(const PaneCard&) = delete;
  GtkWidget* widget() const { return canvas_; }
  void setRadius(double radius);
  double radius() const { return radius_; }
  // Whether its pane paints the card's colour over all of the card's room itself (see
  // PaneView::coversItsCard): the card then draws nothing.
  void setCovered(bool covered);
  bool covered() const { return covered_; }
  // The glass itself, and the tint over it: black at 0.2 in dark appearance, none in light.
  static GdkRGBA glass(bool dark);
  static GdkRGBA tint(bool dark);

 private:
  OwnedWidget canvas_;
  double radius_ = 8;
  bool covered_ = false;
  Connections connections_;  // last: ends first
};

class PaneView {
 public:
  explicit PaneView(std::shared_ptr<TerminalSession> session);
  ~PaneView();
  PaneView(const PaneView&) = delete;
  PaneView& operator=(const PaneView&) = delete;

  GtkWidget* widget() const { return canvas_; }
  TerminalSession& session() const { return *session_; }
  GtkWidget* content() const { return content_; }
  PaneOverlay& overlay() { return overlay_; }
  TabNote& endedNote() { return note_; }

  void focusContent();
  // reconnectsOnReturn for this pane's session.
  bool handleReturnKey(guint keyval, GdkModifierType modifiers);
  void setRadius(double radius);
  double radius() const { return radius_; }
  // Over a flat backdrop the terminal is laid over its card's colour and paints all of the pane,
  // the round corners' caps over it: the card under the pane need not be drawn, and GTK's GL
  // renderer blends no layer of the pane's size under the terminal.
  bool coversItsCard() const { return coversCard_; }

 private:
  void layout(int width, int height);
  // Gives the terminal the card's colour over this backdrop when it changed, and notes whether
  // the terminal paints it.
  void layTerminalOver(const GdkRGBA& backdrop);
  std::shared_ptr<TerminalSession> session_;
  OwnedWidget canvas_;
  GtkWidget* content_ = nullptr;
  bool attachesAtLayout_ = false;
  PaneOverlay overlay_;
  TabNote note_{kEndedNoteText};
  double radius_ = 8;
  // Whether the last drawing pushed the round clip, which the drawing above its children pops.
  bool clipped_ = false;
  bool coversCard_ = false;
  std::optional<GdkRGBA> terminalBackdrop_;  // as last given to the terminal
  // The corners drawn over a flat backdrop, kept while their radius and colour stay, so that GTK
  // draws the image it made of them before.
  struct CornerCaps {
    double radius = 0;
    GdkRGBA colour{};
    int width = 0, height = 0;
    GskRenderNode* nodes[4] = {nullptr, nullptr, nullptr, nullptr};
    ~CornerCaps();
    void make(double radius, const GdkRGBA& colour, int width, int height);
  } caps_;
  Connections connections_;  // last: ends first
};

SessionPhase sessionPhase(TerminalSession::Phase phase);

// Return or keypad Enter without Control, Alt or Super on an ended or failed session reconnects
// it; true when the key was used.
bool reconnectsOnReturn(TerminalSession& session, guint keyval, GdkModifierType modifiers);

}  // namespace kavro::window
