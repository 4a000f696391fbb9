/*
 * Turns tab lists and split trees into JSON values and back. Writing walks the tabs and recurses
 * down each tree. Reading follows the same shape through a Reader, which tracks the path of the
 * value in hand and throws Failure at the first problem; decodeTabList and decodeLayout catch it
 * and hand it back as Decoded::error. Faults in a single value are found on the spot, while rules
 * that span panes and tabs are left to isValid once the list is complete.
 */
#include "Kavro/tabs/tab_list_form.h"

#include <cmath>

namespace kavro {

using json::Value;
using tabs::Direction;
using tabs::Layout;
using tabs::Pane;

namespace {

Value uuidValue(const Uuid& id) { return Value::makeString(id.text()); }

Value encodeLayout(const Layout& tree) {
  Value out = Value::makeObject();
  if (tree.isPane()) {
    out.object["kind"] = Value::makeString("pane");
    Value pane = Value::makeObject();
    pane.object["id"] = uuidValue(tree.pane().id);
    pane.object["slot"] = Value::makeInteger(tree.pane().slot);
    out.object["pane"] = std::move(pane);
    return out;
  }
  out.object["kind"] = Value::makeString("split");
  out.object["direction"] = Value::makeString(tree.direction() == Direction::right ? "right" : "down");
  out.object["ratio"] = Value::makeNumber(tree.ratio());
  out.object["first"] = encodeLayout(tree.first());
  out.object["second"] = encodeLayout(tree.second());
  return out;
}

// Reading unwinds to decodeTabList with the first error; nothing escapes this file.
struct Failure {
  DecodeError error;
};

// Made afresh for each decode, because a failed read leaves its path unfinished.
class Reader {
 public:
  explicit Reader(std::vector<std::string> path) : path_(std::move(path)) {}

  // Copies path_ at the moment of failure. Being noreturn, it lets callers use the checked value
  // straight after the test.
  [[noreturn]] void fail(DecodeError::Kind kind, std::string description) {
    throw Failure{DecodeError{kind, path_, std::move(description)}};
  }

  // Runs `read` with `key` appended to the coding path.
  template <typename F>
  auto at(const std::string& key, F&& read) {
    path_.push_back(key);
    // If read throws, the pop below is skipped, which does no harm: the error already holds its
    // copy of the path. The result is stored in a variable, so read must return a value, not void.
    auto result = read();
    path_.pop_back();
    return result;
  }

  // Callers run this inside `at` with the same key, so the coding path of a missing key ends with
  // that key. A key set to null counts as found and is left to expect.
  const Value& require(const Value& object, const std::string& key) {
    const Value* v = object.find(key);
    if (!v) fail(DecodeError::Kind::keyNotFound, "No value associated with key \"" + key + "\".");
    return *v;
  }

  // Null is told apart from a wrong type: "isPinned":null gives valueNotFound, "isPinned":"yes"
  // gives typeMismatch.
  void expect(const Value& v, Value::Kind kind, const char* what) {
    if (v.kind == kind) return;
    if (v.kind == Value::Kind::null)
      fail(DecodeError::Kind::valueNotFound, std::string("Expected ") + what + " but found null.");
    fail(DecodeError::Kind::typeMismatch, std::string("Expected to decode ") + what + ".");
  }

  std::string readString(const Value& v) {
    expect(v, Value::Kind::string, "String");
    return v.string;
  }

  Uuid readUuid(const Value& v) {
    std::optional<Uuid> id = Uuid::parse(readString(v));
    if (!id) fail(DecodeError::Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
    return *id;
  }

  // A key that may be absent or null.
  template <typename T, typename F>
  std::optional<T> optional(const Value& object, const std::string& key, F&& read) {
    const Value* v = object.find(key);
    // Only absence and null read as none; a value of the wrong type still fails in read.
    if (!v || v->kind == Value::Kind::null) return std::nullopt;
    return at(key, [&] { return std::optional<T>(read(*v)); });
  }

  Pane readPane(const Value& v) {
    expect(v, Value::Kind::object, "Dictionary");
    Pane pane;
    pane.id = at("id", [&] { return readUuid(require(v, "id")); });
    pane.slot = at("slot", [&] {
      const Value& slot = require(v, "slot");
      expect(slot, Value::Kind::number, "Int");
      if (slot.integer) return *slot.integer;
      // A whole number written with a fraction or exponent still reads as an integer.
      double d = slot.number;
      // 1e2 reads as 100 and 1.5 is refused, as is NaN, which never equals itself. The bound lies
      // just under the largest int64_t, about 9.22e18, so the cast below stays in range. Slot 0
      // passes here and is refused by isValid.
      if (!(std::trunc(d) == d && std::fabs(d) < 9.2e18))
        fail(DecodeError::Kind::dataCorrupted, "Parsed JSON number does not fit in Int.");
      return static_cast<int64_t>(d);
    });
    return pane;
  }

  Layout readLayout(const Value& v, int depth) {
    // The root has depth 0, so nodes at exactly kMaxSplitDepth are allowed. Checking on entry
    // stops the recursion before it can follow a deeper tree.
    if (depth > tabs::kMaxSplitDepth) fail(DecodeError::Kind::dataCorrupted, kTreeTooDeepText);
    expect(v, Value::Kind::object, "Dictionary");
    std::string kind = at("kind", [&] { return readString(require(v, "kind")); });
    if (kind == "pane") return Layout::leaf(at("pane", [&] { return readPane(require(v, "pane")); }));
    // The "kind" entry was popped once the text had been read, so it is pushed again to make the
    // error point at it. The lambda declares int because `at` needs a result type.
    if (kind != "split")
      at("kind", [&]() -> int {
        fail(DecodeError::Kind::dataCorrupted, "Cannot initialize Kind from invalid String value " + kind);
      });
    Direction direction = at("direction", [&] {
      std::string text = readString(require(v, "direction"));
      if (text == "right") return Direction::right;
      if (text != "down")
        fail(DecodeError::Kind::dataCorrupted,
             "Cannot initialize Direction from invalid String value " + text);
      return Direction::down;
    });
    double ratio = at("ratio", [&] {
      const Value& r = require(v, "ratio");
      expect(r, Value::Kind::number, "Double");
      // Both ends are allowed. Unlike setRatio, which clamps, this refuses what lies outside.
      if (!std::isfinite(r.number) || r.number < 0 || r.number > 1)
        fail(DecodeError::Kind::dataCorrupted, kInvalidRatioText);
      return r.number;
    });
    // Separate statements fix the order. As arguments of one call the two reads could run either
    // way round, and with faults in both halves the reported error would vary.
    Layout first = at("first", [&] { return readLayout(require(v, "first"), depth + 1); });
    Layout second = at("second", [&] { return readLayout(require(v, "second"), depth + 1); });
    return Layout::split(direction, ratio, std::move(first), std::move(second));
  }

  TerminalTabList::Tab readTab(const Value& v) {
    expect(v, Value::Kind::object, "Dictionary");
    TerminalTabList::Tab tab;
    tab.id = at("id", [&] { return readUuid(require(v, "id")); });
    tab.customTitle = optional<std::string>(v, "customTitle", [&](const Value& t) { return readString(t); });
    // An absent key keeps the default false, but null is an error here, unlike for customTitle and
    // zoomed.
    if (const Value* pinned = v.find("isPinned")) {
      tab.isPinned = at("isPinned", [&] {
        expect(*pinned, Value::Kind::boolean, "Bool");
        return pinned->boolean;
      });
    }
    tab.layout = at("layout", [&] { return readLayout(require(v, "layout"), 0); });
    tab.focused = at("focused", [&] { return readUuid(require(v, "focused")); });
    tab.zoomed = optional<Uuid>(v, "zoomed", [&](const Value& z) { return readUuid(z); });
    return tab;
  }

  TerminalTabList readList(const Value& v) {
    expect(v, Value::Kind::object, "Dictionary");
    TerminalTabList list;
    // The lambda returns 0 only because `at` must have a value to pass on.
    at("tabs", [&] {
      const Value& tabs = require(v, "tabs");
      expect(tabs, Value::Kind::array, "Array");
      for (size_t i = 0; i < tabs.array.size(); ++i)
        list.tabs.push_back(at("Index " + std::to_string(i), [&] { return readTab(tabs.array[i]); }));
      return 0;
    });
    list.selectedID = optional<Uuid>(v, "selectedID", [&](const Value& s) { return readUuid(s); });
    // This runs outside any `at`, so the error carries the path of the list itself and not of the
    // tab at fault.
    if (!list.isValid()) fail(DecodeError::Kind::dataCorrupted, kInvalidLayoutText);
    return list;
  }

 private:
  // Starts as the caller's prefix and grows and shrinks with the nesting of `at`.
  std::vector<std::string> path_;
};

}  // namespace

// Unset optional values are left out instead of written as null; the reader takes either.
json::Value encodeTabList(const TerminalTabList& list) {
  Value out = Value::makeObject();
  Value tabs = Value::makeArray();
  for (const TerminalTabList::Tab& tab : list.tabs) {
    Value t = Value::makeObject();
    t.object["id"] = uuidValue(tab.id);
    if (tab.customTitle) t.object["customTitle"] = Value::makeString(*tab.customTitle);
    t.object["isPinned"] = Value::makeBool(tab.isPinned);
    t.object["layout"] = encodeLayout(tab.layout);
    t.object["focused"] = uuidValue(tab.focused);
    if (tab.zoomed) t.object["zoomed"] = uuidValue(*tab.zoomed);
    tabs.array.push_back(std::move(t));
  }
  out.object["tabs"] = std::move(tabs);
  if (list.selectedID) out.object["selectedID"] = uuidValue(*list.selectedID);
  return out;
}

Decoded<TerminalTabList> decodeTabList(const json::Value& value, const std::vector<std::string>& path) {
  Decoded<TerminalTabList> result;
  try {
    result.value = Reader(path).readList(value);
  } catch (const Failure& failure) {
    result.error = failure.error;
  }
  return result;
}

// Repeated ids and slots below 1 are not refused here, since those rules are checked by isValid on
// a whole list.
Decoded<tabs::Layout> decodeLayout(const json::Value& value, const std::vector<std::string>& path) {
  Decoded<tabs::Layout> result;
  try {
    result.value = Reader(path).readLayout(value, 0);
  } catch (const Failure& failure) {
    result.error = failure.error;
  }
  return result;
}

}  // namespace kavro
