#pragma once
// The clipboard grants the surface hands to the stream: MIME names that a program may read or
// write through the kitty clipboard protocol without asking again. At most 32 entries; the oldest
// goes first when a new one does not fit. The names are programs' passwords: each is kept on the
// heap only and wiped when its entry goes, and when the set goes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvath::termio {

class ClipboardMimeSet {
 public:
  // The most entries kept: a program names a handful of types per request.
  static constexpr size_t kMaxEntries = 32;
  // The longest name kept, as MIME type names are bounded in practice.
  static constexpr size_t kMaxName = 128;

  struct Entry {
    std::string name;
    bool read = false;
    bool write = false;
    bool one_time = false;
  };

  ClipboardMimeSet() = default;
  ~ClipboardMimeSet();
  ClipboardMimeSet(const ClipboardMimeSet&) = delete;
  ClipboardMimeSet& operator=(const ClipboardMimeSet&) = delete;

  // A name outside 1..128 bytes is ignored. An existing entry gets the grant and keeps its
  // one-time flag only when this one is one-time too; a new entry is appended.
  void put(std::string_view name, bool write, bool one_time);
  const Entry* find(std::string_view name) const;
  // The read or write grant of `name`; a one-time entry is used up by the lookup (the last entry
  // takes its place).
  bool take(std::string_view name, bool write);
  // Drops the entry of `name` with all its grants; false when there was none.
  bool remove(std::string_view name);
  void clear();
  size_t size() const { return entries_.size(); }

 private:
  void eraseAt(size_t i);
  std::vector<Entry> entries_;
};

}  // namespace corvath::termio
