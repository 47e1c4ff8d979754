// The heap's fresh memory mapped in by the helper while the heap is in use:
// what the command writes there stays as written.
#include "base/heap_headroom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tv::memory {
namespace {

TEST(HeapHeadroomTest, WhatTheHeapHoldsStaysAsWrittenWhileItGrows) {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  {
    HeapHeadroom headroom;
    // 48 MiB in blocks of sizes from 1 KiB to 64 KiB and a few large ones
    // (kept in the heap now), each filled with its own byte.
    size_t total = 0;
    for (size_t i = 0; total < (size_t(48) << 20); ++i) {
      const size_t size = (i % 97 == 0) ? (size_t(1) << 20) + i : size_t(1024) << (i % 7);
      auto block = std::make_unique<unsigned char[]>(size);
      std::memset(block.get(), static_cast<int>(i % 251), size);
      blocks.push_back(std::move(block));
      total += size;
    }
    // Some given back and taken again while the helper may still be at work.
    for (size_t i = 0; i < blocks.size(); i += 3) blocks[i].reset();
    for (size_t i = 0; i < blocks.size(); i += 3) {
      const size_t size = (i % 97 == 0) ? (size_t(1) << 20) + i : size_t(1024) << (i % 7);
      blocks[i] = std::make_unique<unsigned char[]>(size);
      std::memset(blocks[i].get(), static_cast<int>(i % 251), size);
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t size = (i % 97 == 0) ? (size_t(1) << 20) + i : size_t(1024) << (i % 7);
    const unsigned char want = static_cast<unsigned char>(i % 251);
    bool same = true;
    for (size_t k = 0; k < size && same; k += 511) same = blocks[i][k] == want;
    ASSERT_TRUE(same && blocks[i][size - 1] == want) << "block " << i;
  }
}

}  // namespace
}  // namespace tv::memory
