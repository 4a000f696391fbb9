// The accessibility bus's address, asked for as the application starts, is kept on the display
// where GTK reads it, without taking the place of one kept there already.
#include "Kavro/app/accessibility_bus.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

using window::testing::Child;
using window::testing::inChildProcessWith;
using window::testing::spinUntil;
using window::testing::TestDisplay;

constexpr const char* kAddress = "unix:path=/nonexistent/kavro-accessibility-bus";

// A private session bus; with `answers`, a stand-in for the accessibility bus's launcher on it.
class StandInBus {
 public:
  explicit StandInBus(bool answers) : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(bus_);
    client_ = connect();
    if (!answers) return;
    launcher_ = connect();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.a11y.Bus'><method name='GetAddress'><arg type='s' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", kAddress));
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(launcher_, "/org/a11y/bus", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(launcher_, "org.a11y.Bus", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const char*, gpointer owned) { *static_cast<bool*>(owned) = true; },
                                          nullptr, &owned_, nullptr);
    EXPECT_TRUE(spinUntil([&] { return owned_; })) << "the stand-in never owned org.a11y.Bus";
  }
  ~StandInBus() {
    if (owner_) g_bus_unown_name(owner_);
    if (launcher_) g_object_unref(launcher_);
    g_object_unref(client_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  GDBusConnection* client() const { return client_; }

 private:
  GDBusConnection* connect() {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_TRUE(c) << (error ? error->message : "");
    g_clear_error(&error);
    return c;
  }

  GTestDBus* bus_;
  GDBusConnection* client_ = nullptr;
  GDBusConnection* launcher_ = nullptr;
  guint owner_ = 0;
  bool owned_ = false;
};

const char* kept(GdkDisplay* display) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(display), kAccessibilityBusAddressKey));
}

TEST(AccessibilityBus, TheAnswerIsKeptOnTheDisplayUnlessAnAddressIsThereFirst) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  // A display of its own: the address is what every later window of the process would use.
  if (inChildProcessWith({}) != Child::here) return;
  GdkDisplay* display = gdk_display_get_default();
  {
    StandInBus bus(true);
    bool answered = false;
    ASSERT_TRUE(prefetchAccessibilityBusAddress(display, bus.client(), [&] { answered = true; }));
    ASSERT_TRUE(spinUntil([&] { return answered; })) << "no answer from the stand-in";
    EXPECT_STREQ(kept(display), kAddress);
    // Kept already: nothing is asked again.
    EXPECT_FALSE(prefetchAccessibilityBusAddress(display, bus.client()));

    // GTK found one of its own while the question was out: its own stays.
    g_object_set_data(G_OBJECT(display), kAccessibilityBusAddressKey, nullptr);
    answered = false;
    ASSERT_TRUE(prefetchAccessibilityBusAddress(display, bus.client(), [&] { answered = true; }));
    g_object_set_data_full(G_OBJECT(display), kAccessibilityBusAddressKey, g_strdup("unix:path=/gtk/own"), g_free);
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_STREQ(kept(display), "unix:path=/gtk/own");
  }
  {
    // No launcher on the bus: the failure is handled and nothing is kept.
    StandInBus bus(false);
    g_object_set_data(G_OBJECT(display), kAccessibilityBusAddressKey, nullptr);
    bool answered = false;
    ASSERT_TRUE(prefetchAccessibilityBusAddress(display, bus.client(), [&] { answered = true; }));
    ASSERT_TRUE(spinUntil([&] { return answered; })) << "the failed question never ended";
    EXPECT_EQ(kept(display), nullptr);
  }
}

TEST(AccessibilityBus, NothingIsAskedWhenTheEnvironmentNamesTheAddressOrTurnsAccessibilityOff) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  for (auto [name, value] : {std::pair<const char*, const char*>{"AT_SPI_BUS_ADDRESS", kAddress}, {"GTK_A11Y", "none"}}) {
    SCOPED_TRACE(name);
    // Each setting in a process of its own, which runs this check with that setting alone.
    if (inChildProcessWith({{name, value}}) != Child::here) continue;
    StandInBus bus(true);
    EXPECT_FALSE(prefetchAccessibilityBusAddress(gdk_display_get_default(), bus.client()));
    EXPECT_EQ(kept(gdk_display_get_default()), nullptr);
    return;
  }
}

}  // namespace
}  // namespace kavro
