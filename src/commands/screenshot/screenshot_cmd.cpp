// The screenshot command's wiring: its use line, help, flags and the real
// server client, clock and streams handed to RunScreenshot.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/screenshot/screenshot.h"

namespace tv::commands {

// Builds the command object and leaves the work to a closure. When the command runs, the closure
// copies the parsed flags and the single positional argument into ScreenshotOptions, adds a client
// factory, the clock and the command's streams, and returns RunScreenshot's error as its own.
// Values are passed on unchecked, because RunScreenshot tests format and orientation itself before
// it makes a client.
CommandPtr newScreenshotCmd(Clock clock) {
  auto cmd = std::make_unique<cli::Command>("screenshot <pageId>", "通过 BI 后端服务截图页面为 PNG");
  cmd->longHelp =
      "使用 BI 后端的 print-async API 异步导出页面截图。\n"
      "不依赖 roamglass，复用 tarnctl 的认证体系。\n"
      "\n"
      "示例:\n"
      "  tarnvue screenshot <pageId>\n"
      "  tarnvue screenshot <pageId> -o /tmp/page.png\n"
      "  tarnvue screenshot <pageId> --orientation horizontal";
  cmd->args = cli::ExactArgs(1);
  // The closure below overwrites every field of ScreenshotOptions, so the defaults that count on
  // the command line are these, not the struct's initializers.
  cmd->stringFlag("format", "", "png", "导出格式: png");
  cmd->stringFlag("output", "o", "", "输出文件路径 (默认: <pageId>.png)");
  cmd->stringFlag("orientation", "", "", "页面方向: vertical（默认纵向）或 horizontal（横向）");
  cmd->durationFlag("timeout", "", std::chrono::minutes(5), "等待导出完成的超时时间");
  // Captured by value: the closure outlives this call, so a reference to the parameter would
  // dangle.
  cmd->run = [clock](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ScreenshotOptions opts;
    opts.pageId = argAt(args, 0);
    opts.format = c.getString("format");
    opts.output = c.getString("output");
    opts.orientation = c.getString("orientation");
    opts.timeout = c.getDuration("timeout");
    return RunScreenshot(opts, ScreenshotDeps{apiClientFactory<clifetch::DownloadDoer>(), clock, streamsOf(c)});
  };
  return cmd;
}

CommandPtr ScreenshotCmd() { return newScreenshotCmd(Clock{}); }

}  // namespace tv::commands
