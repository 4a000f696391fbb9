#pragma once
// Test helper: a viewer fed through the control-mode parser as a host would feed it, keeping
// every command it sent and the log form of every action.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/terminal/viewer/control_parser.h"
#include "core/terminal/viewer/viewer.h"

namespace corvath::viewer::testing {

// A layout text with its checksum in front.
inline std::string layout(const std::string& body) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", layoutChecksum(body));
  return std::string(digits) + "," + body;
}

inline std::string block(const std::string& content, bool error = false) {
  return "%begin 1 1 1\n" + content + (content.empty() ? "" : "\n") +
         (error ? "%error 1 1 1\n" : "%end 1 1 1\n");
}

struct Host {
  Host() : viewer(Viewer::init()), parser(1 << 20) { EXPECT_NE(viewer, nullptr); }

  void feed(std::string_view bytes) {
    for (char c : bytes) {
      control::Parser::Error err = control::Parser::Error::none;
      if (auto n = parser.put(static_cast<uint8_t>(c), err)) handle(*n);
    }
  }
  void handle(const control::Notification& n) {
    last.clear();
    for (const Viewer::Action& a : viewer->handleNotification(n)) {
      std::string form;
      StringWriter w(form);
      EXPECT_TRUE(a.format(w));
      actions.push_back(form);
      last.push_back(form);
      if (a.tag == Viewer::Action::Tag::command) sent.emplace_back(a.command);
    }
  }
  // Into command_queue with no panes: start block, session 1, version reply, an empty window
  // list.
  void start(const std::string& windows = "") {
    feed(block("") + "%session-changed $1 main\n" + block("3.4") + block(windows));
  }
  Terminal& terminal(uint64_t pane) {
    const Pane* p = viewer->panes().find(pane);
    EXPECT_NE(p, nullptr);
    return *p->terminal;
  }

  std::unique_ptr<Viewer> viewer;
  control::Parser parser;
  std::vector<std::string> sent;
  std::vector<std::string> actions;
  std::vector<std::string> last;
};

}  // namespace corvath::viewer::testing
