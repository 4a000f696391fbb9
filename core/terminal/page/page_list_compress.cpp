// Scrollback compression: idle history pages are kept as LZ4 blocks while their page block stays
// mapped with its contents given back to the system. The first access restores a page in place.

#include <cstring>

#include "core/support/log.h"
#include "core/support/lz4.h"
#include "core/terminal/page/page_list.h"
#include "core/support/panic.h"

namespace corvath {

namespace {
// Compression must save at least this many bytes to be worth keeping.
constexpr size_t kMinSaving = 33;
// How many nodes one step looks at before handing back the terminal mutex.
constexpr int kNodesPerStep = 8;

// Called just before the panic in restorePage, so the log names the LZ4 error that caused it.
void logPageListFailedToRestoreCompressedPage(Lz4Error e) {
  log::err("page_list", "failed to restore compressed page err=", log::Err{lz4ErrorName(e)});
}
void logPageListFailedToCloneCompressedPage(Lz4Error e) {
  log::err("page_list", "failed to clone compressed page err=", log::Err{lz4ErrorName(e)});
}
}  // namespace

// Unpacks into the same data.memory block, so the page keeps its address. The compressed bytes go
// back to the allocator that compressNode recorded.
Page& PageList::Node::restorePage() {
  if (!compressed) return data;
  markPageMemoryReused(data.memory, data.memory_len);
  auto err = lz4DecompressBlock(compressed_bytes, compressed_len, data.memory, data.memory_len);
  if (err) {
    logPageListFailedToRestoreCompressedPage(*err);
    // The page's own contents were given up when it was compressed, so there is nothing to fall
    // back on.
    panic("failed to restore compressed terminal page");
  }
  if (compressed_len != 0) compressed_allocator->free(compressed_bytes, compressed_len, 1);
  compressed_bytes = nullptr;
  compressed_len = 0;
  compressed = false;
  return data;
}

// An uncompressed node yields a view that shares its memory. A compressed one is unpacked into a
// new block from allocator and stays compressed itself; nullopt means that block could not be
// allocated.
std::optional<PageView> PageList::Node::clone(Allocator& allocator) const {
  PageView view;
  view.page = data;
  if (!compressed) return view;
  auto* mem = static_cast<uint8_t*>(allocator.alloc(data.memory_len, page_unit));
  if (mem == nullptr) return std::nullopt;
  auto err = lz4DecompressBlock(compressed_bytes, compressed_len, mem, data.memory_len);
  if (err) {
    freePageAligned(allocator, mem, data.memory_len);
    logPageListFailedToCloneCompressedPage(*err);
    panic("failed to clone compressed terminal page");
  }
  view.page.memory = mem;
  view.owner = &allocator;
  return view;
}

// Drops the compressed copy without unpacking it. data.memory is not refilled, so its contents
// must be written anew before they are read.
void PageList::Node::discardCompressed() {
  if (!compressed) return;
  markPageMemoryReused(data.memory, data.memory_len);
  if (compressed_len != 0) compressed_allocator->free(compressed_bytes, compressed_len, 1);
  compressed_bytes = nullptr;
  compressed_len = 0;
  compressed = false;
}

// Returns true only if this call compressed the node. The node's fields are set last, so a failure
// on the way leaves them as they were.
bool PageList::compressNode(Node* node) {
  if (node->compressed) return false;
  const size_t n = node->data.memory_len;
  if (n < kMinSaving || n > lz4_max_input) return false;
  // Capping the output enforces the saving: a 1000-byte page must fit in 967 bytes. The check
  // above keeps this subtraction from wrapping.
  const size_t capacity = n - kMinSaving;

  // Scratch holds capacity bytes, not n, so at n = standard_page_size + 33 the output still just
  // fits a pool block.
  const bool pooled = n < standard_page_size + 34;
  uint8_t* scratch = nullptr;
  if (pooled) {
    scratch = static_cast<uint8_t*>(page_pool_->create());
    if (scratch == nullptr) return false;
    markPageMemoryReused(scratch, standard_page_size);
  } else {
    scratch = static_cast<uint8_t*>(pages_->alloc(n, page_unit));
    if (scratch == nullptr) return false;
  }
  // Pool blocks go back zeroed where they were written, and advised reusable.
  auto releaseScratch = [&](size_t written) {
    if (pooled) {
      std::memset(scratch, 0, written);
      (void)advisePageMemoryReusable(scratch, standard_page_size);
      page_pool_->destroy(scratch);
    } else {
      pages_->free(scratch, n, page_unit);
    }
  };

  uint32_t table[lz4_table_buckets];
  Lz4Result r = lz4CompressBlock(node->data.memory, n, scratch, capacity, table);
  if (r.error) {
    // The whole range the compressor may have written is cleared, as no output length is relied on
    // after an error.
    releaseScratch(capacity);
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(general_->alloc(r.len, 1));
  if (bytes == nullptr) {
    releaseScratch(r.len);
    return false;
  }
  // Must come before releaseScratch, which zeroes or frees the source.
  std::memcpy(bytes, scratch, r.len);
  releaseScratch(r.len);

  int err = advisePageMemoryReusable(node->data.memory, n);
  if (err != 0) {
    log::warn("terminal_mem", "madvise(FREE_REUSABLE) failed err=", log::Err{madviseErrorName(err)});
    general_->free(bytes, r.len, 1);
    return false;
  }
  node->compressed = true;
  node->compressed_bytes = bytes;
  node->compressed_len = r.len;
  node->compressed_allocator = general_;
  return true;
}

// Does one bounded step; 1 asks for another call, 2 says a whole pass compressed nothing. The
// position is kept as a serial, not a pointer, because nodes can be replaced between calls. The
// walk ends at the node holding the active area's top, so history rows sharing that node stay
// uncompressed.
int PageList::compressScrollback() {
  Node* boundary = activeTop().first;

  // The nodes the viewport shows are left alone.
  Node* vfirst = boundary;
  Node* vlast = boundary;
  if (viewport_ != Viewport::active) {
    Pin top = viewport_ == Viewport::top ? Pin{first_, 0, 0, false} : *viewport_pin_;
    vfirst = top.node;
    vlast = top.downOverflow(rows_ == 0 ? 0 : rows_ - 1).pin.node;
  }
  auto inViewport = [&](Node* n) {
    for (Node* m = vfirst; m != nullptr; m = m->next) {
      if (m == n) return true;
      if (m == vlast) break;
    }
    return false;
  };

  Node* cur = first_;
  if (resuming_) {
    Node* found = nullptr;
    for (Node* m = first_; m != nullptr && m != boundary; m = m->next) {
      if (inViewport(m)) continue;
      // Such a serial was handed out after the previous step. A new page ahead of the resume point
      // restarts the pass, as does a resume node that is no longer found.
      if (m->serial >= serial_limit_) break;
      if (m->serial == resume_serial_) {
        found = m;
        break;
      }
    }
    if (found != nullptr) {
      cur = found->next;
    } else {
      resume_serial_ = 0;
      resuming_ = false;
      cur = first_;
    }
  }
  serial_limit_ = page_serial_;

  int visited = 0;
  while (cur != nullptr && cur != boundary && visited < kNodesPerStep) {
    if (inViewport(cur)) {
      cur = cur->next;
      continue;
    }
    ++visited;
    // Recorded before the attempt, so the next step moves past a page that would not shrink.
    resume_serial_ = cur->serial;
    resuming_ = true;
    if (!cur->compressed) {
      // One page per step.
      if (compressNode(cur)) pass_state_ |= 1;
      return 1;
    }
    cur = cur->next;
  }
  if (cur != nullptr && cur != boundary) return 1;

  // A pass ended.
  const bool idle_pass = pass_state_ == 2;
  resume_serial_ = 0;
  resuming_ = false;
  serial_limit_ = 0;
  // A finished pass leaves 2 and a compression adds bit 0, so 2 means nothing was compressed since
  // the last pass ended. Starting from 0 with no work, the first call returns 1 and the second 2.
  if (idle_pass) {
    pass_state_ = 0;
    return 2;
  }
  pass_state_ = 2;
  return 1;
}

}  // namespace corvath
