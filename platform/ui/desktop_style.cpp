#include "platform/ui/desktop_style.h"

#include <cstring>

namespace platform::ui {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Lives as long as the settings it follows.
struct Follower {
  GtkSettings* settings;  // not held: the follower dies with it
  GDBusConnection* bus;
  guint subscription = 0;
  bool setByUs = false;
  gboolean before = FALSE;
};

void applyScheme(Follower* f, GVariant* value) {
  // Older portals wrap the value in one more variant than newer ones do.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  const bool dark = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(v) == 1;
  g_variant_unref(v);
  if (dark && !f->setByUs) {
    g_object_get(f->settings, "gtk-application-prefer-dark-theme", &f->before, nullptr);
    f->setByUs = true;
    g_object_set(f->settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  } else if (!dark && f->setByUs) {
    f->setByUs = false;
    g_object_set(f->settings, "gtk-application-prefer-dark-theme", f->before, nullptr);
  }
}

void onSettingChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                      gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) applyScheme(static_cast<Follower*>(data), value);
  g_variant_unref(value);
}

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  // The weak reference: the settings may be gone by the time the portal answers.
  auto* weak = static_cast<GWeakRef*>(data);
  GObject* settings = static_cast<GObject*>(g_weak_ref_get(weak));
  g_weak_ref_clear(weak);
  delete weak;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (settings && reply) {
    auto* f = static_cast<Follower*>(g_object_get_data(settings, "kavro-desktop-style"));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (f) applyScheme(f, value);
    g_variant_unref(value);
  }
  if (reply) g_variant_unref(reply);
  if (settings) g_object_unref(settings);
}

void freeFollower(gpointer data) {
  auto* f = static_cast<Follower*>(data);
  if (f->subscription) g_dbus_connection_signal_unsubscribe(f->bus, f->subscription);
  g_object_unref(f->bus);
  delete f;
}

}  // namespace

void followDesktopColorScheme(GtkSettings* settings, GDBusConnection* bus) {
  if (!settings || !bus || g_object_get_data(G_OBJECT(settings), "kavro-desktop-style")) return;
  auto* f = new Follower{settings, G_DBUS_CONNECTION(g_object_ref(bus))};
  // Subscribed before the question, so that no change between the two is missed.
  f->subscription = g_dbus_connection_signal_subscribe(bus, kPortal, kInterface, "SettingChanged", kPath, kNamespace,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, f, nullptr);
  g_object_set_data_full(G_OBJECT(settings), "kavro-desktop-style", f, freeFollower);
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, settings);
  // "Read" is what every version of the portal answers. A portal that is not running is not
  // started for this: the style then stays what GTK's own settings say.
  g_dbus_connection_call(bus, kPortal, kPath, kInterface, "Read", g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, onRead, weak);
}

}  // namespace platform::ui
