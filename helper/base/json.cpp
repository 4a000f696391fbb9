/*
 * Parses a JSON subset into a tree of nodes, looks values up in it and writes it back as text.
 * json_parse first cuts the whole input into tokens, then walks them by recursive descent through
 * one shared parser state, where a failure leaves its message and offset for the caller's cause
 * text. The root and the array elements must be objects. A node owns its key, its string and its
 * children, so destroying the root frees the tree. Strings keep their escapes undecoded from
 * parsing to writing.
 */
#include "helper/base/json.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

// Compares key text; the default order on pointers would compare addresses, and a lookup with
// another copy of the key would miss.
bool json_key_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

namespace {

// A quoted string makes three tokens, quote, text, quote; an unquoted value after a colon makes
// one text token. So {"a":1} gives open, quote, text, quote, colon, text, close, end.
enum json_token_type {
  JSON_TOKEN_OPEN_OBJECT,
  JSON_TOKEN_CLOSE_OBJECT,
  JSON_TOKEN_OPEN_ARRAY,
  JSON_TOKEN_CLOSE_ARRAY,
  JSON_TOKEN_COMMA,
  JSON_TOKEN_COLON,
  JSON_TOKEN_QUOTE,
  JSON_TOKEN_TEXT,
  JSON_TOKEN_END
};

struct json_token {
  enum json_token_type type;
  uint32_t offset;
  uint32_t length;
};

// The token array starts with room for this many and doubles when full.
const size_t JSON_TOKENS_INITIAL = 1024;

struct json_parser {
  const char *text;
  size_t textlen;
  json_token *tokens;
  size_t ntokens;
  size_t size;
  // Index of the token being parsed. It moves only past tokens already checked, and none of those
  // is the end token, so it stays inside the array.
  size_t pos;
  const char *error;     // message of the first failure
  size_t error_offset;   // where the offending token starts
};

void json_add_token(json_parser *jp, json_token_type type, size_t offset, size_t length) {
  if (jp->ntokens == jp->size) {
    jp->size = jp->size == 0 ? JSON_TOKENS_INITIAL : jp->size * 2;
    jp->tokens = static_cast<json_token *>(xreallocarray(jp->tokens, jp->size, sizeof *jp->tokens));
  }
  jp->tokens[jp->ntokens++] = {type, (uint32_t)offset, (uint32_t)length};
}

// Keeps the message pointer without copying it, so a message must outlive the parse. Returns -1 so
// that a caller can fail in one statement.
int json_fail(json_parser *jp, const char *message, size_t offset) {
  jp->error = message;
  jp->error_offset = offset;
  return -1;
}

bool json_is_hex(char c) {
  return isxdigit((unsigned char)c) != 0;
}

// Splits the input in one pass. inside tells whether a quote is open, and the type of the previous
// token decides whether loose text is a string body, a bare value or an error. On success the list
// closes with an end token, so the parser can look at a token without testing for an empty array.
int json_tokenize(json_parser *jp) {
  const char *s = jp->text;
  size_t len = jp->textlen;
  bool inside = false;
  size_t i = 0;
  while (i < len) {
    char c = s[i];
    if (!inside && (c == '\t' || c == '\n' || c == '\r' || c == ' ')) {
      i++;
      continue;
    }
    json_token_type single = JSON_TOKEN_END;
    switch (c) {
    case '{': single = JSON_TOKEN_OPEN_OBJECT; break;
    case '}': single = JSON_TOKEN_CLOSE_OBJECT; break;
    case '[': single = JSON_TOKEN_OPEN_ARRAY; break;
    case ']': single = JSON_TOKEN_CLOSE_ARRAY; break;
    case ',': single = JSON_TOKEN_COMMA; break;
    case ':': single = JSON_TOKEN_COLON; break;
    case '"': single = JSON_TOKEN_QUOTE; break;
    default: break;
    }
    // Inside a string only the closing quote is a token of its own.
    if (single != JSON_TOKEN_END && (!inside || c == '"')) {
      json_add_token(jp, single, i, 1);
      if (c == '"')
        inside = !inside;
      i++;
      continue;
    }

    json_token_type previous = jp->ntokens == 0 ? JSON_TOKEN_END : jp->tokens[jp->ntokens - 1].type;
    size_t start = i;
    if (previous == JSON_TOKEN_QUOTE && inside) {
      while (i < len && s[i] != '"') {
        unsigned char ch = (unsigned char)s[i];
        if (ch < 0x20)
          return json_fail(jp, "tokenization error", start);
        if (ch != '\\') {
          i++;
          continue;
        }
        if (i + 1 >= len)
          return json_fail(jp, "tokenization error", start);
        char e = s[i + 1];
        // The escaped character is stepped over in the same move, so the quote in \" does not end
        // the string. Escapes are checked here, not decoded.
        if (strchr("bfnrt\"/\\", e) != nullptr) {
          i += 2;
        } else if (e == 'u') {
          if (i + 6 > len || !json_is_hex(s[i + 2]) || !json_is_hex(s[i + 3]) ||
              !json_is_hex(s[i + 4]) || !json_is_hex(s[i + 5]))
            return json_fail(jp, "tokenization error", start);
          i += 6;
        } else {
          return json_fail(jp, "tokenization error", start);
        }
      }
      if (i >= len)
        return json_fail(jp, "tokenization error", start);
      json_add_token(jp, JSON_TOKEN_TEXT, start, i - start);
      continue;
    }
    // An unquoted value is taken as a whole and judged later by json_parse_bare: in {"a":12} it is
    // 12, ended by the brace. Text without a colon before it, such as the 1 in [1], is a
    // tokenization error.
    if (previous == JSON_TOKEN_COLON) {
      while (i < len && s[i] != ',' && s[i] != ']' && s[i] != '}' && !isspace((unsigned char)s[i]))
        i++;
      if (i >= len)
        return json_fail(jp, "tokenization error", start);
      json_add_token(jp, JSON_TOKEN_TEXT, start, i - start);
      continue;
    }
    return json_fail(jp, "tokenization error", start);
  }
  json_add_token(jp, JSON_TOKEN_END, len, 0);
  return 0;
}

// The pointer stays valid while parsing, because the token array no longer grows once tokenizing
// is done.
json_token *json_current(json_parser *jp) {
  return &jp->tokens[jp->pos];
}

// Looking past the end gives the end token, so a truncated string fails its type check instead of
// reading outside the array.
json_token *json_peek(json_parser *jp, size_t ahead) {
  size_t at = jp->pos + ahead;
  return at < jp->ntokens ? &jp->tokens[at] : &jp->tokens[jp->ntokens - 1];
}

int json_fail_here(json_parser *jp, const char *message) {
  return json_fail(jp, message, json_current(jp)->offset);
}

// key points into the input, hence the length; it is null for the root and for array elements. The
// node is made with new because its containers need construction, so it must be released with
// delete.
json_node *json_new_node(json_node_type type, const char *key, size_t keylen, json_node *parent) {
  auto *node = new json_node{};
  node->type = type;
  node->key = key != nullptr ? xstrndup(key, keylen) : nullptr;
  node->parent = parent;
  return node;
}

// Reads a quoted string at the current position: quote, text, quote. Returns 0 and the text's
// token, or -1 when the three tokens are not there.
int json_read_quoted(json_parser *jp, json_token **text) {
  if (json_current(jp)->type != JSON_TOKEN_QUOTE || json_peek(jp, 1)->type != JSON_TOKEN_TEXT ||
      json_peek(jp, 2)->type != JSON_TOKEN_QUOTE)
    return -1;
  *text = json_peek(jp, 1);
  jp->pos += 3;
  return 0;
}

void json_add_member(json_node *object, json_node *member) {
  if (object->type == JSON_OBJECT) {
    object->members.emplace(member->key, member);
  } else if (object->type == JSON_ARRAY) {
    member->index = object->elements.size();
    object->elements.push_back(member);
  } else {
    fatalx("unknown node type");
  }
}

int json_parse_object(json_parser *jp, int depth, json_node *parent, const char *key,
                      size_t keylen, json_node **out);

// Sets the type and value of a node from unquoted text: a decimal integer that fits long long,
// true or false. Anything else fails, so 1.5 and 1e3 are invalid numbers and null is an invalid
// boolean.
int json_parse_bare(json_parser *jp, json_token *t, json_node *node) {
  const char *s = jp->text + t->offset;
  size_t len = t->length;
  bool digit_start = len > 0 && isdigit((unsigned char)s[0]);
  bool minus_digit = len > 1 && s[0] == '-' && isdigit((unsigned char)s[1]);
  if (digit_start || minus_digit) {
    const char *digits = minus_digit ? s + 1 : s;
    size_t ndigits = len - (size_t)(digits - s);
    // Leading zeros are refused: 0 and -0 pass, 07 and -07 do not.
    if (digits[0] == '0' && ndigits > 1)
      return json_fail(jp, "invalid number", t->offset);
    char *copy = xstrndup(s, len);
    char *end;
    errno = 0;
    long long n = strtoll(copy, &end, 10);
    bool ok = errno == 0 && *end == '\0';
    free(copy);
    if (!ok)
      return json_fail(jp, "invalid number", t->offset);
    node->type = JSON_NUMBER;
    node->value.number = n;
    return 0;
  }
  if (len == 4 && strncmp(s, "true", 4) == 0) {
    node->type = JSON_BOOLEAN;
    node->value.boolean = 1;
    return 0;
  }
  if (len == 5 && strncmp(s, "false", 5) == 0) {
    node->type = JSON_BOOLEAN;
    node->value.boolean = 0;
    return 0;
  }
  return json_fail(jp, "invalid boolean", t->offset);
}

// Fills array, which the caller has made and must destroy on failure. depth is passed on
// unchanged, so only objects count towards the limit.
int json_parse_array(json_parser *jp, int depth, json_node *array) {
  jp->pos++;  // "["
  if (json_current(jp)->type == JSON_TOKEN_CLOSE_ARRAY) {
    jp->pos++;
    return 0;
  }
  for (;;) {
    if (json_current(jp)->type != JSON_TOKEN_OPEN_OBJECT)
      return json_fail_here(jp, "invalid array member");
    json_node *element;
    if (json_parse_object(jp, depth, array, nullptr, 0, &element) != 0)
      return -1;
    json_add_member(array, element);
    json_token *t = json_current(jp);
    if (t->type == JSON_TOKEN_CLOSE_ARRAY) {
      jp->pos++;
      return 0;
    }
    if (t->type != JSON_TOKEN_COMMA)
      return json_fail_here(jp, "invalid array");
    jp->pos++;
    // A comma must be followed by another element, so [{},] is refused.
    if (json_current(jp)->type == JSON_TOKEN_CLOSE_ARRAY)
      return json_fail_here(jp, "invalid array");
  }
}

// Parses from the opening brace to just past the closing one and hands over a new object in *out.
// On failure it frees what it built and leaves *out alone.
int json_parse_object(json_parser *jp, int depth, json_node *parent, const char *key,
                      size_t keylen, json_node **out) {
  // Bounds the recursion, and with it the stack: the root is entered at depth 0, so JSON_MAX_DEPTH
  // nested objects are accepted and one more fails.
  if (depth == JSON_MAX_DEPTH)
    return json_fail_here(jp, "parse depth exceeded");
  depth++;
  jp->pos++;  // "{"
  json_node *object = json_new_node(JSON_OBJECT, key, keylen, parent);

  for (;;) {
    if (json_current(jp)->type == JSON_TOKEN_CLOSE_OBJECT) {
      jp->pos++;
      *out = object;
      return 0;
    }

    json_token *keytoken;
    if (json_read_quoted(jp, &keytoken) != 0) {
      json_fail_here(jp, "invalid key");
      goto fail;
    }
    {
      const char *name = jp->text + keytoken->offset;
      // The lookup needs a terminated key. Duplicates must be stopped here: emplace would keep the
      // first entry and the second node would belong to nobody.
      char *namecopy = xstrndup(name, keytoken->length);
      bool duplicate = object->members.count(namecopy) != 0;
      free(namecopy);
      if (duplicate) {
        json_fail(jp, "duplicate key", keytoken->offset);
        goto fail;
      }
      if (json_current(jp)->type != JSON_TOKEN_COLON) {
        json_fail_here(jp, "missing colon");
        goto fail;
      }
      jp->pos++;

      json_token *t = json_current(jp);
      json_node *member = nullptr;
      switch (t->type) {
      case JSON_TOKEN_OPEN_OBJECT:
        if (json_parse_object(jp, depth, object, name, keytoken->length, &member) != 0)
          goto fail;
        break;
      case JSON_TOKEN_OPEN_ARRAY:
        member = json_new_node(JSON_ARRAY, name, keytoken->length, object);
        if (json_parse_array(jp, depth, member) != 0) {
          // The array is not yet a member of object, so the cleanup at the end would miss it.
          json_destroy_node(member);
          goto fail;
        }
        break;
      case JSON_TOKEN_QUOTE: {
        json_token *text;
        if (json_read_quoted(jp, &text) != 0) {
          json_fail_here(jp, "invalid string");
          goto fail;
        }
        member = json_new_node(JSON_STRING, name, keytoken->length, object);
        member->value.string = xstrndup(jp->text + text->offset, text->length);
        break;
      }
      case JSON_TOKEN_TEXT:
        member = json_new_node(JSON_STRING, name, keytoken->length, object);
        if (json_parse_bare(jp, t, member) != 0) {
          member->type = JSON_NUMBER;  // holds no text to free
          json_destroy_node(member);
          goto fail;
        }
        jp->pos++;
        break;
      default:
        json_fail_here(jp, "unexpected value when parsing object");
        goto fail;
      }
      json_add_member(object, member);
    }

    {
      json_token *t = json_current(jp);
      if (t->type == JSON_TOKEN_CLOSE_OBJECT)
        continue;
      if (t->type != JSON_TOKEN_COMMA) {
        json_fail_here(jp, "invalid object");
        goto fail;
      }
      jp->pos++;
      if (json_current(jp)->type == JSON_TOKEN_CLOSE_OBJECT) {
        json_fail_here(jp, "invalid object");
        goto fail;
      }
    }
  }

// Members already added go with the object; a half-built one has been freed before the jump.
fail:
  json_destroy_node(object);
  return -1;
}

void json_set_cause(json_parser *jp, char **cause) {
  if (cause == nullptr)
    return;
  // Show at most this many characters of the input where the error is.
  const size_t context = 8;
  size_t offset = jp->error_offset;
  if (offset >= jp->textlen) {
    *cause = xstrdup(jp->error);
    return;
  }
  size_t remaining = jp->textlen - offset;
  // The text is shown from where the failure starts: in {"a" 1} that is offset 5 with 2 characters
  // left, which gives "tokenization error: 1}".
  xasprintf(cause, "%s: %.*s%s", jp->error, (int)(remaining < context ? remaining : context),
            jp->text + offset, remaining > context ? "..." : "");
}

void json_write(struct evbuffer *evb, json_node *node) {
  switch (node->type) {
  case JSON_STRING:
    // Escapes are still in their input form, so the text goes between the quotes as it is.
    evbuffer_add_printf(evb, "\"%s\"", node->value.string);
    break;
  case JSON_NUMBER:
    evbuffer_add_printf(evb, "%lld", node->value.number);
    break;
  case JSON_BOOLEAN:
    evbuffer_add_printf(evb, "%s", node->value.boolean ? "true" : "false");
    break;
  case JSON_OBJECT: {
    evbuffer_add(evb, "{", 1);
    bool first = true;
    // Members come out in byte order of their keys, not in input order: {"b":1,"a":2} is written
    // as {"a":2,"b":1}.
    for (auto &[key, member] : node->members) {
      if (!first)
        evbuffer_add(evb, ",", 1);
      first = false;
      evbuffer_add_printf(evb, "\"%s\":", key);
      json_write(evb, member);
    }
    evbuffer_add(evb, "}", 1);
    break;
  }
  case JSON_ARRAY: {
    evbuffer_add(evb, "[", 1);
    bool first = true;
    for (json_node *element : node->elements) {
      if (!first)
        evbuffer_add(evb, ",", 1);
      first = false;
      json_write(evb, element);
    }
    evbuffer_add(evb, "]", 1);
    break;
  }
  }
}

}  // namespace

// Returns the root, which the caller destroys, or null with an allocated message in *cause if
// cause is given. The tree copies what it needs, so text may be released afterwards.
struct json_node *json_parse(const char *text, char **cause) {
  if (cause != nullptr)
    *cause = nullptr;
  if (*text == '\0') {
    if (cause != nullptr)
      *cause = xstrdup("empty input");
    return nullptr;
  }

  json_parser jp{};
  jp.text = text;
  jp.textlen = strlen(text);
  json_node *root = nullptr;
  if (json_tokenize(&jp) == 0) {
    if (jp.tokens[0].type != JSON_TOKEN_OPEN_OBJECT) {
      json_fail(&jp, "expected object", jp.tokens[0].offset);
    } else if (json_parse_object(&jp, 0, nullptr, nullptr, 0, &root) == 0) {
      if (json_current(&jp)->type != JSON_TOKEN_END) {
        json_fail_here(&jp, "unexpected trailing data");
        json_destroy_node(root);
        root = nullptr;
      }
    }
  }
  if (root == nullptr)
    json_set_cause(&jp, cause);
  free(jp.tokens);
  return root;
}

// Frees the node and everything below it without unlinking it from its parent, so call it on a
// root or on a node not yet added.
void json_destroy_node(struct json_node *node) {
  if (node == nullptr)
    return;
  switch (node->type) {
  case JSON_STRING:
    free(node->value.string);
    break;
  case JSON_OBJECT:
    for (auto &[key, member] : node->members)
      json_destroy_node(member);
    break;
  case JSON_ARRAY:
    for (json_node *element : node->elements)
      json_destroy_node(element);
    break;
  default:
    break;
  }
  free(node->key);
  delete node;
}

char *json_to_string(struct json_node *node) {
  if (node == nullptr)
    return nullptr;
  struct evbuffer *evb = evbuffer_new();
  if (evb == nullptr)
    fatalx("out of memory");
  json_write(evb, node);
  size_t len = evbuffer_get_length(evb);
  char *s = static_cast<char *>(xmalloc(len + 1));
  evbuffer_remove(evb, s, len);
  s[len] = '\0';
  evbuffer_free(evb);
  return s;
}

// Null or a node of another type gives null, so lookups can be chained without checks between
// them.
struct json_node *json_find(struct json_node *node, const char *key) {
  if (node == nullptr || node->type != JSON_OBJECT)
    return nullptr;
  auto it = node->members.find(key);
  return it == node->members.end() ? nullptr : it->second;
}

struct json_node *json_array_first(struct json_node *node) {
  if (node == nullptr || node->type != JSON_ARRAY || node->elements.empty())
    return nullptr;
  return node->elements.front();
}

// Steps by the stored index through the parent's elements; a node outside an array has no next.
struct json_node *json_array_next(struct json_node *node) {
  if (node == nullptr || node->parent == nullptr || node->parent->type != JSON_ARRAY)
    return nullptr;
  std::vector<json_node *> &elements = node->parent->elements;
  return node->index + 1 < elements.size() ? elements[node->index + 1] : nullptr;
}

// The string still belongs to the node and goes with it. On a type mismatch *out is left
// untouched, as in the getters below.
int json_get_string(struct json_node *node, const char **out) {
  if (node == nullptr || node->type != JSON_STRING)
    return -1;
  *out = node->value.string;
  return 0;
}

int json_get_number(struct json_node *node, long long *out) {
  if (node == nullptr || node->type != JSON_NUMBER)
    return -1;
  *out = node->value.number;
  return 0;
}

int json_get_boolean(struct json_node *node, int *out) {
  if (node == nullptr || node->type != JSON_BOOLEAN)
    return -1;
  *out = node->value.boolean;
  return 0;
}

int json_get_object(struct json_node *node, struct json_node **out) {
  if (node == nullptr || node->type != JSON_OBJECT)
    return -1;
  *out = node;
  return 0;
}

int json_get_array(struct json_node *node, struct json_node **out) {
  if (node == nullptr || node->type != JSON_ARRAY)
    return -1;
  *out = node;
  return 0;
}

// Finds a member and checks its type for the typed lookups below. A node that is null or not an
// object reports the key as not found. The message is allocated only on failure; on success *cause
// is untouched.
static struct json_node *json_find_member(struct json_node *node, const char *key,
                                          enum json_node_type type, const char *expected,
                                          char **cause) {
  struct json_node *member = json_find(node, key);
  if (member == nullptr) {
    if (cause != nullptr)
      xasprintf(cause, "key \"%s\" not found", key);
    return nullptr;
  }
  if (member->type != type) {
    if (cause != nullptr)
      xasprintf(cause, "key \"%s\" expected %s", key, expected);
    return nullptr;
  }
  return member;
}

// The type has been checked by the time the getter runs, so it cannot fail; the other typed
// lookups work the same way.
int json_find_string(struct json_node *node, const char *key, const char **out, char **cause) {
  struct json_node *member = json_find_member(node, key, JSON_STRING, "a string", cause);
  return member == nullptr ? -1 : json_get_string(member, out);
}

int json_find_number(struct json_node *node, const char *key, long long *out, char **cause) {
  struct json_node *member = json_find_member(node, key, JSON_NUMBER, "a number", cause);
  return member == nullptr ? -1 : json_get_number(member, out);
}

int json_find_boolean(struct json_node *node, const char *key, int *out, char **cause) {
  struct json_node *member = json_find_member(node, key, JSON_BOOLEAN, "a boolean", cause);
  return member == nullptr ? -1 : json_get_boolean(member, out);
}

int json_find_object(struct json_node *node, const char *key, struct json_node **out,
                     char **cause) {
  struct json_node *member = json_find_member(node, key, JSON_OBJECT, "an object", cause);
  return member == nullptr ? -1 : json_get_object(member, out);
}

int json_find_array(struct json_node *node, const char *key, struct json_node **out,
                    char **cause) {
  struct json_node *member = json_find_member(node, key, JSON_ARRAY, "an array", cause);
  return member == nullptr ? -1 : json_get_array(member, out);
}
