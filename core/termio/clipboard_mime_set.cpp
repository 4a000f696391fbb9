/*
 * Keeps the grants in a flat vector that is searched by name, with one entry per name because put
 * merges into a match before it appends. A name is overwritten before its entry is dropped. Each
 * new name gets a heap buffer up front, so that moving an entry hands over the pointer and copies
 * no characters.
 */
#include "core/termio/clipboard_mime_set.h"

namespace corvath::termio {

namespace {

// The volatile stores keep the compiler from dropping writes to memory that is about to be freed.
// The loop runs to the capacity, as bytes past the length may be old ones.
void wipeName(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.capacity(); ++i) p[i] = 0;
  s.clear();
}

}  // namespace

ClipboardMimeSet::~ClipboardMimeSet() { clear(); }

void ClipboardMimeSet::clear() {
  for (Entry& e : entries_) wipeName(e.name);
  entries_.clear();
}

void ClipboardMimeSet::eraseAt(size_t i) {
  wipeName(entries_[i].name);
  // Heap-held names move by pointer, so no copy of a password stays behind.
  if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
  entries_.pop_back();
}

bool ClipboardMimeSet::remove(std::string_view name) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name != name) continue;
    eraseAt(i);
    return true;
  }
  return false;
}

void ClipboardMimeSet::put(std::string_view name, bool write, bool one_time) {
  if (name.empty() || name.size() > kMaxName) return;
  for (Entry& e : entries_) {
    if (e.name != name) continue;
    (write ? e.write : e.read) = true;
    e.one_time = e.one_time && one_time;
    return;
  }
  if (entries_.size() == kMaxEntries) {
    // The oldest goes; the others keep their order.
    wipeName(entries_.front().name);
    entries_.erase(entries_.begin());
  }
  Entry e;
  // 129 bytes are more than the usual string implementations keep inline, so the characters go to
  // the heap.
  e.name.reserve(kMaxName + 1);
  e.name.assign(name);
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
    // Read before the erase, which overwrites or destroys the entry that e refers to.
    const bool granted = write ? e.write : e.read;
    if (e.one_time) eraseAt(i);
    return granted;
  }
  return false;
}

}  // namespace corvath::termio
