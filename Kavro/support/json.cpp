#include "Kavro/support/json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kavro::json {

Value Value::makeBool(bool b) {
  Value v;
  v.kind = Kind::boolean;
  v.boolean = b;
  return v;
}

Value Value::makeNumber(double d) {
  Value v;
  v.kind = Kind::number;
  v.number = d;
  return v;
}

Value Value::makeInteger(int64_t i) {
  Value v = makeNumber(static_cast<double>(i));
  v.integer = i;
  return v;
}

Value Value::makeString(std::string s) {
  Value v;
  v.kind = Kind::string;
  v.string = std::move(s);
  return v;
}

Value Value::makeArray(std::vector<Value> items) {
  Value v;
  v.kind = Kind::array;
  v.array = std::move(items);
  return v;
}

Value Value::makeObject() {
  Value v;
  v.kind = Kind::object;
  return v;
}

const Value* Value::find(std::string_view key) const {
  if (kind != Kind::object) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &it->second;
}

namespace {

// Reads a text with the library's event parser, which keeps its own stack rather than recursing and
// validates the strings' UTF-8, and builds the document from its events. The nesting cap ends the
// parse at the first container past it, so hostile nesting costs nothing; a repeated key fails it.
class Builder {
 public:
  bool null() { return put(Value::makeNull()); }
  bool boolean(bool b) { return put(Value::makeBool(b)); }
  bool number_integer(int64_t i) { return put(Value::makeInteger(i)); }
  bool number_unsigned(uint64_t u) {
    return put(u <= uint64_t(INT64_MAX) ? Value::makeInteger(int64_t(u)) : Value::makeNumber(double(u)));
  }
  bool number_float(double d, const std::string&) { return put(Value::makeNumber(d)); }
  bool string(std::string& s) { return put(Value::makeString(std::move(s))); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::makeObject()); }
  bool start_array(std::size_t) { return open(Value::makeArray()); }
  bool key(std::string& k) {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<Value> root;
  bool tooDeep = false;

 private:
  bool put(Value v) {
    if (open_.empty()) {
      root = std::move(v);
      return true;
    }
    Value& container = open_.back();
    if (container.kind == Value::Kind::array) {
      container.array.push_back(std::move(v));
      return true;
    }
    // A repeated key would let two readers of one file see different documents.
    return container.object.emplace(std::move(keys_.back()), std::move(v)).second;
  }
  bool open(Value v) {
    if (open_.size() + 1 > size_t(kMaxNesting)) {
      tooDeep = true;
      return false;
    }
    open_.push_back(std::move(v));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Value done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }

  std::vector<Value> open_;        // the containers being read, innermost last
  std::vector<std::string> keys_;  // the key of each one's member being read
};

// The writer is the application's own: the saved form writes "/" as "\/" and every number in its
// shortest form, which the library's serializer does not. Bytes that need no escape are copied in
// runs: strings of the workspace run to megabytes.
void appendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(s, run, s.size() - run);
  out.push_back('"');
}

void writeValue(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::null: out += "null"; break;
    case Value::Kind::boolean: out += v.boolean ? "true" : "false"; break;
    case Value::Kind::number: {
      if (v.integer) {
        out += std::to_string(*v.integer);
      } else if (!std::isfinite(v.number)) {
        out += "null";
      } else {
        // The shortest text that reads back as the same double, independent of the locale.
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.number);
        out.append(buf, ec == std::errc() ? end : buf);
      }
      break;
    }
    case Value::Kind::string: appendString(out, v.string); break;
    case Value::Kind::array: {
      out.push_back('[');
      for (size_t i = 0; i < v.array.size(); ++i) {
        if (i) out.push_back(',');
        writeValue(out, v.array[i]);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.object) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, key);
        out.push_back(':');
        writeValue(out, item);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

ParseResult parse(std::string_view text) {
  ParseResult result;
  // A byte order mark is no part of a JSON text, though the library would skip it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return result;
  Builder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  if (ok && builder.root) {
    result.value = std::move(builder.root);
  } else if (builder.tooDeep) {
    result.error = ParseError::tooDeep;
  }
  return result;
}

std::string write(const Value& value) {
  std::string out;
  writeValue(out, value);
  return out;
}

void write(std::string& out, const Value& value) { writeValue(out, value); }

void writeString(std::string& out, std::string_view text) { appendString(out, text); }

}  // namespace kavro::json
