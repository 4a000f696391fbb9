// Binding sets: putting, chaining, unbinding, sequences, the reverse map and the keybind value.

#include "core/config/binding.h"
#include "core/config/compound.h"
#include "core/support/log.h"

namespace corvath::config::Binding {

Leader::Leader(const Leader& o)
    : set(o.set ? std::make_unique<Set>(*o.set) : nullptr) {}

// The new tree is built in full before the old one is released, so o may itself sit inside the
// tree being replaced.
Leader& Leader::operator=(const Leader& o) {
  if (this != &o) set = o.set ? std::make_unique<Set>(*o.set) : nullptr;
  return *this;
}

bool Leader::operator==(const Leader& o) const {
  if (!set || !o.set) return set == o.set;
  return *set == *o.set;
}

// Compares position by position, so the order of entries counts. It indexes o up to this set's
// size, so the caller must already know that o has no fewer entries.
bool Set::entriesEqual(const Set& o) const {
  for (size_t i = 0; i < bindings_.size(); ++i) {
    if (!bindings_[i].trigger.eql(o.bindings_[i].trigger) || !(bindings_[i].value == o.bindings_[i].value))
      return false;
  }
  return true;
}

// The hash comparison is a cheap filter and eql decides, which works only while triggers that are
// eql also hash alike. SIZE_MAX stands for not found.
size_t Set::findIndex(const Trigger& t, uint64_t h) const {
  for (size_t i = 0; i < bindings_.size(); ++i)
    if (bindings_[i].hash == h && bindings_[i].trigger.eql(t)) return i;
  return SIZE_MAX;
}

const Set::Entry* Set::get(const Trigger& t) const { return get(t, t.hash()); }

const Set::Entry* Set::get(const Trigger& t, uint64_t hash) const {
  const size_t i = findIndex(t, hash);
  return i == SIZE_MAX ? nullptr : &bindings_[i];
}

std::optional<Trigger> Set::getReverse(const Action& a) const {
  for (const auto& [action, trigger] : reverse_)
    if (action == a) return trigger;
  return std::nullopt;
}

// Fills the gap with the last entry instead of shifting, so the order changes and an index held
// for the last entry goes stale. The test avoids moving an entry onto itself.
void Set::eraseAt(size_t i) {
  if (i + 1 != bindings_.size()) bindings_[i] = std::move(bindings_.back());
  bindings_.pop_back();
}

void Set::removeReverseFor(const Action& a) {
  for (size_t i = 0; i < reverse_.size(); ++i) {
    if (reverse_[i].first == a) {
      reverse_.erase(reverse_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// Keeps one entry per action, and the latest put wins: after ctrl+a and then ctrl+c are bound to
// text:x, the entry names ctrl+c.
void Set::setReverse(const Action& a, const Trigger& t) {
  for (auto& [action, trigger] : reverse_) {
    if (action == a) {
      trigger = t;
      return;
    }
  }
  reverse_.emplace_back(a, t);
}

// The trigger t no longer performs a as a plain leaf: when a's reverse entry named t, point it at
// another plain leaf of the same action, or drop it. Actions are compared for equality, not by
// hash alone, so a hash collision cannot redirect another action's entry.
void Set::fixupReverseForAction(const Action& a, const Trigger& t) {
  size_t r = SIZE_MAX;
  for (size_t i = 0; i < reverse_.size(); ++i)
    if (reverse_[i].first == a) r = i;
  if (r == SIZE_MAX || !reverse_[r].second.eql(t)) return;
  // Candidates are tried in storage order. Chained and performable bindings are passed over, since
  // putFlags adds no reverse entry for a performable leaf and appendChain withdraws the one of a
  // leaf it converts.
  for (const auto& e : bindings_) {
    const auto* leaf = std::get_if<Leaf>(&e.value);
    if (leaf && !leaf->flags.performable && leaf->action == a) {
      reverse_[r].second = e.trigger;
      return;
    }
  }
  reverse_.erase(reverse_.begin() + static_cast<ptrdiff_t>(r));
}

void Set::clear() {
  bindings_.clear();
  reverse_.clear();
  chain_parent_.reset();
}

// An existing entry is overwritten in place whatever its kind, so a Leader loses its nested levels
// here. The new binding becomes the parent for a following chain.
void Set::putFlags(const Trigger& t, const Action& a, Flags flags) {
  chain_parent_.reset();
  size_t i = findIndex(t);
  if (i == SIZE_MAX) {
    bindings_.push_back({t.hash(), t, Leaf{a, flags}});
    i = bindings_.size() - 1;
  } else {
    Entry& e = bindings_[i];
    if (const auto* old = std::get_if<Leaf>(&e.value); old && !flags.performable) {
      // Drop the reverse entry that names this trigger (by equality, not by hash).
      for (size_t r = 0; r < reverse_.size(); ++r) {
        if (reverse_[r].second.eql(t)) {
          reverse_.erase(reverse_.begin() + static_cast<ptrdiff_t>(r));
          break;
        }
      }
    }
    e.value = Leaf{a, flags};
  }
  chain_parent_ = ChainParent{this, i};
  if (!flags.performable) setReverse(a, t);
}

// Extends the binding recorded in chain_parent_, which may belong to a nested set; the reverse map
// to mend is then the owner's. The first call turns a Leaf into a LeafChained with both actions
// and the leaf's flags, later calls append. With no recorded binding the result is InvalidFormat.
Error Set::appendChain(const Action& a) {
  if (!chain_parent_) return Error::InvalidFormat;
  Set& owner = *chain_parent_->set;
  if (chain_parent_->index >= owner.bindings_.size()) return Error::InvalidFormat;
  Entry& e = owner.bindings_[chain_parent_->index];
  if (auto* leaf = std::get_if<Leaf>(&e.value)) {
    LeafChained chain;
    chain.actions.reserve(6);
    chain.actions.push_back(leaf->action);
    chain.actions.push_back(a);
    chain.flags = leaf->flags;
    // The action is copied because assigning e.value destroys the leaf. The assignment must also
    // come before the fixup, or the search for another plain leaf would find this very entry and
    // keep it.
    Action old = leaf->action;
    e.value = std::move(chain);
    owner.fixupReverseForAction(old, e.trigger);
    return Error::None;
  }
  if (auto* chain = std::get_if<LeafChained>(&e.value)) {
    chain->actions.push_back(a);
    return Error::None;
  }
  return Error::InvalidFormat;
}

// The value is moved out before eraseAt, as the fixup needs the action afterwards and must search
// a list that no longer holds this entry. The chain parent is reset because eraseAt may renumber
// entries. A missing trigger is no error.
void Set::remove(const Trigger& t) {
  chain_parent_.reset();
  size_t i = findIndex(t);
  if (i == SIZE_MAX) return;
  Value old = std::move(bindings_[i].value);
  eraseAt(i);
  if (const auto* leaf = std::get_if<Leaf>(&old)) fixupReverseForAction(leaf->action, t);
}

// Puts the parsed elements of one binding into a set, recursing into nested sets for key
// sequences. The outcomes besides success tell the caller what an unbind did.
struct SetPutter {
  enum class Outcome { stored, sequence_unbind, nothing_stored, no_chain_parent, invalid_chain };

  const std::vector<Trigger>& triggers;  // every element; the last one is the leaf's
  const Action& action;
  Flags flags;
  bool chain;
  Set* receiver = nullptr;

  Outcome put(Set& s, size_t index) {
    // A chain line uses neither triggers nor index, so triggers may be empty here.
    if (chain) {
      if (action.tag == ActionTag::unbind) return Outcome::invalid_chain;
      if (s.appendChain(action) != Error::None) return Outcome::no_chain_parent;
      receiver = &s;
      return Outcome::stored;
    }
    const Trigger& t = triggers[index];
    if (index + 1 == triggers.size()) {
      if (action.tag == ActionTag::unbind) {
        s.remove(t);
        return Outcome::sequence_unbind;
      }
      s.putFlags(t, action, flags);
      receiver = &s;
      return Outcome::stored;
    }
    size_t i = s.findIndex(t);
    std::optional<Value> replaced;
    if (i != SIZE_MAX) {
      if (auto* leader = std::get_if<Leader>(&s.bindings_[i].value)) {
        Set* nested = leader->set.get();
        Outcome r = put(*nested, index + 1);
        if (r != Outcome::sequence_unbind) return r;
        if (nested->size() != 0) return Outcome::nothing_stored;
        s.remove(t);  // emptied levels disappear upward
        return Outcome::sequence_unbind;
      }
      // The old value is kept aside and its entry removed before the new level is added, so the
      // set does not hold two entries for t and the reverse map is mended.
      replaced = s.bindings_[i].value;
      s.remove(t);
    }
    auto owned = std::make_unique<Set>();
    Set* nested = owned.get();
    s.chain_parent_.reset();
    s.bindings_.push_back({t.hash(), t, Leader(std::move(owned))});
    Outcome r = put(*nested, index + 1);
    if (r == Outcome::stored || nested->size() != 0) return r;
    // An unbind of a sequence that never existed, at this level or deeper: undo the new level
    // (an empty level would swallow its key) and restore what was there.
    s.remove(t);
    // With ctrl+a=reset, "ctrl+a>b=unbind" removes the leaf, adds an empty level, finds no b and
    // arrives here to put reset back with its flags. Replaying a chain needs putFlags first, since
    // that sets the parent appendChain extends.
    if (replaced) {
      if (auto* leaf = std::get_if<Leaf>(&*replaced)) {
        s.putFlags(t, leaf->action, leaf->flags);
      } else if (auto* ch = std::get_if<LeafChained>(&*replaced)) {
        s.putFlags(t, ch->actions[0], ch->flags);
        for (size_t k = 1; k < ch->actions.size(); ++k) (void)s.appendChain(ch->actions[k]);
      }
    }
    return Outcome::nothing_stored;
  }
};

// The whole line is parsed before the set is touched, so a malformed one changes nothing.
Error Set::parseAndPut(std::string_view text) {
  Flags flags;
  bool anyFlag = false, seenAll = false, seenGlobal = false, seenUnconsumed = false,
       seenPerformable = false;
  for (;;) {
    // An unknown prefix ends the loop with text intact, as in ctrl+a=text:x, where the first colon
    // belongs to the action.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    std::string_view prefix = text.substr(0, colon);
    bool* seen = nullptr;
    if (prefix == "all") seen = &seenAll, flags.all = true;
    else if (prefix == "global") seen = &seenGlobal, flags.global = true;
    else if (prefix == "unconsumed") seen = &seenUnconsumed, flags.consumed = false;
    else if (prefix == "performable") seen = &seenPerformable, flags.performable = true;
    else break;
    if (*seen) return Error::InvalidFormat;
    *seen = true;
    anyFlag = true;
    text = text.substr(colon + 1);
  }
  if (text.empty()) return Error::InvalidFormat;

  // An equals sign followed by another or by a plus is taken as a key, not as the separator. In
  // ctrl+==new_tab the one at index 5 is skipped and index 6 splits the text into ctrl+= and
  // new_tab.
  size_t sep = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && (i + 1 == text.size() || (text[i + 1] != '=' && text[i + 1] != '+'))) {
      sep = i;
      break;
    }
  }
  if (sep == std::string_view::npos) return Error::InvalidFormat;
  std::string_view triggerText = text.substr(0, sep);
  bool chain = triggerText == "chain";
  if (chain && anyFlag) return Error::InvalidFormat;

  Action action;
  if (Error e = Action::parse(text.substr(sep + 1), action); e != Error::None) return e;

  std::vector<Trigger> triggers;
  if (!chain) {
    size_t pos = 0;
    for (;;) {
      size_t gt = triggerText.find('>', pos);
      std::string_view element =
          triggerText.substr(pos, gt == std::string_view::npos ? triggerText.npos : gt - pos);
      Trigger t;
      if (Error e = parseTriggerElement(element, t); e != Error::None) return Error::InvalidFormat;
      if (gt != std::string_view::npos && (flags.all || flags.global)) return Error::InvalidFormat;
      triggers.push_back(t);
      if (gt == std::string_view::npos) break;
      pos = gt + 1;
    }
  }

  SetPutter putter{triggers, action, flags, chain};
  switch (putter.put(*this, 0)) {
    case SetPutter::Outcome::stored:
      // "chain=" after a sequence extends the sequence's last leaf.
      chain_parent_ = putter.receiver->chain_parent_;
      return Error::None;
    case SetPutter::Outcome::no_chain_parent:
    case SetPutter::Outcome::invalid_chain:
      return Error::InvalidFormat;
    case SetPutter::Outcome::sequence_unbind:
    case SetPutter::Outcome::nothing_stored:
      // A chain line right after an unbind must not extend an older binding.
      chain_parent_.reset();
      return Error::None;
  }
  return Error::None;
}

}  // namespace corvath::config::Binding
