// The hidden live command group: low-latency page and card edits on the
// server, and whole in-memory projects run through the publish road.
#include <iostream>

#include "commands/commands.h"
#include "commands/common/args.h"
#include "measure/snapshot_road.h"
#include "commands/live/live.h"
#include "commands/live/live_project.h"

namespace tv::commands {

namespace {

// Neither flag is marked as required, so a run without --name hands RunLivePageCreate an empty
// string, and the same goes for --parent-dir. The two values fill LivePageCreateOptions by
// position, and both are strings, so reordering that struct's members would swap them without a
// compile error.
CommandPtr livePageCreateCmd() {
  auto cmd = std::make_unique<cli::Command>("create", "创建空页面，返回 pgId 与草稿 pgId");
  cmd->stringFlag("name", "", "", "页面名称");
  cmd->stringFlag("parent-dir", "", "", "父目录 ID（可选）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    return RunLivePageCreate(LivePageCreateOptions{c.getString("name"), c.getString("parent-dir")}, apiLiveDeps(c));
  };
  return cmd;
}

// Both layout sources are handed on as read: an absent flag arrives as an empty string, and
// nothing here picks between --layout and --layout-file or demands one of them. That choice is
// left to RunLivePageApply.
CommandPtr livePageApplyCmd() {
  auto cmd = std::make_unique<cli::Command>("apply <pgId>", "批量上版：按 layout 把卡片摆入页面并发布（整段 layout 回写）");
  cmd->longHelp =
      "读取 --layout JSON（[{cdId,x,y,w,h}...]），进入页面草稿态，整段回写 layout，然后 release 发布。\n"
      "layout 必须包含页面全部已有卡片；这是 P0 推荐的一次批量上版流程，避免逐张抖动。";
  // The page ID is the one positional value, and the run reads it as argument 0, so this count and
  // the index below have to change together.
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("layout", "", "", "布局 JSON 字符串");
  cmd->stringFlag("layout-file", "", "", "布局 JSON 文件路径");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunLivePageApply(LivePageApplyOptions{argAt(args, 0), c.getString("layout"), c.getString("layout-file")},
                            apiLiveDeps(c));
  };
  return cmd;
}

// The page ID comes first and the card ID second, in the use line, in the argument indexes and in
// the option struct alike. Both are plain strings, so a swap in just one of those places would
// compile and address the wrong objects.
CommandPtr livePageRemoveCardCmd() {
  auto cmd = std::make_unique<cli::Command>("remove-card <pgId> <cdId>", "把卡片从页面布局移除并重新发布");
  cmd->args = cli::ExactArgs(2);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunLivePageRemoveCard(LivePageRemoveCardOptions{argAt(args, 0), argAt(args, 1)}, apiLiveDeps(c));
  };
  return cmd;
}

// A pure group: it sets no run of its own and hands its freshly built subcommands over to the
// parent. A new page operation becomes reachable by being added here.
CommandPtr livePageCmd() {
  auto cmd = std::make_unique<cli::Command>("page", "页面在线操作");
  cmd->add(livePageCreateCmd());
  cmd->add(livePageApplyCmd());
  cmd->add(livePageRemoveCardCmd());
  return cmd;
}

// Builds the command that puts a new card into a page's draft. No flag is marked as required here,
// so missing values go on to RunLiveCardCreate as empty strings or empty lists.
CommandPtr liveCardCreateCmd() {
  auto cmd = std::make_unique<cli::Command>("create", "在指定页面的草稿态创建卡片（自动挂到该页草稿），返回 cdId");
  cmd->longHelp =
      "创建卡片并挂到 --pg 指定页面的草稿态。卡片 body 自动附带数据集 dsInfo 快照。\n"
      "KPI/基础柱线仅支持一个度量；DETAIL_TABLE 字段不聚合，其余 --metric 聚合可省（默认 SUM）。\n"
      "创建后需用 live page apply 将其摆入布局并发布。";
  cmd->stringFlag("pg", "", "", "目标页面 pgId（卡片挂到其草稿态）");
  cmd->stringFlag("ds", "", "", "数据集 ID");
  cmd->stringFlag("type", "", "", "图表类型（KPI_CARD/BASIC_COLUMN/BASIC_LINE/DETAIL_TABLE 等）");
  cmd->stringFlag("name", "", "", "卡片标题");
  // Repeatable, and kept as typed: "--metric 实际成交额:SUM" becomes the single entry "实际成交额:SUM" in
  // opts.metrics. The field name and the aggregation are not split here.
  cmd->stringArrayFlag("metric", "", "度量字段，形如 字段名 或 字段名:SUM（可重复）");
  cmd->stringArrayFlag("dimension", "", "维度字段名（可重复）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    // Filled member by member rather than in one braced list: four of the values are strings and
    // two are string lists, which a positional list could mix up unnoticed.
    LiveCardCreateOptions opts;
    opts.pgId = c.getString("pg");
    opts.dsId = c.getString("ds");
    opts.chartType = c.getString("type");
    opts.name = c.getString("name");
    opts.metrics = c.getStringArray("metric");
    opts.dimensions = c.getStringArray("dimension");
    return RunLiveCardCreate(opts, apiLiveDeps(c));
  };
  return cmd;
}

// The card ID is positional and the new title comes from --name. An omitted --name reaches
// RunLiveCardPatch as an empty string, the same as an explicitly empty one.
CommandPtr liveCardPatchCmd() {
  auto cmd = std::make_unique<cli::Command>("patch <cdId>", "在线修改卡片（P0 支持改标题），原地更新");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("name", "", "", "新卡片标题");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunLiveCardPatch(LiveCardPatchOptions{argAt(args, 0), c.getString("name")}, apiLiveDeps(c));
  };
  return cmd;
}

// Takes the card ID alone, with no confirming flag, so the run goes straight to RunLiveCardDelete.
CommandPtr liveCardDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete <cdId>", "删除卡片（自动进草稿态，删除后重新发布）");
  cmd->args = cli::ExactArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunLiveCardDelete(LiveCardDeleteOptions{argAt(args, 0)}, apiLiveDeps(c));
  };
  return cmd;
}

// Gathers the card operations under one parent, in the same way as the page group.
CommandPtr liveCardCmd() {
  auto cmd = std::make_unique<cli::Command>("card", "卡片在线操作");
  cmd->add(liveCardCreateCmd());
  cmd->add(liveCardPatchCmd());
  cmd->add(liveCardDeleteCmd());
  return cmd;
}

// Shared by validate and publish, so both go through the same client type, streams and snapshot
// writer. The input is held by reference, which works because std::cin lives as long as the
// program. The clock is taken by value and moved on, so the caller's copy stays usable.
LiveProjectDeps liveProjectDeps(const cli::Command& c, Clock clock) {
  return LiveProjectDeps{std::cin, apiClientFactory<clifetch::UploadDoer>(), std::move(clock), streamsOf(c),
                         measure::measuredSnapshotWriter(child::runningProgram())};
}

// Takes no flags: everything but the mode keeps the defaults of LiveProjectOptions, and
// RunLiveProject reads none of those in this mode. The lambda captures its own copy of the clock,
// because the parameter is gone by the time the command runs.
CommandPtr liveProjectValidateCmd(Clock clock) {
  auto cmd = std::make_unique<cli::Command>("validate", "在线校验完整内存工程，不上传资源");
  cmd->args = cli::NoArgs();
  cmd->run = [clock](cli::Command& c, const std::vector<std::string>&) -> Error {
    LiveProjectOptions opts;
    opts.validate = true;
    return RunLiveProject(opts, liveProjectDeps(c, clock));
  };
  return cmd;
}

// The lambda is not mutable, so its captured clock is const and gets copied into the dependencies
// on each run instead of being moved out.
CommandPtr liveProjectPublishCmd(Clock clock) {
  auto cmd = std::make_unique<cli::Command>("publish", "构建并发布完整内存工程");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("page-parent-dir", "", "", "把未指定目录的 Page 放入该目录 ID");
  cmd->boolFlag("allow-overwrite", "", false, "明确允许覆盖同 ID Page（仍执行覆盖备份）");
  cmd->boolFlag("dry-run", "", false, "只构建并检查线上约束，不上传");
  // The same two minutes as the default in LiveProjectOptions. The flag's value is always copied
  // over the member below, so for this command the default given here is the one that counts.
  cmd->durationFlag("timeout", "", std::chrono::minutes(2), "等待导入任务完成的超时时间");
  cmd->run = [clock](cli::Command& c, const std::vector<std::string>&) -> Error {
    // The validate member stays false, which is what makes RunLiveProject take these four values
    // into account.
    LiveProjectOptions opts;
    opts.pageParentDir = c.getString("page-parent-dir");
    opts.allowOverwrite = c.getBool("allow-overwrite");
    opts.dryRun = c.getBool("dry-run");
    opts.timeout = c.getDuration("timeout");
    return RunLiveProject(opts, liveProjectDeps(c, clock));
  };
  return cmd;
}

CommandPtr liveProjectCmd() {
  auto cmd = std::make_unique<cli::Command>("project", "用 stdin 内存工程运行完整 TarnVue DSL 构建链路");
  cmd->longHelp =
      "从 stdin 读取 version=1 的 JSON 工程包，在隔离临时目录物化后复用完整 preview/publish 引擎。\n"
      "工程包支持文本文件 content 与二进制文件 base64，因此图表、筛选器、主题、图片、自定义图表和复杂报表 Pro 共用同一能力。";
  // Both subcommands get a default-constructed Clock. It is a parameter of the builders, so
  // another clock can be put in at this one place.
  cmd->add(liveProjectValidateCmd(Clock{}));
  cmd->add(liveProjectPublishCmd(Clock{}));
  return cmd;
}

}  // namespace

// Root of the group, assembled from the three subgroups. The order in its help follows the data:
// page create returns the pgId that card create needs, card create returns a cdId, and page apply
// then takes a layout naming those cards.
CommandPtr LiveCmd() {
  auto cmd = std::make_unique<cli::Command>("live", "在线构建：低延迟增量操作或完整内存工程发布");
  cmd->longHelp =
      "page/card 直接调 BI 内部 API 做 P0 增量写操作；project 从 stdin 接收完整 DSL 工程并复用 publish 全能力链路。\n"
      "典型流程：\n"
      "  tarnvue live page create --name 销售看板\n"
      "  tarnvue live card create --pg <pgId> --ds <dsId> --type KPI_CARD --name 本月营收 --metric 实际成交额:SUM\n"
      "  tarnvue live page apply <pgId> --layout '<json>'\n"
      "  tarnvue live project validate < project.json\n"
      "  tarnvue live project publish --page-parent-dir <dirId> < project.json\n";
  cmd->hidden = true;
  cmd->add(livePageCmd());
  cmd->add(liveCardCmd());
  cmd->add(liveProjectCmd());
  return cmd;
}

}  // namespace tv::commands
