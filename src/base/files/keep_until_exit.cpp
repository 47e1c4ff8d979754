#include "base/files/keep_until_exit.h"

#include <mutex>
#include <vector>

namespace tv::lifetime {

void keepUntilExit(std::shared_ptr<const void> held) {
  static std::mutex lock;
  // Never destroyed: nothing runs the destructors of what it holds.
  static auto* const kept = new std::vector<std::shared_ptr<const void>>();
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::move(held));
}

}  // namespace tv::lifetime
