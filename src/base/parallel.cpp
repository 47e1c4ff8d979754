#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace tv::parallel {

namespace {

constexpr size_t kMaxWorkers = 8;

// Set on the threads of a stage while they work: a stage started from
// inside another runs in order on the thread that starts it.
thread_local bool tInsideStage = false;

size_t cappedByEnv(size_t n) {
  const char* v = std::getenv(kThreadsEnv);
  if (v == nullptr || *v == '\0') return n;
  size_t cap = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || cap > 1000) return n;
    cap = cap * 10 + size_t(*p - '0');
  }
  return cap == 0 ? n : std::min(n, cap);
}

}  // namespace

size_t workerCount() {
  static const size_t count = [] {
    size_t hw = std::thread::hardware_concurrency();
    if (hw == 0) hw = 1;
    return cappedByEnv(std::min(hw, kMaxWorkers));
  }();
  return count;
}

namespace {

// One stage's shared state. Pool threads that wake late hold on to it and
// find nothing left to take, so the stage is over as soon as every item is
// done, without waiting for each thread to come by.
struct Stage {
  const std::function<void(size_t)>* fn = nullptr;
  std::vector<Install> carried;  // the starting thread's settings
  size_t n = 0;
  size_t run = 1;  // items taken at a time
  std::atomic<size_t> next{0};
  std::atomic<size_t> inFlight{0};  // threads between taking and finishing
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable over;
  size_t failedAt = 0;
  std::exception_ptr failure;

  // Takes and does items until none is left (or one failed).
  void work() {
    const bool outer = tInsideStage;
    tInsideStage = true;
    std::vector<std::function<void()>> undo;
    for (const Install& install : carried) undo.push_back(install());
    for (;;) {
      inFlight.fetch_add(1);
      const size_t from = stop.load() ? n : next.fetch_add(run);
      if (from >= n) {
        leave();
        break;
      }
      const size_t to = std::min(n, from + run);
      for (size_t i = from; i < to; ++i) {
        try {
          (*fn)(i);
        } catch (...) {
          std::lock_guard<std::mutex> hold(lock);
          if (!failure || i < failedAt) {
            failedAt = i;
            failure = std::current_exception();
          }
          stop.store(true);
          break;
        }
      }
      leave();
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      if (*it) (*it)();
    }
    tInsideStage = outer;
  }

  void leave() {
    if (inFlight.fetch_sub(1) == 1 && (next.load() >= n || stop.load())) {
      std::lock_guard<std::mutex> hold(lock);
      over.notify_all();
    }
  }

  bool finished() { return inFlight.load() == 0 && (next.load() >= n || stop.load()); }

  void wait() {
    std::unique_lock<std::mutex> hold(lock);
    over.wait(hold, [&] { return finished(); });
  }
};

// The worker threads, started at the first stage that needs them and kept,
// parked, for the next ones (starting threads anew for every stage costs
// about as much as a small stage's work). They are never stopped: the
// process's end takes them, parked. Waking a parked thread is a system call
// that can take tens of microseconds, so the stage's thread wakes only the
// first, and each wakes the next before it starts on the work.
class Pool {
 public:
  explicit Pool(size_t threads) {
    for (size_t i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
    for (size_t i = 0; i < threads; ++i) {
      try {
        std::thread([this, i] { serve(i); }).detach();
        ++threads_;
      } catch (...) {
        break;  // no thread to be had: the stages make do with fewer
      }
    }
  }

  size_t threads() const { return threads_; }

  // Hands the stage to the pool threads and works on it here too, until
  // every item is done.
  void run(const std::shared_ptr<Stage>& stage) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stage_ = stage;
    }
    workers_[0]->go.release();
    stage->work();
    stage->wait();
    std::lock_guard<std::mutex> hold(lock_);
    stage_.reset();
  }

 private:
  struct Worker {
    std::counting_semaphore<(1 << 30)> go{0};
  };

  void serve(size_t at) {
    for (;;) {
      workers_[at]->go.acquire();
      if (at + 1 < threads_) workers_[at + 1]->go.release();
      std::shared_ptr<Stage> stage;
      {
        std::lock_guard<std::mutex> hold(lock_);
        stage = stage_;
      }
      if (stage) stage->work();
    }
  }

  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex lock_;
  std::shared_ptr<Stage> stage_;
  std::atomic<size_t> threads_{0};
};

// One stage at a time uses the pool; a stage started meanwhile on another
// thread waits for it.
std::mutex gStageLock;

Pool& pool() {
  static Pool* const p = new Pool(workerCount() - 1);
  return *p;
}

struct Carriers {
  std::mutex lock;
  std::vector<std::function<Install()>> list;
};

Carriers& carriers() {
  static Carriers* const c = new Carriers;
  return *c;
}

}  // namespace

void carryIntoStages(std::function<Install()> carrier) {
  Carriers& c = carriers();
  std::lock_guard<std::mutex> hold(c.lock);
  c.list.push_back(std::move(carrier));
}

void forEachIndexImpl(size_t n, size_t minItems, const std::function<void(size_t)>& fn) {
  if (workerCount() <= 1 || n < minItems || tInsideStage || pool().threads() == 0) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::lock_guard<std::mutex> only(gStageLock);
  auto stage = std::make_shared<Stage>();
  stage->fn = &fn;
  stage->n = n;
  {
    Carriers& c = carriers();
    std::lock_guard<std::mutex> hold(c.lock);
    for (const auto& carrier : c.list) {
      if (Install install = carrier()) stage->carried.push_back(std::move(install));
    }
  }
  // Items are handed out in small runs from one counter, so a slow item
  // holds back only its own run.
  stage->run = std::max<size_t>(1, n / ((pool().threads() + 1) * 8));
  pool().run(stage);
  if (stage->failure) std::rethrow_exception(stage->failure);
}

}  // namespace tv::parallel
