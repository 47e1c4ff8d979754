// The screenshot command's parts: the export wait's timing hooks (tests run
// the same wait on a fake clock), the task answer's failure message and the
// downloaded file's header check.
#pragma once

#include <functional>
#include <string>

#include "commands/commands.h"
#include "base/error.h"
#include "base/json.h"
#include "shared/pollutil/poll.h"

namespace tv::commands {

// Sleep and clock of the export wait; absent ones are the system's.
struct screenshotPollHooks {
  std::function<void(Duration)> sleep;
  std::function<pollutil::TimePoint()> now;
};

// "screenshot <pageId>" waiting with these hooks; ScreenshotCmd() uses none.
CommandPtr newScreenshotCmd(screenshotPollHooks hooks);

// The failure message of a task's "result": none for nothing or null; a
// text, or any value that is not an object, as itself; otherwise its
// "message", else "error", else the "message" of its "result" object.
std::string extractErrorMessage(const json::Value* result);

// Checks that the file begins like a PNG image ("png" is the only format).
Error validateFileHeader(const std::string& path, const std::string& format);

}  // namespace tv::commands
