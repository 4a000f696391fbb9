#pragma once
// Fetching feeds and archives over libcurl. Only https, with the peer's certificate and host name
// verified, redirects only to https; `file:` only when a tool or a test allows it, never in the
// application. Every transfer is bounded: a size cap, a connect timeout and a no-progress timeout.
// Runs on the calling thread (the updater's worker); callbacks are called on it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/update/types.h"

namespace platform::update {

struct TransferOptions {
  std::string caFile;  // empty: the system's store; otherwise only this authority is trusted
  bool allowFile = false;
  long connectTimeoutSeconds = 10;
  long noProgressSeconds = 30;  // a transfer that moves no byte for this long fails
};

struct TransferProgress {
  // The size the server announced (0 while unknown), then each chunk written.
  std::function<void(uint64_t)> expectedLength;
  std::function<void(uint64_t)> received;
  const std::atomic<bool>* cancelled = nullptr;
};

struct TransferResult {
  std::optional<Error> error;
  bool cancelled = false;
};

// Fetches into memory, failing past `maxBytes`.
TransferResult fetchToMemory(const std::string& url, const TransferOptions& options, size_t maxBytes, std::string& out);

// Fetches into a new file at `path` (mode 0600, never an existing file), failing past `maxBytes`.
TransferResult fetchToFile(const std::string& url, const TransferOptions& options, uint64_t maxBytes,
                           const std::string& path, const TransferProgress& progress);

}  // namespace platform::update
