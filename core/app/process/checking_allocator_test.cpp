#include "core/app/process/checking_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace corvath::app {
namespace {

TEST(CheckingAllocator, IntactBlocksComeAndGo) {
  for (size_t len : {size_t{1}, size_t{128}, size_t{129}, size_t{5000}}) {
    auto* p = static_cast<uint8_t*>(CheckingAllocator::alloc(len, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    std::memset(p, 0x5A, len);
    CheckingAllocator::free(p);
  }
  CheckingAllocator::checkQuarantine();
  CheckingAllocator::releaseQuarantine();
}

// A record whose constructor runs out of memory, or fails otherwise.
struct Failing {
  explicit Failing(int how) {
    if (how == 1) throw std::bad_alloc();
    if (how == 2) throw std::length_error("too long");
    if (how == 3) throw std::runtime_error("other");
  }
};

// Fault: a record whose construction ran out of memory threw through the C interface and leaked
// its block.
TEST(CheckingAllocator, ARecordThatCannotBeBuiltIsNoRecordAndItsBlockIsGivenBack) {
  Failing* built = processNew<Failing>(0);
  EXPECT_NE(built, nullptr);
  processDelete(built);
  EXPECT_EQ(processNew<Failing>(1), nullptr);
  EXPECT_EQ(processNew<Failing>(2), nullptr);
  // Not a shortage of memory: the caller's to handle, the block given back all the same (the
  // leak checker would name it).
  EXPECT_THROW(processNew<Failing>(3), std::runtime_error);
}

using CheckingAllocatorDeathTest = ::testing::Test;

TEST_F(CheckingAllocatorDeathTest, DamagedFootersStopTheProcess) {
  EXPECT_DEATH(
      {
        auto* p = static_cast<uint8_t*>(CheckingAllocator::alloc(500, 8));
        p[500] = 0;  // one past the end
        CheckingAllocator::free(p);
      },
      "corrupted footer metadata at [0-9a-f]+");
  EXPECT_DEATH(
      {
        auto* p = static_cast<uint8_t*>(CheckingAllocator::alloc(16, 8));
        p[17] = 0;
        CheckingAllocator::free(p);
      },
      "corrupted footer metadata in bucket at [0-9a-f]+");
}

TEST_F(CheckingAllocatorDeathTest, WriteAfterFreeNamesBothStacks) {
  EXPECT_DEATH(
      {
        auto* p = static_cast<uint8_t*>(CheckingAllocator::alloc(300, 8));
        CheckingAllocator::free(p);
        p[3] = 1;
        CheckingAllocator::checkQuarantine();
      },
      "write after free at [0-9a-f]+\noriginal alloc of [0-9a-f]+ len=300 align=8: (.|\n)*\nstack trace:");
}

TEST(CheckingAllocator, LongPanicTextsAreCut) {
  EXPECT_EQ(truncatePanicMessage("short"), "short");
  const std::string exact(kPanicBufferSize, 'x');
  EXPECT_EQ(truncatePanicMessage(exact), exact);
  const std::string cut = truncatePanicMessage(std::string(kPanicBufferSize + 1, 'y'));
  EXPECT_EQ(cut.size(), 4111u);
  EXPECT_EQ(cut.substr(kPanicBufferSize), "(msg truncated)");
}

}  // namespace
}  // namespace corvath::app
