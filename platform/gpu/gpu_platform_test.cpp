/*
 * Tests the GL contexts, the drawing choice, the headless presenter, the frame clock and the
 * hand-off queue with real threads, a real GL driver and GLib's main loop. Tests that draw on GL
 * first create a context and pass it through KAVRO_NEEDS with the reason create gave. Waits for
 * ticks and for work run by the main loop end after 20 seconds, so a lost wake-up shows as a
 * failure instead of a hang.
 */
#include <epoxy/gl.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gpu/drawing_path.h"
#include "platform/gpu/frame_clock.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/handoff_queue.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace platform::gpu {
namespace {

TEST(GlContext, MakesAGl45ContextWithTopLeftClipControl) {
  std::string why;
  auto ctx = GlContext::create(&why);
  KAVRO_NEEDS(ctx != nullptr, "an OpenGL 4.5 context: " + why);
  // create hands the context out released, so it must be made current before the queries below can
  // answer.
  ContextScope scope(*ctx);
  ASSERT_TRUE(scope.ok());
  EXPECT_GE(epoxy_gl_version(), 45);
  GLint origin = 0, depth = 0;
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth);
  EXPECT_EQ(origin, GL_UPPER_LEFT);
  EXPECT_EQ(depth, GL_ZERO_TO_ONE);
  // The limit starts at 0 in the class, so this also shows that setUp has read it.
  EXPECT_GE(ctx->maxTextureSize(), 4096u);
}

// A context made ahead on its own thread is the next create's, set up as create sets up its own
// and usable on the creating thread; the create after it makes a new one.
TEST(GlContext, ThePreparedContextIsTakenByTheNextCreate) {
  // The background thread is started once per process. If this test is repeated in the same
  // process, this call does nothing and both creates below make their contexts directly.
  GlContext::prepareInBackground();
  std::string why;
  auto prepared = GlContext::create(&why);
  KAVRO_NEEDS(prepared != nullptr, "an OpenGL 4.5 context: " + why);
  {
    ContextScope scope(*prepared);
    ASSERT_TRUE(scope.ok());
    GLint origin = 0;
    glGetIntegerv(GL_CLIP_ORIGIN, &origin);
    EXPECT_EQ(origin, GL_UPPER_LEFT);
    EXPECT_GE(prepared->maxTextureSize(), 4096u);
  }
  // The first create joined the thread, which is then no longer joinable, so this one goes on to
  // makeNew.
  auto next = GlContext::create(&why);
  ASSERT_TRUE(next) << why;
  ContextScope scope(*next);
  EXPECT_TRUE(scope.ok());
}

TEST(GlContext, TwoContextsLiveSideBySideAndMoveBetweenThreads) {
  std::string why;
  auto a = GlContext::create(&why);
  KAVRO_NEEDS(a != nullptr, "an OpenGL 4.5 context: " + why);
  auto b = GlContext::create(&why);
  ASSERT_TRUE(b) << why;
  // This holds because the destructor destroys its own context but leaves the shared EGL display
  // initialised.
  b.reset();  // dropping one context must leave the other usable
  std::atomic<bool> ok{false};
  // A context can be current on one thread at a time. The scope inside the thread releases it at
  // its end, and the join makes sure of that before this thread takes it again.
  std::thread t([&] {
    ContextScope s(*a);
    ok = s.ok() && glGetString(GL_VERSION) != nullptr;
  });
  t.join();
  EXPECT_TRUE(ok);
  ContextScope s(*a);
  EXPECT_TRUE(s.ok());
}

TEST(GlContext, SoftwareRasterizersAreToldByTheirNames) {
  // Names are matched by a case-sensitive substring, since real ones carry versions around the
  // part that tells. The Radeon row contains "LLVM" and must still count as a GPU; the null row
  // stands for a driver that gives no name.
  struct Case {
    const char* name;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-9-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSoftwareRasterizer(c.name), c.software) << (c.name ? c.name : "null");
}

// Where the machine's GL would be drawn by the processor, the processor draws unless custom
// shaders need GL or KAVRO_GL says otherwise; a GPU keeps GL.
TEST(DrawingPath, TheProcessorDrawsWhereGlIsSoftwareOnlyUnlessShadersOrTheUserAskForGl) {
  // Only the exact strings "1" and "0" force a path. The row with "" passes both comparisons, is
  // software only and has no custom shaders, so it ends at the processor; "yes" is ignored the
  // same way and the GPU decides.
  struct Case {
    const char* forced;
    bool software_only, custom_shaders;
    DrawingPath path;
    const char* why;
  } cases[] = {
      {nullptr, true, false, DrawingPath::processor, "no GPU render node"},
      {nullptr, true, true, DrawingPath::gl, "custom shaders need GL"},
      {nullptr, false, false, DrawingPath::gl, "a GPU"},
      {nullptr, false, true, DrawingPath::gl, "a GPU"},
      {"1", true, false, DrawingPath::gl, "KAVRO_GL=1"},
      {"0", false, true, DrawingPath::processor, "KAVRO_GL=0"},
      {"", true, false, DrawingPath::processor, "no GPU render node"},
      {"yes", false, false, DrawingPath::gl, "a GPU"},
  };
  for (const Case& c : cases) {
    const DrawingChoice d = chooseDrawingPath(c.forced, c.software_only, c.custom_shaders);
    EXPECT_EQ(d.path, c.path) << (c.forced ? c.forced : "unset") << " " << c.software_only << c.custom_shaders;
    // The table holds a fragment of each reason, so the rest of the wording can change freely.
    EXPECT_NE(d.why.find(c.why), std::string::npos) << d.why;
    // rfind from position 0 is a starts-with test: the flag must be set exactly when the reason
    // names the variable.
    EXPECT_EQ(d.forced, d.why.rfind("KAVRO_GL=", 0) == 0) << d.why;
  }
}

TEST(HeadlessPresenter, ReadsBackThePresentedTextureTopRowFirst) {
  std::string why;
  auto ctx = GlContext::create(&why);
  KAVRO_NEEDS(ctx != nullptr, "an OpenGL 4.5 context: " + why);
  ContextScope scope(*ctx);
  GLuint tex = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, GL_RGBA8, 2, 2);
  // Sixteen different bytes make a swapped row or channel visible: 1 to 8 are the top row, 9 to 16
  // the one below.
  const uint8_t px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  glTextureSubImage2D(tex, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, px);
  HeadlessPresenter p({2, 2});
  // The sizes start at a wrong value, so the later check for a width of 2 proves that readBack
  // wrote it.
  uint32_t w = 9, h = 9;
  EXPECT_TRUE(p.readBack(&w, &h).empty());
  auto surface = std::make_shared<PresentedSurface>();
  surface->texture = tex;
  surface->width = surface->height = 2;
  p.setContents(surface);
  auto back = p.readBack(&w, &h);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(back, std::vector<uint8_t>(px, px + 16));
  // The surface is shared with the presenter, so clearing the texture name here is enough for the
  // next readBack to come back empty; no new setContents is needed.
  surface->texture = 0;  // the owner deleted it
  glDeleteTextures(1, &tex);
  EXPECT_TRUE(p.readBack(&w, &h).empty());
}

// Serves as callback for both the presenter and the clock. The context must point to a
// std::atomic<int>, as the cast checks nothing, and it is atomic because the clock calls from its
// own thread.
void countTick(void* ctx) { static_cast<std::atomic<int>*>(ctx)->fetch_add(1); }

TEST(HeadlessPresenter, DisplayCallsTheDisplayCallbackOnlyWhenSet) {
  HeadlessPresenter p;
  // With no callback set, this passes simply by returning.
  p.display();
  std::atomic<int> n{0};
  p.setDisplayCallback(countTick, &n);
  p.display();
  p.display();
  EXPECT_EQ(n.load(), 2);
  p.setDisplayCallback(nullptr, nullptr);
  p.display();
  EXPECT_EQ(n.load(), 2);
}

TEST(FrameClock, TicksWhileRunningAndNotAfterStop) {
  FrameClock clock;
  std::atomic<int> n{0};
  ASSERT_EQ(clock.setOutputCallback(countTick, &n), 0);
  EXPECT_FALSE(clock.running());
  ASSERT_EQ(clock.start(), 0);
  EXPECT_TRUE(clock.running());
  // Three ticks at 60 Hz take about 50 ms; the long limit matters only on a stalled machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (n.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(n.load(), 3);
  ASSERT_EQ(clock.stop(), 0);
  EXPECT_FALSE(clock.running());
  // A tick already past the lock may still land; after that none.
  int after = n.load();
  // 150 ms is about nine periods, so a clock that went on ticking would far exceed the one late
  // tick allowed below.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_LE(n.load(), after + 1);
  EXPECT_EQ(clock.setDisplay(7), 0);
  EXPECT_EQ(clock.display(), 7u);
}

TEST(HandoffQueue, DrainRunsPostedWorkInOrderIncludingWorkPostedByWork) {
  HandoffQueue q;
  std::vector<int> order;
  q.post([&] {
    order.push_back(1);
    q.post([&] { order.push_back(3); });
  });
  // Joining before the drain fixes the order: 2 is queued behind the first item, while 3 is posted
  // only once that item runs and so comes last. The drain's count of 3 includes it.
  std::thread t([&] { q.post([&] { order.push_back(2); }); });
  t.join();
  EXPECT_TRUE(q.isMainThread());
  EXPECT_EQ(q.drain(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(q.drain(), 0u);
}

// Iterates the default main context, waiting when nothing is ready, until `done` or 20 s.
template <typename Done>
bool iterateUntil(Done done) {
  const gint64 end = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
  // The iteration below blocks until some source is ready. This 50 ms timer keeps waking it, so
  // the condition and the time limit are checked even when nothing else happens.
  const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

TEST(HandoffQueue, WorkPostedFromAnotherThreadRunsFromTheMainLoopWithoutADrain) {
  HandoffQueue q;
  std::vector<int> order;
  std::thread::id ran_on;
  std::atomic<bool> posted{false};
  // A renderer thread posting while the main loop is asleep: the post itself must wake it.
  std::thread t([&] {
    q.post([&] {
      ran_on = std::this_thread::get_id();
      order.push_back(1);
      q.post([&] { order.push_back(2); });  // posted by work: runs too, nothing is left behind
    });
    posted = true;
  });
  // The vector needs no lock, because the work that fills it runs inside this thread's own
  // iterations, as the check of ran_on confirms.
  ASSERT_TRUE(iterateUntil([&] { return order.size() == 2; }))
      << "posted " << posted.load() << ", ran " << order.size() << " of 2";
  t.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(q.drain(), 0u);
}

TEST(HandoffQueue, AQueueDestroyedWithWorkQueuedRunsNoneOfItLater) {
  // Declared outside the block so that it outlives the queue, and work run late would still be
  // seen.
  bool ran = false;
  {
    HandoffQueue q;
    q.post([&] { ran = true; });
  }
  // The second queue is a marker: once its later work has run, the main loop has had a turn in
  // which leftovers of the first could have run too. Without it, the final check could pass just
  // because the loop never turned.
  HandoffQueue other;
  bool other_ran = false;
  other.post([&] { other_ran = true; });
  ASSERT_TRUE(iterateUntil([&] { return other_ran; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform::gpu
