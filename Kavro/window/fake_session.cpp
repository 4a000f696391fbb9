/*
 * Builds terminal sessions that run no process: `makeFakeSession` gives a `TerminalSession` a
 * factory that returns a `FakeSurface`, whose view is a canvas with one label. Keys pass through
 * the window's bindings, then the application's shortcuts, and only what is left is recorded in
 * `keys`. Starting merely counts the call and sets the running state.
 */
#include "Kavro/window/fake_session.h"

#include "Kavro/window/canvas.h"
#include "TerminalKit/application_shortcuts.h"
#include "TerminalKit/key_translation.h"

namespace kavro::window {

// Numbers and strings live in separate maps, so a key stored as a number is still absent here.
std::optional<std::string> MemoryDefaults::stringValue(const std::string& key) const {
  auto it = strings_.find(key);
  return it == strings_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<double> MemoryDefaults::doubleValue(const std::string& key) const {
  auto it = doubles_.find(key);
  return it == doubles_.end() ? std::nullopt : std::optional<double>(it->second);
}

FakeSurface::FakeSurface(std::vector<std::string> lines, bool succeeds)
    : startSucceeds(succeeds), view_(canvasNew("kavro-fake-terminal")) {
  // The new view is floating; sinking it gives this object its own reference, so the view survives
  // being taken out of a parent.
  g_object_ref_sink(view_);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_family_new("DejaVu Sans Mono"));
  pango_attr_list_insert(attrs, pango_attr_size_new_absolute(12 * PANGO_SCALE));
  pango_attr_list_insert(attrs, pango_attr_foreground_new(0xd8d8, 0xdcdc, 0xe0e0));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
  gtk_widget_set_parent(label, view_);
  gtk_widget_set_focusable(view_, TRUE);
  // Insets the text by 12 at the sides and 10 above and below: a 200 × 100 view leaves 176 × 80.
  // The callbacks on the view capture no `this`, so they stay valid if the view outlives the
  // surface.
  canvasHooks(view_).allocate = [label](int w, int h) { allocateChild(label, 12, 10, std::max(w - 24, 0), std::max(h - 20, 0)); };
  canvasHooks(view_).drawBelow = [](GtkSnapshot* s, int w, int h) {
    GdkRGBA background{0.09f, 0.10f, 0.12f, 0.92f};
    graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    gtk_snapshot_append_color(s, &background, &r);
  };
  GtkGesture* click = gtk_gesture_click_new();
  g_signal_connect(click, "pressed", callback([](GtkGestureClick* g, int, double, double, gpointer) {
                     gtk_widget_grab_focus(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g)));
                   }),
                   nullptr);
  gtk_widget_add_controller(view_, GTK_EVENT_CONTROLLER(click));
}

FakeSurface::~FakeSurface() {
  // Leaves the parent first, while the reference held here still keeps the view alive.
  if (gtk_widget_get_parent(view_)) gtk_widget_unparent(view_);
  g_object_unref(view_);
}

bool FakeSurface::keyPressed(const terminalkit::PressedKey& key) {
  if (terminalkit::KeyBindings* bindings = bindings_.get()) {
    ++bindingsAsked;
    if (bindings->windowKey(key)) return true;
  }
  // A key with Control or Super that the application has a shortcut for goes on to it.
  const auto state = static_cast<GdkModifierType>(key.state);
  // The event supplies the display and layout for the lookup, so a key without one skips it and is
  // recorded.
  if ((state & (GDK_CONTROL_MASK | GDK_SUPER_MASK)) && key.event) {
    const guint unmodified = terminalkit::keyvalUnder(gdk_event_get_display(key.event), key.keycode,
                                                      static_cast<GdkModifierType>(0), gdk_key_event_get_layout(key.event));
    // False hands the key on, and it is not added to `keys`. The match gets both the typed value
    // and the one the same key gives without modifiers.
    if (terminalkit::applicationShortcut(view_, key.keyval, unmodified, state)) return false;
  }
  keys.push_back(key.keyval);
  return true;
}

void FakeSurface::start(const std::vector<std::string>&, const Environment&) {
  ++starts;
  // A failed start is still counted in `starts`, but leaves the surface not running and does not
  // call the exit handler.
  running_ = startSucceeds;
}

std::shared_ptr<TerminalSession> makeFakeSession(UserDefaults& defaults, const std::string& title,
                                                 const std::string& symbol, std::vector<std::string> lines,
                                                 bool startSucceeds, FakeSurface** surface) {
  TerminalCommand command;
  command.title = title;
  command.symbol = symbol;
  command.arguments = {"/bin/true"};
  auto made = std::make_shared<TerminalSession>(
      command, Uuid::random(), std::nullopt, nullptr, defaults,
      [lines = std::move(lines), startSucceeds, surface](const terminalkit::TerminalConfiguration&) {
        auto fake = std::make_unique<FakeSurface>(lines, startSucceeds);
        // The pointer is borrowed, as the session's side owns the surface. It is taken before the
        // move, which empties `fake`.
        if (surface) *surface = fake.get();
        return std::unique_ptr<terminalkit::TerminalSurface>(std::move(fake));
      });
  made->makeContentView();
  return made;
}

}  // namespace kavro::window
