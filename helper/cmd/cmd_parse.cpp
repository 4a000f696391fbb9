#include "helper/cmd/cmd_parse.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

// Names after "$" and "~" longer than this are refused (the limit of the lexer's name buffer).
#define CMD_PARSE_NAME_MAX 1022
// An assignment longer than this ends the parse.
#define CMD_PARSE_ASSIGN_MAX 16384
// Brace blocks and conditions nest at most this deep. A table-driven parser stops at 10000 stack
// entries, which every level of nesting uses several of; this bound stays below that and keeps the
// recursion of this parser well inside the process stack.
#define CMD_PARSE_DEPTH_MAX 1000

struct parse_command;
typedef std::vector<struct parse_command *> parse_commands;

struct parse_argument {
  enum { STRING, COMMANDS, PARSED } type;
  char *string;
  parse_commands *commands;
  struct cmd_list *cmdlist;
};

struct parse_command {
  unsigned int line;
  std::vector<struct parse_argument *> arguments;
};

enum token_type {
  TOKEN_END,
  TOKEN_ERROR,
  TOKEN_EOL,
  TOKEN_SEMICOLON,
  TOKEN_OPEN,
  TOKEN_CLOSE,
  TOKEN_WORD,
  TOKEN_ASSIGN,
  TOKEN_FORMAT,
  TOKEN_HIDDEN,
  TOKEN_IF,
  TOKEN_ELSE,
  TOKEN_ELIF,
  TOKEN_ENDIF,
};

struct parse_scope {
  int flag;
};

struct cmd_parse_state {
  FILE *f;
  const char *buf;
  size_t len;
  size_t off;
  int pushed;  // one character pushed back onto a file, or EOF for none

  int condition;
  int eol;
  int eof;
  int escapes;

  char *error;
  struct cmd_parse_input *input;

  struct parse_scope *scope;
  std::vector<struct parse_scope *> stack;  // enclosing scopes, most recent last

  // The grammar's lookahead.
  enum token_type token;
  char *value;
  unsigned int depth;
};

static struct cmd_parse_state parse_state;

static void cmd_parse_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Records the first error of the parse, with the file and line when there is a file.
static void cmd_parse_error(const char *fmt, ...) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->error != nullptr)
    return;
  char *error;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&error, fmt, ap);
  va_end(ap);
  if (ps->input->file != nullptr) {
    xasprintf(&ps->error, "%s:%u: %s", ps->input->file, ps->input->line, error);
    free(error);
  } else {
    ps->error = error;
  }
}

static void cmd_parse_free_commands(parse_commands *cmds);

static void cmd_parse_free_argument(struct parse_argument *arg) {
  switch (arg->type) {
  case parse_argument::STRING:
    free(arg->string);
    break;
  case parse_argument::COMMANDS:
    cmd_parse_free_commands(arg->commands);
    break;
  case parse_argument::PARSED:
    cmd_list_free(arg->cmdlist);
    break;
  }
  delete arg;
}

static void cmd_parse_free_command(struct parse_command *cmd) {
  for (struct parse_argument *arg : cmd->arguments)
    cmd_parse_free_argument(arg);
  delete cmd;
}

static void cmd_parse_free_commands(parse_commands *cmds) {
  if (cmds == nullptr)
    return;
  for (struct parse_command *cmd : *cmds)
    cmd_parse_free_command(cmd);
  delete cmds;
}

// Characters.

static int yylex_getc1(void) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->f != nullptr) {
    if (ps->pushed != EOF) {
      int ch = ps->pushed;
      ps->pushed = EOF;
      return ch;
    }
    return getc(ps->f);
  }
  if (ps->off == ps->len)
    return EOF;
  return (u_char)ps->buf[ps->off++];
}

static void yylex_ungetc(int ch) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->f != nullptr) {
    if (ch != EOF)
      ps->pushed = ch;
  } else if (ps->off > 0 && ch != EOF) {
    ps->off--;
  }
}

// Reads one character, removing backslash-newline continuations: an odd run of backslashes before
// a newline loses one backslash and the newline.
static int yylex_getc(void) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->escapes != 0) {
    ps->escapes--;
    return '\\';
  }
  for (;;) {
    int ch = yylex_getc1();
    if (ch == '\\') {
      ps->escapes++;
      continue;
    }
    if (ch == '\n' && (ps->escapes % 2) == 1) {
      ps->input->line++;
      ps->escapes--;
      continue;
    }
    if (ps->escapes != 0) {
      yylex_ungetc(ch);
      ps->escapes--;
      return '\\';
    }
    return ch;
  }
}

// Growable word buffers; they double as they fill, so a long word costs its length.
struct lex_buf {
  char *buf;
  size_t len;
  size_t size;
};

static void yylex_append(struct lex_buf *b, const char *add, size_t addlen) {
  if (addlen > SIZE_MAX - 1 || b->len > SIZE_MAX - 1 - addlen)
    fatalx("buffer is too big");
  b->buf = static_cast<char *>(xgrowarray(b->buf, &b->size, b->len + addlen + 1, 1));
  memcpy(b->buf + b->len, add, addlen);
  b->len += addlen;
  b->buf[b->len] = '\0';
}

static void yylex_append1(struct lex_buf *b, char add) {
  yylex_append(b, &add, 1);
}

static int yylex_is_var(char ch, int first) {
  if (ch == '=')
    return 0;
  if (first && isdigit((u_char)ch))
    return 0;
  return isalnum((u_char)ch) || ch == '_';
}

static char *yylex_get_word(int ch) {
  struct lex_buf b = {nullptr, 0, 0};
  do
    yylex_append1(&b, (char)ch);
  while ((ch = yylex_getc()) != EOF && ch != '\0' && strchr(" \t\n", ch) == nullptr);
  yylex_ungetc(ch);
  return b.buf;
}

static char *yylex_format(void) {
  struct lex_buf b = {nullptr, 0, 0};
  int brackets = 1;
  yylex_append(&b, "#{", 2);
  for (;;) {
    int ch = yylex_getc();
    if (ch == EOF || ch == '\n')
      goto error;
    if (ch == '#') {
      ch = yylex_getc();
      if (ch == EOF || ch == '\n')
        goto error;
      if (ch == '{')
        brackets++;
      yylex_append1(&b, '#');
    } else if (ch == '}') {
      if (brackets != 0 && --brackets == 0) {
        yylex_append1(&b, (char)ch);
        break;
      }
    }
    yylex_append1(&b, (char)ch);
  }
  return b.buf;

error:
  free(b.buf);
  return nullptr;
}

static int yylex_token_escape(struct lex_buf *b) {
  int ch = yylex_getc();
  if (ch >= '4' && ch <= '7') {
    cmd_parse_error("invalid octal escape");
    return 0;
  }
  if (ch >= '0' && ch <= '3') {
    int o2 = yylex_getc();
    if (o2 >= '0' && o2 <= '7') {
      int o3 = yylex_getc();
      if (o3 >= '0' && o3 <= '7') {
        yylex_append1(b, (char)(((ch - '0') << 6) | ((o2 - '0') << 3) | (o3 - '0')));
        return 1;
      }
    }
    cmd_parse_error("invalid octal escape");
    return 0;
  }

  unsigned int size;
  int type = ch;
  switch (ch) {
  case EOF:
    return 0;
  case 'a':
    ch = '\a';
    break;
  case 'b':
    ch = '\b';
    break;
  case 'e':
    ch = '\033';
    break;
  case 'f':
    ch = '\f';
    break;
  case 's':
    ch = ' ';
    break;
  case 'v':
    ch = '\v';
    break;
  case 'r':
    ch = '\r';
    break;
  case 'n':
    ch = '\n';
    break;
  case 't':
    ch = '\t';
    break;
  case 'u':
    size = 4;
    goto unicode;
  case 'U':
    size = 8;
    goto unicode;
  default:
    break;
  }
  yylex_append1(b, (char)ch);
  return 1;

unicode: {
  char s[9];
  unsigned int i;
  for (i = 0; i < size; i++) {
    ch = yylex_getc();
    if (ch == EOF || ch == '\n')
      return 0;
    s[i] = (char)ch;
  }
  s[i] = '\0';
  for (i = 0; i < size; i++) {
    if (!isxdigit((u_char)s[i])) {
      cmd_parse_error("invalid \\%c argument", type);
      return 0;
    }
  }
  unsigned long long codepoint = strtoull(s, nullptr, 16);
  char m[MB_LEN_MAX];
  int mlen = codepoint > 0x7fffffffULL ? -1 : wctomb(m, (wchar_t)codepoint);
  if (mlen <= 0 || mlen > 6) {
    cmd_parse_error("invalid \\%c argument", type);
    return 0;
  }
  yylex_append(b, m, (size_t)mlen);
  return 1;
}
}

static int yylex_token_variable(struct lex_buf *b) {
  struct cmd_parse_state *ps = &parse_state;
  char name[CMD_PARSE_NAME_MAX + 2];
  size_t namelen = 0;
  int brackets = 0;

  int ch = yylex_getc();
  if (ch == EOF)
    return 0;
  if (ch == '{')
    brackets = 1;
  else {
    if (!yylex_is_var((char)ch, 1)) {
      yylex_append1(b, '$');
      yylex_ungetc(ch);
      return 1;
    }
    name[namelen++] = (char)ch;
  }

  for (;;) {
    ch = yylex_getc();
    if (brackets && ch == '}')
      break;
    if (ch == EOF || !yylex_is_var((char)ch, 0)) {
      if (!brackets) {
        yylex_ungetc(ch);
        break;
      }
      cmd_parse_error("invalid environment variable");
      return 0;
    }
    if (namelen == CMD_PARSE_NAME_MAX) {
      cmd_parse_error("environment variable is too long");
      return 0;
    }
    name[namelen++] = (char)ch;
  }
  name[namelen] = '\0';

  (void)ps;
  struct environ_entry *envent = environ_find(global_environ, name);
  if (envent != nullptr && envent->value != nullptr) {
    log_debug("%s: %s -> %s", __func__, name, envent->value);
    yylex_append(b, envent->value, strlen(envent->value));
  }
  return 1;
}

static int yylex_token_tilde(struct lex_buf *b) {
  char name[CMD_PARSE_NAME_MAX + 2];
  size_t namelen = 0;
  for (;;) {
    int ch = yylex_getc();
    if (ch == EOF || ch == '\0' || strchr("/ \t\n\"'", ch) != nullptr) {
      yylex_ungetc(ch);
      break;
    }
    if (namelen == CMD_PARSE_NAME_MAX) {
      cmd_parse_error("user name is too long");
      return 0;
    }
    name[namelen++] = (char)ch;
  }
  name[namelen] = '\0';

  const char *home = nullptr;
  if (*name == '\0') {
    struct environ_entry *envent = environ_find(global_environ, "HOME");
    if (envent != nullptr && envent->value != nullptr && *envent->value != '\0')
      home = envent->value;
    else {
      struct passwd *pw = getpwuid(getuid());
      if (pw != nullptr)
        home = pw->pw_dir;
    }
  } else {
    struct passwd *pw = getpwnam(name);
    if (pw != nullptr)
      home = pw->pw_dir;
  }
  if (home == nullptr)
    return 0;
  log_debug("%s: ~%s -> %s", __func__, name, home);
  yylex_append(b, home, strlen(home));
  return 1;
}

// Inside quotes a newline is kept; the next line's leading blanks are skipped and a comment there
// is dropped (a "#" followed by one of ",#{}:" is kept as a character). Returns the character
// after them.
static int yylex_token_quoted_newline(struct lex_buf *b) {
  struct cmd_parse_state *ps = &parse_state;
  for (;;) {
    yylex_append1(b, '\n');
    ps->input->line++;
    int ch;
    do
      ch = yylex_getc();
    while (ch == ' ' || ch == '\t');
    if (ch != '#')
      return ch;
    int next = yylex_getc();
    if (next == '\0' || (next != EOF && strchr(",#{}:", next) != nullptr)) {
      yylex_ungetc(next);
      return ch;
    }
    while (next != '\n' && next != EOF)
      next = yylex_getc();
    if (next == EOF)
      return EOF;
  }
}

static char *yylex_token(int ch) {
  enum { START, NONE, DOUBLE_QUOTES, SINGLE_QUOTES } state = NONE, last = START;
  struct lex_buf b = {static_cast<char *>(xcalloc(1, 1)), 0, 1};

  for (;;) {
    if (ch == EOF)
      break;
    if (state == NONE && ch == '\r') {
      ch = yylex_getc();
      if (ch != '\n') {
        yylex_ungetc(ch);
        ch = '\r';
      }
    }
    if (ch == '\n') {
      if (state == NONE) {
        yylex_ungetc(ch);
        break;
      }
      ch = yylex_token_quoted_newline(&b);
      continue;
    }
    if (state == NONE) {
      if (ch == ' ' || ch == '\t')
        break;
      if (ch == ';' || ch == '}') {
        yylex_ungetc(ch);
        break;
      }
    }

    if (state != SINGLE_QUOTES) {
      if (ch == '\\') {
        if (!yylex_token_escape(&b))
          goto error;
        last = state;
        ch = yylex_getc();
        continue;
      }
      if (ch == '$') {
        if (!yylex_token_variable(&b))
          goto error;
        last = state;
        ch = yylex_getc();
        continue;
      }
      if (ch == '~' && last != state) {
        if (!yylex_token_tilde(&b))
          goto error;
        last = state;
        ch = yylex_getc();
        continue;
      }
    }
    if (ch == '\'' && (state == NONE || state == SINGLE_QUOTES)) {
      state = state == NONE ? SINGLE_QUOTES : NONE;
      ch = yylex_getc();
      continue;
    }
    if (ch == '"' && (state == NONE || state == DOUBLE_QUOTES)) {
      state = state == NONE ? DOUBLE_QUOTES : NONE;
      ch = yylex_getc();
      continue;
    }

    yylex_append1(&b, (char)ch);
    last = state;
    ch = yylex_getc();
  }
  return b.buf;

error:
  free(b.buf);
  return nullptr;
}

static enum token_type yylex(char **value) {
  struct cmd_parse_state *ps = &parse_state;
  *value = nullptr;

  if (ps->eol)
    ps->input->line++;
  ps->eol = 0;
  int condition = ps->condition;
  ps->condition = 0;

  for (;;) {
    int ch = yylex_getc();
    if (ch == EOF) {
      // The last line needs no newline of its own.
      if (!ps->eof) {
        ps->eof = 1;
        return TOKEN_EOL;
      }
      return TOKEN_END;
    }
    if (ch == ' ' || ch == '\t')
      continue;
    if (ch == '\r') {
      ch = yylex_getc();
      if (ch != '\n') {
        yylex_ungetc(ch);
        ch = '\r';
      }
    }
    if (ch == '\n') {
      ps->eol = 1;
      return TOKEN_EOL;
    }
    if (ch == ';')
      return TOKEN_SEMICOLON;
    if (ch == '{')
      return TOKEN_OPEN;
    if (ch == '}')
      return TOKEN_CLOSE;

    if (ch == '#') {
      int next = yylex_getc();
      if (condition && next == '{') {
        *value = yylex_format();
        return *value == nullptr ? TOKEN_ERROR : TOKEN_FORMAT;
      }
      while (next != '\n' && next != EOF)
        next = yylex_getc();
      if (next == '\n') {
        ps->input->line++;
        return TOKEN_EOL;
      }
      continue;
    }

    if (ch == '%') {
      char *word = yylex_get_word(ch);
      const char *cp;
      for (cp = word; *cp != '\0'; cp++) {
        if (*cp != '%' && !isdigit((u_char)*cp))
          break;
      }
      if (*cp == '\0') {
        *value = word;
        return TOKEN_WORD;
      }
      ps->condition = 1;
      enum token_type type = TOKEN_ERROR;
      if (strcmp(word, "%hidden") == 0)
        type = TOKEN_HIDDEN;
      else if (strcmp(word, "%if") == 0)
        type = TOKEN_IF;
      else if (strcmp(word, "%else") == 0)
        type = TOKEN_ELSE;
      else if (strcmp(word, "%elif") == 0)
        type = TOKEN_ELIF;
      else if (strcmp(word, "%endif") == 0)
        type = TOKEN_ENDIF;
      free(word);
      return type;
    }

    char *token = yylex_token(ch);
    if (token == nullptr)
      return TOKEN_ERROR;
    *value = token;
    if (strchr(token, '=') != nullptr && yylex_is_var(*token, 1)) {
      const char *cp;
      for (cp = token + 1; *cp != '='; cp++) {
        if (!yylex_is_var(*cp, 0))
          break;
      }
      if (*cp == '=')
        return TOKEN_ASSIGN;
    }
    return TOKEN_WORD;
  }
}

// The grammar, by recursive descent with one token of lookahead. Each rule applies its effects in
// the order the text is read: assignments and condition scopes take effect as they are reduced.

static void parse_next(void) {
  struct cmd_parse_state *ps = &parse_state;
  free(ps->value);
  ps->token = yylex(&ps->value);
}

static int parse_fail(void) {
  cmd_parse_error("syntax error");
  return 0;
}

static int parse_expect(enum token_type type) {
  if (parse_state.token != type)
    return parse_fail();
  parse_next();
  return 1;
}

static int parse_scope_ok(void) {
  struct cmd_parse_state *ps = &parse_state;
  return ps->scope == nullptr || ps->scope->flag;
}

static int parse_all_scopes_ok(void) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->scope != nullptr && !ps->scope->flag)
    return 0;
  for (struct parse_scope *scope : ps->stack) {
    if (!scope->flag)
      return 0;
  }
  return 1;
}

static int parse_assignment(int flags) {
  struct cmd_parse_state *ps = &parse_state;
  const char *value = ps->value;
  if (strlen(value) > CMD_PARSE_ASSIGN_MAX) {
    cmd_parse_error("environment variable is too long");
    return 0;
  }
  if (!(ps->input->flags & CMD_PARSE_PARSEONLY) && parse_all_scopes_ok())
    environ_put(global_environ, value, flags);
  parse_next();
  return 1;
}

// Reads a condition value (after %if or %elif) and returns its truth, or -1 on error.
static int parse_condition_value(void) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->token != TOKEN_FORMAT && ps->token != TOKEN_WORD)
    return parse_fail() - 1;
  // Conditions are decided while the text is parsed, long before anyone chose to run a command:
  // a #() in one must never start a process.
  struct cmd_parse_input *pi = ps->input;
  struct format_tree *ft = format_create(pi->c, pi->item, FORMAT_NONE, FORMAT_NO_JOBS);
  struct cmd_find_state fs;
  if (cmd_find_valid_state(&pi->fs))
    cmd_find_copy_state(&fs, &pi->fs);
  else
    cmd_find_from_client(&fs, pi->c, 0);
  format_defaults(ft, pi->c, fs.s, fs.wl, fs.wp);
  char *expanded = format_expand(ft, ps->value);
  format_free(ft);
  int flag = format_true(expanded);
  free(expanded);
  parse_next();
  return flag;
}

static int parse_if_open(void) {
  struct cmd_parse_state *ps = &parse_state;
  parse_next();
  int flag = parse_condition_value();
  if (flag == -1)
    return -1;
  struct parse_scope *scope = new parse_scope{flag};
  if (ps->scope != nullptr)
    ps->stack.push_back(ps->scope);
  ps->scope = scope;
  return flag;
}

static int parse_if_elif(void) {
  struct cmd_parse_state *ps = &parse_state;
  parse_next();
  int flag = parse_condition_value();
  if (flag == -1)
    return -1;
  ps->scope->flag = flag;
  return flag;
}

static void parse_if_else(void) {
  struct cmd_parse_state *ps = &parse_state;
  parse_next();
  ps->scope->flag = !ps->scope->flag;
}

static int parse_if_close(void) {
  struct cmd_parse_state *ps = &parse_state;
  if (!parse_expect(TOKEN_ENDIF))
    return 0;
  delete ps->scope;
  ps->scope = nullptr;
  if (!ps->stack.empty()) {
    ps->scope = ps->stack.back();
    ps->stack.pop_back();
  }
  return 1;
}

static int parse_statement(parse_commands *out, int in_block);
static int parse_command_chain(parse_commands *out);

static void parse_take(parse_commands *to, parse_commands *from) {
  to->insert(to->end(), from->begin(), from->end());
  from->clear();
}

static void parse_drop(parse_commands *cmds) {
  for (struct parse_command *cmd : *cmds)
    cmd_parse_free_command(cmd);
  cmds->clear();
}

static int parse_enter(void) {
  if (++parse_state.depth > CMD_PARSE_DEPTH_MAX) {
    cmd_parse_error("yacc stack overflow");
    return 0;
  }
  return 1;
}

// One or more statements, each ending with a line end, until one of the condition keywords.
static int parse_block_statements(parse_commands *out) {
  do {
    if (!parse_statement(out, 0) || !parse_expect(TOKEN_EOL))
      return 0;
  } while (parse_state.token != TOKEN_ENDIF && parse_state.token != TOKEN_ELSE &&
           parse_state.token != TOKEN_ELIF);
  return 1;
}

// The branches of an "%if" after its condition, each body read by parse_body: keeps the commands
// of the first branch whose condition holds (flag for the "%if" itself), or of the "%else".
static int parse_condition(parse_commands *out, int flag, int (*parse_body)(parse_commands *)) {
  parse_commands branch;
  if (!parse_body(&branch)) {
    parse_drop(&branch);
    return 0;
  }
  int found = flag;
  if (flag)
    parse_take(out, &branch);
  parse_drop(&branch);

  while (parse_state.token == TOKEN_ELIF) {
    int elif = parse_if_elif();
    if (elif == -1 || !parse_body(&branch)) {
      parse_drop(&branch);
      return 0;
    }
    if (!found && elif) {
      found = 1;
      parse_take(out, &branch);
    }
    parse_drop(&branch);
  }
  if (parse_state.token == TOKEN_ELSE) {
    parse_if_else();
    if (!parse_body(&branch)) {
      parse_drop(&branch);
      return 0;
    }
    if (!found)
      parse_take(out, &branch);
    parse_drop(&branch);
  }
  return parse_if_close();
}

// A branch body on the lines after its condition.
static int parse_block_branch(parse_commands *out) {
  return parse_expect(TOKEN_EOL) && parse_block_statements(out);
}

static int parse_block_condition(parse_commands *out, int flag) {
  return parse_condition(out, flag, parse_block_branch);
}

static int parse_inline_condition(parse_commands *out, int flag) {
  return parse_condition(out, flag, parse_command_chain);
}

// A brace block after "{": statements separated by line ends, the last one ended by "}".
static int parse_block(parse_commands *out) {
  struct cmd_parse_state *ps = &parse_state;
  parse_next();
  for (;;) {
    if (!parse_statement(out, 1))
      return 0;
    if (ps->token == TOKEN_CLOSE) {
      parse_next();
      return 1;
    }
    if (!parse_expect(TOKEN_EOL))
      return 0;
  }
}

// A command: an optional assignment and a name with its arguments, or a lone assignment (which
// has no arguments and is dropped by the caller).
static struct parse_command *parse_command(void) {
  struct cmd_parse_state *ps = &parse_state;
  struct parse_command *cmd = new (struct parse_command)();

  if (ps->token == TOKEN_ASSIGN) {
    if (!parse_assignment(0))
      goto error;
    if (ps->token != TOKEN_WORD) {
      cmd->line = ps->input->line;
      return cmd;
    }
  }
  for (;;) {
    struct parse_argument *arg;
    if (ps->token == TOKEN_WORD || ps->token == TOKEN_ASSIGN) {
      arg = new parse_argument();
      arg->type = parse_argument::STRING;
      arg->string = ps->value;
      ps->value = nullptr;
      cmd->arguments.push_back(arg);
      parse_next();
      continue;
    }
    if (ps->token == TOKEN_OPEN && !cmd->arguments.empty()) {
      if (!parse_enter())
        goto error;
      parse_commands *block = new parse_commands();
      int ok = parse_block(block);
      parse_state.depth--;
      arg = new parse_argument();
      arg->type = parse_argument::COMMANDS;
      arg->commands = block;
      cmd->arguments.push_back(arg);
      if (!ok)
        goto error;
      continue;
    }
    break;
  }
  cmd->line = ps->input->line;
  return cmd;

error:
  cmd_parse_free_command(cmd);
  return nullptr;
}

static int parse_starts_command(void) {
  return parse_state.token == TOKEN_WORD || parse_state.token == TOKEN_ASSIGN;
}

static int parse_chain_part(parse_commands *out, int after_separator) {
  struct cmd_parse_state *ps = &parse_state;
  if (ps->token == TOKEN_IF) {
    if (!parse_enter())
      return 0;
    int flag = parse_if_open();
    parse_commands cond;
    int ok = flag != -1 && parse_inline_condition(&cond, flag);
    parse_state.depth--;
    parse_take(out, &cond);
    return ok;
  }
  if (!parse_starts_command())
    return parse_fail();
  struct parse_command *cmd = parse_command();
  if (cmd == nullptr)
    return 0;
  if (!cmd->arguments.empty() && parse_scope_ok())
    out->push_back(cmd);
  else {
    cmd_parse_free_command(cmd);
    if (after_separator)
      parse_drop(out);
  }
  return 1;
}

// Commands and inline conditions joined by ";".
static int parse_command_chain(parse_commands *out) {
  struct cmd_parse_state *ps = &parse_state;
  if (!parse_chain_part(out, 0))
    return 0;
  while (ps->token == TOKEN_SEMICOLON) {
    parse_next();
    if (ps->token == TOKEN_IF || parse_starts_command()) {
      if (!parse_chain_part(out, 1))
        return 0;
    }
  }
  return 1;
}

static int parse_statement(parse_commands *out, int) {
  struct cmd_parse_state *ps = &parse_state;
  parse_commands cmds;

  switch (ps->token) {
  case TOKEN_HIDDEN:
    parse_next();
    if (ps->token != TOKEN_ASSIGN)
      return parse_fail();
    return parse_assignment(ENVIRON_HIDDEN);
  case TOKEN_IF: {
    if (!parse_enter())
      return 0;
    int flag = parse_if_open();
    int ok;
    if (flag == -1)
      ok = 0;
    else if (ps->token == TOKEN_EOL)
      ok = parse_block_condition(&cmds, flag);
    else {
      ok = parse_inline_condition(&cmds, flag);
      while (ok && ps->token == TOKEN_SEMICOLON) {
        parse_next();
        if (ps->token == TOKEN_IF || parse_starts_command())
          ok = parse_chain_part(&cmds, 1);
      }
    }
    parse_state.depth--;
    if (!ok) {
      parse_drop(&cmds);
      return 0;
    }
    break;
  }
  case TOKEN_WORD:
  case TOKEN_ASSIGN:
    if (!parse_command_chain(&cmds)) {
      parse_drop(&cmds);
      return 0;
    }
    break;
  default:
    return 1;  // an empty statement
  }

  if (parse_scope_ok())
    parse_take(out, &cmds);
  parse_drop(&cmds);
  return 1;
}

static int parse_script(parse_commands *out) {
  struct cmd_parse_state *ps = &parse_state;
  parse_next();
  while (ps->token != TOKEN_END) {
    if (ps->token == TOKEN_ERROR)
      return parse_fail();
    if (!parse_statement(out, 0) || !parse_expect(TOKEN_EOL))
      return 0;
  }
  return 1;
}

// Runs the grammar over the prepared source; returns the commands or none with the error set.
static parse_commands *cmd_parse_run_parser(char **cause) {
  struct cmd_parse_state *ps = &parse_state;
  ps->condition = ps->eol = ps->eof = ps->escapes = 0;
  ps->error = nullptr;
  ps->scope = nullptr;
  ps->stack.clear();
  ps->token = TOKEN_END;
  ps->value = nullptr;
  ps->depth = 0;

  parse_commands *cmds = new parse_commands();
  int ok = parse_script(cmds);

  free(ps->value);
  ps->value = nullptr;
  delete ps->scope;
  ps->scope = nullptr;
  for (struct parse_scope *scope : ps->stack)
    delete scope;
  ps->stack.clear();

  if (!ok || ps->error != nullptr) {
    if (ps->error == nullptr)
      cmd_parse_error("syntax error");
    cmd_parse_free_commands(cmds);
    *cause = ps->error;
    ps->error = nullptr;
    return nullptr;
  }
  return cmds;
}

static parse_commands *cmd_parse_do_file(FILE *f, struct cmd_parse_input *pi, char **cause) {
  struct cmd_parse_state *ps = &parse_state;
  ps->f = f;
  ps->buf = nullptr;
  ps->len = ps->off = 0;
  ps->pushed = EOF;
  ps->input = pi;
  return cmd_parse_run_parser(cause);
}

static parse_commands *cmd_parse_do_buffer(const char *buf, size_t len,
                                           struct cmd_parse_input *pi, char **cause) {
  struct cmd_parse_state *ps = &parse_state;
  ps->f = nullptr;
  ps->buf = buf;
  ps->len = len;
  ps->off = 0;
  ps->pushed = EOF;
  ps->input = pi;
  return cmd_parse_run_parser(cause);
}

static void cmd_parse_log_commands(parse_commands *cmds, const char *prefix) {
  if (log_get_level() == 0)
    return;
  unsigned int i = 0;
  for (struct parse_command *cmd : *cmds) {
    unsigned int j = 0;
    for (struct parse_argument *arg : cmd->arguments) {
      switch (arg->type) {
      case parse_argument::STRING:
        log_debug("%s %u:%u: %s", prefix, i, j, arg->string);
        break;
      case parse_argument::COMMANDS: {
        char *s;
        xasprintf(&s, "%s %u:%u", prefix, i, j);
        cmd_parse_log_commands(arg->commands, s);
        free(s);
        break;
      }
      case parse_argument::PARSED: {
        char *s = cmd_list_print(arg->cmdlist, 0);
        log_debug("%s %u:%u: %s", prefix, i, j, s);
        free(s);
        break;
      }
      }
      j++;
    }
    i++;
  }
}

static int cmd_parse_build_commands(parse_commands *cmds, struct cmd_parse_input *pi,
                                    struct cmd_parse_result *pr);

static int cmd_parse_expand_alias(struct parse_command *cmd, struct cmd_parse_input *pi,
                                  struct cmd_parse_result *pr) {
  pr->status = CMD_PARSE_SUCCESS;
  pr->cmdlist = nullptr;
  if (pi->flags & CMD_PARSE_NOALIAS)
    return 0;

  if (cmd->arguments.empty() || cmd->arguments[0]->type != parse_argument::STRING) {
    pr->cmdlist = cmd_list_new();
    return 1;
  }
  const char *name = cmd->arguments[0]->string;
  char *alias = cmd_get_alias(name);
  if (alias == nullptr)
    return 0;
  log_debug("%s: %u alias %s = %s", __func__, pi->line, name, alias);

  char *cause = nullptr;
  parse_commands *cmds = cmd_parse_do_buffer(alias, strlen(alias), pi, &cause);
  free(alias);
  if (cmds == nullptr) {
    pr->status = CMD_PARSE_ERROR;
    pr->error = cause;
    return 1;
  }
  if (cmds->empty()) {
    delete cmds;
    pr->cmdlist = cmd_list_new();
    return 1;
  }

  struct parse_command *last = cmds->back();
  for (size_t i = 1; i < cmd->arguments.size(); i++) {
    last->arguments.push_back(cmd->arguments[i]);
  }
  cmd_parse_free_argument(cmd->arguments[0]);
  cmd->arguments.clear();
  cmd_parse_log_commands(cmds, __func__);

  pi->flags |= CMD_PARSE_NOALIAS;
  cmd_parse_build_commands(cmds, pi, pr);
  pi->flags &= ~CMD_PARSE_NOALIAS;
  cmd_parse_free_commands(cmds);
  return 1;
}

static void cmd_parse_build_command(struct parse_command *cmd, struct cmd_parse_input *pi,
                                    struct cmd_parse_result *pr) {
  if (cmd_parse_expand_alias(cmd, pi, pr))
    return;

  size_t count = cmd->arguments.size();
  struct args_value *values =
      static_cast<struct args_value *>(xcalloc(count > 0 ? count : 1, sizeof *values));
  size_t n = 0;
  for (struct parse_argument *arg : cmd->arguments) {
    switch (arg->type) {
    case parse_argument::STRING:
      values[n].type = ARGS_STRING;
      values[n].string = xstrdup(arg->string);
      break;
    case parse_argument::COMMANDS:
      cmd_parse_build_commands(arg->commands, pi, pr);
      if (pr->status != CMD_PARSE_SUCCESS)
        goto out;
      values[n].type = ARGS_COMMANDS;
      values[n].cmdlist = pr->cmdlist;
      break;
    case parse_argument::PARSED:
      values[n].type = ARGS_COMMANDS;
      values[n].cmdlist = arg->cmdlist;
      values[n].cmdlist->references++;
      break;
    }
    n++;
  }

  {
    char *cause;
    struct cmd *add = cmd_parse(values, (unsigned int)n, pi->file, pi->line, pi->flags, &cause);
    if (add == nullptr) {
      pr->status = CMD_PARSE_ERROR;
      if (pi->file != nullptr) {
        xasprintf(&pr->error, "%s:%u: %s", pi->file, pi->line, cause);
        free(cause);
      } else {
        pr->error = cause;
      }
      goto out;
    }
    pr->status = CMD_PARSE_SUCCESS;
    pr->cmdlist = cmd_list_new();
    cmd_list_append(pr->cmdlist, add);
  }

out:
  args_free_values(values, (unsigned int)n);
  free(values);
}

static void cmd_parse_print_group(struct cmd_parse_input *pi, struct cmd_list *current) {
  if (!(pi->flags & CMD_PARSE_VERBOSE) || pi->item == nullptr)
    return;
  char *s = cmd_list_print(current, 0);
  if (pi->file != nullptr)
    cmdq_print(pi->item, "%s:%u: %s", pi->file, pi->line, s);
  else
    cmdq_print(pi->item, "%u: %s", pi->line, s);
  free(s);
}

static int cmd_parse_build_commands(parse_commands *cmds, struct cmd_parse_input *pi,
                                    struct cmd_parse_result *pr) {
  if (cmds->empty()) {
    pr->status = CMD_PARSE_SUCCESS;
    pr->cmdlist = cmd_list_new();
    return 1;
  }
  cmd_parse_log_commands(cmds, __func__);

  struct cmd_list *result = cmd_list_new();
  struct cmd_list *current = nullptr;
  unsigned int line = UINT_MAX;
  for (struct parse_command *cmd : *cmds) {
    if (!(pi->flags & CMD_PARSE_ONEGROUP) && cmd->line != line) {
      if (current != nullptr) {
        cmd_parse_print_group(pi, current);
        cmd_list_move(result, current);
        cmd_list_free(current);
      }
      current = nullptr;
    }
    if (current == nullptr)
      current = cmd_list_new();
    line = pi->line = cmd->line;

    cmd_parse_build_command(cmd, pi, pr);
    if (pr->status != CMD_PARSE_SUCCESS) {
      cmd_list_free(result);
      cmd_list_free(current);
      return 0;
    }
    cmd_list_append_all(current, pr->cmdlist);
    cmd_list_free(pr->cmdlist);
  }
  if (current != nullptr) {
    cmd_parse_print_group(pi, current);
    cmd_list_move(result, current);
    cmd_list_free(current);
  }

  // Printing a long list costs as much as building it: only when the debug log is on.
  if (log_get_level() != 0) {
    char *s = cmd_list_print(result, 0);
    log_debug("%s: %s", __func__, s);
    free(s);
  }

  pr->status = CMD_PARSE_SUCCESS;
  pr->cmdlist = result;
  return 1;
}

struct cmd_parse_result *cmd_parse_from_file(FILE *f, struct cmd_parse_input *pi) {
  static struct cmd_parse_result pr;
  struct cmd_parse_input input;
  if (pi == nullptr) {
    memset(&input, 0, sizeof input);
    pi = &input;
  }
  memset(&pr, 0, sizeof pr);

  char *cause = nullptr;
  parse_commands *cmds = cmd_parse_do_file(f, pi, &cause);
  if (cmds == nullptr) {
    pr.status = CMD_PARSE_ERROR;
    pr.error = cause;
    return &pr;
  }
  cmd_parse_build_commands(cmds, pi, &pr);
  cmd_parse_free_commands(cmds);
  return &pr;
}

struct cmd_parse_result *cmd_parse_from_string(const char *s, struct cmd_parse_input *pi) {
  struct cmd_parse_input input;
  if (pi == nullptr) {
    memset(&input, 0, sizeof input);
    pi = &input;
  }
  // Commands from a string are always one group, so that a failing command drops the rest.
  pi->flags |= CMD_PARSE_ONEGROUP;
  return cmd_parse_from_buffer(s, strlen(s), pi);
}

struct cmd_parse_result *cmd_parse_from_buffer(const void *buf, size_t len,
                                               struct cmd_parse_input *pi) {
  static struct cmd_parse_result pr;
  struct cmd_parse_input input;
  if (pi == nullptr) {
    memset(&input, 0, sizeof input);
    pi = &input;
  }
  memset(&pr, 0, sizeof pr);

  if (len == 0) {
    pr.status = CMD_PARSE_SUCCESS;
    pr.cmdlist = cmd_list_new();
    return &pr;
  }

  char *cause = nullptr;
  parse_commands *cmds = cmd_parse_do_buffer(static_cast<const char *>(buf), len, pi, &cause);
  if (cmds == nullptr) {
    pr.status = CMD_PARSE_ERROR;
    pr.error = cause;
    return &pr;
  }
  cmd_parse_build_commands(cmds, pi, &pr);
  cmd_parse_free_commands(cmds);
  return &pr;
}

struct cmd_parse_result *cmd_parse_from_arguments(struct args_value *values, unsigned int count,
                                                  struct cmd_parse_input *pi) {
  static struct cmd_parse_result pr;
  struct cmd_parse_input input;
  if (pi == nullptr) {
    memset(&input, 0, sizeof input);
    pi = &input;
  }
  memset(&pr, 0, sizeof pr);

  parse_commands *cmds = new parse_commands();
  struct parse_command *cmd = new (struct parse_command)();
  cmd->line = pi->line;
  for (unsigned int i = 0; i < count; i++) {
    int end = 0;
    if (values[i].type == ARGS_STRING) {
      char *copy = xstrdup(values[i].string);
      size_t size = strlen(copy);
      if (size != 0 && copy[size - 1] == ';') {
        copy[--size] = '\0';
        if (size > 0 && copy[size - 1] == '\\')
          copy[size - 1] = ';';
        else
          end = 1;
      }
      if (!end || size != 0) {
        struct parse_argument *arg = new parse_argument();
        arg->type = parse_argument::STRING;
        arg->string = copy;
        cmd->arguments.push_back(arg);
      } else {
        free(copy);
      }
    } else if (values[i].type == ARGS_COMMANDS) {
      struct parse_argument *arg = new parse_argument();
      arg->type = parse_argument::PARSED;
      arg->cmdlist = values[i].cmdlist;
      arg->cmdlist->references++;
      cmd->arguments.push_back(arg);
    } else {
      fatalx("unknown argument type");
    }
    if (end) {
      cmds->push_back(cmd);
      cmd = new (struct parse_command)();
      cmd->line = pi->line;
    }
  }
  if (!cmd->arguments.empty())
    cmds->push_back(cmd);
  else
    delete cmd;

  cmd_parse_build_commands(cmds, pi, &pr);
  cmd_parse_free_commands(cmds);
  return &pr;
}

// Parses s into a queue item for state; on an error the cause goes to error (or is freed).
static enum cmd_parse_status cmd_parse_to_item(const char *s, struct cmd_parse_input *pi,
                                               struct cmdq_state *state, char **error,
                                               struct cmdq_item **item) {
  struct cmd_parse_result *pr = cmd_parse_from_string(s, pi);
  switch (pr->status) {
  case CMD_PARSE_ERROR:
    if (error != nullptr)
      *error = pr->error;
    else
      free(pr->error);
    break;
  case CMD_PARSE_SUCCESS:
    *item = cmdq_get_command(pr->cmdlist, state);
    cmd_list_free(pr->cmdlist);
    break;
  }
  return pr->status;
}

enum cmd_parse_status cmd_parse_and_insert(const char *s, struct cmd_parse_input *pi,
                                           struct cmdq_item *after, struct cmdq_state *state,
                                           char **error) {
  struct cmdq_item *item = nullptr;
  enum cmd_parse_status status = cmd_parse_to_item(s, pi, state, error, &item);
  if (status == CMD_PARSE_SUCCESS)
    cmdq_insert_after(after, item);
  return status;
}

enum cmd_parse_status cmd_parse_and_append(const char *s, struct cmd_parse_input *pi,
                                           struct client *c, struct cmdq_state *state,
                                           char **error) {
  struct cmdq_item *item = nullptr;
  enum cmd_parse_status status = cmd_parse_to_item(s, pi, state, error, &item);
  if (status == CMD_PARSE_SUCCESS)
    cmdq_append(c, item);
  return status;
}
