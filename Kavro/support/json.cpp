#include "Kavro/support/json.h"

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  ParseResult run() {
    ParseResult result;
    if (!g_utf8_validate(text_.data(), static_cast<gssize>(text_.size()), nullptr)) return result;
    Value v;
    skipSpace();
    if (!value(v, 0)) {
      result.error = tooDeep_ ? ParseError::tooDeep : ParseError::malformed;
      return result;
    }
    skipSpace();
    if (pos_ != text_.size()) return result;
    result.value = std::move(v);
    return result;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool value(Value& out, int depth) {
    switch (peek()) {
      case 'n': return literal("null");
      case 't': out = Value::makeBool(true); return literal("true");
      case 'f': out = Value::makeBool(false); return literal("false");
      case '"': out.kind = Value::Kind::string; return string(out.string);
      case '[': return array(out, depth);
      case '{': return object(out, depth);
      default: return number(out);
    }
  }

  // The cap is checked before descending, so hostile nesting never reaches the stack.
  bool enter(int depth) {
    if (depth + 1 > kMaxNesting) {
      tooDeep_ = true;
      return false;
    }
    ++pos_;
    skipSpace();
    return true;
  }

  bool array(Value& out, int depth) {
    if (!enter(depth)) return false;
    out = Value::makeArray();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Value item;
      if (!value(item, depth + 1)) return false;
      out.array.push_back(std::move(item));
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        skipSpace();
        continue;
      }
      if (peek() != ']') return false;
      ++pos_;
      return true;
    }
  }

  bool object(Value& out, int depth) {
    if (!enter(depth)) return false;
    out = Value::makeObject();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      std::string key;
      if (peek() != '"' || !string(key)) return false;
      skipSpace();
      if (peek() != ':') return false;
      ++pos_;
      skipSpace();
      Value item;
      if (!value(item, depth + 1)) return false;
      // A repeated key would let two readers of one file see different documents.
      if (!out.object.emplace(std::move(key), std::move(item)).second) return false;
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        skipSpace();
        continue;
      }
      if (peek() != '}') return false;
      ++pos_;
      return true;
    }
  }

  bool hex4(uint32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = g_ascii_xdigit_value(text_[pos_++]);
      if (d < 0) return false;
      out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }

  static void appendUtf8(std::string& s, uint32_t c) {
    char buf[6];
    int n = g_unichar_to_utf8(c, buf);
    s.append(buf, static_cast<size_t>(n));
  }

  bool string(std::string& out) {
    ++pos_;
    for (;;) {
      if (atEnd()) return false;
      char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (atEnd()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t c1;
          if (!hex4(c1)) return false;
          if (c1 >= 0xDC00 && c1 <= 0xDFFF) return false;
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            uint32_t c2;
            if (!literal("\\u") || !hex4(c2) || c2 < 0xDC00 || c2 > 0xDFFF) return false;
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          appendUtf8(out, c1);
          break;
        }
        default: return false;
      }
    }
  }

  bool number(Value& out) {
    size_t start = pos_;
    bool integral = true;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (g_ascii_isdigit(peek())) ++pos_;
    } else {
      return false;
    }
    if (peek() == '.') {
      integral = false;
      ++pos_;
      if (!g_ascii_isdigit(peek())) return false;
      while (g_ascii_isdigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!g_ascii_isdigit(peek())) return false;
      while (g_ascii_isdigit(peek())) ++pos_;
    }
    std::string literalText(text_.substr(start, pos_ - start));
    out = Value::makeNumber(g_ascii_strtod(literalText.c_str(), nullptr));
    if (integral) {
      errno = 0;
      long long i = std::strtoll(literalText.c_str(), nullptr, 10);
      if (errno == 0) out.integer = i;
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool tooDeep_ = false;
};

// Bytes that need no escape are copied in runs: strings of the workspace run to megabytes.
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

ParseResult parse(std::string_view text) { return Parser(text).run(); }

std::string write(const Value& value) {
  std::string out;
  writeValue(out, value);
  return out;
}

void write(std::string& out, const Value& value) { writeValue(out, value); }

void writeString(std::string& out, std::string_view text) { appendString(out, text); }

}  // namespace kavro::json
