// uishot's tab strip and sidebar scenes, fed with made-up tab items.
#include "tests/tools/uishot_tabs.h"

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "Kavro/window/tabs/tab_sidebar.h"
#include "Kavro/window/tabs/tab_strip.h"

namespace {

using namespace kavro;
using namespace kavro::window;
using Tint = TerminalTabItem::Tint;

struct TabBarScene {
  const char* name;
  const char* about;
};
const TabBarScene kTabBarScenes[] = {
    {"strip", "a strip of five tabs, the third selected, one pinned, one busy"},
    {"strip-overflow", "twelve tabs in a narrow strip, the tenth selected, with the chevron"},
    {"strip-hover", "the pointer on a pill with a long title: close button and faded title"},
    {"strip-rename", "a pill's title being renamed"},
    {"strip-drag", "the second pill dragged to the right, its preview between the third and fourth"},
    {"strip-busy", "the strip after a second of the activity animation in its busy tabs"},
    {"sidebar-busy", "the sidebar after a second of the activity animation in its busy rows"},
    {"sidebar", "a sidebar of seven rows, one selected, one pinned, one hovered, beside the content"},
    {"sidebar-drag", "the first row dragged below the third"},
};

Uuid tabID(int n) {
  Uuid u;
  u.bytes[0] = 0x5A;
  u.bytes[15] = static_cast<uint8_t>(n + 1);
  return u;
}

std::vector<TerminalTabItem> items(int count) {
  struct Kind {
    const char* title;
    const char* symbol;
    std::optional<Tint> tint;
    const char* activity;
    bool busy;
  };
  const Kind kinds[] = {
      {"zsh", "terminal", Tint::secondaryLabel, "Local shell", false},
      {"make -j8 all_targets", "gearshape", Tint::orange, "Running: make", true},
      {"tail -f /var/log/syslog", "text.alignleft", Tint::green, "Logs: tail", true},
      {"ssh build@farm", "cloud", Tint::blue, "SSH session", false},
      {"vim src/main_window_controller.cpp", "gearshape", Tint::orange, "Running: vim", true},
      {"old_job", "stop.circle", Tint::secondaryLabel, "Session ended", false},
      {"starting", "hourglass", Tint::secondaryLabel, "Starting session", false},
      {"broken", "exclamationmark.triangle", Tint::orange, "Session disconnected or failed", false},
  };
  std::vector<TerminalTabItem> out;
  for (int i = 0; i < count; ++i) {
    const Kind& k = kinds[i % 8];
    TerminalTabItem item;
    item.id = tabID(i);
    item.title = k.title;
    item.symbol = k.symbol;
    item.tint = k.tint;
    item.activityDescription = k.activity;
    item.showsEnergyBurst = k.busy;
    out.push_back(item);
  }
  return out;
}

// A window background and a pane-coloured area under the tabs, so that the glass reads as it would.
GtkWidget* backdrop(GtkWidget* tabs, bool vertical) {
  GtkWidget* box = gtk_box_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_append(GTK_BOX(box), tabs);
  GtkWidget* content = gtk_label_new("~ % ls\nDocuments  Downloads  src");
  gtk_widget_set_hexpand(content, TRUE);
  gtk_widget_set_vexpand(content, TRUE);
  gtk_label_set_xalign(GTK_LABEL(content), 0);
  gtk_label_set_yalign(GTK_LABEL(content), 0);
  gtk_widget_add_css_class(content, "view");
  gtk_widget_add_css_class(content, "monospace");
  gtk_box_append(GTK_BOX(box), content);
  return box;
}

}  // namespace

void settle(int millis) {
  gint64 end = g_get_monotonic_time() + gint64(millis) * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

bool isTabBarScene(const std::string& name) {
  for (const TabBarScene& s : kTabBarScenes)
    if (name == s.name) return true;
  return false;
}

void listTabBarScenes(std::ostream& out) {
  for (const TabBarScene& s : kTabBarScenes) out << s.name << "\t" << s.about << "\n";
}

int runTabBarScene(const std::string& name, const std::string& out, int width, int height, UishotWritePng write) {
  std::unique_ptr<TerminalTabStrip> strip;
  std::unique_ptr<TerminalTabSidebar> sidebar;
  GtkWidget* root;
  std::vector<TerminalTabItem> tabs;
  bool isStrip = name.rfind("strip", 0) == 0;
  if (isStrip) {
    strip = std::make_unique<TerminalTabStrip>();
    tabs = items(name == "strip-overflow" ? 12 : 5);
    if (name == "strip") tabs[0].isPinned = true;
    strip->setItems(tabs, tabs[name == "strip-overflow" ? 9 : 2].id);
    gtk_widget_set_size_request(strip->widget(), -1, int(kTitleBandHeight));
    root = backdrop(strip->widget(), true);
  } else {
    sidebar = std::make_unique<TerminalTabSidebar>();
    tabs = items(7);
    tabs[1].isPinned = true;
    sidebar->setItems(tabs, tabs[0].id);
    gtk_widget_set_size_request(sidebar->widget(), int(kSidebarDefaultWidth), -1);
    root = backdrop(sidebar->widget(), false);
  }
  GtkWidget* window = gtk_window_new();
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_child(GTK_WINDOW(window), root);
  gtk_window_present(GTK_WINDOW(window));
  GtkWidget* tabsWidget = strip ? strip->widget() : sidebar->widget();
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while ((!gtk_widget_get_mapped(window) || gtk_widget_get_width(tabsWidget) == 0) && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  settle(100);

  if (name == "strip-hover") strip->pill(tabs[4].id)->setHovered(true);
  if (name == "strip-rename") strip->beginRenaming(tabs[1].id);
  if (name == "strip-drag") {
    Rect from = strip->lastLayout().slots[1];
    strip->beginReordering(tabs[1].id, from.midX());
    strip->moveReordering(from.midX() + from.width * 1.6);
  }
  if (name == "sidebar") sidebar->row(tabs[3].id)->setHovered(true);
  if (name == "strip-busy" || name == "sidebar-busy") {
    // The animation runs only while animations are on.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    settle(1200);
  }
  if (name == "sidebar-drag") {
    sidebar->beginReordering(tabs[0].id, {40, 18});
    sidebar->updateReordering({40, 18 + 2.4 * kRowHeight});
  }
  settle(150);
  if (!write(window, width, height, out)) {
    std::cerr << "uishot: could not render " << out << "\n";
    return 1;
  }
  std::cout << name << " " << width << "x" << height << " " << out << "\n";
  if (strip) strip->endReordering(false);
  if (sidebar) sidebar->endReordering(false);
  gtk_window_destroy(GTK_WINDOW(window));
  strip.reset();
  sidebar.reset();
  return 0;
}
