#pragma once
// How a message dialog lays out its texts and buttons. GTK 4, main thread only.
//
// A message dialog inside a frame the window manager draws. GTK lays a message dialog out for the
// title bar and edges it draws itself: the heading right under an invisible title bar, and the
// buttons flat against the bottom and side edges, where the toolkit's rounded corners finish them.
// Where the window manager draws the frame instead, the heading would touch its title bar and the
// buttons its border, whose bottom edge then reads as a line drawn under them.

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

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
// still reads as it was written. Call it once the label holds its text.
void breakLongWordsAsWritten(GtkWidget* label);

// A word of more than this many characters (a link, a path) may end a line after every
// kLongWordPiece characters of it; shorter words stay whole.
inline constexpr size_t kLongWord = 24;
inline constexpr size_t kLongWordPiece = 8;
inline constexpr gunichar kZeroWidthSpace = 0x200B;
// `text` with a zero-width space after every kLongWordPiece characters of each word longer than
// kLongWord, where a word is what lies between spaces (or zero-width spaces).
std::string withBreaksInLongWords(const std::string& text);

}  // namespace platform::ui
