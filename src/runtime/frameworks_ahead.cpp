#include "runtime/frameworks_ahead.h"

#include <system_error>
#include <utility>

#include "base/parallel.h"

namespace tv::runtime {

FrameworksAhead::FrameworksAhead(FrameworkLoad how) : how_(how) {
  if (parallel::workerCount() <= 1) return;
  try {
    thread_ = std::thread([this] {
      try {
        auto vm = std::make_unique<VM>();
        if (vm->runFramework(chartPropertiesFramework(), how_)) return;
        if (vm->runFramework(cardBuilderFramework(), how_)) return;
        vm_ = std::move(vm);
      } catch (...) {
        // Out of memory here: the run tries again and reports it.
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the run loads the frameworks itself.
  }
}

FrameworksAhead::~FrameworksAhead() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<VM> FrameworksAhead::take(FrameworkLoad how) {
  if (thread_.joinable()) thread_.join();
  if (how != how_) return nullptr;
  return std::move(vm_);
}

}  // namespace tv::runtime
