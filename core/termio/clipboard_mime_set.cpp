#include "core/termio/clipboard_mime_set.h"

namespace corvath::termio {

void ClipboardMimeSet::put(std::string_view name, bool write, bool one_time) {
  if (name.empty() || name.size() > kMaxName) return;
  for (Entry& e : entries_) {
    if (e.name != name) continue;
    (write ? e.write : e.read) = true;
    e.one_time = e.one_time && one_time;
    return;
  }
  if (entries_.size() == kMaxEntries) entries_.erase(entries_.begin());
  Entry e;
  e.name = std::string(name);
  (write ? e.write : e.read) = true;
  e.one_time = one_time;
  entries_.push_back(std::move(e));
}

const ClipboardMimeSet::Entry* ClipboardMimeSet::find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

bool ClipboardMimeSet::take(std::string_view name, bool write) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.name != name) continue;
    const bool granted = write ? e.write : e.read;
    if (e.one_time) {
      if (i + 1 != entries_.size()) e = std::move(entries_.back());
      entries_.pop_back();
    }
    return granted;
  }
  return false;
}

}  // namespace corvath::termio
