// Large results whose only remaining use would be to be freed, handed over
// at the end of a command: the process's end gives their memory back to the
// system at once, where freeing them would walk thousands of trees piece by
// piece (several milliseconds for a large project) just before exiting.
#pragma once

#include <memory>

namespace tv::lifetime {

// Keeps `held` alive until the process ends.
void keepUntilExit(std::shared_ptr<const void> held);

// Moves `value` into keeping until the process ends.
template <class T>
void keepUntilExit(T&& value) {
  keepUntilExit(std::shared_ptr<const void>(std::make_shared<std::decay_t<T>>(std::forward<T>(value))));
}

}  // namespace tv::lifetime
