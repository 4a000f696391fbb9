// vesk_prompt [KEYS]
//
// A status-line prompt given a long answer, three ways: KEYS (default 200000) characters typed
// at the end of the input; the same typed with the prompt drawn into an 80-column row after each
// key, as a client that redraws its status line between keys does; and the whole answer set at
// once by prompt_update (format-expanded, as command-prompt -I input is). Prints "<typed s> <typed and drawn s> <set s>" and checks each input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/vesk_world.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/status/prompt.h"

namespace {

struct prompt *bench_prompt(void) {
  struct prompt_options po = {};
  prompt_set_options(&po, nullptr);
  po.message = "(answer) ";
  po.input = "";
  po.type = PROMPT_TYPE_COMMAND;
  po.flags = 0;
  return prompt_create(&po);
}

void bench_draw(struct prompt *p, struct screen *s) {
  struct screen_write_ctx ctx;
  unsigned int cx;
  screen_write_start(&ctx, s);
  struct prompt_area area = {&ctx, &cx, 0, screen_size_x(s), 0};
  prompt_draw(p, &area);
  screen_write_stop(&ctx);
}

// The seconds since start; checks that the prompt's input is the answer and frees the prompt.
double bench_finish(struct prompt *p, const std::string &answer,
                    std::chrono::steady_clock::time_point start, const char *how) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  char *text = prompt_input_string(p);
  if (answer != text)
    std::fprintf(stderr, "vesk_prompt: the %s input differs from the answer\n", how);
  free(text);
  prompt_free(p);
  return elapsed.count();
}

// Types the answer key by key, drawing after each when s is given; seconds taken.
double bench_type(const std::string &answer, struct screen *s) {
  struct prompt *p = bench_prompt();
  const auto start = std::chrono::steady_clock::now();
  int redraw;
  for (char ch : answer) {
    prompt_key(p, (key_code)(unsigned char)ch, &redraw);
    if (s != nullptr && redraw)
      bench_draw(p, s);
  }
  return bench_finish(p, answer, start, "typed");
}

double bench_set(const std::string &answer, struct screen *s) {
  struct prompt *p = bench_prompt();
  const auto start = std::chrono::steady_clock::now();
  prompt_update(p, "(answer) ", answer.c_str());
  bench_draw(p, s);
  return bench_finish(p, answer, start, "set");
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long keys = argc > 1 ? strtoul(argv[1], nullptr, 10) : 200000;
  if (keys == 0) {
    std::fprintf(stderr, "usage: vesk_prompt [KEYS]\n");
    return 2;
  }
  vesk_world_init();

  std::string answer;
  for (unsigned long i = 0; i < keys; i++)
    answer += (char)('a' + i % 26);
  struct screen s;
  screen_init(&s, 80, 1, 0);
  double typed = bench_type(answer, nullptr);
  double drawn = bench_type(answer, &s);
  double set = bench_set(answer, &s);
  screen_free(&s);
  std::printf("%.3f %.3f %.3f\n", typed, drawn, set);
  return 0;
}
