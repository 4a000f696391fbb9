/*
 * Fetches a URL with one blocking libcurl transfer and streams the body into memory or into a new
 * file. Both public functions fill a Sink with a byte cap and a write function and hand it to run,
 * which sets the options, performs the transfer and turns the outcome into a TransferResult.
 * Meanwhile libcurl calls back into the Sink to store chunks, report progress and poll for
 * cancellation.
 */
#include "platform/update/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/update/lazy_library.h"

// Called in the library opened at first use (see lazy_library.h).
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define curl_global_init KAVRO_LAZY_CALL(curl, curl_global_init)
#define curl_easy_init KAVRO_LAZY_CALL(curl, curl_easy_init)
// libcurl's own macro of this name can check argument types; with it undefined, integer options
// must be written as long, as in 1L, because the argument is variadic.
#define curl_easy_setopt KAVRO_LAZY_CALL(curl, curl_easy_setopt)
#define curl_easy_getinfo KAVRO_LAZY_CALL(curl, curl_easy_getinfo)
#define curl_easy_perform KAVRO_LAZY_CALL(curl, curl_easy_perform)
#define curl_easy_cleanup KAVRO_LAZY_CALL(curl, curl_easy_cleanup)
#define curl_easy_strerror KAVRO_LAZY_CALL(curl, curl_easy_strerror)

namespace platform::update {
namespace {

// Redirect chains longer than this are a loop or an attack, not a mirror.
constexpr long kMaxRedirects = 5;

// Sets up libcurl's global state once per process, before the first handle exists, even when two
// threads start transfers together.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by run and the two callbacks. libcurl reports a refused chunk with the same code
// whatever the cause, so tooLarge and writeFailed record which it was.
struct Sink {
  std::function<bool(const char*, size_t)> write;  // false stops the transfer
  uint64_t maxBytes = 0;
  uint64_t written = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  bool announced = false;
  CURL* curl = nullptr;
  const TransferProgress* progress = nullptr;
};

size_t writeCallback(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->progress && !sink->announced) {
    sink->announced = true;
    // Stays -1 when the server sends no length, which is passed on as 0.
    curl_off_t length = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (sink->progress->expectedLength) sink->progress->expectedLength(length > 0 ? static_cast<uint64_t>(length) : 0);
  }
  // Tested before writing, so the sink gets no byte past the cap. With maxBytes 100 and 90
  // written, a chunk of 10 passes and one of 11 is refused whole. Returning 0 for it makes libcurl
  // fail the transfer.
  if (sink->written + n > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;
  }
  if (!sink->write(data, n)) {
    sink->writeFailed = true;
    return 0;
  }
  sink->written += n;
  if (sink->progress && sink->progress->received) sink->progress->received(n);
  return n;
}

// libcurl polls this also while no data arrives, so a stalled download can still be cancelled. A
// non-zero return ends it with CURLE_ABORTED_BY_CALLBACK.
int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  return sink->progress && sink->progress->cancelled && sink->progress->cancelled->load() ? 1 : 0;
}

TransferResult run(const std::string& url, const TransferOptions& options, Sink& sink) {
  globalInit();
  TransferResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = Error{"The update could not be downloaded.", ""};
    return result;
  }
  sink.curl = curl;
  char errorText[CURL_ERROR_SIZE] = {0};
  const char* protocols = options.allowFile ? "https,file" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    // libcurl may have a built-in certificate directory, which would otherwise be consulted beside
    // caFile.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.noProgressSeconds);
  // Without this an HTTP 404 would count as success and its error page would reach the sink.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kavro-Update/1");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (code == CURLE_OK) return result;
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.cancelled = true;
    result.error = Error{"The download was cancelled.", ""};
  } else if (sink.tooLarge) {
    result.error = Error{"The update server sent more data than expected.", ""};
  } else if (sink.writeFailed) {
    result.error = Error{"The update could not be saved.", "Check that your disk has free space."};
  } else {
    std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
    result.error = Error{"The update server could not be reached (" + detail + ").",
                         "Check your network connection and try again."};
  }
  return result;
}

}  // namespace

// After a failure `out` may hold the part that had arrived, so callers look at the result first.
TransferResult fetchToMemory(const std::string& url, const TransferOptions& options, size_t maxBytes, std::string& out) {
  out.clear();
  Sink sink;
  sink.maxBytes = maxBytes;
  sink.write = [&out](const char* data, size_t n) {
    out.append(data, n);
    return true;
  };
  return run(url, options, sink);
}

// A failed transfer leaves its partial file on disk for the caller to remove, as stageUpdate does.
TransferResult fetchToFile(const std::string& url, const TransferOptions& options, uint64_t maxBytes,
                           const std::string& path, const TransferProgress& progress) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    TransferResult result;
    result.error = Error{"The update could not be saved.", ""};
    return result;
  }
  Sink sink;
  sink.maxBytes = maxBytes;
  sink.progress = &progress;
  sink.write = [fd](const char* data, size_t n) {
    while (n > 0) {
      ssize_t w = write(fd, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  };
  TransferResult result = run(url, options, sink);
  // close can report a write error that was delayed until now; an error from the transfer itself
  // takes precedence.
  if (close(fd) != 0 && !result.error) result.error = Error{"The update could not be saved.", ""};
  return result;
}

}  // namespace platform::update

// The names are the library's own again for whatever is compiled after this file.
#undef curl_global_init
#undef curl_easy_init
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_easy_perform
#undef curl_easy_cleanup
#undef curl_easy_strerror
