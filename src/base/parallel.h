// Per-item work spread over the machine's cores.
//
// forEachIndex(n, fn) calls fn(i) once for every i in [0, n). With enough
// items it runs them on worker threads (this thread takes a share too);
// otherwise, or when only one worker is allowed, in order on this thread.
// Each call must touch only what belongs to its own item (results go into
// slot i of a list sized beforehand), so the outcome never depends on how
// the items were spread. The first exception thrown (by item index) is
// rethrown after every worker has stopped. A stage started from inside
// another one runs in order on its thread; stages started on two threads at
// once take the workers one after the other.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace tv::parallel {

// The environment variable that caps the workers (a whole number from 1),
// for tests that compare the threaded road with the road in order.
inline constexpr const char* kThreadsEnv = "TARNVUE_TEST_THREADS";

// Below this many items a stage runs in order: starting threads costs more
// than it saves.
inline constexpr size_t kMinItems = 32;

// Workers for one stage: the hardware threads, at most 8, or the cap of
// kThreadsEnv.
size_t workerCount();

// Settings of the thread that starts a stage which its workers take on for
// the stage (the end of a wait, which bounds the requests the items send,
// for one). A carrier runs on the starting thread and gives what each
// worker runs before its share (nothing: nothing to carry); that gives what
// the worker runs after it, to put its own setting back. Carriers are
// registered once, at start-up.
using Install = std::function<std::function<void()>()>;
void carryIntoStages(std::function<Install()> carrier);

void forEachIndexImpl(size_t n, size_t minItems, const std::function<void(size_t)>& fn);

template <class F>
void forEachIndex(size_t n, F&& fn, size_t minItems = kMinItems) {
  if (n < minItems || n < 2) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  forEachIndexImpl(n, minItems, std::function<void(size_t)>(std::forward<F>(fn)));
}

}  // namespace tv::parallel
