/*
 * Turns a frame's bursts into a lit strip of rounded squares inside a capsule outline, using two
 * linked programs that share one vertex shader and one quad. build() links both, looks up their
 * uniforms and uploads the quad; draw() then works out the grid, has cellTarget() size a float
 * texture to it, fills that texture and shades the caller's framebuffer from it. Both passes get
 * the same column and row counts, because the second finds a square's values by its grid position.
 * Object names stay zero until created, and the destructor relies on this. The context has to be
 * current for building, drawing and destruction alike. drawEnergyOffscreen() wraps draw() with a
 * temporary texture and reads the result back.
 */
#include "Kavro/window/tabs/energy_program.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gpu/gl_program.h"
#include "platform/gpu/presenter.h"

namespace kavro::window {

const char* EnergyProgram::vertexSource() {
  // The quad's corners run from -1 to 1, so uv spans 0 to u_resolution and falls on pixel centres
  // such as 0.5. Only the pixel shader reads uv; the cell shader takes its position from
  // gl_FragCoord.
  return R"(#version 330 core
layout(location = 0) in vec2 position;
uniform vec2 u_resolution;
out vec2 uv;
void main() {
  // Pixel coordinates from the target's bottom-left corner.
  uv = (position * 0.5 + 0.5) * u_resolution;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";
}

namespace {

// What both passes share: the burst ring's size, the hash and the squares' proportions.
#define ENERGY_COMMON                                                     \
  "#define MAX_BURSTS 8\n"                                                \
  "const float CELL_SIZE_RATIO = 0.75;\n"                                 \
  "const float CELL_R_RATIO = 0.225;\n"                                   \
  "float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"

}  // namespace

// Everything that is the same for every pixel of a square, one fragment per square: its ink level
// and alpha (breathing included), its ramp, its palette index and its charge before the bed.
const char* EnergyProgram::cellSource() {
  // A burst's front spreads by steps across plus steps up: at gain 0.8 it runs mix(20, 36, 0.8) =
  // 32.8 squares a second, so a square 10 steps away lights after about 0.3 s, give or take 0.1 s
  // of jitter. Charge takes the strongest burst while energy adds them up. The density roll comes
  // after the charge, so a square it drops still glows. Energy is cut into five levels: 0.5 passes
  // three steps, giving an alpha halfway between floor and ceiling and a ramp of 0.6^1.4, about
  // 0.49. Only level five breathes, dipping to 0.72 of its alpha.
  return "#version 330 core\n" ENERGY_COMMON R"(
out vec4 cellOut;

uniform vec2 u_resolution;
uniform vec2 u_grid;
uniform float u_time;
uniform float u_seed;
uniform float u_fade;
uniform float u_chargeMax;
uniform float u_chargeRamp;
uniform float u_inkFloor;
uniform float u_inkCeil;
uniform float u_energyGain;
uniform float u_paletteCount;

uniform float bTime[MAX_BURSTS];
uniform vec2 bCenter[MAX_BURSTS];
uniform float bGain[MAX_BURSTS];

const float SPEED_LO = 20.0, SPEED_HI = 36.0;
const float RANGE_LO = 10.0, RANGE_HI = 55.0;
const float DENSITY_LO = 0.30, DENSITY_HI = 0.85;
const float JITTER = 0.10;
const float HEAD_GAIN = 1.25, HEAD_DECAY = 5.0;
const float BODY_GAIN = 0.65;
const float BODY_LO = 3.3, BODY_HI = 0.77;
const float AMP_LO = 0.55;
const float MAX_AGE = 5.0, LIFE_FADE = 1.5;
const float RAMP_POW = 1.4;
const float BREATH_DIP = 0.28, BREATH_BASE = 2.4, BREATH_VARY = 1.4;

void main() {
  float width = u_resolution.x, height = u_resolution.y;
  float rows = u_grid.y;
  float pitch = height / rows;
  float pitchX = pitch;

  // The target has one texel per square.
  vec2 cell = floor(gl_FragCoord.xy);
  vec2 centre = (cell + 0.5) * vec2(pitchX, pitch);
  float row = cell.y;
  float cellTurn = centre.x / width;

  vec2 key = vec2(floor(cellTurn * 4096.0), row);
  float jitter = (hash21(key + 41.7 + u_seed) - 0.5) * 2.0 * JITTER;
  float vary = 0.35 + 0.65 * hash21(key + 13.7 + u_seed);

  float energy = 0.0, charged = 0.0;
  for (int i = 0; i < MAX_BURSTS; ++i) {
    float age = u_time - bTime[i];
    if (age < 0.0 || age > MAX_AGE) continue;
    float lifeFade = 1.0 - smoothstep(MAX_AGE - LIFE_FADE, MAX_AGE, age);
    float k = clamp(bGain[i], 0.0, 1.0);
    vec2 origin = vec2(floor(bCenter[i].x * width / pitchX), floor(bCenter[i].y / pitch));
    float dist = abs(cell.x - origin.x) + abs(cell.y - origin.y);
    float range = mix(RANGE_LO, RANGE_HI, k);
    float falloff = exp(-dist / (range * 0.85));
    float reach = exp(-max(dist - range, 0.0) * 0.12);
    float speed = mix(SPEED_LO, SPEED_HI, k);
    float t = age - dist / speed - jitter;
    charged = max(charged, smoothstep(0.0, 0.15, t) * reach * lifeFade);
    if (t < 0.0) continue;
    if (hash21(key + 7.3 + u_seed + bTime[i]) > mix(DENSITY_LO, DENSITY_HI, k)) continue;
    energy += (HEAD_GAIN * exp(-t * HEAD_DECAY) + BODY_GAIN * exp(-t * mix(BODY_LO, BODY_HI, k))) *
              mix(AMP_LO, 1.0, k) * falloff * reach * vary * lifeFade;
  }

  float lumA = hash21(key + 8.8 + u_seed), lumB = hash21(key + 88.8 + u_seed);
  float drift = 0.5 + 0.5 * sin(u_time * 0.35 + lumA * 6.2832);
  float lum = pow(mix(lumA, lumB, drift), 1.9);
  float stream = 0.9 + 0.16 * sin(u_time * 1.3 + cell.x * 0.45 + lumB * 2.0);
  float e = clamp(energy, 0.0, 1.0) * u_fade * mix(0.16, 1.0, lum) * stream * u_energyGain;

  float g = 0.5;
  float charge = u_chargeMax * pow(g, u_chargeRamp) * charged * u_fade;

  float lv = step(0.04, e) + step(0.2, e) + step(0.4, e) + step(0.6, e) + step(0.8, e);
  float alpha = lv < 0.5 ? 0.0 : mix(u_inkFloor, u_inkCeil, (lv - 1.0) / 4.0);
  if (lv > 4.5) {
    float period = BREATH_BASE + BREATH_VARY * hash21(key + 3.1 + u_seed);
    float phase = hash21(key + 5.5 + u_seed) * 6.2832;
    alpha *= 1.0 - BREATH_DIP * 0.5 * (1.0 + sin(u_time * 6.2832 / period + phase));
  }

  float ramp = pow(lv / 5.0, RAMP_POW);
  float index = 0.0;
  if (u_paletteCount >= 1.0) {
    int count = int(u_paletteCount);
    index = float(clamp(int(hash21(key + 19.3 + u_seed) * float(count)), 0, count - 1));
  }
  cellOut = vec4(alpha, ramp, index, charge);
}
)";
}

// Each pixel: the capsule outline and the rounded square under it, coloured from its square's
// values.
const char* EnergyProgram::pixelSource() {
  // The pitch here is the fitted one, height / rows; u_cellPitch cancels out of the square's size.
  // With a pitch of 8 the half side is 3 and the corner 1.8, which leaves 2 pixels between
  // neighbouring squares. The four channels must be read in the order cellSource() writes them:
  // alpha, ramp, palette index, charge. Ink is laid over the charge glow, and the colour is
  // already multiplied by its alpha, so additive mode can zero the alpha without losing light.
  // With a bed fill above zero, the gaps carry charge but no ink.
  return "#version 330 core\n" ENERGY_COMMON R"(
in vec2 uv;
out vec4 fragColor;

uniform vec2 u_resolution;
uniform vec2 u_grid;
uniform float u_bedFill;
uniform float u_cellPitch;
uniform float u_paletteCount;
uniform float u_coolMix;
uniform vec3 u_fg;
uniform vec3 u_fg2;
uniform vec4 u_charge0;
uniform vec4 u_charge1;
uniform float u_additive;
uniform vec3 palette[8];
uniform sampler2D u_cells;

void main() {
  float width = u_resolution.x, height = u_resolution.y;
  float rows = u_grid.y;
  float pitch = height / rows;
  float columns = u_grid.x;
  float pitchX = pitch;
  float along = uv.x, across = uv.y;

  // The capsule outline.
  float radius = height * 0.5;
  vec2 a = vec2(radius, radius), b = vec2(width - radius, radius);
  vec2 pa = vec2(along, across) - a, ba = b - a;
  float h = dot(ba, ba) > 0.0 ? clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0) : 0.0;
  float d = length(pa - ba * h) - radius;
  float coverage = 1.0 - smoothstep(-0.5, 0.5, d);
  if (coverage <= 0.0) { fragColor = vec4(0.0); return; }

  // The square under the pixel.
  vec2 cell = vec2(min(floor(along / pitchX), columns - 1.0), min(floor(across / pitch), rows - 1.0));
  vec2 centre = (cell + 0.5) * vec2(pitchX, pitch);
  float scale = pitch / u_cellPitch;
  float halfSide = u_cellPitch * CELL_SIZE_RATIO / 2.0 * scale;
  float corner = u_cellPitch * CELL_R_RATIO * scale;
  vec2 q = abs(vec2(along, across) - centre) - vec2(halfSide - corner);
  float sd = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - corner;
  float aa = min(fwidth(uv.x), 1.5) * 0.5;
  float cellMask = 1.0 - smoothstep(-aa, aa, sd);
  if (cellMask <= 0.0 && u_bedFill <= 0.0) { fragColor = vec4(0.0); return; }

  vec4 square = texelFetch(u_cells, ivec2(cell), 0);
  float alpha = square.x, ramp = square.y;

  float g = 0.5;
  vec3 chargeColour = mix(u_charge0.rgb, u_charge1.rgb, g);
  float bed = mix(u_bedFill, 1.0, cellMask);
  float chargeA = square.w * bed * mix(u_charge0.a, u_charge1.a, g);

  vec3 ink;
  if (u_paletteCount >= 1.0) {
    vec3 c = palette[int(square.z)];
    vec3 faint = mix(c, vec3(1.0), u_coolMix);
    ink = mix(faint, c, ramp);
    chargeColour = mix(mix(c, vec3(1.0), 0.28), c * 0.55, g);
  } else {
    ink = mix(u_fg2, u_fg, ramp);
  }

  float inkA = alpha * cellMask;
  vec3 colour = ink * inkA + chargeColour * chargeA * (1.0 - inkA);
  float outA = inkA + chargeA * (1.0 - inkA);
  if (outA <= 0.0) { fragColor = vec4(0.0); return; }
  fragColor = vec4(colour, u_additive > 0.5 ? 0.0 : outA) * coverage;
}
)";
}

namespace {

// Pairing both fragment shaders with the same vertex shader lets a single vertex array, with its
// positions at attribute 0, serve both passes. A result of 0 means failure to build().
unsigned link(const char* fragment, std::string* error) {
  return platform::gpu::linkProgram(EnergyProgram::vertexSource(), fragment, error);
}

}  // namespace

std::unique_ptr<EnergyProgram> EnergyProgram::build(std::string* error) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<EnergyProgram> p(new EnergyProgram);
  p->cellProgram_ = link(cellSource(), error);
  // Returning early destroys p, whose destructor deletes just the objects with a nonzero name; a
  // failure of the second link therefore still frees the first program.
  if (!p->cellProgram_) return nullptr;
  p->pixelProgram_ = link(pixelSource(), error);
  if (!p->pixelProgram_) return nullptr;
  // Looked up once: a lookup by name costs more than setting the value.
  auto find = [](unsigned program, const char* name) { return glGetUniformLocation(program, name); };
  // A name the linker dropped yields -1, and GL ignores values set at -1, so an unused uniform
  // needs no special case in draw().
  Cells& c = p->cells_;
  c.resolution = find(p->cellProgram_, "u_resolution");
  c.grid = find(p->cellProgram_, "u_grid");
  c.time = find(p->cellProgram_, "u_time");
  c.seed = find(p->cellProgram_, "u_seed");
  c.fade = find(p->cellProgram_, "u_fade");
  c.chargeMax = find(p->cellProgram_, "u_chargeMax");
  c.chargeRamp = find(p->cellProgram_, "u_chargeRamp");
  c.inkFloor = find(p->cellProgram_, "u_inkFloor");
  c.inkCeil = find(p->cellProgram_, "u_inkCeil");
  c.energyGain = find(p->cellProgram_, "u_energyGain");
  c.paletteCount = find(p->cellProgram_, "u_paletteCount");
  // The bare name of an array gives the location of its first element, from which draw() fills the
  // whole array in one call.
  c.times = find(p->cellProgram_, "bTime");
  c.centres = find(p->cellProgram_, "bCenter");
  c.gains = find(p->cellProgram_, "bGain");
  // Locations belong to one program, so names found in both shaders, such as u_resolution, are
  // looked up again here.
  Pixels& x = p->pixels_;
  x.resolution = find(p->pixelProgram_, "u_resolution");
  x.grid = find(p->pixelProgram_, "u_grid");
  x.bedFill = find(p->pixelProgram_, "u_bedFill");
  x.cellPitch = find(p->pixelProgram_, "u_cellPitch");
  x.paletteCount = find(p->pixelProgram_, "u_paletteCount");
  x.coolMix = find(p->pixelProgram_, "u_coolMix");
  x.fg = find(p->pixelProgram_, "u_fg");
  x.fg2 = find(p->pixelProgram_, "u_fg2");
  x.charge0 = find(p->pixelProgram_, "u_charge0");
  x.charge1 = find(p->pixelProgram_, "u_charge1");
  x.additive = find(p->pixelProgram_, "u_additive");
  x.palette = find(p->pixelProgram_, "palette");
  // glUniform1i writes to the program in use, so this one has to be selected first. The value
  // stays with the program, which is why draw() needs only to bind the square texture to unit 0.
  glUseProgram(p->pixelProgram_);
  glUniform1i(find(p->pixelProgram_, "u_cells"), 0);
  glUseProgram(0);
  // Two triangles over the whole target.
  static const float kQuad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  glGenVertexArrays(1, &p->vao_);
  glGenBuffers(1, &p->vbo_);
  glBindVertexArray(p->vao_);
  // The buffer must be bound before glVertexAttribPointer, which records the current array buffer
  // in the vertex array. From then on, binding the vertex array is enough to draw.
  glBindBuffer(GL_ARRAY_BUFFER, p->vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  return p;
}

// After abandon() every name is zero, so nothing here calls GL and the context may already be
// gone. Otherwise the context that owns the objects must be current.
EnergyProgram::~EnergyProgram() {
  if (cellFbo_) glDeleteFramebuffers(1, &cellFbo_);
  if (cellTexture_) glDeleteTextures(1, &cellTexture_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (pixelProgram_) glDeleteProgram(pixelProgram_);
  if (cellProgram_) glDeleteProgram(cellProgram_);
}

// Reuses the texture while the grid keeps its size, and otherwise reallocates it under the same
// name. When it reallocates, it leaves cellFbo_ bound for drawing, so a caller has to save its own
// binding beforehand. The new storage has undefined contents until the first pass covers it.
bool EnergyProgram::cellTarget(int columns, int rows) {
  if (cellTexture_ && columns == cellColumns_ && rows == cellRows_) return true;
  if (!cellTexture_) glGenTextures(1, &cellTexture_);
  if (!cellFbo_) glGenFramebuffers(1, &cellFbo_);
  glBindTexture(GL_TEXTURE_2D, cellTexture_);
  // Full floats: the pixels read back exactly what the squares computed.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, columns, rows, 0, GL_RGBA, GL_FLOAT, nullptr);
  // The default minifying filter expects mipmaps, and a texture without them counts as incomplete
  // and cannot be read properly. Nearest filtering and a top level of 0 make the single level
  // enough.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cellFbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, cellTexture_, 0);
  const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // A failure is recorded as 0 × 0, which never matches a grid of at least one by one, so the next
  // call tries again instead of reusing a broken target.
  cellColumns_ = complete ? columns : 0;
  cellRows_ = complete ? rows : 0;
  return complete;
}

// Draws into whichever framebuffer is bound on entry and leaves it bound. Blending stays off and
// the viewport stays at the frame's size afterwards; the vertex array, program and texture
// bindings end at 0. The cell pitch has to be above zero, since the height is divided by it.
void EnergyProgram::draw(const EnergyFrame& frame, int width, int height, bool additive) {
  GLint target = 0;
  // Read before cellTarget() runs, as that may bind its own framebuffer.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  const EnergyUniforms& u = frame.u;
  // The squares' grid, as the pixels find their square in it.
  const float rows = std::max(std::floor(float(height) / u.cellPitch + 0.5f), 1.0f);
  const float columns = std::ceil(float(width) / (float(height) / rows));
  // The size checks come first: with a height of 0 the column count is infinite or not a number,
  // and must not reach the conversion to int.
  const bool squares = width > 0 && height > 0 && columns >= 1 && cellTarget(int(columns), int(rows));
  // The first pass stores data, not colours, in its four channels, so blending would corrupt the
  // palette index and charge. The second writes its finished premultiplied pixels directly.
  glDisable(GL_BLEND);
  glBindVertexArray(vao_);

  // Pass 1: one fragment per square into the square target.
  if (squares) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cellFbo_);
    glViewport(0, 0, GLsizei(columns), GLsizei(rows));
    glUseProgram(cellProgram_);
    // The viewport counts squares, but the shader still needs the frame's size in pixels to place
    // bursts and derive the pitch.
    glUniform2f(cells_.resolution, float(width), float(height));
    glUniform2f(cells_.grid, columns, rows);
    glUniform1f(cells_.time, u.time);
    glUniform1f(cells_.seed, u.seed);
    glUniform1f(cells_.fade, u.fade);
    glUniform1f(cells_.chargeMax, u.chargeMax);
    glUniform1f(cells_.chargeRamp, u.chargeRamp);
    glUniform1f(cells_.inkFloor, u.inkFloor);
    glUniform1f(cells_.inkCeil, u.inkCeil);
    glUniform1f(cells_.energyGain, u.energyGain);
    // GL wants one flat array per uniform, so the burst records are split up. kEnergyMaxBursts has
    // to agree with the shaders' MAX_BURSTS of 8.
    float times[kEnergyMaxBursts], centres[kEnergyMaxBursts * 2], gains[kEnergyMaxBursts];
    for (int i = 0; i < kEnergyMaxBursts; ++i) {
      times[i] = frame.bursts[i].start;
      // The two coordinates differ in unit: along is a fraction of the width, across is in pixels
      // from the bottom. In a 400 × 64 frame at pitch 8, 0.5 and 36 land in column 25, row 4.
      centres[2 * i] = frame.bursts[i].along;
      centres[2 * i + 1] = frame.bursts[i].across;
      gains[i] = frame.bursts[i].gain;
    }
    glUniform1fv(cells_.times, kEnergyMaxBursts, times);
    glUniform2fv(cells_.centres, kEnergyMaxBursts, centres);
    glUniform1fv(cells_.gains, kEnergyMaxBursts, gains);
    // Must be the same capped count as in the second pass, since the index picked here is used
    // there to read the palette. Zero selects the two foreground colours instead.
    glUniform1f(cells_.paletteCount, float(std::min<size_t>(frame.palette.size(), 8)));
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }

  // Pass 2: every pixel of the caller's target.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target));
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  // Runs even when there are no squares, so an empty grid or a failed square target leaves a
  // transparent frame rather than old contents.
  glClear(GL_COLOR_BUFFER_BIT);
  if (squares) {
    glUseProgram(pixelProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, cellTexture_);
    glUniform2f(pixels_.resolution, float(width), float(height));
    glUniform2f(pixels_.grid, columns, rows);
    glUniform1f(pixels_.bedFill, u.bedFill);
    glUniform1f(pixels_.cellPitch, u.cellPitch);
    glUniform1f(pixels_.coolMix, u.coolMix);
    glUniform3fv(pixels_.fg, 1, u.fg.data());
    glUniform3fv(pixels_.fg2, 1, u.fg2.data());
    glUniform4fv(pixels_.charge0, 1, u.charge0.data());
    glUniform4fv(pixels_.charge1, 1, u.charge1.data());
    glUniform1f(pixels_.additive, additive ? 1.0f : 0.0f);
    // The program holds up to 8 palette colours.
    size_t count = std::min<size_t>(frame.palette.size(), 8);
    glUniform1f(pixels_.paletteCount, float(count));
    // An empty palette has no front() to point at. GL reads three floats for each colour from
    // there on, so the colours must lie back to back in memory.
    if (count) glUniform3fv(pixels_.palette, GLsizei(count), frame.palette.front().data());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glBindVertexArray(0);
  glUseProgram(0);
}

// The texture and framebuffer are made by name without binding, which takes OpenGL 4.5 or its
// direct state access extension, more than the program itself needs.
std::vector<uint8_t> drawEnergyOffscreen(EnergyProgram& program, const EnergyFrame& frame, int width, int height,
                                         bool additive) {
  if (width <= 0 || height <= 0) return {};
  GLuint texture = 0, fbo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture, 0);
  std::vector<uint8_t> out;
  if (glCheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // draw() takes the bound framebuffer as its target, so this binding is what directs the frame
    // into the texture.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    program.draw(frame, width, height, additive);
    // Goes back to the default framebuffer, not to the one bound before; a caller with its own
    // target has to bind it again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
    out = platform::gpu::readTextureRgba(texture, uint32_t(width), uint32_t(height));
  }
  // Reached whether or not the framebuffer was complete, so neither object outlives the call; in
  // the incomplete case out is still empty.
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  return out;
}

}  // namespace kavro::window
