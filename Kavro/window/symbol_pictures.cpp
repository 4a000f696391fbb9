#include "Kavro/window/symbol_pictures.h"

#include <algorithm>
#include <array>
#include <map>

#ifdef KAVRO_SYMBOL_PICTURES
extern "C" GResource* kavro_symbols_get_resource(void);
#endif

namespace kavro::window {

namespace {

// The sizes symbol_pictures.cmake draws, smallest first.
constexpr std::array<int, 17> kDrawnSizes = {9, 10, 12, 13, 14, 16, 17, 18, 20, 24, 26, 28, 32, 34, 36, 48, 72};
constexpr const char* kPrefix = "/dev/kavro/Kavro/symbols/";

// The resource path of the built picture of `iconName` for `pixels` device pixels, if it was drawn.
std::optional<std::string> builtPicture(const std::string& iconName, int pixels) {
#ifdef KAVRO_SYMBOL_PICTURES
  GResource* resource = kavro_symbols_get_resource();
  const int* size = std::lower_bound(kDrawnSizes.begin(), kDrawnSizes.end(), pixels);
  if (size == kDrawnSizes.end()) return std::nullopt;
  std::string path = kPrefix + iconName + "-" + std::to_string(*size) + ".symbolic.png";
  if (!resource || !g_resource_get_info(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
    return std::nullopt;
  return path;
#else
  (void)iconName;
  (void)pixels;
  return std::nullopt;
#endif
}

// A picture drawn at build time, shown as GTK shows a symbolic icon: its shape (the alpha channel)
// in the foreground colour it is given.
struct KavroSymbolPicture {
  GObject parent;
  GdkTexture* texture;
  int points;
};
struct KavroSymbolPictureClass {
  GObjectClass parent;
};
GType kavro_symbol_picture_get_type();
void kavro_symbol_picture_paintable_init(GdkPaintableInterface* iface);
void kavro_symbol_picture_symbolic_init(GtkSymbolicPaintableInterface* iface);
G_DEFINE_TYPE_WITH_CODE(KavroSymbolPicture, kavro_symbol_picture, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, kavro_symbol_picture_paintable_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_SYMBOLIC_PAINTABLE, kavro_symbol_picture_symbolic_init))

void kavro_symbol_picture_init(KavroSymbolPicture* self) {
  self->texture = nullptr;
  self->points = 0;
}
void kavro_symbol_picture_class_init(KavroSymbolPictureClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    auto* self = reinterpret_cast<KavroSymbolPicture*>(object);
    g_clear_object(&self->texture);
    G_OBJECT_CLASS(kavro_symbol_picture_parent_class)->finalize(object);
  };
}

void snapshotInColour(GdkPaintable* paintable, GdkSnapshot* snapshot, double width, double height,
                      const GdkRGBA& colour) {
  auto* self = reinterpret_cast<KavroSymbolPicture*>(paintable);
  if (!self->texture) return;
  GtkSnapshot* s = GTK_SNAPSHOT(snapshot);
  // Every pixel takes the colour; its alpha is the picture's times the colour's.
  graphene_matrix_t matrix;
  const float values[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, colour.alpha};
  graphene_matrix_init_from_float(&matrix, values);
  graphene_vec4_t offset;
  graphene_vec4_init(&offset, colour.red, colour.green, colour.blue, 0);
  gtk_snapshot_push_color_matrix(s, &matrix, &offset);
  // As a themed icon is: its own size, centred, unless the room is smaller (an image gives its
  // paintable the whole of its allocation).
  const double side = std::min({double(self->points), width, height});
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(float((width - side) / 2), float((height - side) / 2), float(side), float(side));
  gtk_snapshot_append_texture(s, self->texture, &bounds);
  gtk_snapshot_pop(s);
}

void kavro_symbol_picture_paintable_init(GdkPaintableInterface* iface) {
  iface->snapshot = [](GdkPaintable* paintable, GdkSnapshot* snapshot, double width, double height) {
    const GdkRGBA black = {0, 0, 0, 1};
    snapshotInColour(paintable, snapshot, width, height, black);
  };
  iface->get_flags = [](GdkPaintable*) { return GdkPaintableFlags(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS); };
  iface->get_intrinsic_width = [](GdkPaintable* paintable) { return reinterpret_cast<KavroSymbolPicture*>(paintable)->points; };
  iface->get_intrinsic_height = [](GdkPaintable* paintable) { return reinterpret_cast<KavroSymbolPicture*>(paintable)->points; };
}

void kavro_symbol_picture_symbolic_init(GtkSymbolicPaintableInterface* iface) {
  iface->snapshot_symbolic = [](GtkSymbolicPaintable* paintable, GdkSnapshot* snapshot, double width, double height,
                                const GdkRGBA* colors, gsize count) {
    const GdkRGBA black = {0, 0, 0, 1};
    snapshotInColour(GDK_PAINTABLE(paintable), snapshot, width, height, count > 0 ? colors[0] : black);
  };
}

struct Shown {
  std::string iconName;
  int pixelSize = 0;
};

// Every built picture read so far, by its resource path: the window shows the same few symbols in
// many places (each tab's close button and pin, the overlay shown again at each state change), and
// a texture never changes. Main thread; kept for the process's life.
GdkTexture* builtTexture(const std::string& path) {
  static auto* read = new std::map<std::string, GdkTexture*>();
  auto it = read->find(path);
  if (it == read->end()) {
    GdkTexture* texture = gdk_texture_new_from_resource(path.c_str());
    if (!texture) return nullptr;
    it = read->emplace(path, texture).first;
  }
  return GDK_TEXTURE(g_object_ref(it->second));
}

void showFor(GtkImage* image) {
  auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(image), "kavro-symbol"));
  if (!shown) return;
  GtkWidget* widget = GTK_WIDGET(image);
  GdkPaintable* picture =
      symbolPicture(widget, shown->iconName, shown->pixelSize, std::max(1, gtk_widget_get_scale_factor(widget)));
  if (picture) {
    gtk_image_set_from_paintable(image, picture);
    g_object_unref(picture);
  } else {
    gtk_image_clear(image);
  }
  gtk_image_set_pixel_size(image, shown->pixelSize);
}

}  // namespace

GdkPaintable* symbolPicture(GtkWidget* widget, const std::string& iconName, int pixelSize, int scale) {
  if (std::optional<std::string> path = builtPicture(iconName, pixelSize * scale)) {
    if (GdkTexture* texture = builtTexture(*path)) {
      auto* picture = static_cast<KavroSymbolPicture*>(g_object_new(kavro_symbol_picture_get_type(), nullptr));
      picture->texture = texture;
      picture->points = pixelSize;
      return GDK_PAINTABLE(picture);
    }
  }
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(widget));
  if (!gtk_icon_theme_has_icon(theme, iconName.c_str())) return nullptr;
  return GDK_PAINTABLE(gtk_icon_theme_lookup_icon(theme, iconName.c_str(), nullptr, pixelSize, scale,
                                                  GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0)));
}

void setSymbolPicture(GtkImage* image, const std::optional<std::string>& iconName, int pixelSize) {
  if (!iconName) {
    g_object_set_data(G_OBJECT(image), "kavro-symbol", nullptr);
    gtk_image_clear(image);
    gtk_image_set_pixel_size(image, pixelSize);
    return;
  }
  // The same symbol again (a state change that keeps it): the image keeps its picture, and its
  // size and drawing stay valid.
  if (auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(image), "kavro-symbol"));
      shown && shown->iconName == *iconName && shown->pixelSize == pixelSize &&
      gtk_image_get_storage_type(image) != GTK_IMAGE_EMPTY)
    return;
  const bool watched = g_object_get_data(G_OBJECT(image), "kavro-symbol-watched") != nullptr;
  g_object_set_data_full(G_OBJECT(image), "kavro-symbol", new Shown{*iconName, pixelSize},
                         [](gpointer p) { delete static_cast<Shown*>(p); });
  if (!watched) {
    g_object_set_data(G_OBJECT(image), "kavro-symbol-watched", GINT_TO_POINTER(1));
    g_signal_connect(image, "notify::scale-factor",
                     G_CALLBACK(+[](GtkImage* changed, GParamSpec*, gpointer) { showFor(changed); }), nullptr);
  }
  showFor(image);
}

void useSymbolSpinner(GtkWidget* spinner) {
  // GTK's spinner is 16 points wide; its picture for scales 1 and 2.
  const std::optional<std::string> one = builtPicture("process-working-symbolic", 16);
  const std::optional<std::string> two = builtPicture("process-working-symbolic", 32);
  if (!one || !two) return;
  static GtkCssProvider* provider = [&] {
    GtkCssProvider* made = gtk_css_provider_new();
    const std::string css = "spinner { -gtk-icon-source: -gtk-scaled(-gtk-recolor(url(\"resource://" + *one +
                            "\")), -gtk-recolor(url(\"resource://" + *two + "\"))); }";
    gtk_css_provider_load_from_data(made, css.c_str(), -1);
    return made;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(spinner), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace kavro::window
