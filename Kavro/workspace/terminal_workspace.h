#pragma once
// TerminalWorkspace: the saved document of the terminal window: the tab list and, for every pane,
// the record its session is started again from. A plain value; isValid holds the rules that both
// the reader and the writer enforce, so a file this program writes always reads back. Decoding takes
// untrusted bytes and never repairs anything: the first broken rule rejects the whole document.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Kavro/support/uuid.h"
#include "Kavro/tabs/tab_list.h"
#include "Kavro/tabs/tab_list_form.h"

namespace kavro {

struct TerminalWorkspace {
  struct Session {
    enum class Kind { local, ssh };
    Kind kind = Kind::local;
    std::optional<std::string> destination;       // present exactly for ssh
    std::optional<std::string> workingDirectory;  // absolute path

    bool operator==(const Session&) const = default;
  };

  // Working directories come from the file and from programs (through the poll); the bound keeps a
  // hostile path from swelling every later save.
  static constexpr size_t kMaxDirectoryBytes = 16384;

  TerminalTabList list;
  std::map<Uuid, Session> sessions;

  bool operator==(const TerminalWorkspace&) const = default;

  [[nodiscard]] bool isValid() const;
  // The workspace reduced to its pinned tabs and their panes' sessions.
  [[nodiscard]] TerminalWorkspace pinnedOnly() const;
};

// Whether a directory may be saved: absolute, bounded, UTF-8, without NUL.
[[nodiscard]] bool isSavableDirectory(std::string_view directory);

// The compact JSON text of the file, keys sorted, UUIDs upper case. Checks nothing.
std::string encodeWorkspace(const TerminalWorkspace& workspace);

// Parses and decodes the file's bytes; the error's description says which rule failed first.
Decoded<TerminalWorkspace> decodeWorkspace(std::string_view bytes);

inline constexpr const char* kUnknownVersionText = "Unknown terminal workspace version";
inline constexpr const char* kInvalidPaneIDText = "Invalid or duplicate pane ID";
inline constexpr const char* kInvalidSessionsText = "Invalid terminal workspace sessions";
inline constexpr const char* kNotJSONText = "The given data was not valid JSON.";
inline constexpr const char* kTooDeepJSONText = "The given data is nested too deeply.";

}  // namespace kavro
