/*
 * Sends one D-Bus call and returns before its reply; the address is stored later as data on the
 * display. A heap-allocated request passes from prefetchAccessibilityBusAddress to keepAnswer,
 * which frees it whether the call succeeded or failed.
 */
#include "Kavro/app/accessibility_bus.h"

#include <string>
#include <utility>

namespace kavro {

namespace {

// The display is held weakly, so a pending question does not keep it alive.
struct Asking {
  GWeakRef display;
  std::function<void()> answered;
};

void keepAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* asking = static_cast<Asking*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) {
    const char* address = nullptr;
    // The string is borrowed from the reply, hence the copy made below before the reply is
    // released.
    g_variant_get(reply, "(&s)", &address);
    auto* display = static_cast<GObject*>(g_weak_ref_get(&asking->display));
    // GTK's own answer, or one it was given, stays.
    if (display && address && *address && !g_object_get_data(display, kAccessibilityBusAddressKey))
      g_object_set_data_full(display, kAccessibilityBusAddressKey, g_strdup(address), g_free);
    if (display) g_object_unref(display);
    g_variant_unref(reply);
  }
  if (asking->answered) asking->answered();
  g_weak_ref_clear(&asking->display);
  delete asking;
}

}  // namespace

// On false nothing was sent and `answered` is never called. An empty AT_SPI_BUS_ADDRESS counts as
// unset.
bool prefetchAccessibilityBusAddress(GdkDisplay* display, GDBusConnection* bus, std::function<void()> answered) {
  if (!display || !bus) return false;
  const char* given = g_getenv("AT_SPI_BUS_ADDRESS");
  if (given && *given) return false;
  if (g_strcmp0(g_getenv("GTK_A11Y"), "none") == 0) return false;
  if (g_object_get_data(G_OBJECT(display), kAccessibilityBusAddressKey)) return false;
  auto* asking = new Asking{{}, std::move(answered)};
  g_weak_ref_init(&asking->display, display);
  // As GTK asks: the bus starts the accessibility bus's launcher when it does not run yet.
  g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, keepAnswer, asking);
  return true;
}

}  // namespace kavro
