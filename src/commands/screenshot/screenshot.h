// The screenshot command's run: exports a dashboard page as a PNG image
// through the server's asynchronous print service, waits for the export task
// (on the injected clock, so tests run the wait on a fake one), downloads the
// image beside the output file and keeps it only when it really is one; with
// the task answer's failure message and the downloaded file's header check.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "base/json/json.h"
#include "commands/commands.h"
#include "commands/common/client.h"
#include "commands/common/clock.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct ScreenshotOptions {
  std::string pageId;
  std::string format = "png";  // --format: png or image (any case)
  std::string output;          // --output; empty: <pageId>.png
  std::string orientation;     // --orientation: vertical/portrait or horizontal/landscape (any case); empty: vertical
  Duration timeout = std::chrono::minutes(5);  // --timeout of the export wait
};

struct ScreenshotDeps {
  ClientFactory<clifetch::DownloadDoer> newClient;
  Clock clock;  // of the export wait
  Streams io;
};

// The flags and the page ID are checked before a client is made; the saved
// file's absolute path goes to out, progress to err.
Error RunScreenshot(const ScreenshotOptions& opts, const ScreenshotDeps& deps);

// "screenshot <pageId>" waiting on this clock (screenshot_cmd.cpp);
// ScreenshotCmd() uses the system's.
CommandPtr newScreenshotCmd(Clock clock);

// The failure message of a task's "result": none for nothing or null; a
// text, or any value that is not an object, as itself; otherwise its
// "message", else "error", else the "message" of its "result" object.
std::string extractErrorMessage(const json::Value* result);

// Checks that the file begins like a PNG image ("png" is the only format).
Error validateFileHeader(const std::string& path, const std::string& format);

}  // namespace tv::commands
