/*
 * Draws a symbol in its tint and pulses or turns it while it can be seen. Configuring stores the
 * wanted animation; updateAnimation weighs it against the picture and the visibility, then starts
 * or stops the tick, and the watch runs it again when the visibility may have changed. The tick
 * itself only counts frames and asks for redraws. Drawing works out the pose from the time since
 * the start, so a late frame does not slow the motion.
 */
#include "Kavro/window/tabs/session_icon_view.h"

#include <cmath>

#include "Kavro/window/pane_view.h"
#include "Kavro/window/symbol_pictures.h"
#include "Kavro/window_rules/tab_symbols.h"

namespace kavro::window {
namespace {

constexpr double kPointSize = 14;
constexpr double kPulsePeriod = 1.25;   // seconds one way; it reverses
constexpr double kPulseLow = 0.48;
constexpr double kRotationPeriod = 8;   // seconds per turn

}  // namespace

GdkRGBA tintColour(std::optional<TerminalTabItem::Tint> tint, bool dark) {
  using Tint = TerminalTabItem::Tint;
  GdkRGBA label = dark ? GdkRGBA{1, 1, 1, 0.85f} : GdkRGBA{0, 0, 0, 0.85f};
  if (!tint) return label;
  switch (*tint) {
    // Dark enough in light to stand out from the grey sidebar and pills as text does (4.5:1).
    case Tint::secondaryLabel: return dark ? GdkRGBA{1, 1, 1, 0.55f} : GdkRGBA{0, 0, 0, 0.6f};
    case Tint::orange: return dark ? GdkRGBA{1, 0.62f, 0.04f, 1} : GdkRGBA{1, 0.58f, 0, 1};
    case Tint::green: return dark ? GdkRGBA{0.19f, 0.82f, 0.35f, 1} : GdkRGBA{0.16f, 0.7f, 0.3f, 1};
    case Tint::blue: return dark ? GdkRGBA{0.04f, 0.52f, 1, 1} : GdkRGBA{0, 0.48f, 1, 1};
  }
  return label;
}

TerminalSessionIconView::TerminalSessionIconView() : canvas_(canvasNew("kavro-session-icon")) {
  gtk_widget_set_can_target(canvas_, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(canvas_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  canvasHooks(connections_, canvas_).drawBelow = [this](GtkSnapshot* s, int w, int h) { draw(s, w, h); };
  watch_ = std::make_unique<SeenWatch>(canvas_, [this] { updateAnimation(); });
}

TerminalSessionIconView::~TerminalSessionIconView() {
  // The watch goes first, so that no callback of its own reaches updateAnimation once the picture
  // is released.
  watch_.reset();
  if (icon_) g_object_unref(icon_);
}

void TerminalSessionIconView::configure(const std::optional<std::string>& symbol,
                                        std::optional<TerminalTabItem::Tint> tint, Animation animation) {
  if (symbol != symbol_) {
    symbol_ = symbol;
    if (icon_) g_object_unref(icon_);
    // Cleared before the lookup: a symbol without an icon name assigns no new picture, and the
    // released pointer would stay behind.
    icon_ = nullptr;
    iconName_ = symbol ? symbolIconName(*symbol) : std::nullopt;
    if (iconName_) icon_ = symbolPicture(canvas_, *iconName_, int(kPointSize), 2);
    gtk_widget_queue_draw(canvas_);
  }
  if (tint != tint_) {
    tint_ = tint;
    gtk_widget_queue_draw(canvas_);
  }
  animation_ = animation;
  updateAnimation();
}

void TerminalSessionIconView::updateAnimation() {
  Animation wanted = icon_ && animationCanBeSeen(canvas_) ? animation_ : Animation::none;
  // An unchanged outcome ends here, so configuring again with the same values neither restarts the
  // motion nor adds a second tick.
  if (wanted == running_) return;
  running_ = wanted;
  connections_.cancelTick(tick_);
  tick_ = 0;
  // Needed when stopping too: this redraw puts the symbol back upright and without the pulse's
  // opacity.
  gtk_widget_queue_draw(canvas_);
  if (wanted == Animation::none) return;
  // A new animation starts from its beginning.
  started_ = g_get_monotonic_time();
  tick_ = connections_.tick(canvas_, [this](GdkFrameClock*) {
    frames_++;
    gtk_widget_queue_draw(canvas_);
    return true;
  });
}

void TerminalSessionIconView::draw(GtkSnapshot* s, int w, int h) {
  if (!icon_) return;
  // Proportionally down: the symbol keeps its point size unless the view is smaller.
  double side = std::min({kPointSize, double(w), double(h)});
  if (side <= 0) return;
  double t = running_ == Animation::none ? 0 : (g_get_monotonic_time() - started_) / 1e6;
  GdkRGBA colour = tintColour(tint_, prefersDark());
  gtk_snapshot_save(s);
  graphene_point_t centre = GRAPHENE_POINT_INIT(float(w / 2.0), float(h / 2.0));
  // The origin moves to the centre so that the rotation turns the symbol about its middle; the
  // second translation goes back by half a side to its corner.
  gtk_snapshot_translate(s, &centre);
  // Ten seconds in, 10 / 8 leaves a remainder of 0.25, which is 90 degrees.
  if (running_ == Animation::rotate) gtk_snapshot_rotate(s, float(360 * std::fmod(t / kRotationPeriod, 1.0)));
  if (running_ == Animation::pulse) {
    // Ease in and out from 1 to the low opacity and back, one way per period.
    double phase = std::fmod(t / kPulsePeriod, 2.0);
    // The second half of the cycle runs backwards: at 1.875 s the phase is 1.5, so p and eased are
    // 0.5 and the opacity is 0.74.
    double p = phase <= 1 ? phase : 2 - phase;
    double eased = (1 - std::cos(M_PI * p)) / 2;
    gtk_snapshot_push_opacity(s, 1 - (1 - kPulseLow) * eased);
  }
  graphene_point_t corner = GRAPHENE_POINT_INIT(float(-side / 2), float(-side / 2));
  gtk_snapshot_translate(s, &corner);
  gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon_), s, side, side, &colour, 1);
  if (running_ == Animation::pulse) gtk_snapshot_pop(s);
  gtk_snapshot_restore(s);
}

}  // namespace kavro::window
