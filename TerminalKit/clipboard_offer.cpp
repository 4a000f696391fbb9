#include "TerminalKit/clipboard_offer.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kOfferPlain = "text/plain";
constexpr const char* kOfferUtf8 = "text/plain;charset=utf-8";

}  // namespace

// Each MIME type with its bytes, which the offer owns.
using TerminalkitClipboardOfferEntries = std::vector<std::pair<std::string, GBytes*>>;

#define TERMINALKIT_TYPE_CLIPBOARD_OFFER (terminalkit_clipboard_offer_get_type())
G_DECLARE_FINAL_TYPE(TerminalkitClipboardOffer, terminalkit_clipboard_offer, TERMINALKIT, CLIPBOARD_OFFER,
                     GdkContentProvider)

struct _TerminalkitClipboardOffer {
  GdkContentProvider parent_instance;
  TerminalkitClipboardOfferEntries* entries;
};

G_DEFINE_TYPE(TerminalkitClipboardOffer, terminalkit_clipboard_offer, GDK_TYPE_CONTENT_PROVIDER)

namespace {

// The bytes offered for a MIME type: UTF-8 text is the plain text.
GBytes* offerBytesFor(const TerminalkitClipboardOffer* self, const char* mime) {
  if (mime == nullptr) return nullptr;
  const char* wanted = std::strcmp(mime, kOfferUtf8) == 0 ? kOfferPlain : mime;
  for (const auto& [type, bytes] : *self->entries)
    if (type == wanted) return bytes;
  return nullptr;
}

void offerFinalize(GObject* object) {
  auto* self = TERMINALKIT_CLIPBOARD_OFFER(object);
  for (auto& [type, bytes] : *self->entries) g_bytes_unref(bytes);
  delete self->entries;
  G_OBJECT_CLASS(terminalkit_clipboard_offer_parent_class)->finalize(object);
}

GdkContentFormats* offerRefFormats(GdkContentProvider* provider) {
  auto* self = TERMINALKIT_CLIPBOARD_OFFER(provider);
  GdkContentFormatsBuilder* b = gdk_content_formats_builder_new();
  for (const auto& [type, bytes] : *self->entries) {
    if (type == kOfferPlain) {
      gdk_content_formats_builder_add_gtype(b, G_TYPE_STRING);
      gdk_content_formats_builder_add_mime_type(b, kOfferUtf8);
    }
    gdk_content_formats_builder_add_mime_type(b, type.c_str());
  }
  return gdk_content_formats_builder_free_to_formats(b);
}

gboolean offerGetValue(GdkContentProvider* provider, GValue* value, GError** error) {
  auto* self = TERMINALKIT_CLIPBOARD_OFFER(provider);
  if (G_VALUE_HOLDS(value, G_TYPE_STRING)) {
    if (GBytes* bytes = offerBytesFor(self, kOfferPlain)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      g_value_take_string(value, g_strndup(data ? data : "", size));
      return TRUE;
    }
  }
  return GDK_CONTENT_PROVIDER_CLASS(terminalkit_clipboard_offer_parent_class)->get_value(provider, value, error);
}

void offerClosed(GObject* stream, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  GError* error = nullptr;
  if (g_output_stream_close_finish(G_OUTPUT_STREAM(stream), result, &error))
    g_task_return_boolean(task, TRUE);
  else
    g_task_return_error(task, error);
  g_object_unref(task);
}

// A write in progress: the bytes, kept for as long as it lasts, and how far it got.
struct OfferWrite {
  GBytes* bytes;
  gsize done = 0;
  GOutputStream* stream;  // held until the write is over, closed by then
  ~OfferWrite() {
    g_bytes_unref(bytes);
    g_object_unref(stream);
  }
};

// Each write hands the stream this much at most: GDK's X11 stream never delivered a single write
// of 16 MiB or more, and the reader waited for ever. In pieces it goes out as X11's incremental
// transfer of large selections.
constexpr gsize kOfferPiece = 1u << 20;

void offerWriteNext(GOutputStream* stream, GTask* task);

void offerWritten(GObject* source, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  GOutputStream* stream = G_OUTPUT_STREAM(source);
  GError* error = nullptr;
  gsize written = 0;
  if (!g_output_stream_write_all_finish(stream, result, &written, &error)) {
    // Closed all the same, and not synchronously when the stream is let go.
    g_output_stream_close_async(stream, g_task_get_priority(task), nullptr, nullptr, nullptr);
    g_task_return_error(task, error);
    g_object_unref(task);
    return;
  }
  auto* w = static_cast<OfferWrite*>(g_task_get_task_data(task));
  w->done += written;
  // GDK's X11 stream completes a write before it has let go of it: the next step starts from the
  // main loop, once that has unwound.
  g_idle_add_full(
      g_task_get_priority(task),
      [](gpointer t) {
        GTask* next = G_TASK(t);
        offerWriteNext(static_cast<OfferWrite*>(g_task_get_task_data(next))->stream, next);
        return G_SOURCE_REMOVE;
      },
      task, nullptr);
}

void offerWriteNext(GOutputStream* stream, GTask* task) {
  auto* w = static_cast<OfferWrite*>(g_task_get_task_data(task));
  gsize size = 0;
  const auto* at = static_cast<const char*>(g_bytes_get_data(w->bytes, &size));
  if (w->done >= size) {
    g_output_stream_close_async(stream, g_task_get_priority(task), g_task_get_cancellable(task), offerClosed, task);
    return;
  }
  const gsize piece = std::min(kOfferPiece, size - w->done);
  g_output_stream_write_all_async(stream, at + w->done, piece, g_task_get_priority(task), g_task_get_cancellable(task),
                                  offerWritten, task);
}

void offerWriteMimeTypeAsync(GdkContentProvider* provider, const char* mime, GOutputStream* stream, int priority,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  auto* self = TERMINALKIT_CLIPBOARD_OFFER(provider);
  GTask* task = g_task_new(provider, cancellable, callback, data);
  g_task_set_priority(task, priority);
  g_task_set_source_tag(task, reinterpret_cast<gpointer>(offerWriteMimeTypeAsync));
  GBytes* bytes = offerBytesFor(self, mime);
  if (bytes == nullptr) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Cannot provide contents as “%s”", mime);
    g_object_unref(task);
    return;
  }
  auto* w = new OfferWrite{g_bytes_ref(bytes), 0, G_OUTPUT_STREAM(g_object_ref(stream))};
  g_task_set_task_data(task, w, [](gpointer p) { delete static_cast<OfferWrite*>(p); });
  offerWriteNext(stream, task);
}

gboolean offerWriteMimeTypeFinish(GdkContentProvider*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

}  // namespace

static void terminalkit_clipboard_offer_class_init(TerminalkitClipboardOfferClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = offerFinalize;
  GdkContentProviderClass* provider = GDK_CONTENT_PROVIDER_CLASS(klass);
  provider->ref_formats = offerRefFormats;
  provider->get_value = offerGetValue;
  provider->write_mime_type_async = offerWriteMimeTypeAsync;
  provider->write_mime_type_finish = offerWriteMimeTypeFinish;
}

static void terminalkit_clipboard_offer_init(TerminalkitClipboardOffer* self) {
  self->entries = new TerminalkitClipboardOfferEntries();
}

namespace terminalkit {

GdkContentProvider* newClipboardOffer(std::vector<std::pair<std::string, std::string>> entries) {
  auto* self = TERMINALKIT_CLIPBOARD_OFFER(g_object_new(TERMINALKIT_TYPE_CLIPBOARD_OFFER, nullptr));
  for (auto& [type, text] : entries) {
    // The bytes own the text's storage: a large selection is not copied again.
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
    self->entries->emplace_back(std::move(type), bytes);
  }
  return GDK_CONTENT_PROVIDER(self);
}

void offerText(GdkClipboard* clipboard, std::string text) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(kOfferPlain, std::move(text));
  GdkContentProvider* offer = newClipboardOffer(std::move(entries));
  gdk_clipboard_set_content(clipboard, offer);
  g_object_unref(offer);
}

}  // namespace terminalkit
