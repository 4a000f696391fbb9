// A key event's binding identity and its lookup in a binding set.

#include "core/app/input/key_event.h"

#include "core/support/utf8.h"
#include "core/support/wyhash.h"

namespace corvath::app {

uint64_t KeyEvent::bindingIdentity() const {
  uint8_t b[9];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(key >> (8 * i));
  for (int i = 0; i < 3; ++i) b[4 + i] = static_cast<uint8_t>(unshifted_codepoint >> (8 * i));
  const uint16_t bm = bindingMods();
  b[7] = static_cast<uint8_t>(bm);
  b[8] = static_cast<uint8_t>(bm >> 8);
  return wyhash(b, sizeof b, 0);
}

namespace {

// The only code point of valid UTF-8 text, or none.
std::optional<uint32_t> singleCodepoint(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  if (!utf8::validate(p, text.size()).ok) return std::nullopt;
  uint32_t out[4];
  const size_t n = utf8::convertValid(p, text.size(), out);
  if (n != 1) return std::nullopt;
  return out[0];
}

}  // namespace

EventTriggers::EventTriggers(const KeyEvent& e) {
  using config::Binding::Trigger;
  const uint16_t mods = e.bindingMods();
  add({Trigger::Kind::physical, e.key, mods});
  if (std::optional<uint32_t> cp = singleCodepoint(e.text)) add({Trigger::Kind::unicode, *cp, mods});
  if (e.unshifted_codepoint != 0) add({Trigger::Kind::unicode, e.unshifted_codepoint, mods});
  add({Trigger::Kind::catch_all, 0, mods});
  if (mods != 0) add({Trigger::Kind::catch_all, 0, 0});
}

void EventTriggers::add(const config::Binding::Trigger& t) {
  // A typed letter is usually its own unshifted code point: one lookup does for both.
  for (size_t i = 0; i < count_; ++i)
    if (triggers_[i].eql(t)) return;
  triggers_[count_] = t;
  hashes_[count_] = t.hash();
  ++count_;
}

const config::Binding::Set::Entry* EventTriggers::find(const config::Binding::Set& set) const {
  for (size_t i = 0; i < count_; ++i)
    if (const auto* hit = set.get(triggers_[i], hashes_[i])) return hit;
  return nullptr;
}

const config::Binding::Set::Entry* getEvent(const config::Binding::Set& set, const KeyEvent& e) {
  return EventTriggers(e).find(set);
}

}  // namespace corvath::app
