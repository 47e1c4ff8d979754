// Tests of the allocator behind each interpreter heap.
#include "runtime/heap_alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace tv::runtime {
namespace {

void fill(void* p, size_t n, unsigned char seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
}

// The first n bytes are as fill() left them.
bool holds(const void* p, size_t n, unsigned char seed) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  }
  return true;
}

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// Sizes around every edge: zero, the class steps, the largest small
// request and the first large one, and big blocks.
const size_t kSizes[] = {0,   1,   7,   8,   9,   15,  16,  23,  24,  25,   40,   41,    100,
                         255, 256, 257, 488, 489, 503, 504, 505, 512, 4096, 65536, 1 << 20};

TEST(HeapAllocTest, BlocksOfEverySizeAreAlignedDistinctAndKeepTheirBytes) {
  HeapAlloc heap;
  struct Block {
    void* p;
    size_t n;
    unsigned char seed;
  };
  std::vector<Block> blocks;
  unsigned char seed = 1;
  for (int round = 0; round < 3; ++round) {
    for (size_t n : kSizes) {
      void* p = heap.allocate(n);
      ASSERT_NE(p, nullptr) << n;
      EXPECT_TRUE(aligned16(p)) << n;
      EXPECT_GE(HeapAlloc::capacity(p), n);
      // The whole capacity is usable.
      fill(p, HeapAlloc::capacity(p), seed);
      blocks.push_back({p, HeapAlloc::capacity(p), seed++});
    }
  }
  std::set<void*> distinct;
  for (const Block& b : blocks) {
    distinct.insert(b.p);
    EXPECT_TRUE(holds(b.p, b.n, b.seed)) << b.n;
  }
  EXPECT_EQ(distinct.size(), blocks.size());
  for (const Block& b : blocks) heap.release(b.p);
  heap.release(nullptr);
}

// What the engine's default functions (malloc, realloc, free) do with zero
// sizes, which the engine relies on: a zero-size request gives a block, a
// reallocation to zero frees and gives nullptr, and no pointer frees
// nothing.
TEST(HeapAllocTest, ZeroSizesBehaveLikeTheCLibrary) {
  HeapAlloc heap;
  void* a = heap.allocate(0);
  void* b = heap.allocate(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(heap.reallocate(a, 0), nullptr);
  void* c = heap.reallocate(nullptr, 0);
  EXPECT_NE(c, nullptr);
  void* big = heap.allocate(10000);
  EXPECT_EQ(heap.reallocate(big, 0), nullptr);
  void* d = heap.reallocate(nullptr, 30);
  ASSERT_NE(d, nullptr);
  fill(d, 30, 3);
  EXPECT_TRUE(holds(d, 30, 3));
  heap.release(b);
  heap.release(c);
  heap.release(d);
  heap.release(nullptr);
}

// Growing one block a few bytes at a time through every class into large
// sizes and shrinking it back keeps what it holds, as the engine's value
// stacks, buffers and property tables need.
TEST(HeapAllocTest, ReallocationKeepsTheDataAcrossClassesBothWays) {
  HeapAlloc heap;
  // Other blocks around, so a moved block lands among neighbours.
  std::vector<void*> others;
  void* p = heap.reallocate(nullptr, 1);
  ASSERT_NE(p, nullptr);
  fill(p, 1, 9);
  size_t n = 1;
  auto step = [&](size_t to) {
    void* q = heap.reallocate(p, to);
    ASSERT_NE(q, nullptr) << n << " -> " << to;
    EXPECT_TRUE(aligned16(q));
    EXPECT_TRUE(holds(q, std::min(n, to), 9)) << n << " -> " << to;
    fill(q, to, 9);
    p = q;
    n = to;
    others.push_back(heap.allocate(to % 600));
  };
  for (size_t to = 2; to <= 3000; to += to < 600 ? 3 : 97) step(to);
  step(200000);  // a large block grows past what malloc keeps in place
  for (size_t to = 3000; to >= 1; to = to > 600 ? to - 89 : to - 5) {
    step(to);
    if (to <= 5) break;
  }
  step(504);  // small to the largest class and on to the first large size
  step(505);
  step(504);
  heap.release(p);
  for (void* o : others) heap.release(o);
}

// Many blocks of mixed sizes made and freed in a random order: nothing
// overlaps, every block keeps its bytes, and freed blocks are used again
// before new chunks are taken.
TEST(HeapAllocTest, ManyBlocksMadeAndFreedInAnyOrder) {
  HeapAlloc heap;
  std::mt19937 rng(42);
  struct Block {
    void* p = nullptr;
    size_t n = 0;
    unsigned char seed = 0;
  };
  std::vector<Block> live(20000);
  auto make = [&](Block& b, unsigned char seed) {
    // Mostly small, now and then large, as in the engine.
    b.n = rng() % 16 == 0 ? 505 + rng() % 3000 : rng() % 505;
    b.p = heap.allocate(b.n);
    ASSERT_NE(b.p, nullptr);
    b.seed = seed;
    fill(b.p, b.n, seed);
  };
  for (size_t i = 0; i < live.size(); ++i) make(live[i], static_cast<unsigned char>(i));
  [[maybe_unused]] const size_t held = heap.chunkBytes();
#ifndef TV_HEAP_ALLOC_PASS_THROUGH
  EXPECT_GT(held, 0u);
#endif
  for (int round = 0; round < 5; ++round) {
    // Free a random half, check the rest, make them again.
    std::vector<size_t> freed;
    for (size_t i = 0; i < live.size(); ++i) {
      if (rng() % 2 == 0) {
        ASSERT_TRUE(holds(live[i].p, live[i].n, live[i].seed)) << i;
        heap.release(live[i].p);
        live[i] = Block{};
        freed.push_back(i);
      }
    }
    for (size_t i : freed) make(live[i], static_cast<unsigned char>(i + round));
  }
  std::set<std::pair<uintptr_t, uintptr_t>> spans;
  for (const Block& b : live) {
    EXPECT_TRUE(holds(b.p, b.n, b.seed));
    auto at = reinterpret_cast<uintptr_t>(b.p);
    spans.insert({at, at + HeapAlloc::capacity(b.p)});
  }
  uintptr_t end = 0;
  for (const auto& [from, to] : spans) {
    EXPECT_GE(from, end) << "blocks overlap";
    end = to;
  }
#ifndef TV_HEAP_ALLOC_PASS_THROUGH
  // The same mix of sizes again fits mostly in the freed blocks.
  EXPECT_LT(heap.chunkBytes(), 2 * held);
#endif
  for (const Block& b : live) heap.release(b.p);
}

// A heap let go whole: every block, small or large, including large ones
// that moved when they grew and ones freed on the way, goes back at once
// (the leak checkers of the sanitizer and valgrind runs see none left), and
// the allocator serves again afterwards.
TEST(HeapAllocTest, ReleaseAllFreesEverythingAndServesAgain) {
  HeapAlloc heap;
  std::vector<void*> kept;
  for (int round = 0; round < 3; ++round) {
    for (size_t n : {size_t(8), size_t(100), size_t(600), size_t(5000), size_t(70000)}) {
      void* p = heap.allocate(n);
      ASSERT_NE(p, nullptr);
      fill(p, n, 1);
      kept.push_back(p);
    }
    void* grown = heap.reallocate(heap.allocate(700), 200000);
    ASSERT_NE(grown, nullptr);
    kept.push_back(grown);
    heap.release(kept[kept.size() - 3]);  // a large block freed before the end
    kept.erase(kept.end() - 3);
    heap.releaseAll();
    kept.clear();
    EXPECT_EQ(heap.chunkBytes(), 0u);
  }
  void* p = heap.allocate(3000);
  ASSERT_NE(p, nullptr);
  fill(p, 3000, 9);
  EXPECT_TRUE(holds(p, 3000, 9));
  heap.release(p);
}

// What the allocator holds from malloc stays within its bound: a request
// past it is refused and leaves everything as it was, freeing makes room
// again, and once the stop flag is set nothing more comes from malloc but
// small blocks from the newest chunk's rest. The sizes hold whether small
// blocks come from chunks or each from malloc (under AddressSanitizer).
TEST(HeapAllocTest, BoundAndStopFlagRefuseMoreMemory) {
  HeapAlloc heap;
  std::atomic<bool> stop{false};
  // Four chunks and a few bytes for the blocks' own fronts. Three chunks'
  // worth in one large block, then a small one (a chunk, or a few bytes):
  // less than one chunk is left either way.
  heap.setBounds(4 * HeapAlloc::kChunkBytes + 64, &stop);
  void* big = heap.allocate(3 * HeapAlloc::kChunkBytes);
  ASSERT_NE(big, nullptr);
  fill(big, 1000, 3);
  void* small = heap.allocate(16);
  ASSERT_NE(small, nullptr);
  EXPECT_FALSE(heap.refusedForBound());
  EXPECT_EQ(heap.allocate(HeapAlloc::kChunkBytes), nullptr);
  EXPECT_TRUE(heap.refusedForBound());
  EXPECT_EQ(heap.reallocate(big, 4 * HeapAlloc::kChunkBytes), nullptr);
  EXPECT_TRUE(holds(big, 1000, 3));
  void* shrunk = heap.reallocate(big, 1000);  // a shrink always fits
  ASSERT_NE(shrunk, nullptr);
  EXPECT_TRUE(holds(shrunk, 1000, 3));
  heap.release(shrunk);
  void* again = heap.allocate(2 * HeapAlloc::kChunkBytes);
  ASSERT_NE(again, nullptr);
  heap.release(again);

  stop = true;
  EXPECT_EQ(heap.allocate(600), nullptr);
  // Small blocks still come from what the newest chunk has left (under
  // AddressSanitizer: as much from malloc), but not without end.
  std::vector<void*> carved;
  const size_t tries = 2 * HeapAlloc::kChunkBytes / 16;
  for (size_t i = 0; i < tries; ++i) {
    void* p = heap.allocate(8);
    if (p == nullptr) break;
    carved.push_back(p);
  }
  EXPECT_FALSE(carved.empty());
  EXPECT_LT(carved.size(), tries);
  for (void* p : carved) heap.release(p);
  heap.release(small);
}

}  // namespace
}  // namespace tv::runtime
