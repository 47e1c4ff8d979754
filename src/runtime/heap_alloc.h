// The memory of one interpreter heap. The engine makes and drops a great
// many small blocks (strings, objects, property tables, function templates);
// here they come from size classes with free lists carved from larger
// chunks, and everything larger goes to malloc. A heap is used from one
// thread at a time, so nothing is locked.
//
// Every block has a header of one word just before it: the class of a small
// block, or the size of a large one with the top bit set. Small blocks are 16-byte multiples laid
// out so that every block starts on 16 bytes, as malloc's do (the engine
// needs 8). The chunks go back to malloc when the allocator is destroyed,
// after the heap that used it; the engine frees its large blocks itself,
// unless the heap is let go whole (releaseAll), which frees those too.
//
// What the allocator holds from malloc (its chunks and the large blocks) may
// be bounded: a request that would take it past the bound is refused, and
// so is every request that needs more from malloc once a stop flag is set.
// The engine answers a refusal with a garbage collection (none past the time
// limit, one at the bound) and, failing that, an error thrown in the
// script, also from inside its built-in functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Under AddressSanitizer every block is its own malloc block, so that the
// sanitizer sees the engine's reads and writes past a block or after a free.
#if defined(__SANITIZE_ADDRESS__)
#define TV_HEAP_ALLOC_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_HEAP_ALLOC_PASS_THROUGH 1
#endif
#endif

namespace tv::runtime {

class HeapAlloc {
 public:
  // Largest request served from the size classes.
  static constexpr size_t kMaxSmall = 504;
  static constexpr size_t kClasses = (kMaxSmall + 7) / 16 + 1;  // 32
  static constexpr size_t kChunkBytes = 64 * 1024;

  HeapAlloc() = default;
  ~HeapAlloc();
  HeapAlloc(const HeapAlloc&) = delete;
  HeapAlloc& operator=(const HeapAlloc&) = delete;

  // A block of at least n bytes (n may be 0), or nullptr when memory runs
  // out.
  void* allocate(size_t n) {
#ifndef TV_HEAP_ALLOC_PASS_THROUGH
    if (n <= kMaxSmall) {
      size_t c = classOf(n);
      if (Free* f = free_[c]) {
        free_[c] = f->next;
        return f;
      }
      return carve(c);
    }
#endif
    return allocateLarge(n);
  }

  // Like realloc: p may be nullptr (then it allocates); n == 0 frees p and
  // gives nullptr. The first min(old size, n) bytes are kept. On failure p
  // is left as it was and nullptr returned.
  void* reallocate(void* p, size_t n);

  // p may be nullptr.
  void release(void* p) {
    if (p == nullptr) return;
    uint64_t h = header(p);
    if (h < kClasses) {
      auto* f = static_cast<Free*>(p);
      f->next = free_[h];
      free_[h] = f;
      return;
    }
    releaseLarge(p);
  }

  // Frees every block at once, small and large, as if each had been
  // released: for a heap that is let go without being torn down.
  void releaseAll();

  // The bytes the allocator holds from malloc in chunks (not large blocks).
  size_t chunkBytes() const { return chunks_ * kChunkBytes; }

  // The bound on the bytes held from malloc, chunks and large blocks
  // together (with their headers), and the flag that, once set, refuses
  // every request that needs more from malloc (under AddressSanitizer:
  // every large one, and small ones past a chunk's worth more). `stop` may
  // be nullptr.
  void setBounds(size_t maxBytes, const std::atomic<bool>* stop) {
    maxBytes_ = maxBytes;
    stop_ = stop;
  }
  // True once a request was refused for the bound.
  bool refusedForBound() const { return refusedForBound_; }

  // The bytes a block can hold (at least what was asked).
  static size_t capacity(const void* p) {
    uint64_t h = header(p);
    return h < kClasses ? h * 16 + 8 : size_t(h & ~kLarge);
  }

 private:
  static constexpr uint64_t kLarge = uint64_t(1) << 63;

  struct Free {
    Free* next;
  };

  // Request n (0..kMaxSmall) to its class: class c holds blocks of
  // 16 * (c + 1) bytes, header included, so up to 16 * c + 8 bytes of data.
  static size_t classOf(size_t n) { return (n + 7) / 16; }
  static uint64_t& header(void* p) { return static_cast<uint64_t*>(p)[-1]; }
  static uint64_t header(const void* p) { return static_cast<const uint64_t*>(p)[-1]; }

  void* carve(size_t c);
  void* allocateLarge(size_t n);
  void releaseLarge(void* p);
  void linkLarge(char* base);
  void unlinkLarge(char* base);
  // Whether `more` bytes more may be taken from malloc.
  bool mayTake(size_t more);

  Free* free_[kClasses] = {};
  char* bump_ = nullptr;  // the unused rest of the newest chunk
  char* end_ = nullptr;
  void* chunkList_ = nullptr;  // each chunk's first word points at the one before
  char* largeList_ = nullptr;  // the live large blocks' malloc blocks, linked through their fronts
  size_t chunks_ = 0;
  size_t held_ = 0;  // bytes held from malloc: chunks and large blocks with their fronts
  size_t maxBytes_ = SIZE_MAX;
  const std::atomic<bool>* stop_ = nullptr;
  bool refusedForBound_ = false;
#ifdef TV_HEAP_ALLOC_PASS_THROUGH
  bool stopped_ = false;  // the stop flag was seen set
  size_t heldAtStop_ = 0;
#endif
};

}  // namespace tv::runtime
