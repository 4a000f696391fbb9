#pragma once
// Which X visual GDK gives the windows: one with alpha, or one without where nothing composites.
//
// GDK gives its windows on X a 32-bit visual with alpha. On a display with no compositing manager
// such a window differs from the root's visual, so the X server redirects it itself and composes
// it onto the screen after every update of the window: a copy of the whole window in the server
// for each frame, for pixels that show no transparency anyway (nothing blends them with what lies
// below). Where the X display GDK will open has no compositing manager, the windows take the
// display's own visual instead; where one runs, they keep alpha (translucent backgrounds, the
// shadows of the window's own decorations). libX11 leaves out the visuals with alpha of a display
// opened while XLIB_SKIP_ARGB_VISUALS is set: it is set for GTK's start only, and taken away once
// GTK has opened the display, so that the helper and the programs in the panes never inherit it.
// A user's own setting stays as it is, in the environment too. Nothing on Wayland.
//
// Main thread, all four; the probe itself runs on a thread of its own.

namespace platform::ui {

// Begins asking, on a thread of its own, whether the X display GDK will open has a compositing
// manager (an owner of the `_NET_WM_CM_S<screen>` selection): one short connection. Called as
// early in the start as possible, so that the answer is in before GTK starts; later calls do
// nothing, and nothing is asked where GDK will not open an X display or the user set the variable.
void probeWindowCompositing();
// Before GTK starts (prepareGdkStart calls it): waits a bounded time for the probe's answer
// (starting the probe first if nobody did) and, where the display has no compositing manager,
// sets XLIB_SKIP_ARGB_VISUALS for GDK's opening of it. No answer in time keeps the visual with
// alpha. No other thread may read the environment meanwhile (the probe's own is done once it has
// answered): adding a second variable reallocates the C library's array of them, under a reader.
void prepareWindowVisual();
// Once GTK has opened its display (gdkStarted calls it): takes away what prepareWindowVisual set,
// and closes the probe's connection.
void windowVisualChosen();
// Whether prepareWindowVisual had GDK leave out the visuals with alpha.
bool windowsLeaveOutAlpha();

}  // namespace platform::ui
