/*
 * Redirects the log's two outputs to itself: standard-error lines go to a temporary file, unified
 * ones to vectors through the sink interface. The constructor swaps in its own descriptor, sink
 * and switches through global setters, and the destructor undoes that.
 */
#pragma once
// Test helper: captures what the core logs, on both outputs, for the life of the object.

#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/support/log.h"
#include "platform/oslog/oslog.h"

namespace corvath::testing {

class LogCapture : public platform::oslog::Sink {
 public:
  explicit LogCapture(log::Switches sw = {true, true}) : saved_(log::switches()) {
    file_ = tmpfile();
    log::setStderrFd(fileno(file_));
    old_sink_ = platform::oslog::setSink(this);
    log::setSwitches(sw);
  }
  // The logger must let go of the file's descriptor before it is closed, so fclose comes last.
  ~LogCapture() override {
    log::setSwitches(saved_);
    platform::oslog::setSink(old_sink_);
    log::setStderrFd(STDERR_FILENO);
    fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool typeEnabled(const platform::oslog::Log&, uint8_t) override { return true; }
  void write(const platform::oslog::Log&, uint8_t type, const char* m) override {
    // One lock covers both pushes, so equal indexes in the two vectors describe the same message.
    std::lock_guard<std::mutex> g(mu_);
    unified_.push_back(m);
    types_.push_back(type);
  }

  // Every standard-error line written so far, without line ends.
  std::vector<std::string> stderrLines() const {
    std::vector<std::string> lines;
    std::string all;
    char buf[4096];
    fflush(file_);
    for (off_t off = 0;;) {
      // pread takes its own offset, so reading midway does not move the position at which the next
      // line is written.
      ssize_t n = pread(fileno(file_), buf, sizeof buf, off);
      if (n <= 0) break;
      all.append(buf, static_cast<size_t>(n));
      off += n;
    }
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\n') {
        lines.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    // A last line without a newline is kept too.
    if (start < all.size()) lines.push_back(all.substr(start));
    return lines;
  }
  std::vector<std::string> unifiedLines() const {
    std::lock_guard<std::mutex> g(mu_);
    return unified_;
  }
  std::vector<uint8_t> unifiedTypes() const {
    std::lock_guard<std::mutex> g(mu_);
    return types_;
  }

 private:
  log::Switches saved_;
  FILE* file_ = nullptr;
  platform::oslog::Sink* old_sink_ = nullptr;
  mutable std::mutex mu_;
  std::vector<std::string> unified_;
  std::vector<uint8_t> types_;
};

}  // namespace corvath::testing
