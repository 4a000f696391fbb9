// Clipboard requests: the surface reads the application's clipboards through the read callback
// and asks for consent through the confirm callback; the application gives each request back
// once, with the contents or declined. Also the answers that requests produce on the pty (OSC 52
// read replies and kitty clipboard protocol replies) and the surface's own clipboard writes.
//
// A request's address is the state the application holds. The surface keeps every request it
// handed out until it comes back: a request given back twice, or after the read callback already
// refused it, is not pending any more and is ignored (and logged) instead of being freed again;
// those never given back are freed with the surface.

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/app/embed/interface_failure.h"
#include "core/app/surface/surface.h"
#include "core/support/log.h"
#include "core/terminal/osc/kitty_clipboard.h"

namespace corvath::app {

namespace {

using Content = ClipboardAnswer::Content;
using KStatus = KittyClipboardStatus;
using KOp = KittyClipboardOperation;

// Names that all mean plain text. They are compared exactly, case included. A request for any of
// them asks the application for text/plain, and an entry under any of them can answer it.
constexpr std::string_view kTextAliases[] = {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "TEXT", "STRING"};
// A paste event offers the program at most this many of the clipboard's types.
constexpr size_t kPasteEventMimes = 16;
// One-time passwords: 22 characters from 57 that are hard to confuse (no 0, 1, I, O or l).
constexpr size_t kOneTimePasswordLength = 22;
constexpr std::string_view kPasswordAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// The password code relies on the length: 4 * 57 = 228 is the largest multiple of 57 that fits in
// a byte's 256 values. A changed alphabet needs that factor worked out again.
static_assert(kPasswordAlphabet.size() == 57);

bool isTextAlias(std::string_view mime) {
  return std::find(std::begin(kTextAliases), std::end(kTextAliases), mime) != std::end(kTextAliases);
}

// The first text entry in the application's order wins. No value means there was no text entry at
// all, which differs from an entry with empty text. The view points into the caller's data.
std::optional<std::string_view> clipboardTextContent(std::span<const Content> contents) {
  for (const Content& c : contents)
    if (isTextAlias(c.mime)) return c.data;
  return std::nullopt;
}

// Standard base64 with padding: "Man" gives TWFu, "Ma" gives TWE= and "M" gives TQ==.
std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 3 <= size, since size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (; i + 3 <= in.size(); i += 3) {
    // Each char goes through uint8_t first. Where char is signed, a byte from 0x80 up would
    // otherwise be sign-extended and overwrite the neighbouring bits.
    const uint32_t v = uint32_t{static_cast<uint8_t>(in[i])} << 16 | uint32_t{static_cast<uint8_t>(in[i + 1])} << 8 |
                       static_cast<uint8_t>(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over. The missing ones count as zero bits, and each is marked by one
  // '=' at the end.
  if (i < in.size()) {
    uint32_t v = uint32_t{static_cast<uint8_t>(in[i])} << 16;
    if (i + 1 < in.size()) v |= uint32_t{static_cast<uint8_t>(in[i + 1])} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A password nobody can guess: characters drawn uniformly from the alphabet (bytes past the
// largest multiple of 57 are skipped so that none is favoured).
bool oneTimePassword(std::array<char, kOneTimePasswordLength>& out) {
  size_t n = 0;
  // Each round draws 44 bytes, twice the need, so one round is nearly always enough even though
  // some bytes are skipped. If too many are, another round follows.
  while (n < out.size()) {
    uint8_t bytes[44];
    size_t got = 0;
    while (got < sizeof bytes) {
      // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
      // goes on until the buffer is full. Any other error ends the function with false.
      const ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      got += static_cast<size_t>(r);
    }
    for (uint8_t b : bytes) {
      if (n == out.size()) break;
      // Bytes 0 to 227 give each character exactly four values. Without the skip, 228 to 255 would
      // give the first 28 characters a fifth.
      if (b >= 4 * kPasswordAlphabet.size()) continue;
      out[n++] = kPasswordAlphabet[b % kPasswordAlphabet.size()];
    }
    // Written through a volatile pointer because the buffer is not read again, and the compiler
    // could drop ordinary writes to it.
    volatile uint8_t* p = bytes;
    for (size_t i = 0; i < sizeof bytes; ++i) p[i] = 0;
  }
  return true;
}

}  // namespace

// `state` is only compared as an address and never dereferenced, so a pointer to a request that is
// already freed can be passed here. Null matches nothing.
ClipboardRequest* Surface::pendingClipboardRequest(void* state) {
  for (const std::unique_ptr<ClipboardRequest>& r : clipboard_requests)
    if (r.get() == state) return r.get();
  return nullptr;
}

// Moves the request out of the pending list. Callers that discard the result thereby free it, and
// any reference to it is dead from then on. Returns null when the request is no longer pending.
std::unique_ptr<ClipboardRequest> Surface::takeClipboardRequest(ClipboardRequest* request) {
  for (auto it = clipboard_requests.begin(); it != clipboard_requests.end(); ++it) {
    if (it->get() != request) continue;
    std::unique_ptr<ClipboardRequest> r = std::move(*it);
    clipboard_requests.erase(it);
    return r;
  }
  return nullptr;
}

ClipboardStart Surface::startClipboardRequest(int32_t clipboard, ClipboardRequest request) {
  // The request gets its own heap allocation, so its address stays the same while the list of
  // pending requests grows or shrinks around it.
  auto req = std::make_unique<ClipboardRequest>(std::move(request));
  std::vector<std::string_view> mimes;
  bool list_types = false;
  switch (req->kind) {
    case CORVATH_CLIPBOARD_REQUEST_PASTE: {
      bool events = false;
      {
        // The mutex is held only for reading the mode. It must be free again before the callback
        // below, because the application may answer inside that call and sendPasteEvent then takes
        // the mutex itself.
        termio::FutexLock lock(renderer_state.mutex);
        events = termio->terminal.modes.get(Mode::kitty_clipboard);
      }
      if (events) {
        // The program asked to be told about pastes, so the request turns into an event. The
        // application is asked for the clipboard's types alone: `mimes` stays empty and only the
        // list is wanted.
        req->kind = CORVATH_CLIPBOARD_REQUEST_KITTY_PASTE_EVENT;
        req->clipboard = clipboard;
        list_types = true;
      } else {
        mimes.push_back("text/plain");
      }
      break;
    }
    case CORVATH_CLIPBOARD_REQUEST_OSC_52_READ:
      // Only deny is settled here. With ask, the request goes out as usual, and replyOsc52Read
      // demands consent once the contents have arrived.
      if (config.clipboard_read == config::ClipboardAccess::deny) {
        log::info("surface", "application attempted to read clipboard, but 'clipboard-read' is set to deny");
        return {std::nullopt, CORVATH_CLIPBOARD_READ_UNSUPPORTED, std::move(req)};
      }
      mimes.push_back("text/plain");
      break;
    case CORVATH_CLIPBOARD_REQUEST_KITTY_READ:
      if (!req->kitty_read) return {"InvalidValue", CORVATH_CLIPBOARD_READ_UNSUPPORTED, std::move(req)};
      // Text aliases are all requested as text/plain, so UTF8_STRING and TEXT together put it in
      // the list twice. replyKittyClipboardRead later maps the answer back to the names the
      // program used.
      for (const std::string& m : req->kitty_read->mime_types)
        mimes.push_back(isTextAlias(m) ? std::string_view("text/plain") : std::string_view(m));
      list_types = req->kitty_read->list_types;
      break;
    case CORVATH_CLIPBOARD_REQUEST_KITTY_WRITE: {
      if (!req->kitty_write) return {"InvalidValue", CORVATH_CLIPBOARD_READ_UNSUPPORTED, std::move(req)};
      // The primary clipboard is refused outright, the selection clipboard only if the application
      // does not support it. The request goes back to the caller, which can still answer the
      // program.
      if (clipboard == CORVATH_CLIPBOARD_PRIMARY ||
          (clipboard == CORVATH_CLIPBOARD_SELECTION && !app->runtime.config.supports_selection_clipboard))
        return {std::nullopt, CORVATH_CLIPBOARD_READ_UNSUPPORTED, std::move(req)};
      // A write has nothing to read, so it is completed at once with an empty, unconfirmed answer.
      // The plain pointer is taken before the move empties `req`, and the request joins the
      // pending list first because askConsent may hand its address to the application.
      ClipboardRequest* r = req.get();
      clipboard_requests.push_back(std::move(req));
      const SurfaceError e = completeClipboardRequest(*r, {});
      if (!e) {
        (void)takeClipboardRequest(r);
      } else if (*e == "UnauthorizedPaste") {
        askConsent(*r, nullptr);
      } else {
        log::err("embedded_window", "error completing clipboard request err=", log::Err{*e});
        (void)takeClipboardRequest(r);
      }
      // Reported as pending even when the write is already finished, because the caller has
      // nothing left to answer.
      return {std::nullopt, CORVATH_CLIPBOARD_READ_PENDING, nullptr};
    }
    default:
      // OSC 52 writes reach the write callback directly; nothing else starts here.
      return {"InvalidValue", CORVATH_CLIPBOARD_READ_UNSUPPORTED, std::move(req)};
  }

  const corvath_runtime_config_s& rt = app->runtime.config;
  if (!rt.read_clipboard_cb) return {std::nullopt, CORVATH_CLIPBOARD_READ_UNSUPPORTED, std::move(req)};
  // Own copies for two reasons: the callback needs NUL-terminated names, and the views may point
  // into the request, which an answer given inside the callback would free.
  std::vector<std::string> owned(mimes.begin(), mimes.end());
  std::vector<const char*> names;
  names.reserve(owned.size());
  for (const std::string& m : owned) names.push_back(m.c_str());
  ClipboardRequest* r = req.get();
  // Must come before the callback. An answer given inside that call is looked up in this list and
  // would be ignored if the request were not there yet.
  clipboard_requests.push_back(std::move(req));
  const uint32_t result = rt.read_clipboard_cb(embedded->userdata, clipboard, r, names.data(), names.size(), list_types);
  if (result == CORVATH_CLIPBOARD_READ_PENDING) return {std::nullopt, result, nullptr};
  // Refused: the request is the surface's again, unless the application already gave it back
  // inside the callback (then it was answered there, and nothing is left to answer).
  std::unique_ptr<ClipboardRequest> back = takeClipboardRequest(r);
  if (!back) log::warn("embedded_window", "clipboard request refused after it was completed result=", result);
  return {std::nullopt, result, std::move(back)};
}

// Puts a pending request before the user. `read` holds what the application supplied, or is null
// for a kitty write, whose contents come from the request itself. On every path that does not
// reach the callback the request is freed here.
void Surface::askConsent(ClipboardRequest& r, const corvath_clipboard_read_s* read) {
  const corvath_runtime_config_s& rt = app->runtime.config;
  corvath_clipboard_confirm_s c{};
  // Declared outside the try block because `c` points into `entries` and `name` until the callback
  // returns.
  std::vector<corvath_clipboard_content_s> entries;
  std::string name;
  if (read != nullptr) {
    c.contents = read->contents;
    c.contents_len = read->contents_len;
    c.mimes = read->mimes;
    c.mimes_len = read->mimes_len;
  }
  try {
    if (read == nullptr && r.kitty_write) {
      entries.reserve(r.kitty_write->contents.size());
      for (const auto& [mime, data] : r.kitty_write->contents)
        entries.push_back({mime.c_str(), data.data(), data.size()});
      c.contents = entries.data();
      c.contents_len = entries.size();
    }
    if (r.kitty_read)
      name = r.kitty_read->name;
    else if (r.kitty_write)
      name = r.kitty_write->name;
  } catch (const std::exception&) {
    // The application cannot be asked: the request ends unanswered.
    log::err("embedded_window", "error confirming clipboard request err=", log::Err{"OutOfMemory"});
    (void)takeClipboardRequest(&r);
    return;
  }
  // The application learns only whether a password was given, never the password itself.
  if (r.kitty_read)
    c.has_password = !r.kitty_read->pw.empty();
  else if (r.kitty_write)
    c.has_password = !r.kitty_write->pw.empty();
  c.name = name.empty() ? nullptr : name.c_str();
  const corvath_clipboard_request_e kind = r.kind;
  // denyClipboardRequest only sends the refusal to the program; taking the request from the list
  // afterwards is what frees it.
  if (!rt.confirm_read_clipboard_cb) {
    // Nobody can consent: the request is declined.
    denyClipboardRequest(r);
    (void)takeClipboardRequest(&r);
    return;
  }
  // The application may answer inside the call; `r` must not be touched afterwards.
  rt.confirm_read_clipboard_cb(embedded->userdata, &c, &r, kind);
}

// Handles the application's answer. `state` is looked up before it is used as a request. After
// that the request is either freed, when done or failed, or stays pending while consent is asked
// for.
void Surface::completeClipboardRead(void* state, const corvath_clipboard_read_s& read) {
  ClipboardRequest* r = pendingClipboardRequest(state);
  if (r == nullptr) {
    log::warn("embedded_window", "ignoring clipboard request that is not pending");
    return;
  }
  std::vector<Content> contents;
  std::vector<std::string_view> mimes;
  try {
    contents.reserve(read.contents_len);
    // A null array counts as empty whatever its length says, and a null mime or data pointer
    // becomes an empty view. The views refer to the application's record and are good only during
    // this call.
    for (size_t i = 0; i < read.contents_len && read.contents != nullptr; ++i) {
      const corvath_clipboard_content_s& c = read.contents[i];
      contents.push_back({c.mime ? std::string_view(c.mime) : std::string_view(),
                          c.data ? std::string_view(c.data, c.len) : std::string_view()});
    }
    mimes.reserve(read.mimes_len);
    for (size_t i = 0; i < read.mimes_len && read.mimes != nullptr; ++i)
      mimes.push_back(read.mimes[i] ? std::string_view(read.mimes[i]) : std::string_view());
  } catch (const std::bad_alloc&) {
    log::err("embedded_window", "error completing clipboard request err=", log::Err{"OutOfMemory"});
    (void)takeClipboardRequest(r);
    return;
  } catch (const std::length_error&) {
    // reserve throws length_error, not bad_alloc, when the given length exceeds what a vector can
    // hold. Both end the request in the same way.
    log::err("embedded_window", "error completing clipboard request err=", log::Err{"OutOfMemory"});
    (void)takeClipboardRequest(r);
    return;
  }
  ClipboardAnswer answer;
  answer.contents = contents;
  answer.mimes = mimes;
  answer.confirmed = read.confirmed;
  answer.remember = read.remember;
  const SurfaceError e = completeClipboardRequest(*r, answer);
  if (!e) {
    (void)takeClipboardRequest(r);
  } else if (*e == "UnauthorizedPaste" || *e == "UnsafePaste") {
    // The request stays pending, so the application can answer with the same state again, this
    // time with `confirmed` set. The contents it just gave are passed on for the user to look at.
    askConsent(*r, &read);
  } else {
    log::err("embedded_window", "error completing clipboard request err=", log::Err{*e});
    (void)takeClipboardRequest(r);
  }
}

void Surface::confirmClipboardRequest(void* state) {
  ClipboardRequest* r = pendingClipboardRequest(state);
  if (r == nullptr) {
    log::warn("embedded_window", "ignoring clipboard request that is not pending");
    return;
  }
  // This entry always declines. Consent arrives through completeClipboardRead with `confirmed`
  // set.
  denyClipboardRequest(*r);
  (void)takeClipboardRequest(r);
}

void Surface::denyClipboardRequest(ClipboardRequest& r) {
  switch (r.kind) {
    case CORVATH_CLIPBOARD_REQUEST_OSC_52_READ:
      // Declining sends an empty reply so that the program does not wait for one. The `true` is
      // needed to get past the consent check in replyOsc52Read, which would otherwise return
      // UnauthorizedPaste and send nothing.
      if (SurfaceError e = replyOsc52Read({}, r.clipboard, true))
        log::warn("surface", "error replying to OSC 52 clipboard read err=", log::Err{*e});
      return;
    case CORVATH_CLIPBOARD_REQUEST_KITTY_READ:
      if (!r.kitty_read) return;
      if (SurfaceError e = replyKittyClipboard(KOp::read, r.kitty_read->id, r.kitty_read->bel, KStatus::eperm))
        log::warn("surface", "error replying to kitty clipboard read err=", log::Err{*e});
      return;
    case CORVATH_CLIPBOARD_REQUEST_KITTY_WRITE:
      if (!r.kitty_write) return;
      if (SurfaceError e = replyKittyClipboard(KOp::write, r.kitty_write->id, r.kitty_write->bel, KStatus::eperm))
        log::warn("surface", "error replying to kitty clipboard write err=", log::Err{*e});
      return;
    // For the other kinds the program gets no reply.
    default:
      return;
  }
}

// Carries out a request with the given answer and never frees it; the callers do that.
// UnauthorizedPaste means that consent is missing and the same request may be completed again
// later.
SurfaceError Surface::completeClipboardRequest(ClipboardRequest& r, const ClipboardAnswer& a) {
  const std::optional<std::string_view> text = clipboardTextContent(a.contents);
  switch (r.kind) {
    case CORVATH_CLIPBOARD_REQUEST_PASTE:
      // A clipboard without text, or with empty text, is a success that pastes nothing.
      if (!text || text->empty()) return std::nullopt;
      return paste(*text, a.confirmed);
    case CORVATH_CLIPBOARD_REQUEST_OSC_52_READ:
      return replyOsc52Read(text.value_or(std::string_view()), r.clipboard, a.confirmed);
    case CORVATH_CLIPBOARD_REQUEST_OSC_52_WRITE: {
      const std::string copy(text.value_or(std::string_view()));
      const corvath_clipboard_content_s entry{"text/plain", copy.c_str(), copy.size()};
      // The last argument asks the application to confirm the write, so it is the opposite of an
      // answer already confirmed.
      writeClipboard(r.clipboard, {&entry, 1}, !a.confirmed);
      return std::nullopt;
    }
    case CORVATH_CLIPBOARD_REQUEST_KITTY_READ: {
      if (!r.kitty_read) return "InvalidValue";
      const termio::SurfaceMessage::KittyClipboardRead& k = *r.kitty_read;
      // Consent is needed only when the setting is ask, the user has not confirmed, no earlier
      // grant applies and the program wants actual contents. A request that only lists types
      // passes without it.
      if (config.clipboard_read == config::ClipboardAccess::ask && !a.confirmed && !k.granted &&
          !k.mime_types.empty())
        return "UnauthorizedPaste";
      // The password is remembered on the io thread: false grants reading, and the write case
      // below passes true. Without a password there is nothing to tie the grant to.
      if (a.remember && !k.pw.empty()) queueIo(termio::TermioMessage::clipboardGrant(false, k.pw.view()), false);
      return replyKittyClipboardRead(k, a.contents, a.mimes);
    }
    case CORVATH_CLIPBOARD_REQUEST_KITTY_WRITE: {
      if (!r.kitty_write) return "InvalidValue";
      const termio::SurfaceMessage::KittyClipboardWrite& k = *r.kitty_write;
      if (config.clipboard_write == config::ClipboardAccess::ask && !a.confirmed && !k.granted)
        return "UnauthorizedPaste";
      if (a.remember && !k.pw.empty()) queueIo(termio::TermioMessage::clipboardGrant(true, k.pw.view()), false);
      std::vector<corvath_clipboard_content_s> entries;
      try {
        // At least one slot, for the fallback entry below. With the room reserved here, none of
        // the later push_back calls has to allocate, so they cannot throw outside the try block.
        entries.reserve(std::max<size_t>(k.contents.size(), 1));
      } catch (const std::exception&) {
        // Nothing reached the clipboard: the program is told that the write failed.
        log::err("surface", "error setting clipboard err=", log::Err{"OutOfMemory"});
        return replyKittyClipboard(KOp::write, k.id, k.bel, KStatus::eio);
      }
      for (const auto& [mime, data] : k.contents) entries.push_back({mime.c_str(), data.data(), data.size()});
      // A write without contents still hands the callback one entry, a text of length zero.
      if (entries.empty()) entries.push_back({"text/plain", "", 0});
      const int32_t loc = k.clipboard == termio::ClipboardKind::primary ? CORVATH_CLIPBOARD_PRIMARY
                                                                        : CORVATH_CLIPBOARD_STANDARD;
      // Passes false because the question of consent was settled above.
      writeClipboard(loc, entries, false);
      return replyKittyClipboard(KOp::write, k.id, k.bel, KStatus::done);
    }
    case CORVATH_CLIPBOARD_REQUEST_KITTY_PASTE_EVENT:
      return sendPasteEvent(r.clipboard, a.mimes);
  }
  return std::nullopt;
}

SurfaceError Surface::sendPasteEvent(int32_t clipboard, std::span<const std::string_view> offered) {
  if (readonly) return std::nullopt;
  // From 20 offered types the first 16 are sent.
  const std::span<const std::string_view> mimes = offered.first(std::min(offered.size(), kPasteEventMimes));
  termio::FutexLock lock(renderer_state.mutex);
  // Checked again because the program may have left the mode while the application was answering.
  // The lock is held from here to the end, since the grants and the queued reply both depend on
  // it.
  if (!termio->terminal.modes.get(Mode::kitty_clipboard)) return std::nullopt;
  std::array<char, kOneTimePasswordLength> pw{};
  auto wipePassword = [&pw] {
    volatile char* p = pw.data();
    for (size_t i = 0; i < pw.size(); ++i) p[i] = 0;
  };
  if (!oneTimePassword(pw)) return "SystemResources";
  const std::string_view password(pw.data(), pw.size());
  termio::ClipboardMimeSet& grants = termio->handler.clipboard_grants;
  // The grant is stored before the reply is queued, so it exists by the time the program sends the
  // password back. If the reply cannot be built, it is removed again.
  grants.put(password, false, true);
  std::string reply;
  // Room for the whole reply up front: a buffer given up while growing would keep the password.
  size_t room = 256;
  // One type text/plain, 10 characters long, adds 36 bytes and makes 292 in all.
  for (std::string_view m : mimes) room += 2 * m.size() + 16;
  reply.reserve(room);
  StringWriter w(reply);
  const bool ok = writeKittyClipboardReadData({}, password, mimes, {}, clipboard != CORVATH_CLIPBOARD_STANDARD, true,
                                              false, w);
  // The reply holds the password too.
  auto wipeReply = [&reply] {
    volatile char* p = reply.data();
    for (size_t i = 0; i < reply.size(); ++i) p[i] = 0;
  };
  if (!ok) {
    grants.remove(password);
    wipePassword();
    wipeReply();
    return "OutOfMemory";
  }
  wipePassword();
  // Goes out as a secret message, with `true` because the mutex is held here. The local copy is
  // wiped only after the message has been made from it.
  queueIo(termio::TermioMessage::writeSecret(reply), true);
  wipeReply();
  return std::nullopt;
}

SurfaceError Surface::replyOsc52Read(std::string_view data, int32_t clipboard, bool confirmed) {
  // Checked before anything is built, so an unconfirmed request leaves no trace on the pty and can
  // be completed later.
  if (config.clipboard_read == config::ClipboardAccess::ask && !confirmed) return "UnauthorizedPaste";
  static constexpr char kLetters[] = {'c', 's', 'p'};
  std::string reply;
  reply.reserve(9 + 4 * ((data.size() + 2) / 3));
  reply += "\x1b]52;";
  // Indexes 0, 1 and 2 become c, s and p. The unsigned cast and the remainder keep any other
  // value, negative ones included, inside the array.
  reply += kLetters[static_cast<uint32_t>(clipboard) % 3];
  reply += ';';
  reply += base64(data);
  reply += "\x1b\\";
  queueIo(termio::TermioMessage::write(reply), false);
  return std::nullopt;
}

SurfaceError Surface::replyKittyClipboard(KittyClipboardOperation op, std::string_view id, bool bel,
                                          KittyClipboardStatus status) {
  KittyClipboardReply r;
  r.id = id;
  r.operation = op;
  r.status = status;
  r.bel = bel;
  std::string reply;
  StringWriter w(reply);
  if (!writeKittyClipboardReply(r, w)) return "OutOfMemory";
  queueIo(termio::TermioMessage::write(reply), false);
  return std::nullopt;
}

SurfaceError Surface::replyKittyClipboardRead(const termio::SurfaceMessage::KittyClipboardRead& k,
                                              std::span<const ClipboardAnswer::Content> contents,
                                              std::span<const std::string_view> offered) {
  std::vector<ClipboardContent> matched;
  // For each wanted type an exact match is sought among all contents first, and only then any text
  // alias. If the program wants UTF8_STRING and the application gave text/plain, that text is sent
  // under the name UTF8_STRING. Types without a match are left out of the reply.
  for (const std::string& want : k.mime_types) {
    const Content* hit = nullptr;
    for (const Content& c : contents)
      if (c.mime == want) {
        hit = &c;
        break;
      }
    if (hit == nullptr && isTextAlias(want))
      for (const Content& c : contents)
        if (isTextAlias(c.mime)) {
          hit = &c;
          break;
        }
    if (hit != nullptr) matched.push_back({want, hit->data});
  }
  std::string reply;
  StringWriter w(reply);
  if (!writeKittyClipboardReadData(k.id, std::nullopt, offered, matched, k.clipboard == termio::ClipboardKind::primary,
                                   k.list_types, k.bel, w))
    return "OutOfMemory";
  queueIo(termio::TermioMessage::write(reply), false);
  return std::nullopt;
}

SurfaceError Surface::setClipboard(int32_t clipboard, std::span<const ClipboardAnswer::Content> entries, bool confirm) {
  std::vector<std::string> owned;
  // Room for two strings per entry is required, not just faster. Short strings keep their
  // characters inside the string object, so growing this vector would move them and leave the
  // stored c_str pointers dangling.
  owned.reserve(entries.size() * 2);
  std::vector<corvath_clipboard_content_s> contents;
  contents.reserve(entries.size());
  for (const Content& e : entries) {
    owned.emplace_back(e.mime);
    const char* mime = owned.back().c_str();
    owned.emplace_back(e.data);
    contents.push_back({mime, owned.back().c_str(), owned.back().size()});
  }
  writeClipboard(clipboard, contents, confirm);
  return std::nullopt;
}

void Surface::writeClipboard(int32_t clipboard, std::span<const corvath_clipboard_content_s> contents, bool confirm) {
  const corvath_runtime_config_s& rt = app->runtime.config;
  // Without a write callback the write is dropped silently, and callers are not told. The contents
  // need to live only as long as the call.
  if (rt.write_clipboard_cb)
    rt.write_clipboard_cb(embedded->userdata, clipboard, contents.empty() ? nullptr : contents.data(), contents.size(),
                          confirm);
}

}  // namespace corvath::app

extern "C" void corvath_surface_complete_clipboard_read(corvath_surface_t surface, const corvath_clipboard_read_s* read,
                                                        void* state) try {
  // A null `state` is let through: it matches no pending request, so it is logged and ignored.
  if (surface == nullptr || read == nullptr) return;
  corvath::app::EmbeddedSurface::from(surface)->surface.completeClipboardRead(state, *read);
} catch (...) {
  corvath::app::interfaceError("error completing clipboard request err=");
}

extern "C" void corvath_surface_confirm_clipboard_request(corvath_surface_t surface, void* state) try {
  if (surface == nullptr) return;
  corvath::app::EmbeddedSurface::from(surface)->surface.confirmClipboardRequest(state);
} catch (...) {
  corvath::app::interfaceError("error confirming clipboard request err=");
}
