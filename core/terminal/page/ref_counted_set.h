#pragma once
// An interning set that lives inside a page block: each distinct value is stored once and cells
// refer to it by a 16-bit id with a reference count. A Robin Hood hash table of ids over an array
// of items indexed by id (slot 0 unused). An item whose count dropped to 0 stays in the table,
// never matched, so a value used again soon can come back under the same id; it is only thrown
// out when its slot is needed.
//
// Traits give the value type, the item size, hash, equality and a clean-up hook for discarded
// values. Traits::Context is passed through to them untouched.

#include <cstdint>
#include <cstring>
#include <optional>

namespace corvath {

enum class SetError : uint8_t { OutOfMemory, NeedsRehash };

template <typename Traits>
struct RefCountedSet {
  using Value = typename Traits::Value;
  using Context = typename Traits::Context;
  using Id = uint16_t;
  static constexpr uint16_t no_bucket = 0xFFFF;
  static constexpr unsigned psl_counters = 32;

  struct Item {
    Value value;
    uint16_t bucket;
    uint16_t psl;
    uint16_t count;
    uint8_t pad[Traits::item_size - sizeof(Value) - 6];
  };
  static_assert(sizeof(Item) == Traits::item_size);

  // Either an id or an error.
  struct Result {
    Id id = 0;
    std::optional<SetError> error;
  };

  uint64_t live = 0;
  uint64_t capacity = 0;  // item slots
  uint64_t buckets = 0;
  uint16_t mask = 0;
  uint32_t table_offset = 0;
  uint32_t items_offset = 0;
  uint16_t max_psl = 0;
  uint16_t psl_stats[psl_counters] = {};
  uint16_t next_id = 1;
  uint16_t hint = 1;

  Id* table(uint8_t* base) const { return reinterpret_cast<Id*>(base + table_offset); }
  const Id* table(const uint8_t* base) const {
    return reinterpret_cast<const Id*>(base + table_offset);
  }
  Item* items(uint8_t* base) const { return reinterpret_cast<Item*>(base + items_offset); }
  const Item* items(const uint8_t* base) const {
    return reinterpret_cast<const Item*>(base + items_offset);
  }
  Item& item(uint8_t* base, Id id) const { return items(base)[id]; }
  const Item& item(const uint8_t* base, Id id) const { return items(base)[id]; }
  const Value& get(const uint8_t* base, Id id) const { return items(base)[id].value; }
  uint16_t refCount(const uint8_t* base, Id id) const { return items(base)[id].count; }

  void use(uint8_t* base, Id id, uint16_t n = 1) const { items(base)[id].count += n; }
  void release(uint8_t* base, Id id, uint16_t n = 1) {
    Item& it = items(base)[id];
    it.count = static_cast<uint16_t>(it.count - n);
    if (it.count == 0) --live;
  }

  std::optional<Id> lookup(const uint8_t* base, const Value& value, const Context& ctx) const {
    if (buckets == 0) return std::nullopt;
    return lookupHashed(base, value, Traits::hash(value, ctx), ctx);
  }

  // `lookup` with the value's hash already at hand.
  std::optional<Id> lookupHashed(const uint8_t* base, const Value& value, uint64_t h,
                                 const Context& ctx) const {
    if (buckets == 0) return std::nullopt;
    const Id* t = table(base);
    unsigned visits = max_psl + 1u;
    for (unsigned i = 0; i < visits; ++i) {
      Id id = t[(h + i) & mask];
      if (id == 0) return std::nullopt;
      const Item& it = item(base, id);
      if (it.psl < i) return std::nullopt;
      if (it.psl == i && it.count > 0 && Traits::eql(it.value, base, value, ctx)) return id;
    }
    return std::nullopt;
  }

  // Interns `value`; the returned id carries one new reference.
  Result add(uint8_t* base, const Value& value, const Context& ctx) {
    while (next_id > 1 && item(base, static_cast<Id>(next_id - 1)).count == 0) {
      --next_id;
      deleteItem(base, next_id, ctx);
    }
    // Hashed once for the lookup and the insertion that may follow.
    const uint64_t h = Traits::hash(value, ctx);
    if (auto found = lookupHashed(base, value, h, ctx)) {
      use(base, *found);
      Traits::discardDuplicate(value, ctx);
      return {*found, {}};
    }
    if (psl_stats[psl_counters - 1] != 0) return {0, SetError::OutOfMemory};
    if (next_id < capacity) {
      Id used = insertHashed(base, value, h, next_id, ctx);
      item(base, used).count = 1;
      ++live;
      if (used == next_id) ++next_id;
      return {used, {}};
    }
    if (live >= capacity * 9 / 10) return {0, SetError::OutOfMemory};
    if (next_id == 1) return {0, SetError::NeedsRehash};
    Id start = (hint >= 1 && hint < next_id) ? hint : 1;
    Id k = start;
    bool found = false;
    for (unsigned tries = 0; tries < next_id - 1u; ++tries) {
      if (item(base, k).count == 0) {
        found = true;
        break;
      }
      k = static_cast<Id>(k + 1);
      if (k == next_id) k = 1;
    }
    if (!found) return {0, SetError::NeedsRehash};
    deleteItem(base, k, ctx);
    hint = static_cast<Id>(k + 1);
    Id used = insertHashed(base, value, h, k, ctx);
    item(base, used).count = 1;
    ++live;
    if (used != k) hint = k;
    return {used, {}};
  }

  // Interns `value` preferring `id`: an id of 0 means the id was kept (it carries one new
  // reference); any other id is the one used instead.
  Result addWithId(uint8_t* base, const Value& value, Id id, const Context& ctx) {
    if (id == 0 || id >= next_id) return add(base, value, ctx);
    Item& it = item(base, id);
    if (it.count > 0) {
      if (!Traits::eql(it.value, base, value, ctx)) return add(base, value, ctx);
      ++it.count;
      Traits::discardDuplicate(value, ctx);
      return {0, {}};
    }
    if (auto found = lookup(base, value, ctx)) {
      use(base, *found);
      Traits::discardDuplicate(value, ctx);
      return {*found, {}};
    }
    if (psl_stats[psl_counters - 1] != 0) return {0, SetError::OutOfMemory};
    deleteItem(base, id, ctx);
    Id used = insert(base, value, id, ctx);
    ++item(base, used).count;
    ++live;
    return {used == id ? Id{0} : used, {}};
  }

  // Robin Hood insertion of a new item with count 0 under `wanted`; returns the id used, which is
  // smaller than `wanted` when a dead item with a smaller id was thrown out on the way.
  Id insert(uint8_t* base, const Value& value, Id wanted, const Context& ctx) {
    return insertHashed(base, value, Traits::hash(value, ctx), wanted, ctx);
  }

  // `insert` with the value's hash already at hand.
  Id insertHashed(uint8_t* base, const Value& value, uint64_t h, Id wanted, const Context& ctx) {
    Id* t = table(base);
    // The carried item: 0 stands for the new value, whose table entry is fixed up at the end.
    Id held = 0;
    uint16_t held_psl = 0;
    uint16_t held_count = 0;
    uint64_t new_bucket = 0;
    uint16_t new_psl = 0;
    Id final_id = wanted;
    uint64_t b = h & mask;
    auto place = [&](uint64_t at) {
      if (held == 0) {
        new_bucket = at;
        new_psl = held_psl;
      } else {
        Item& hi = item(base, held);
        hi.bucket = static_cast<uint16_t>(at);
        hi.psl = held_psl;
      }
      t[at] = held;
      ++psl_stats[held_psl];
      if (held_psl > max_psl) max_psl = held_psl;
    };
    // More buckets than ids exist, so a free bucket is met within buckets - 1 visits.
    for (uint64_t visit = 0; visit + 1 < buckets; ++visit) {
      Id there = t[b];
      if (there == 0) {
        place(b);
        break;
      }
      Item& other = item(base, there);
      if (other.count > 0 || other.psl > held_psl) {
        if (other.psl < held_psl || (other.psl == held_psl && other.count < held_count)) {
          Id displaced = there;
          uint16_t displaced_psl = other.psl;
          uint16_t displaced_count = other.count;
          --psl_stats[displaced_psl];
          place(b);
          held = displaced;
          held_psl = displaced_psl;
          held_count = displaced_count;
        }
        ++held_psl;
        b = (b + 1) & mask;
        continue;
      }
      // A dead item no further from its home than the carried one: throw it out (its strings
      // too, or they would stay allocated with nothing referring to them) and take its bucket.
      --psl_stats[other.psl];
      Traits::discard(other.value, ctx);
      clearItem(other);
      if (there < final_id) final_id = there;
      place(b);
      break;
    }
    Item& ni = item(base, final_id);
    std::memcpy(static_cast<void*>(&ni.value), &value, sizeof(Value));
    ni.bucket = static_cast<uint16_t>(new_bucket);
    ni.psl = new_psl;
    ni.count = 0;
    t[new_bucket] = final_id;
    return final_id;
  }

  void deleteItem(uint8_t* base, Id id, const Context& ctx) {
    Item& it = item(base, id);
    Id* t = table(base);
    if (it.bucket >= buckets || t[it.bucket] != id) return;
    Traits::discard(it.value, ctx);
    --psl_stats[it.psl];
    uint64_t hole = it.bucket;
    t[hole] = 0;
    clearItem(it);
    for (uint64_t step = 0; step + 1 < buckets; ++step) {
      uint64_t next = (hole + 1) & mask;
      Id nid = t[next];
      if (nid == 0) break;
      Item& n = item(base, nid);
      if (n.psl == 0) break;
      --psl_stats[n.psl];
      --n.psl;
      ++psl_stats[n.psl];
      n.bucket = static_cast<uint16_t>(hole);
      t[hole] = nid;
      t[next] = 0;
      hole = next;
    }
    t[hole] = 0;
    while (max_psl > 0 && psl_stats[max_psl] == 0) --max_psl;
  }

 private:
  static void clearItem(Item& it) {
    std::memset(static_cast<void*>(&it.value), 0, sizeof(Value));
    it.bucket = no_bucket;
    it.psl = 0;
    it.count = 0;
  }
};

}  // namespace corvath
