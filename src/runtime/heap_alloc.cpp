#include "runtime/heap_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tv::runtime {

namespace {

// A large block: malloc's block holds four words before the data (the
// links to the large blocks before and after it, a spare word and the
// header), so the data keeps malloc's alignment.
constexpr size_t kLargeFront = 32;

char*& before(char* base) { return reinterpret_cast<char**>(base)[0]; }
char*& after(char* base) { return reinterpret_cast<char**>(base)[1]; }

bool servedLarge(size_t n) {
#ifdef TV_HEAP_ALLOC_PASS_THROUGH
  (void)n;
  return true;
#else
  return n > HeapAlloc::kMaxSmall;
#endif
}

}  // namespace

HeapAlloc::~HeapAlloc() { releaseAll(); }

void HeapAlloc::releaseAll() {
  void* chunk = chunkList_;
  while (chunk != nullptr) {
    void* older = *static_cast<void**>(chunk);
    std::free(chunk);
    chunk = older;
  }
  while (largeList_ != nullptr) {
    char* next = after(largeList_);
    std::free(largeList_);
    largeList_ = next;
  }
  chunkList_ = nullptr;
  chunks_ = 0;
  held_ = 0;
  bump_ = end_ = nullptr;
  for (Free*& f : free_) f = nullptr;
}

void HeapAlloc::linkLarge(char* base) {
  before(base) = nullptr;
  after(base) = largeList_;
  if (largeList_ != nullptr) before(largeList_) = base;
  largeList_ = base;
}

void HeapAlloc::unlinkLarge(char* base) {
  if (before(base) != nullptr) {
    after(before(base)) = after(base);
  } else {
    largeList_ = after(base);
  }
  if (after(base) != nullptr) before(after(base)) = before(base);
}

bool HeapAlloc::mayTake(size_t more) {
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
#ifdef TV_HEAP_ALLOC_PASS_THROUGH
    // Small blocks come from malloc one by one here: once stopped, as much
    // as the newest chunk could still have carved is served, so that the
    // engine can still make the error that stops the script.
    if (!stopped_) {
      stopped_ = true;
      heldAtStop_ = held_;
    }
    if (more > kMaxSmall + kLargeFront || held_ + more > heldAtStop_ + kChunkBytes) return false;
#else
    return false;
#endif
  }
  if (more > maxBytes_ - held_) {
    refusedForBound_ = true;
    return false;
  }
  return true;
}

// A block of class c from the newest chunk, or from a new one when the
// newest has too little left (that rest stays unused).
void* HeapAlloc::carve(size_t c) {
  size_t bytes = 16 * (c + 1);
  if (size_t(end_ - bump_) < bytes) {
    if (!mayTake(kChunkBytes)) return nullptr;
    auto* chunk = static_cast<char*>(std::malloc(kChunkBytes));
    if (chunk == nullptr) return nullptr;
    *reinterpret_cast<void**>(chunk) = chunkList_;
    chunkList_ = chunk;
    ++chunks_;
    held_ += kChunkBytes;
    // The first header sits in the word after the link, so every block's
    // data starts on 16 bytes.
    bump_ = chunk + sizeof(void*);
    end_ = chunk + kChunkBytes;
  }
  void* p = bump_ + sizeof(uint64_t);
  bump_ += bytes;
  header(p) = c;
  return p;
}

void* HeapAlloc::allocateLarge(size_t n) {
  if (n > size_t(PTRDIFF_MAX) - kLargeFront) return nullptr;
  if (!mayTake(n + kLargeFront)) return nullptr;
  auto* base = static_cast<char*>(std::malloc(n + kLargeFront));
  if (base == nullptr) return nullptr;
  held_ += n + kLargeFront;
  linkLarge(base);
  void* p = base + kLargeFront;
  header(p) = kLarge | n;
  return p;
}

void HeapAlloc::releaseLarge(void* p) {
  char* base = static_cast<char*>(p) - kLargeFront;
  held_ -= capacity(p) + kLargeFront;
  unlinkLarge(base);
  std::free(base);
}

void* HeapAlloc::reallocate(void* p, size_t n) {
  if (p == nullptr) return allocate(n);
  if (n == 0) {
    release(p);
    return nullptr;
  }
  uint64_t h = header(p);
  if (h < kClasses) {
    if (!servedLarge(n) && classOf(n) == h) return p;
  } else if (servedLarge(n)) {
    if (n > size_t(PTRDIFF_MAX) - kLargeFront) return nullptr;
    const size_t had = capacity(p);
    if (n > had && !mayTake(n - had)) return nullptr;
    char* old = static_cast<char*>(p) - kLargeFront;
    unlinkLarge(old);
    auto* base = static_cast<char*>(std::realloc(old, n + kLargeFront));
    if (base == nullptr) {
      linkLarge(old);
      return nullptr;
    }
    linkLarge(base);
    held_ = held_ - had + n;
    void* q = base + kLargeFront;
    header(q) = kLarge | n;
    return q;
  }
  // Moving between a class and another, or between a class and malloc.
  void* q = allocate(n);
  if (q == nullptr) return nullptr;
  size_t keep = capacity(p);
  std::memcpy(q, p, keep < n ? keep : n);
  release(p);
  return q;
}

}  // namespace tv::runtime
