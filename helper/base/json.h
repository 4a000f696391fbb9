// The helper's small JSON dialect: a document is one object; members hold raw strings (escapes
// kept as written), 64-bit integers, booleans, objects or arrays of objects.
#pragma once

#include <map>
#include <vector>

#include "helper/vesk.h"

enum json_node_type {
  JSON_STRING,
  JSON_NUMBER,
  JSON_BOOLEAN,
  JSON_OBJECT,
  JSON_ARRAY
};

struct json_key_less {
  bool operator()(const char *a, const char *b) const;
};

struct json_node {
  enum json_node_type type;
  char *key;  // owned member name, or none for the root and array elements
  struct json_node *parent;
  union {
    char *string;
    long long number;
    int boolean;
  } value;
  std::map<const char *, struct json_node *, json_key_less> members;  // objects
  std::vector<struct json_node *> elements;                            // arrays
  size_t index;  // position among the parent array's elements
};

// Objects may nest this deep; deeper documents are refused.
#define JSON_MAX_DEPTH 200

struct json_node *json_parse(const char *text, char **cause);
void json_destroy_node(struct json_node *node);
char *json_to_string(struct json_node *node);
struct json_node *json_find(struct json_node *node, const char *key);
struct json_node *json_array_first(struct json_node *node);
struct json_node *json_array_next(struct json_node *node);
int json_get_string(struct json_node *node, const char **out);
int json_get_number(struct json_node *node, long long *out);
int json_get_boolean(struct json_node *node, int *out);
int json_get_object(struct json_node *node, struct json_node **out);
int json_get_array(struct json_node *node, struct json_node **out);
int json_find_string(struct json_node *node, const char *key, const char **out, char **cause);
int json_find_number(struct json_node *node, const char *key, long long *out, char **cause);
int json_find_boolean(struct json_node *node, const char *key, int *out, char **cause);
int json_find_object(struct json_node *node, const char *key, struct json_node **out,
                     char **cause);
int json_find_array(struct json_node *node, const char *key, struct json_node **out,
                    char **cause);
