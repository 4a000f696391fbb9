#pragma once
// What the terminal offers on a clipboard (CLIPBOARD or PRIMARY): texts by MIME type, handed to
// other programs and to this one. Main thread only, as GDK's clipboards are.
//
// GDK's own providers for text leave the stream they were given to be closed when it is let go,
// which it does synchronously; on X11 a transfer larger than one request is still going then, and
// that close waits on the main thread for the very events that would finish it: the program froze
// for good when another program pasted a large selection. This one closes each stream
// asynchronously once its bytes are written.

#include <gdk/gdk.h>

#include <string>
#include <utility>
#include <vector>

namespace terminalkit {

// A provider of `entries` (MIME type, bytes), in order of preference. Plain text
// ("text/plain") is also offered as UTF-8 text and as a string value. The caller owns the result.
GdkContentProvider* newClipboardOffer(std::vector<std::pair<std::string, std::string>> entries);

// Offers `text` alone on `clipboard`.
void offerText(GdkClipboard* clipboard, std::string text);

}  // namespace terminalkit
