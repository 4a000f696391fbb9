/*
 * Builds GLSL as text: a generated header fixes the colour mode and holds a decode table, and each
 * string below is the body of one shader stage to be placed after it. The header has to come
 * first, because #version must open a shader and the bodies read its KV_ switches and SRGB_DECODE.
 * Vertex stages unpack words from buffers, place corners in pixels and apply the projection;
 * fragment stages write the colour. Both stages of a text pipeline need the same header, since
 * KV_LINEAR_CORRECTION adds a value passed between them.
 */
#include "core/renderer/shader_source.h"

#include <cmath>
#include <cstdio>

// Frames are shown as sRGB, so the colour pipeline keeps sRGB values where the targets of the
// original design held Display P3: colours given in sRGB pass through, and colours given in
// Display P3 (`use_display_p3`) are converted to sRGB. Outputs are premultiplied, for blending
// with factors one and one minus source alpha.

namespace corvath::renderer::shader_source {

// Turns the colour mode into preprocessor constants, so each combination of flags gives a
// different program text and changing a flag means compiling again. Asking for the correction
// without linear blending yields the same header as not asking for it.
std::string shaderHeader(bool linear_blending, bool display_p3, bool linear_correction) {
  std::string h = "#version 450 core\n";
  h += linear_blending ? "#define KV_LINEAR_BLENDING 1\n" : "#define KV_LINEAR_BLENDING 0\n";
  // The correction only applies to text blended in linear space.
  h += linear_blending && linear_correction ? "#define KV_LINEAR_CORRECTION 1\n" : "#define KV_LINEAR_CORRECTION 0\n";
  h += display_p3 ? "#define KV_DISPLAY_P3 1\n" : "#define KV_DISPLAY_P3 0\n";
  // decode() of every 8-bit value: colours written by the CPU are decoded by lookup.
  h += "const float SRGB_DECODE[256] = float[256](";
  char buf[32];
  for (int i = 0; i < 256; ++i) {
    float x = static_cast<float>(i) / 255.0f;
    // The sRGB curve is a straight line near black and a power above it: 10 / 255 = 0.0392 takes
    // the line, 11 / 255 = 0.0431 the power. The formula has to agree with decode1() in KV_COMMON,
    // or colours from bytes and colours computed in the shader would drift apart.
    float d = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    // Nine significant digits are enough to bring back the same float. Entry 0 prints as a plain
    // "0", which the float array constructor converts. The separator goes before every entry but
    // the first, so no comma is left at the end.
    snprintf(buf, sizeof buf, "%s%.9g", i ? ", " : "", static_cast<double>(d));
    h += buf;
  }
  h += ");\n";
  return h;
}

// Shared declarations and helpers for every stage. The block's offsets are a contract with the
// code that fills the buffer; bytes 84 to 95 stay empty because a vec4 starts on a multiple of 16.
// Packed words hold their first item in the low bits: a grid of 80 by 24 is 0x00180050, and a
// colour has red lowest and alpha highest. load_color() gives the value to blend in the current
// mode, while load_linear_color() is linear in each mode, as luminance needs. Each piece ends in a
// newline, without which a GLSL line comment would swallow the next.
#define KV_COMMON                                                                               \
  "layout(std140, binding = 1) uniform Uniforms {\n"                                            \
  "  layout(offset = 0) mat4 projection_matrix;\n"                                              \
  "  layout(offset = 64) vec2 screen_size;\n"                                                   \
  "  layout(offset = 72) vec2 cell_size;\n"                                                     \
  "  layout(offset = 80) uint grid_size_word;\n"                                                \
  "  layout(offset = 96) vec4 grid_padding;\n"                                                  \
  "  layout(offset = 112) uint padding_extend_word;\n"                                          \
  "  layout(offset = 116) float min_contrast;\n"                                                \
  "  layout(offset = 120) uint cursor_pos_word;\n"                                              \
  "  layout(offset = 124) uint cursor_color_word;\n"                                            \
  "  layout(offset = 128) uint bg_color_word;\n"                                                \
  "  layout(offset = 132) uint flags_word;\n"                                                   \
  "};\n"                                                                                        \
  "uvec4 unpack_bytes(uint w) { return uvec4(w & 0xFFu, (w >> 8) & 0xFFu, (w >> 16) & 0xFFu, w >> 24); }\n" \
  "uvec2 grid_size() { return uvec2(grid_size_word & 0xFFFFu, grid_size_word >> 16); }\n"     \
  "uint padding_extend() { return padding_extend_word & 0xFFu; }\n"                           \
  "uvec2 cursor_pos() { return uvec2(cursor_pos_word & 0xFFFFu, cursor_pos_word >> 16); }\n"  \
  "bool cursor_wide() { return (flags_word & 0xFFu) != 0u; }\n"                               \
  "// Fixed per pipeline (see shaderHeader): uniform branches are not free on every GPU.\n"     \
  "bool use_display_p3() { return KV_DISPLAY_P3 != 0; }\n"                                      \
  "bool use_linear_blending() { return KV_LINEAR_BLENDING != 0; }\n"                            \
  "bool use_linear_correction() { return KV_LINEAR_CORRECTION != 0; }\n"                       \
  "float decode1(float x) { return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4); }\n" \
  "vec3 decode(vec3 c) { return vec3(decode1(c.r), decode1(c.g), decode1(c.b)); }\n"          \
  "vec3 decode_bytes(uvec3 v) { return vec3(SRGB_DECODE[v.r], SRGB_DECODE[v.g], SRGB_DECODE[v.b]); }\n" \
  "float encode1(float x) { return x <= 0.0031308 ? x * 12.92 : 1.055 * pow(x, 1.0 / 2.4) - 0.055; }\n" \
  "vec3 encode(vec3 c) { return vec3(encode1(c.r), encode1(c.g), encode1(c.b)); }\n"          \
  "// Linear Display P3 to linear sRGB (column-major), clamped to what sRGB can show.\n"      \
  "vec3 from_p3(vec3 c) {\n"                                                                  \
  "  const mat3 m = mat3(1.2249401, -0.0420569, -0.0196376, -0.2249404, 1.0420571,\n"         \
  "                      -0.0786361, 0.0, 0.0, 1.0982735);\n"                                  \
  "  return clamp(m * c, 0.0, 1.0);\n"                                                        \
  "}\n"                                                                                       \
  "vec4 premultiply(vec4 c) { return vec4(c.rgb * c.a, c.a); }\n"                             \
  "vec4 unpremultiply(vec4 c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }\n"   \
  "float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }\n"                \
  "float contrast_ratio(float a, float b) { return (max(a, b) + 0.05) / (min(a, b) + 0.05); }\n" \
  "vec4 load_color(uvec4 v) {\n"                                                              \
  "  vec4 c = vec4(v) / 255.0;\n"                                                             \
  "  if (!use_display_p3() && !use_linear_blending()) return premultiply(c);\n"               \
  "  vec3 rgb = decode_bytes(v.rgb);\n"                                                             \
  "  if (use_display_p3()) rgb = from_p3(rgb);\n"                                             \
  "  if (!use_linear_blending()) rgb = encode(rgb);\n"                                        \
  "  return premultiply(vec4(rgb, c.a));\n"                                                   \
  "}\n"                                                                                       \
  "vec4 load_linear_color(uvec4 v) {\n"                                                       \
  "  vec4 c = vec4(v) / 255.0;\n"                                                             \
  "  vec3 rgb = decode_bytes(v.rgb);\n"                                                             \
  "  if (use_display_p3()) rgb = from_p3(rgb);\n"                                             \
  "  return premultiply(vec4(rgb, c.a));\n"                                                   \
  "}\n"                                                                                       \
  "vec2 quad_corner(int vid) { return vec2((vid == 1 || vid == 3) ? 1.0 : 0.0, vid >= 2 ? 1.0 : 0.0); }\n" \
  "vec4 full_screen_position(int vid) {\n"                                                    \
  "  vec2 p = vid == 0 ? vec2(-1.0, -3.0) : (vid == 1 ? vec2(-1.0, 1.0) : vec2(3.0, 1.0));\n" \
  "  return vec4(p, 1.0, 1.0);\n"                                                             \
  "}\n"

// One packed colour per cell, row after row: in an 80-column grid, column 5 of row 2 is entry 165.
// Storage buffers, uniform buffers and texture units have separate binding numbers in OpenGL, so
// binding 1 can serve the uniforms, the records and a sampler at once.
#define KV_CELLS "layout(std430, binding = 2) readonly buffer CellBgs { uint cells[]; };\n"

// Needs a draw of three vertices and no attributes. The single triangle (-1, -3), (-1, 1), (3, 1)
// reaches past the clip square and covers all of it, so there is no diagonal seam as with two
// triangles.
const std::string_view full_screen_vertex = KV_COMMON
    "void main() { gl_Position = full_screen_position(gl_VertexID); }\n";

// Writes the same premultiplied colour to every pixel. In native blending, white with alpha 128
// comes out as about 0.502 in all four channels.
const std::string_view bg_color_fragment = KV_COMMON
    "layout(location = 0) out vec4 out_color;\n"
    "void main() { out_color = load_color(unpack_bytes(bg_color_word)); }\n";

// One rectangle per stack of runs of cells with the same background (cell_bg_runs.h): the colour
// is worked out once per corner and every pixel only writes it.
const std::string_view cell_bg_vertex = KV_COMMON
    "// `CellBgRun` records of 12 bytes, drawn as a quad list.\n"
    "layout(std430, binding = 1) readonly buffer CellBgRuns { uint run_words[]; };\n"
    "layout(location = 0) flat out vec4 v_color;\n"
    "void main() {\n"
    "  uint base = uint(gl_VertexID >> 2) * 3u;\n"
    "  uint w0 = run_words[base], w1 = run_words[base + 1u];\n"
    "  uvec2 columns = uvec2(w0 & 0xFFFFu, w0 >> 16);\n"
    "  uint row = w1 & 0xFFFFu;\n"
    "  uint extend = (w1 >> 16) & 0xFFu;\n"
    "  uint rows = w1 >> 24;\n"
    "  uvec4 color = unpack_bytes(run_words[base + 2u]);\n"
    "  vec2 lo = vec2(float(columns.x), float(row)) * cell_size;\n"
    "  vec2 hi = vec2(float(columns.y), float(row + rows)) * cell_size;\n"
    "  // The surface's edges, relative to the grid's top-left corner.\n"
    "  vec2 edge_lo = -vec2(grid_padding.w, grid_padding.x);\n"
    "  vec2 edge_hi = screen_size + edge_lo;\n"
    "  if ((extend & 1u) != 0u) lo.x = edge_lo.x;\n"
    "  if ((extend & 2u) != 0u) hi.x = edge_hi.x;\n"
    "  if ((extend & 4u) != 0u) lo.y = edge_lo.y;\n"
    "  if ((extend & 8u) != 0u) hi.y = edge_hi.y;\n"
    "  vec2 corner = quad_corner(gl_VertexID & 3);\n"
    "  vec2 pos = vec2(corner.x > 0.5 ? hi.x : lo.x, corner.y > 0.5 ? hi.y : lo.y);\n"
    "  gl_Position = projection_matrix * vec4(pos, 0.0, 1.0);\n"
    "  v_color = load_color(color);\n"
    "}\n";

// All four corners of a run compute the same colour, so it does not matter which of them the flat
// input is taken from. The value is already premultiplied and in the blending space; converting it
// again here would change it.
const std::string_view cell_bg_fragment = KV_COMMON
    "layout(location = 0) flat in vec4 v_color;\n"
    "layout(location = 0) out vec4 out_color;\n"
    "void main() { out_color = v_color; }\n";

// Vertices 4n to 4n + 3 belong to glyph n: vertex 13 reads record 3 from word 24 and is corner 1,
// the top right. Bearings are signed halves, so 0xFFFE0003 means x 3, y -2; with a cell 20 high, a
// y bearing of 15 puts the glyph's top 5 pixels down. Bit 0 of `bools` exempts a glyph from
// minimum contrast and bit 1 from the cursor colour. Text on the cursor skips the contrast step;
// other text that falls short turns white or black, whichever contrasts more. Cells past the
// buffer's end count as transparent.
const std::string_view cell_text_vertex = KV_COMMON KV_CELLS
    "layout(binding = 0) uniform sampler2D textureGrayscale;\n"
    "layout(binding = 1) uniform sampler2D textureColor;\n"
    "// `CellText` records of 32 bytes, drawn as a quad list.\n"
    "layout(std430, binding = 1) readonly buffer CellTexts { uint text_words[]; };\n"
    "layout(location = 0) flat out uint v_atlas;\n"
    "layout(location = 1) out vec2 v_tex_coord;\n"
    "layout(location = 2) flat out vec4 v_draw_color;\n"
    "#if KV_LINEAR_CORRECTION\n"
    "// Linear luminance of the text and its background, then both encoded.\n"
    "layout(location = 3) flat out vec4 v_luminance;\n"
    "#endif\n"
    "void main() {\n"
    "  uint base = uint(gl_VertexID >> 2) * 8u;\n"
    "  uvec2 glyph_pos = uvec2(text_words[base], text_words[base + 1u]);\n"
    "  uvec2 glyph_size = uvec2(text_words[base + 2u], text_words[base + 3u]);\n"
    "  int bw = int(text_words[base + 4u]);\n"
    "  ivec2 bearings = ivec2(bitfieldExtract(bw, 0, 16), bitfieldExtract(bw, 16, 16));\n"
    "  uint gw = text_words[base + 5u];\n"
    "  uvec2 grid_pos = uvec2(gw & 0xFFFFu, gw >> 16);\n"
    "  uvec4 color = unpack_bytes(text_words[base + 6u]);\n"
    "  uint atlas = text_words[base + 7u] & 0xFFu;\n"
    "  uint bools = (text_words[base + 7u] >> 8) & 0xFFu;\n"
    "  // The text colour stays bytes until a step needs it in linear light, so that the common\n"
    "  // case (no minimum contrast, native blending) converts nothing per corner.\n"
    "  uvec2 cp = cursor_pos();\n"
    "  bool on_cursor = (bools & 2u) == 0u && grid_pos.y == cp.y &&\n"
    "                   (grid_pos.x == cp.x || (cursor_wide() && grid_pos.x == cp.x + 1u));\n"
    "  bool contrast = min_contrast > 1.0 && (bools & 1u) == 0u && !on_cursor;\n"
    "  uvec4 fg_bytes = on_cursor ? unpack_bytes(cursor_color_word) : color;\n"
    "  vec4 bg = vec4(0.0);\n"
    "  if (contrast || use_linear_correction()) {\n"
    "    uvec2 grid = grid_size();\n"
    "    uint idx = grid_pos.y * grid.x + grid_pos.x;\n"
    "    vec4 cell = idx < uint(cells.length()) ? load_linear_color(unpack_bytes(cells[idx])) : vec4(0.0);\n"
    "    bg = cell + load_linear_color(unpack_bytes(bg_color_word)) * (1.0 - cell.a);\n"
    "  }\n"
    "  if (contrast) {\n"
    "    float lb = luminance(bg.rgb);\n"
    "    if (contrast_ratio(luminance(load_linear_color(fg_bytes).rgb), lb) < min_contrast)\n"
    "      fg_bytes = contrast_ratio(1.0, lb) > contrast_ratio(0.0, lb) ? uvec4(255u) : uvec4(0u, 0u, 0u, 255u);\n"
    "  }\n"
    "  vec2 corner = quad_corner(gl_VertexID & 3);\n"
    "  vec2 size = vec2(glyph_size);\n"
    "  vec2 pos = vec2(grid_pos) * cell_size + corner * size +\n"
    "             vec2(float(bearings.x), cell_size.y - float(bearings.y));\n"
    "  gl_Position = projection_matrix * vec4(pos, 0.0, 1.0);\n"
    "  v_atlas = atlas;\n"
    "  // Normalised here, once per corner, rather than per pixel.\n"
    "  vec2 atlas_size = atlas == 1u ? vec2(textureSize(textureColor, 0)) : vec2(textureSize(textureGrayscale, 0));\n"
    "  v_tex_coord = (vec2(glyph_pos) + corner * size) / atlas_size;\n"
    "  // What the fragment stage needs per pixel is fixed per glyph: work it out once here, and\n"
    "  // hand on no more than it reads (each input costs the rasteriser per pixel block).\n"
    "  v_draw_color = load_color(fg_bytes);\n"
    "#if KV_LINEAR_CORRECTION\n"
    "  float lf = luminance(load_linear_color(fg_bytes).rgb), lb = luminance(bg.rgb);\n"
    "  v_luminance = vec4(lf, lb, encode1(lf), encode1(lb));\n"
    "#endif\n"
    "}\n";

// KV_TEXT_ATLASES can be defined between the header and this body; otherwise both paths are built
// and v_atlas picks one. Colour samples are handled as premultiplied linear light, so alpha is
// divided out before encoding and multiplied back after. The correction changes coverage so that a
// linear blend reaches the luminance an encoded blend would have: half coverage becomes about
// 0.214 for white on black and 0.786 for black on white. Nearly equal luminances skip it, as the
// division by their difference would blow up.
const std::string_view cell_text_fragment = KV_COMMON
    "layout(binding = 0) uniform sampler2D textureGrayscale;\n"
    "layout(binding = 1) uniform sampler2D textureColor;\n"
    "layout(location = 0) flat in uint v_atlas;\n"
    "layout(location = 1) in vec2 v_tex_coord;\n"
    "layout(location = 2) flat in vec4 v_draw_color;\n"
    "#if KV_LINEAR_CORRECTION\n"
    "layout(location = 3) flat in vec4 v_luminance;\n"
    "#endif\n"
    "layout(location = 0) out vec4 out_color;\n"
    "// KV_TEXT_ATLASES says which atlases the glyphs of the draw use: 1 grayscale, 2 colour, 3\n"
    "// either. A software rasteriser runs both sides of a branch for every pixel, so draws of\n"
    "// one atlas only leave the other side out.\n"
    "#ifndef KV_TEXT_ATLASES\n"
    "#define KV_TEXT_ATLASES 3\n"
    "#endif\n"
    "void main() {\n"
    "#if (KV_TEXT_ATLASES & 2) != 0\n"
    "#if KV_TEXT_ATLASES == 3\n"
    "  if (v_atlas == 1u) {\n"
    "#endif\n"
    "    vec4 s = texture(textureColor, v_tex_coord);\n"
    "    if (!use_linear_blending()) { s = unpremultiply(s); s.rgb = encode(s.rgb); s = premultiply(s); }\n"
    "    out_color = s;\n"
    "    return;\n"
    "#if KV_TEXT_ATLASES == 3\n"
    "  }\n"
    "#endif\n"
    "#endif\n"
    "#if (KV_TEXT_ATLASES & 1) != 0\n"
    "  float coverage = texture(textureGrayscale, v_tex_coord).r;\n"
    "#if KV_LINEAR_CORRECTION\n"
    "  float lf = v_luminance.x;\n"
    "  float lb = v_luminance.y;\n"
    "  if (abs(lf - lb) > 0.001) {\n"
    "    float blended = v_luminance.w + (v_luminance.z - v_luminance.w) * coverage;\n"
    "    coverage = clamp((decode1(blended) - lb) / (lf - lb), 0.0, 1.0);\n"
    "  }\n"
    "#endif\n"
    "  out_color = v_draw_color * coverage;\n"
    "#endif\n"
    "}\n";

// Takes corners 0 to 3 straight from gl_VertexID, so the attributes must stay the same across the
// four vertices of an image. The source rectangle is x, y, width, height in texels and the
// destination size is in pixels, which lets the two differ in scale. For a texture 200 wide, a
// source x of 50 and width of 100 give u from 0.25 to 0.75.
const std::string_view image_vertex = KV_COMMON
    "layout(binding = 0) uniform sampler2D image;\n"
    "layout(location = 0) in vec2 grid_pos;\n"
    "layout(location = 1) in vec2 cell_offset;\n"
    "layout(location = 2) in vec4 source_rect;\n"
    "layout(location = 3) in vec2 dest_size;\n"
    "layout(location = 0) out vec2 v_tex_coord;\n"
    "void main() {\n"
    "  vec2 corner = quad_corner(gl_VertexID);\n"
    "  vec2 pos = cell_size * grid_pos + cell_offset + corner * dest_size;\n"
    "  gl_Position = projection_matrix * vec4(pos, 0.0, 1.0);\n"
    "  v_tex_coord = (source_rect.xy + corner * source_rect.zw) / vec2(textureSize(image, 0));\n"
    "}\n";

// Samples are treated as straight alpha, unlike those of the colour glyph atlas, so they are
// encoded first and premultiplied last. A linear 0.214 at alpha 0.5 encodes to about 0.5 and
// leaves as 0.25; the other order would bend the already darkened value.
const std::string_view image_fragment = KV_COMMON
    "layout(binding = 0) uniform sampler2D image;\n"
    "layout(location = 0) in vec2 v_tex_coord;\n"
    "layout(location = 0) out vec4 out_color;\n"
    "void main() {\n"
    "  vec4 s = texture(image, v_tex_coord);\n"
    "  if (!use_linear_blending()) s.rgb = encode(s.rgb);\n"
    "  out_color = premultiply(s);\n"
    "}\n";

// `info` packs the position in bits 0 to 3, the fit in bits 4 and 5 and repeat in bit 6. Fit 0
// shows the whole image, 1 fills the screen, 2 stretches and 3 keeps the image's size. Positions 0
// to 8 run row by row from the zero offset. A 100 by 50 image on a 400 by 400 screen becomes 400
// by 200 with fit 0, and position 4 moves it down 100; fit 1 gives 800 by 400 and offset -200
// across. The background is loaded as opaque so that its alpha can be applied last, on its own.
const std::string_view bg_image_vertex = KV_COMMON
    "layout(binding = 0) uniform sampler2D image;\n"
    "layout(location = 0) in float opacity;\n"
    "layout(location = 1) in uint info;\n"
    "layout(location = 0) flat out vec4 v_bg_color;\n"
    "layout(location = 1) flat out vec2 v_offset;\n"
    "layout(location = 2) flat out vec2 v_scale;\n"
    "layout(location = 3) flat out float v_opacity;\n"
    "layout(location = 4) flat out uint v_repeat;\n"
    "void main() {\n"
    "  vec2 size = vec2(textureSize(image, 0));\n"
    "  vec2 screen = screen_size;\n"
    "  uint fit = (info >> 4) & 3u;\n"
    "  vec2 dest = size;\n"
    "  if (fit == 0u) dest = size * min(screen.x / size.x, screen.y / size.y);\n"
    "  else if (fit == 1u) dest = size * max(screen.x / size.x, screen.y / size.y);\n"
    "  else if (fit == 2u) dest = screen;\n"
    "  vec2 d = screen - dest;\n"
    "  uint position = info & 15u;\n"
    "  vec2 offset = vec2(0.0);\n"
    "  if (position == 1u) offset = vec2(d.x / 2.0, 0.0);\n"
    "  else if (position == 2u) offset = vec2(d.x, 0.0);\n"
    "  else if (position == 3u) offset = vec2(0.0, d.y / 2.0);\n"
    "  else if (position == 4u) offset = d / 2.0;\n"
    "  else if (position == 5u) offset = vec2(d.x, d.y / 2.0);\n"
    "  else if (position == 6u) offset = vec2(0.0, d.y);\n"
    "  else if (position == 7u) offset = vec2(d.x / 2.0, d.y);\n"
    "  else if (position == 8u) offset = d;\n"
    "  gl_Position = full_screen_position(gl_VertexID);\n"
    "  uvec4 bgc = unpack_bytes(bg_color_word);\n"
    "  vec4 bg = load_color(uvec4(bgc.rgb, 255u));\n"
    "  v_bg_color = vec4(bg.rgb, float(bgc.a) / 255.0);\n"
    "  v_offset = offset;\n"
    "  v_scale = size / dest;\n"
    "  v_opacity = opacity;\n"
    "  v_repeat = info & 64u;\n"
    "}\n";

// `uv` is in texels until the division by `size`; when repeating a 100-texel image, -30 wraps to
// 70. The image goes over an opaque background colour, and the sum is then scaled by the
// background's alpha. Opacity may exceed 1 to make up for that scaling, but only up to 1 / alpha:
// with alpha 0.5 and opacity 2, a solid texel ends at 2 * 0.5 = 1, fully opaque. Its alpha is 2
// before the scaling, so the max() stops the background's share from going negative.
const std::string_view bg_image_fragment = KV_COMMON
    "layout(binding = 0) uniform sampler2D image;\n"
    "layout(location = 0) flat in vec4 v_bg_color;\n"
    "layout(location = 1) flat in vec2 v_offset;\n"
    "layout(location = 2) flat in vec2 v_scale;\n"
    "layout(location = 3) flat in float v_opacity;\n"
    "layout(location = 4) flat in uint v_repeat;\n"
    "layout(location = 0) out vec4 out_color;\n"
    "void main() {\n"
    "  vec2 size = vec2(textureSize(image, 0));\n"
    "  vec2 uv = (gl_FragCoord.xy - v_offset) * v_scale;\n"
    "  if (v_repeat != 0u) uv = mod(mod(uv, size) + size, size);\n"
    "  vec4 s = texture(image, uv / size);\n"
    "  // Outside an image that does not repeat, the background colour shows.\n"
    "  if (v_repeat == 0u && (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, size)))) s = vec4(0.0);\n"
    "  if (!use_linear_blending()) s.rgb = encode(s.rgb);\n"
    "  s = premultiply(s) * min(v_opacity, 1.0 / v_bg_color.a);\n"
    "  out_color = (s + max(vec4(0.0), (1.0 - s.a) * vec4(v_bg_color.rgb, 1.0))) * v_bg_color.a;\n"
    "}\n";

}  // namespace corvath::renderer::shader_source

#undef KV_COMMON
#undef KV_CELLS
