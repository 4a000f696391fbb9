#include "core/support/vector_target.h"

#include <gtest/gtest.h>

#include "hwy/targets.h"

namespace corvath::vector_target {
namespace {

// The processor's own answer picks the same targets the vector library's detection picks here, so
// that no loop runs with an extension the processor or the system lacks, and none is left out.
TEST(VectorTarget, RunsWhatTheVectorLibraryFindsOnThisProcessor) {
  const uint32_t ours = runnable();
  const int64_t library = hwy::SupportedTargets();
  EXPECT_TRUE(ours & baseline);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ((ours & avx2) != 0, (library & HWY_AVX2) != 0);
  EXPECT_EQ((ours & sse4) != 0, (library & HWY_SSE4) != 0);
#endif
  EXPECT_EQ(best(ours), (ours & avx2) ? avx2 : (ours & sse4) ? sse4 : baseline);
}

}  // namespace
}  // namespace corvath::vector_target
