#pragma once
// The accessibility bus's address, asked for without waiting as the application starts. GTK asks
// the session bus for it (and the bus may have to start the accessibility bus's launcher first)
// with a call that holds the main thread, as the first window's first widget is made; the address
// it keeps on the display is read before it asks. Asked for here, the answer is usually in before
// the first window is built and the window is made without the wait; a later answer finds the
// address kept already and changes nothing. Main thread.

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <functional>

namespace kavro {

// The name under which the display keeps the address GTK's accessibility reads first.
inline constexpr const char* kAccessibilityBusAddressKey = "-gtk-atspi-bus-address";

// Asks `bus` (the session bus) for the accessibility bus's address and keeps the answer on
// `display` unless an address is kept there already. Nothing is asked when the environment names
// the address (AT_SPI_BUS_ADDRESS, which GTK reads before any other) or turns accessibility off
// (GTK_A11Y=none); false then. `answered` runs on the main thread once the answer, or the failure,
// was handled.
bool prefetchAccessibilityBusAddress(GdkDisplay* display, GDBusConnection* bus, std::function<void()> answered = {});

}  // namespace kavro
