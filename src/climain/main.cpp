// Process entry: builds the root command, runs the command line and hands the
// run's usage-statistics event over.
#include "climain/main.h"

#include <csignal>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <ostream>

#include "base/files/remove_on_exit.h"
#include "base/files/run_folder.h"
#include "base/files/standard_output.h"
#include "bridge/child/child.h"
#include "climain/terminal_text.h"
#include "commands/commands.h"
#include "cli/current_path.h"
#include "bridge/clifetch/request.h"
#include "cli/cmdguard.h"
#include "bridge/usagestats/usagestats.h"

namespace tv::climain {

namespace {

constexpr const char* kRootLongHelp =
    "tarnvue — 通过 JS DSL 脚本生成 BI 卡片和页面资源包。\n"
    "\n"
    "典型工作流:\n"
    "  1. tarnvue init <dsId>             获取数据集结构，生成 schema.js\n"
    "     tarnvue metric-init <metricId>  获取指标结构，生成 metrics.js\n"
    "  2. 编写 card_*.js / selector_*.js / page.js 脚本\n"
    "  3. tarnvue preview <dir>           预览生成的 JSON 结果\n"
    "  4. tarnvue publish <dir>           构建并上传到 BI 系统\n"
    "\n"
    "其他命令:\n"
    "  tarnvue diff <dir>                 输出 checkout/attach 修改路径摘要\n"
    "  tarnvue pack <dir>                 仅生成 ZIP 资源包\n"
    "  tarnvue upload <zip>               上传已有 ZIP 资源包\n"
    "  tarnvue genid [count]              生成随机资源 ID\n"
    "  tarnvue gen-alpha-id [count]       生成仅含大小写字母的随机 ID\n"
    "  tarnvue gen-layout-id <prefix>     生成布局组件 ID\n"
    "  tarnvue check-dataset-usage <dir>   盘点工程中的 dsId 引用\n"
    "  tarnvue check-dataset-switch <dir>  检查切换数据集后的工程\n"
    "  tarnvue check-metric-switch <dir>   检查切换指标后的工程\n"
    "  tarnvue dir ...                    页面目录的创建/改名/移动/删除（查看目录树用 tarnctl page tree）\n"
    "  tarnvue theme ...                  仪表板主题偏好与本地缓存\n"
    "  tarnvue theme-color ...            查询图表主题色或生成项目快照\n"
    "  tarnvue icon list                  获取可用的图标\n"
    "  tarnvue screenshot <pageId>        通过后端服务截图页面为 PNG/PDF";

std::unique_ptr<cli::Command> versionCmd(const std::string& version) {
  auto cmd = std::make_unique<cli::Command>("version", "显示 tarnvue 版本");
  cmd->args = cli::NoArgs();
  cmd->run = [version](cli::Command& c, const std::vector<std::string>&) -> Error {
    c.out() << version << "\n";
    return Error();
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newRootCommand(const std::string& version) {
  auto root = std::make_unique<cli::Command>("tarnvue", "BI 可视化资源生成工具");
  root->longHelp = kRootLongHelp;
  root->version = version;
  root->boolFlag("version", "v", false, "显示 tarnvue 版本");
  root->persistentPreRun = [](cli::Command& cmd, const std::vector<std::string>&) -> Error {
    cmd.root().silenceUsage = true;
    cli::setCurrentCommandPath(clifetch::CommandPath(cmd));
    return Error();
  };

  root->add(commands::InitCmd());
  root->add(commands::MetricInitCmd());
  root->add(commands::CheckoutCmd());
  root->add(commands::PreviewCmd());
  root->add(commands::DiffCmd());
  root->add(commands::PublishCmd());
  root->add(commands::PackCmd());
  root->add(commands::UploadCmd());
  root->add(commands::GenIDCmd());
  root->add(commands::GenAlphaIDCmd());
  root->add(commands::GenLayoutIDCmd());
  root->add(commands::CheckDatasetUsageCmd());
  root->add(commands::CheckDatasetSwitchCmd());
  root->add(commands::CheckMetricSwitchCmd());
  root->add(commands::CardCmd());
  root->add(commands::PageCmd());
  root->add(commands::DirCmd());
  root->add(commands::ThemeCmd());
  root->add(commands::ThemeColorCmd());
  root->add(commands::IconCmd());
  root->add(commands::ParameterCmd());
  root->add(commands::ScreenshotCmd());
  root->add(commands::ReportCmd());
  root->add(commands::LiveCmd());
  root->add(versionCmd(version));

  cmdguard::RejectUnknownSubcommands(*root);
  return root;
}

std::string usageStatsCommandPath(const cli::Command* cmd) {
  if (cmd == nullptr) return "tarnvue";
  std::string full = cmd->commandPath();
  size_t sp = full.find(' ');
  if (sp != std::string::npos) return full.substr(sp + 1);
  return cmd->name();
}

namespace {

int runMain(const std::string& version, int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  // A reader that went away (genid | head -1) is a failed write like any
  // other, reported with exit status 1, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  files::ignoreFileSizeSignal();
  files::writeStandardOutputDirectly();
  escapeControlsOnStandardStreams();
  // What runs that have gone left in the temporary folder, whatever command
  // made it; a folder that cannot be cleared takes nothing from this run.
  (void)files::removeTempRunFoldersLeftByStoppedRuns();
  auto root = newRootCommand(version);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  cli::ExecuteResult res = cli::execute(*root, args);

  usagestats::Event event;
  event.Name = "tarnvue_command";
  event.AppVersion = version;
  event.Command = usageStatsCommandPath(res.command);
  event.DurationMS = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                         .count();
  event.Success = !res.err;
  event.ErrorCategory = usagestats::ErrorCategory(res.err);
  usagestats::Observe(event);

  // 0 or 1; a child run under limits its parent gave says more.
  return child::endStatus(res.err);
}

}  // namespace

int Main(const std::string& version, int argc, char** argv) {
  // The parser reports what fails inside a command; this catches what fails
  // around it (building the tree, the usage event), so the exit status stays
  // 0 or 1 whatever happens.
  try {
    return runMain(version, argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Error: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: internal error: %s\n", e.what());
  }
  return 1;
}

}  // namespace tv::climain
