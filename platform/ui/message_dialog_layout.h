#pragma once
// How a message dialog lays out its texts and buttons. GTK 4, main thread only.
//
// A message dialog inside a frame the window manager draws. GTK lays a message dialog out for the
// title bar and edges it draws itself: the heading right under an invisible title bar, and the
// buttons flat against the bottom and side edges, where the toolkit's rounded corners finish them.
// Where the window manager draws the frame instead, the heading would touch its title bar and the
// buttons its border, whose bottom edge then reads as a line drawn under them.

#include <gtk/gtk.h>

namespace platform::ui {

// The gap kept between the frame the window manager draws and the heading and buttons.
inline constexpr int kMessageDialogFrameGap = 12;
// The gap between two buttons side by side in such a frame.
inline constexpr int kMessageDialogButtonGap = 6;

// Once the dialog is realized (whether the toolkit draws the frame is known then), gives its
// heading and buttons the gaps above when the window manager draws the frame, and none when the
// toolkit does. Safe to call before or after the dialog is realized.
void keepMessageDialogClearOfFrame(GtkWidget* messageDialog);

// Lets a label's word that is longer than a line (a link, a path quoted in a message) break
// between characters, without the hyphen the text layout adds at such a break: the broken word
// still reads as it was written.
void breakLongWordsAsWritten(GtkWidget* label);

}  // namespace platform::ui
