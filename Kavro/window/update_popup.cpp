/*
 * Builds one window for software updates, refills it for each step, and adds a separate blocking
 * alert. show replaces texts, link, progress, buttons and close callback together but does not
 * reveal the window; setProgress changes only the message and the bar. Clicks and the Return and
 * Escape keys meet in buttonClicked, which runs the stored action and then hides the window unless
 * that action called show. The title bar's close button runs the close callback instead, at most
 * once per show.
 */
#include "Kavro/window/update_popup.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "Kavro/window/canvas.h"
#include "platform/ui/message_dialog_layout.h"
#include "platform/ui/open_uri.h"

namespace kavro {
namespace {

// The width is the sum of the parts placed below: icon margin 20, icon 64, gap 16, text 340 and
// end margin 20 make 460.
constexpr int kContentWidth = 460;
constexpr int kContentHeight = 150;
constexpr int kTextWidth = 340;
constexpr int kMinimumButtonWidth = 82;

void setFont(GtkWidget* label, int points, bool bold, bool tabularDigits) {
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_size_new(points * PANGO_SCALE));
  if (bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  // tnum gives the digits one common width, so a running count does not make the line jitter.
  if (tabularDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum=1"));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

GtkWidget* wrappingLabel() {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // wrap to the stack's width, not the text's
  gtk_widget_set_size_request(label, kTextWidth, -1);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

}  // namespace

UpdatePopup::UpdatePopup() {
  window_ = GTK_WINDOW(gtk_window_new());
  // GTK holds a reference to a toplevel until gtk_window_destroy; this second one keeps window_
  // valid until the destructor gives it up.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, "Software Update");
  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_hide_on_close(window_, TRUE);
  gtk_window_set_default_size(window_, kContentWidth, kContentHeight);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* icon = gtk_image_new_from_icon_name("dev.kavro.Kavro");
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  if (!gtk_icon_theme_has_icon(theme, "dev.kavro.Kavro"))
    gtk_image_set_from_icon_name(GTK_IMAGE(icon), "system-software-update");
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 64);
  gtk_widget_set_size_request(icon, 64, 64);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_widget_set_margin_start(icon, 20);
  gtk_widget_set_margin_top(icon, 16);
  gtk_box_append(GTK_BOX(top), icon);

  GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_size_request(stack, kTextWidth, -1);
  gtk_widget_set_margin_start(stack, 16);
  gtk_widget_set_margin_end(stack, 20);
  gtk_widget_set_margin_top(stack, 18);
  titleField_ = wrappingLabel();
  setFont(titleField_, 13, true, false);
  messageField_ = wrappingLabel();
  setFont(messageField_, 12, false, true);
  gtk_widget_add_css_class(messageField_, "dim-label");
  whatsNewButton_ = gtk_button_new_with_label("What's New");
  gtk_widget_add_css_class(whatsNewButton_, "flat");
  gtk_widget_add_css_class(whatsNewButton_, "link");
  gtk_widget_set_halign(whatsNewButton_, GTK_ALIGN_START);
  // A link, not a button: its text starts on the stack's leading edge like the labels above it.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "button { padding-left: 0; padding-right: 0; min-height: 0; }", -1);
  // Attached to this button's own style context, so other buttons keep their padding.
  gtk_style_context_add_provider(gtk_widget_get_style_context(whatsNewButton_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  setFont(gtk_button_get_child(GTK_BUTTON(whatsNewButton_)), 12, false, false);
  connections_.connect(whatsNewButton_, "clicked", [this](GtkButton*) { openWhatsNew(); });
  progressBar_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(progressBar_, kTextWidth, -1);
  for (GtkWidget* w : {titleField_, messageField_, whatsNewButton_, progressBar_}) gtk_box_append(GTK_BOX(stack), w);
  gtk_box_append(GTK_BOX(top), stack);
  gtk_box_append(GTK_BOX(content), top);

  buttonRow_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_halign(buttonRow_, GTK_ALIGN_END);
  gtk_widget_set_valign(buttonRow_, GTK_ALIGN_END);
  gtk_widget_set_vexpand(buttonRow_, TRUE);
  gtk_widget_set_margin_top(buttonRow_, 20);
  gtk_widget_set_margin_end(buttonRow_, 20);
  gtk_widget_set_margin_bottom(buttonRow_, 20);
  gtk_box_append(GTK_BOX(content), buttonRow_);
  gtk_window_set_child(window_, content);

  // windowShouldClose answers false, which becomes TRUE here: the request counts as handled, and
  // GTK does not go on to close the window itself.
  connections_.connect(window_, "close-request", [this](GtkWindow*) -> gboolean { return !windowShouldClose(); });
  GtkEventController* keys = keys_ = gtk_event_controller_key_new();
  // The window sees keys on their way down, before a focused button could take Return for itself.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connections_.connect(keys, "key-pressed", [this](GtkEventControllerKey*, guint keyval, guint, GdkModifierType) -> gboolean {
    return keyPressed(keyval);
  });
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);
  gtk_widget_set_visible(whatsNewButton_, FALSE);
  gtk_widget_set_visible(messageField_, FALSE);
  gtk_widget_set_visible(progressBar_, FALSE);
}

UpdatePopup::~UpdatePopup() {
  // Ended before the window goes, so nothing it emits while it does reaches the popup.
  connections_.clear();
  gtk_window_destroy(window_);
  g_object_unref(window_);
}

void UpdatePopup::show(const UpdatePopupContent& content) {
  // Lets buttonClicked see, when its action led here, that the content has been replaced.
  ++generation_;
  gtk_label_set_text(GTK_LABEL(titleField_), content.title.c_str());
  // A link that checkedLink turns down leaves whatsNewURL_ empty, which hides the button and makes
  // openWhatsNew do nothing.
  whatsNewURL_ = checkedLink(content.whatsNewURL);
  gtk_widget_set_visible(whatsNewButton_, whatsNewURL_.has_value());
  setProgress(content.progress, content.message);
  while (GtkWidget* child = gtk_widget_get_first_child(buttonRow_)) gtk_box_remove(GTK_BOX(buttonRow_), child);
  actions_.clear();
  for (const auto& b : content.buttons) actions_.push_back(b.action);
  // Sized in advance because the loop fills it from the end; buttons_[i] and actions_[i] then
  // belong to the same entry.
  buttons_.assign(content.buttons.size(), nullptr);
  returnButton_ = content.returnButton;
  escapeButton_ = content.escapeButton;
  // From the last to the first, so that the first, the main one, stands rightmost.
  for (size_t i = content.buttons.size(); i-- > 0;) {
    GtkWidget* button = gtk_button_new_with_label(content.buttons[i].title.c_str());
    gtk_widget_set_size_request(button, kMinimumButtonWidth, -1);
    // An empty returnButton_ equals no index, so without one no button is highlighted.
    if (returnButton_ == i) gtk_widget_add_css_class(button, "suggested-action");
    // The index travels with the button. Index 0 is stored as a null pointer, which reads back as
    // 0.
    g_object_set_data(G_OBJECT(button), "kavro-tag", GSIZE_TO_POINTER(i));
    connections_.connect(button, "clicked", [this](GtkButton* sender) {
      buttonClicked(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(sender), "kavro-tag")));
    });
    gtk_box_append(GTK_BOX(buttonRow_), button);
    buttons_[i] = button;
  }
  close_ = content.close;
  fitWindow();
}

// Answers whether the message line or the bar appeared or vanished, not whether the text changed.
// Going from an empty message to "4 MB" gives true, from "4 MB" to "5 MB" with the same bar false.
// The window is not refitted here; that is left to the caller.
bool UpdatePopup::setProgress(const UpdatePopupProgress& progress, const std::string& message) {
  bool messageWas = gtk_widget_get_visible(messageField_);
  bool barWas = gtk_widget_get_visible(progressBar_);
  gtk_label_set_text(GTK_LABEL(messageField_), message.c_str());
  gtk_widget_set_visible(messageField_, !message.empty());
  switch (progress.kind) {
    case UpdatePopupProgress::Kind::none:
      stopPulsing();
      gtk_widget_set_visible(progressBar_, FALSE);
      break;
    case UpdatePopupProgress::Kind::indeterminate:
      gtk_widget_set_visible(progressBar_, TRUE);
      startPulsing();
      break;
    case UpdatePopupProgress::Kind::fraction:
      stopPulsing();
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), std::clamp(progress.fraction, 0.0, 1.0));
      gtk_widget_set_visible(progressBar_, TRUE);
      break;
  }
  return messageWas != gtk_widget_get_visible(messageField_) || barWas != gtk_widget_get_visible(progressBar_);
}

void UpdatePopup::startPulsing() {
  // Repeated indeterminate updates keep the running timer: a second one would double the pace, and
  // the first one's id would be lost.
  if (pulse_) return;
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progressBar_));
  pulse_ = connections_.timeout(100, [this] {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progressBar_));
    return true;
  });
}

void UpdatePopup::stopPulsing() {
  connections_.cancel(pulse_);
  // Zero stands for no timer; otherwise startPulsing would take the cancelled one for a running
  // one.
  pulse_ = 0;
}

void UpdatePopup::fitWindow() {
  // A window that the user cannot resize follows its content's natural size; the window manager
  // keeps its top-left corner (north-west gravity).
  gtk_window_set_default_size(window_, -1, -1);
  gtk_widget_queue_resize(GTK_WIDGET(window_));
}

bool UpdatePopup::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void UpdatePopup::center() {
#ifdef GDK_WINDOWING_X11
  // Only X11 lets a client place its window; elsewhere the compositor places it.
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  // Realizing creates the X window without mapping it, so it can be moved before it is first seen.
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  GListModel* monitors = gdk_display_get_monitors(display);
  if (!surface || g_list_model_get_n_items(monitors) == 0) return;
  GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);
  int width = 0, height = 0;
  // The window may have no size yet, so its natural width is measured first, then the height its
  // wrapped labels need at that width.
  gtk_widget_measure(GTK_WIDGET(window_), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
  gtk_widget_measure(GTK_WIDGET(window_), GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
  // On a monitor that starts at x 1280 and is 1920 wide, a popup 460 wide goes to 1280 + 730 =
  // 2010.
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
              area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
#endif
}

void UpdatePopup::orderFront() { gtk_widget_set_visible(GTK_WIDGET(window_), TRUE); }

void UpdatePopup::makeKeyAndOrderFront() { gtk_window_present(window_); }

// Leaves close_ as it is; buttonClicked and windowShouldClose empty it before they call this.
void UpdatePopup::hide() {
  stopPulsing();
  gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

void UpdatePopup::buttonClicked(size_t tag) {
  if (tag >= actions_.size()) return;
  // If the action calls show, the count differs afterwards, and the new content with its own
  // close_ must stay.
  int before = generation_;
  // Copied, because show clears actions_ and would destroy the function while it runs.
  auto action = actions_[tag];
  if (action) action();
  if (generation_ != before) return;
  close_ = nullptr;
  hide();
}

void UpdatePopup::openWhatsNew() {
  if (!whatsNewURL_) return;
  if (openURL) {
    openURL(*whatsNewURL_);
  } else {
    platform::ui::openUriWithDefaultHandler(*whatsNewURL_);
  }
}

bool UpdatePopup::windowShouldClose() {
  // Emptied before the callback runs, so a second close request finds nothing to run. The
  // assignment is needed because a moved-from std::function has no specified content.
  auto close = std::move(close_);
  close_ = nullptr;
  // Hidden first, so that a callback which brings the window up again is not undone.
  hide();
  if (close) close();
  return false;
}

bool UpdatePopup::keyPressed(guint keyval) {
  // Both keys are swallowed even when no button takes them. With one button and escapeButton_ at
  // 1, the test 1 < 1 fails and nothing is pressed.
  std::optional<size_t> index;
  if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) index = returnButton_;
  else if (keyval == GDK_KEY_Escape) index = escapeButton_;
  else return false;
  // "clicked" at once: a button's own activation waits for its pressed look to show first.
  if (index && *index < buttons_.size()) g_signal_emit_by_name(buttons_[*index], "clicked");
  return true;
}

// Returns only once the dialog is answered, yet keeps the main loop turning, so timers and other
// handlers run in the meantime.
void runUpdateAlert(const std::string& message, const std::string& informative) {
  // The alert belongs to the window the command came from.
  GApplication* running = g_application_get_default();
  GtkWindow* parent = running && GTK_IS_APPLICATION(running) ? gtk_application_get_active_window(GTK_APPLICATION(running))
                                                             : nullptr;
  // The texts go in through "%s", so a percent sign in a message is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
  platform::ui::keepMessageDialogClearOfFrame(dialog);
  // The window manager's title bar names the dialog, as every other window of Kavro's.
  gtk_window_set_title(GTK_WINDOW(dialog), "Kavro Updates");
  bool done = false;
  // The handler writes to done on this function's stack, which works because the loop below does
  // not let the function return before that. Closing the dialog arrives as a response too.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int, bool* finished) {
                     *finished = true;
                     gtk_window_destroy(GTK_WINDOW(d));
                   }),
                   &done);
  gtk_window_present(GTK_WINDOW(dialog));
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace kavro
