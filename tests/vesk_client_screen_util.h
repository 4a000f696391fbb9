// What the end-to-end tests that read an attached client's screen share: a real server with a
// client on a pty whose output is parsed by the core's terminal as it arrives, so a test sees the
// screen the client drew, and barriers that make sure everything drawn before a point has arrived.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/terminal/terminal.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "tests/vesk_attach_util.h"

namespace vesk_test {

// Lines of text and their rows, for a failure's message.
inline std::string dumpRows(const std::vector<std::string> &rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); i++)
    out += std::to_string(i) + "|" + rows[i] + "|\n";
  return out;
}

class ClientScreenTest : public AttachedClientTest {
 protected:
  ClientScreenTest(const std::string &prefix, const std::string &config,
                   std::vector<std::string> attach)
      : AttachedClientTest(prefix, config, std::move(attach)) {}

  void SetUp() override {
    corvath::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    ASSERT_EQ(terminal_.init(o), corvath::Terminal::InitError::none);
    AttachedClientTest::SetUp();
  }
  void received(std::string_view bytes) override {
    stream_.nextSlice(bytes);
    drawn_ += bytes;
  }

  // Row y of the client's screen as text, trailing blanks dropped.
  std::string shown(unsigned int y) { return corvath::testing::rowText(terminal_.screen(), y); }
  std::vector<std::string> shownRows(unsigned int from, unsigned int count) {
    std::vector<std::string> rows;
    for (unsigned int y = from; y < from + count; y++)
      rows.push_back(shown(y));
    return rows;
  }

  // The underline kind of the client's cell at x, y (0 for none, 1 single, 2 double, 3 curly...).
  int underlineAt(unsigned int x, unsigned int y) {
    std::optional<corvath::Pin> p = terminal_.screen().activePin(0, y);
    if (!p)
      return -1;
    const corvath::Page &page = p->node->data;
    const corvath::Cell &c = page.cells(p->rowRef())[x];
    if (c.styleId() == 0)
      return 0;
    return page.styles.get(page.memory, c.styleId()).underline();
  }

  // Reads the client until pred holds for its screen, for at most twenty seconds.
  template <typename F>
  bool screenBecomes(F pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      drain(50);
    }
    return true;
  }
  bool rowBecomes(unsigned int y, const std::string &want) {
    return screenBecomes([&] { return shown(y) == want; });
  }

  // The client's name, once it is attached.
  std::string clientName() {
    std::string name;
    screenBecomes([&] {
      name = command({"list-clients", "-F", "#{client_name}"});
      return !name.empty();
    });
    while (!name.empty() && name.back() == '\n')
      name.pop_back();
    return name;
  }

  // Everything the server drew for the client before this call has reached the screen once
  // this returns true: a message drawn on the client's status line after it has shown.
  bool barrier(const std::string &client) {
    std::string text = "barrier " + std::to_string(++barriers_);
    command({"display-message", "-c", client, text});
    return rowBecomes(23, text);
  }

  corvath::Terminal terminal_;
  corvath::TerminalStreamHandler handler_{terminal_};
  corvath::TerminalStream stream_{handler_};
  std::string drawn_;
  int barriers_ = 0;
};

}  // namespace vesk_test
