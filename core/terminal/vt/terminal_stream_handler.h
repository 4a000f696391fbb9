#pragma once
// The stream handler that applies every stream action straight to one `Terminal`, and answers a
// program's queries through callbacks of its embedder. It never writes to a pty itself: every
// answer goes to `write_pty`, and an absent callback makes its reply or notification a no-op. The
// control-mode client makes its handlers with every callback absent and both report permissions
// off, so its panes change state but never answer.
//
// Runs on the thread that feeds its stream, under whatever lock guards the terminal; callbacks are
// called on that thread, during the action, and must not call back into the terminal.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/terminal/osc/clipboard.h"
#include "core/terminal/osc/dcs_handler.h"
#include "core/terminal/osc/kitty_clipboard.h"
#include "core/terminal/vt/stream_replies.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"

namespace corvath {

// The warnings both clipboard protocols share.
void logErrorReplyingToClipboardRead(std::string_view err);
void logClipboardReadRepliedTwice();
void logErrorRecordingClipboardGrant(std::string_view err);

enum class ColorScheme : uint8_t { light = 0, dark = 1 };

// How an OSC 21 request list is carried out.
struct KittyColorOptions {
  // Queries are answered only with this set.
  bool answer = true;
  // The reply starts with the first query even when its key has no colour here.
  bool start_on_any_query = false;
  // Told of each key this terminal has no colour for.
  std::function<void(const KittyColorKey&)> unsupported;
};
// Carries out OSC 21 requests on `terminal` (sets and resets of the palette and of the
// foreground, background and cursor) and writes the reply to the queries into `reply`: ESC "]21"
// and one entry per answered key, without the terminator. False when the reply could not be
// written.
[[nodiscard]] bool applyKittyColorRequests(Terminal& terminal, const KittyColorRequestList& list,
                                           Writer& reply, const KittyColorOptions& options);

class TerminalStreamHandler : public StreamHandler {
 public:
  explicit TerminalStreamHandler(Terminal& terminal) : terminal(&terminal) {}
  ~TerminalStreamHandler() override;

  void handle(const StreamAction& action) override;

  // The terminal the actions apply to (not owned).
  Terminal* terminal;

  // A finished reply; the bytes are followed by a zero byte that the view does not count, and are
  // valid only during the call.
  std::function<void(std::string_view)> write_pty;
  std::function<void()> bell;
  std::function<std::optional<DeviceAttributesRecord>()> device_attributes;
  // The answerback text for ENQ; copied at once.
  std::function<std::string_view()> answerback;
  std::function<std::optional<ReportedSize>()> query_size;
  std::function<std::optional<ColorScheme>()> query_color_scheme;
  // The terminal's name and version for XTVERSION ("" for the built-in name).
  std::function<std::string_view()> query_xtversion;
  // CSI 8 t: rows in the low 16 bits, columns in the high 16 bits (0 when not given).
  std::function<void(uint32_t)> resize_window;
  std::function<void(bool)> set_synchronized_output;
  // Told after a full reset, in this order.
  std::function<void()> progress_reset;
  std::function<void()> program_status_reset;
  std::function<void()> reset_notification;
  // Told after the title or the working directory was stored; the new text is in the terminal.
  std::function<void()> title_changed;
  std::function<void()> pwd_changed;
  // Told of every OSC 133 mark but L, after it was applied.
  std::function<void(const SemanticPromptEvent&)> semantic_prompt;
  // A desktop notification (OSC 9, OSC 777): title and body, unchecked bytes.
  std::function<void(std::string_view title, std::string_view body)> desktop_notification;
  // A ConEmu progress report (OSC 9;4).
  std::function<void(const OscCommand::ConemuProgressReport&)> progress_report;
  // An OSC 7501 report; with `write_pty` also set, the handler answers the capability query.
  std::function<void(const ProgramStatusReport&)> program_status;
  // Clipboard requests of OSC 52 and the kitty clipboard protocol; the embedder answers through
  // the request's reply function before returning (see clipboard.h).
  std::function<void(const ClipboardReadRequest&)> clipboard_read;
  std::function<void(const ClipboardWriteRequest&)> clipboard_write;
  // What the user allowed programs that identify themselves.
  ClipboardGrantSet clipboard_grants;
  // The most data one kitty clipboard write may carry.
  size_t kitty_clipboard_limit = kKittyClipboardDefaultLimit;
  // Told when a drag-and-drop registration, MIME list or drop changed; the details are in the
  // terminal's `kitty_dnd`.
  std::function<void(KittyDndNotification)> dnd;
  // An APC string of no protocol this terminal knows: its bytes and whether they were cut at the
  // collector's limit.
  std::function<void(std::string_view, bool truncated)> other_apc;
  // The name XTGETTCAP's TN reports; none answers nothing for TN.
  std::optional<std::string> terminal_name;
  // The DCS strings being collected.
  DcsHandler dcs_handler;
  // Whether the embedder takes clipboard requests; DECRQM of mode 5522 answers "not recognised"
  // without it.
  bool clipboard_available = false;
  // CSI 21 t is answered only with this set.
  bool title_report = false;
  // DECRQCRA is answered and XTCHECKSUM takes effect only with this set.
  bool checksum_report = false;

  // The OSC actions (terminal_stream_handler_osc.cpp): false for the commands this handler does
  // not act on (unknown).
  [[nodiscard]] bool handleOsc(const StreamAction& action);
  // The DCS actions (terminal_stream_handler_dcs.cpp) and the seams of the APC protocols: each
  // says whether it handled the action.
  [[nodiscard]] bool handleDcs(const StreamAction& action);
  // Answers XTGETTCAP and DECRQSS; false when a DECRQSS reply did not fit.
  [[nodiscard]] bool handleDcsCommand(DcsCommand& command);
  [[nodiscard]] bool handleKittyGraphics(const ApcCommand& command);
  // A glyph-protocol command: carried out on the terminal, its reply (if any) to write_pty.
  [[nodiscard]] bool handleGlyphProtocol(const ApcCommand& command);

  // The OSC operations, also reachable directly by an embedder.
  void windowTitle(std::string_view title);
  void reportPwd(std::string_view url);
  void semanticPromptMark(const OscCommand::SemanticPrompt& command);
  void startHyperlink(const OscCommand::HyperlinkStart& command);
  void colorOperation(const OscCommand::ColorOperation& command);
  void kittyColor(const OscCommand::KittyColorProtocol& command);
  void programStatus(const OscCommand::ProgramStatus& command);
  void clipboardContents(const OscCommand::ClipboardContents& command);
  void kittyClipboard(const OscCommand::KittyProtocol& command);
  void kittyDnd(const OscCommand::KittyProtocol& command);
  // Whether a kitty clipboard write is being assembled.
  bool kittyClipboardWritePending() const { return kitty_clipboard_write_ != nullptr; }

  // The reply operations, also used by the mode effects.
  void deviceStatus(uint16_t request);
  void writeModeReport(uint16_t number, bool ansi, uint8_t state);
  void sizeReport(StreamAction::SizeReport request);
  // Virtual so that an embedder whose io side builds these reports can hand them over.
  virtual void sendInBandSizeReport();
  virtual void reportMode999();

 private:
  struct Osc52ReadContext;
  bool writeOsc52Reply(const Osc52ReadContext& ctx, std::string_view data);
  static void replyOsc52Read(void* context, const ClipboardReadResult& result);
  static void ignoreClipboardWriteResult(void* context, const ClipboardWriteResult& result);
  struct KittyReadContext;
  struct KittyWriteContext;
  void sendKittyClipboardReply(const KittyClipboardReply& r);
  void abortKittyClipboardWrite(KittyClipboardStatus status, bool bel);
  static void kittyClipboardReadResult(void* context, const ClipboardReadResult& result);
  static void kittyClipboardWriteResult(void* context, const ClipboardWriteResult& result);
  // Text and line ends, and every other action: two functions, so that the first stays cheap.
  [[gnu::noinline]] void applyFrequent(const StreamAction& action);
  [[gnu::noinline]] void apply(const StreamAction& action);
  void logError(StreamAction::Tag tag, PageError e);
  void writeReply(std::string_view bytes);
  void setMode(StreamAction::Tag tag, StreamAction::Mode mode, bool value);
  void restoreMode(StreamAction::Mode mode);
  void requestMode(StreamAction::Mode mode, bool known);
  void printRepeat(uint16_t n);
  void horizontalTabBack(uint16_t n);
  void enquiry();
  void deviceAttributesReply(StreamAction::DeviceAttributes kind);
  void fullReset();
  void checksum(const StreamAction::ChecksumRequest& request);
  void xtversion();
  void kittyKeyboard(const StreamAction& action);
  void apcEnd(const StreamAction::ApcEnd& end);
  ModeEffectHooks hooks();

  std::unique_ptr<KittyClipboardWrite> kitty_clipboard_write_;
};

}  // namespace corvath
