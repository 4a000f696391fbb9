#pragma once
// The records of what a surface does for bindings and for the user: the answer of a binding
// action, the key-table stack and held-back keys of a key sequence, copy formats, links, and the
// clipboard requests the application holds between its callbacks.
//
// Threads: main thread only, like the `Surface` that holds them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/config/binding.h"
#include "core/include/corvath.h"
#include "core/terminal/osc/kitty_clipboard.h"
#include "core/terminal/screen.h"
#include "core/termio/surface_message.h"

namespace corvath::app {

// A named error ("OutOfMemory", "NoSpaceLeft", ...), or none.
using SurfaceError = std::optional<std::string_view>;

// What a binding action answers: an error, or whether the surface had something to do.
struct ActionResult {
  SurfaceError error;
  bool performed = false;
};

// One active key table: the table's set inside the surface's configuration copy (never owned;
// the stack is emptied before that copy is replaced) and whether one matched key ends it.
struct KeyTableEntry {
  const config::Binding::Set* set = nullptr;
  bool once = false;
};
// At most this many key tables are active at once.
inline constexpr size_t kMaxKeyTableDepth = 8;

// Whether a binding action concerns the whole application (it maps to an application action).
bool isAppAction(config::Binding::ActionTag tag);

enum class KeySequenceEnd : uint8_t { flush, drop };
enum class KeySequenceMemory : uint8_t { retain, free };

enum class CopyFormat : uint8_t { plain = 0, vt = 1, html = 2, mixed = 3 };

// A link under the pointer: the action (1 for a program's hyperlink, else the pattern's) and
// its cells.
struct Link {
  uint8_t action = 0;
  Selection range;
};
struct LinkResult {
  SurfaceError error;
  std::optional<Link> link;
};

// A clipboard request between the read callback and the application's answer. Its address is
// the state the application holds; the surface keeps every pending one, so an answer for a
// request that is not pending (given back twice, or after the read callback refused it) is
// recognised and ignored.
struct ClipboardRequest {
  corvath_clipboard_request_e kind = CORVATH_CLIPBOARD_REQUEST_PASTE;
  // paste, kitty_paste_event: the clipboard read; OSC 52: the sequence's clipboard index.
  int32_t clipboard = CORVATH_CLIPBOARD_STANDARD;
  std::unique_ptr<termio::SurfaceMessage::KittyClipboardRead> kitty_read;
  std::unique_ptr<termio::SurfaceMessage::KittyClipboardWrite> kitty_write;

  static ClipboardRequest paste(int32_t clipboard) { return {CORVATH_CLIPBOARD_REQUEST_PASTE, clipboard, {}, {}}; }
};

// The start of a request: the read callback's answer (or 2 when the surface refused it itself).
// A request that did not become pending comes back in `request`, so that the caller can still
// answer the program from it.
struct ClipboardStart {
  SurfaceError error;
  uint32_t result = CORVATH_CLIPBOARD_READ_UNSUPPORTED;
  std::unique_ptr<ClipboardRequest> request;
};

// The application's answer as the surface reads it: views into the application's record.
struct ClipboardAnswer {
  struct Content {
    std::string_view mime, data;
  };
  std::span<const Content> contents;
  std::span<const std::string_view> mimes;
  bool confirmed = false;
  bool remember = false;
};

// What part of the terminal a screen file holds.
enum class ScreenFileExtent : uint8_t { screen = 0, history = 1, selection = 2 };
enum class ScreenFileAction : uint8_t { copy = 0, paste = 1, open = 2 };

}  // namespace corvath::app
