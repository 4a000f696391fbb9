#pragma once
// A small JSON document model for the files the application writes itself (the workspace).
// The reader takes untrusted bytes: nesting is capped before it recurses, and it tells malformed
// text from text nested too deeply. The writer is compact and sorts object keys.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::json {

// Deep enough for the deepest workspace the model allows (a 32-split tree is 66 levels below the
// tab, and the tab lies four below the document); far below what would exhaust the stack.
inline constexpr int kMaxNesting = 256;

struct Value {
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::optional<int64_t> integer;  // set for a number written without fraction or exponent
  std::string string;
  std::vector<Value> array;
  std::map<std::string, Value> object;

  static Value makeNull() { return {}; }
  static Value makeBool(bool b);
  static Value makeNumber(double d);
  static Value makeInteger(int64_t i);
  static Value makeString(std::string s);
  static Value makeArray(std::vector<Value> items = {});
  static Value makeObject();

  // The member of an object, or nullptr when absent (or when this is no object).
  const Value* find(std::string_view key) const;
};

enum class ParseError { malformed, tooDeep };

struct ParseResult {
  std::optional<Value> value;
  ParseError error = ParseError::malformed;
};

// Parses one JSON text (RFC 8259) that must be valid UTF-8; surrounding white space is allowed.
ParseResult parse(std::string_view text);

// Compact text with object keys in sorted order; non-finite numbers are written as null.
std::string write(const Value& value);
void write(std::string& out, const Value& value);
// One string as JSON text, quoted and escaped as `write` does.
void writeString(std::string& out, std::string_view text);

}  // namespace kavro::json
