/*
 * Runs the JSON parser, printer and accessors over small literal documents. Most cases go through
 * one helper that parses, prints and frees, folding success and failure into a single string, so a
 * plain table can state either result. The accessor test keeps one parsed tree alive instead and
 * reads from it until the final destroy. Cause texts are mostly compared exactly, so rewording a
 * message or changing the print order shows up here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helper/base/json.h"

namespace {

// Parses and prints back, or gives the cause.
std::string roundTrip(const std::string &text) {
  // Has to start null: the success path below expects it still to be null after the parse.
  char *cause = nullptr;
  json_node *root = json_parse(text.c_str(), &cause);
  if (root == nullptr) {
    // A failure without a cause becomes "error: (none)", which matches no expected text, so the
    // case fails instead of building a string from null.
    std::string out = std::string("error: ") + (cause != nullptr ? cause : "(none)");
    free(cause);
    return out;
  }
  EXPECT_EQ(cause, nullptr);
  char *s = json_to_string(root);
  // Copied before the free, since the printed text is a heap buffer that the caller owns.
  std::string out = s;
  free(s);
  json_destroy_node(root);
  return out;
}

// Builds a document of exactly depth objects: depth - 1 wrappers around an innermost {}. nested(3)
// gives {"a":{"a":{}}}, and nested(1) gives {}.
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth - 1; i++)
    s += "{\"a\":";
  s += "{}";
  for (int i = 0; i < depth - 1; i++)
    s += "}";
  return s;
}

TEST(Json, ParsesAndWritesCompactFormInKeyOrder) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"{}", "{}"},
      {" { \"b\" : 1 , \"a\" : true } ", "{\"a\":true,\"b\":1}"},
      {"{\"n\":-0,\"m\":0,\"x\":-9223372036854775808,\"y\":9223372036854775807}",
       "{\"m\":0,\"n\":0,\"x\":-9223372036854775808,\"y\":9223372036854775807}"},
      {"{\"s\":\"a\\nb \\\"q\\\" \\u00e9 \\/\"}", "{\"s\":\"a\\nb \\\"q\\\" \\u00e9 \\/\"}"},
      {"{\"s\":\"\xc3\xa9\"}", "{\"s\":\"\xc3\xa9\"}"},
      {"{\"a\":[],\"b\":[{},{\"c\":false}]}", "{\"a\":[],\"b\":[{},{\"c\":false}]}"},
      {"{\"o\":{\"p\":{\"q\":\"r\"}}}", "{\"o\":{\"p\":{\"q\":\"r\"}}}"},
      {"{\"s\":\"with { [ , : ] } inside\"}", "{\"s\":\"with { [ , : ] } inside\"}"},
  };
  for (const auto &c : cases) {
    // Puts the input into any failure message, including one raised inside roundTrip.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(roundTrip(c.in), c.out);
  }
}

TEST(Json, ErrorTextsWithContext) {
  // After the colon comes the input from the point where parsing stopped. A longer rest is cut to
  // eight characters plus "...", so twenty nines show as 99999999... and a tab counts as one
  // character. With nothing left the colon goes too, as for the three spaces. The point can lie
  // inside a token: the duplicate key is reported from after its opening quote.
  struct {
    std::string in, cause;
  } cases[] = {
      {"", "empty input"},
      {"   ", "expected object"},
      {"[]", "expected object: []"},
      {"\"a\"", "expected object: \"a\""},
      {"{\"a\":01}", "invalid number: 01}"},
      {"{\"a\":1.5}", "invalid number: 1.5}"},
      {"{\"a\":-01}", "invalid number: -01}"},
      {"{\"a\":99999999999999999999}", "invalid number: 99999999..."},
      {"{\"a\":null}", "invalid boolean: null}"},
      {"{\"a\":+1}", "invalid boolean: +1}"},
      {"{\"a\":True}", "invalid boolean: True}"},
      {"{\"a\":[1,2]}", "tokenization error: 1,2]}"},
      {"{\"a\":[\"x\"]}", "invalid array member: \"x\"]}"},
      {"{\"a\":1,}", "invalid object: }"},
      {"{\"a\":1 \"b\":2}", "invalid object: \"b\":2}"},
      {"{\"a\":[{},]}", "invalid array: ]}"},
      {"{\"a\":[{} {}]}", "invalid array: {}]}"},
      {"{\"\":1}", "invalid key: \"\":1}"},
      {"{\"a\":\"\"}", "invalid string: \"\"}"},
      {"{\"a\":1,\"a\":2}", "duplicate key: a\":2}"},
      {"{\"a\" 1}", "tokenization error: 1}"},
      {"{\"a\" \"b\":1}", "missing colon: \"b\":1}"},
      {"{\"a\",1}", "tokenization error: 1}"},
      {"{\"a\":}", "unexpected value when parsing object: }"},
      {"{}{}", "unexpected trailing data: {}"},
      {"{\"a\":\"\\x\"}", "tokenization error: \\x\"}"},
      {"{\"a\":\"\\u12\"}", "tokenization error: \\u12\"}"},
      {"{\"a\":\"tab\there\"}", "tokenization error: tab\there..."},
      {"{\"a\":\"open", "tokenization error: open"},
      {"{\"a\":true", "tokenization error: true"},
      {"{\"a\":1", "tokenization error: 1"},
      {"{\"a\":{}", "invalid object"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(roundTrip(c.in), "error: " + c.cause);
  }
}

TEST(Json, DepthLimitIsTwoHundredObjects) {
  EXPECT_EQ(roundTrip(nested(200)), nested(200));
  // The 201st object is the innermost one, so the context begins at its {} and shows six of the
  // closing braces behind it.
  EXPECT_EQ(roundTrip(nested(201)), "error: parse depth exceeded: {}}}}}}}...");
  // Objects inside arrays count as nesting too.
  std::string deep = "{\"x\":[" + nested(199) + "]}";
  // The outer object plus 199 nested ones makes 200, which is still accepted, so the array itself
  // adds no level.
  EXPECT_EQ(roundTrip(deep), deep);
  std::string tooDeep = "{\"x\":[" + nested(200) + "]}";
  // One object more makes 201. Only the start is compared here: rfind from position 0 gives 0 just
  // when the text begins with that prefix.
  EXPECT_EQ(roundTrip(tooDeep).rfind("error: parse depth exceeded", 0), 0u);
}

TEST(Json, AccessorsAndTheirCauses) {
  char *cause = nullptr;
  json_node *root =
      json_parse("{\"s\":\"text\",\"n\":42,\"b\":true,\"o\":{\"k\":1},\"a\":[{\"i\":1},{\"i\":2},{\"i\":3}]}",
                 &cause);
  // Stops the test here, because the direct lookups below need a tree.
  ASSERT_NE(root, nullptr);

  const char *s;
  long long n;
  int b;
  json_node *node;
  // The successful lookups pass no cause pointer, which callers may do when they don't want the
  // text.
  EXPECT_EQ(json_find_string(root, "s", &s, nullptr), 0);
  EXPECT_STREQ(s, "text");
  EXPECT_EQ(json_find_number(root, "n", &n, nullptr), 0);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(json_find_boolean(root, "b", &b, nullptr), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(json_find_object(root, "o", &node, nullptr), 0);
  EXPECT_EQ(json_find(node, "k")->value.number, 1);

  ASSERT_EQ(json_find_array(root, "a", &node, nullptr), 0);
  long long sum = 0;
  int count = 0;
  // The walk starts from the array node but then steps from element to element. Checking both
  // count and sum (1 + 2 + 3 = 6) catches an element that is skipped or visited twice.
  for (json_node *e = json_array_first(node); e != nullptr; e = json_array_next(e)) {
    EXPECT_EQ(json_find_number(e, "i", &n, nullptr), 0);
    sum += n;
    count++;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(sum, 6);

  // Each accessor has its own output type, so lambdas without captures wrap them into one function
  // pointer signature that a single loop can call.
  struct Check {
    const char *key;
    int (*call)(json_node *, const char *, char **);
    const char *want;
  } checks[] = {
      {"s", [](json_node *r, const char *k, char **c) { long long v; return json_find_number(r, k, &v, c); },
       "key \"s\" expected a number"},
      {"n", [](json_node *r, const char *k, char **c) { const char *v; return json_find_string(r, k, &v, c); },
       "key \"n\" expected a string"},
      {"n", [](json_node *r, const char *k, char **c) { int v; return json_find_boolean(r, k, &v, c); },
       "key \"n\" expected a boolean"},
      {"a", [](json_node *r, const char *k, char **c) { json_node *v; return json_find_object(r, k, &v, c); },
       "key \"a\" expected an object"},
      {"o", [](json_node *r, const char *k, char **c) { json_node *v; return json_find_array(r, k, &v, c); },
       "key \"o\" expected an array"},
      {"missing", [](json_node *r, const char *k, char **c) { const char *v; return json_find_string(r, k, &v, c); },
       "key \"missing\" not found"},
  };
  for (const auto &c : checks) {
    char *why = nullptr;
    EXPECT_EQ(c.call(root, c.key, &why), -1);
    // The loop needs a cause here before comparing it, and then frees it as its owner.
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.want);
    free(why);
  }

  // Accessors on the wrong kind of node answer none and leave outputs alone.
  EXPECT_EQ(json_find(json_find(root, "n"), "x"), nullptr);
  EXPECT_EQ(json_array_first(root), nullptr);
  // "o" is a member of an object, not an array element, so it has no next sibling.
  EXPECT_EQ(json_array_next(json_find(root, "o")), nullptr);
  // 7 differs from the 42 read earlier, so a write by the failing call would be noticed.
  n = 7;
  EXPECT_EQ(json_get_number(json_find(root, "s"), &n), -1);
  EXPECT_EQ(n, 7);
  json_destroy_node(root);
}

}  // namespace
