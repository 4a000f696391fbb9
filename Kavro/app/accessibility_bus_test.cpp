// The accessibility bus's address, asked for as the application starts, is kept on the display
// where GTK reads it, without taking the place of one kept there already.
#include "Kavro/app/accessibility_bus.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/socket.h>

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

// A connection to a stand-in peer; with `answers`, the peer answers as the accessibility bus's
// launcher does, otherwise it knows no such object. Two ends of a socket pair rather than a test
// session bus: starting one forks a watcher from this threaded process, and a fork taken while
// another thread held the allocator's lock hangs in the leak checker as the watcher exits.
class StandInBus {
 public:
  explicit StandInBus(bool answers) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    GIOStream* ours = stream(ends[0]);
    GIOStream* theirs = stream(ends[1]);
    gchar* guid = g_dbus_generate_guid();
    // The peer's end authenticates on a worker thread while this one connects the client's.
    g_dbus_connection_new(theirs, guid, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER, nullptr, nullptr,
                          +[](GObject*, GAsyncResult* result, gpointer self) {
                            static_cast<StandInBus*>(self)->peer_ = g_dbus_connection_new_finish(result, nullptr);
                          },
                          this);
    g_free(guid);
    GError* error = nullptr;
    client_ = g_dbus_connection_new_sync(ours, nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                                         nullptr, nullptr, &error);
    EXPECT_TRUE(client_) << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(ours);
    g_object_unref(theirs);
    EXPECT_TRUE(spinUntil([&] { return peer_ != nullptr; })) << "the stand-in peer never connected";
    if (!answers || !peer_) return;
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
    g_dbus_connection_register_object(peer_, "/org/a11y/bus", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
  }
  ~StandInBus() {
    if (client_) {
      g_dbus_connection_close_sync(client_, nullptr, nullptr);
      g_object_unref(client_);
    }
    if (peer_) {
      g_dbus_connection_close_sync(peer_, nullptr, nullptr);
      g_object_unref(peer_);
    }
  }
  GDBusConnection* client() const { return client_; }

 private:
  // A stream over one end of the pair, owning its descriptor; the connection made on it keeps it.
  static GIOStream* stream(int fd) {
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    return G_IO_STREAM(connection);
  }

  GDBusConnection* client_ = nullptr;
  GDBusConnection* peer_ = nullptr;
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
