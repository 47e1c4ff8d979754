// The report command group: tools for complex-report Pro templates (inspect
// and decompile).
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/report/report_decompile.h"
#include "commands/report/report_inspect.h"

namespace tv::commands {

namespace {

CommandPtr reportInspectCmd() {
  auto cmd = std::make_unique<cli::Command>("inspect <template.xlsx>", "解析 Pro 模板结构（模板格、父格链、props、合并区）");
  cmd->longHelp =
      "读取复杂报表 Pro 的 xlsx 模板并输出 AI/人类可读的结构分析：\n"
      "\n"
      "  - 每个 {{...}} 模板单元格的原始表达式与解析后的属性（C/CP/E/G/S/F/FM）\n"
      "  - 未显式声明 C= 的单元格所继承的 GcExcel 默认父格\n"
      "  - 合并区、Sheet 列表和 view.field 引用\n"
      "  - 父格循环依赖检测结果（与线上渲染服务同类的报错在本地提前暴露）\n"
      "\n"
      "不修改模板文件；checkout 工程中的 templates/*.xlsx 均可直接分析。";
  // This count guarantees the template path that the callback reads with argAt(args, 0).
  cmd->args = cli::ExactArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ReportInspectOptions opts;
    opts.path = argAt(args, 0);
    return runReportInspect(opts, streamsOf(c));
  };
  return cmd;
}

CommandPtr reportDecompileCmd() {
  auto cmd = std::make_unique<cli::Command>("decompile <template.xlsx>", "把 Pro 模板反编译为 Workbook DSL（从零或基底编辑形态）");
  cmd->longHelp =
      "读取复杂报表 Pro 的 xlsx 模板并生成可由 AI 编辑的 JS 源码。\n"
      "\n"
      "- 模板完全可表达时生成等价的 createReportWorkbook() JS（配合 .setWorkbook()）；\n"
      "- 段落明细块（跨行父格）自动还原为 sheet.beginBlock() 结构；\n"
      "- 小计（父格指向小计标签的聚合）还原为 bindSubtotal，总计还原为 bindGrandTotal；\n"
      "- 冻结窗格与单元格比较/公式类条件格式还原为 setFreeze/setConditionalFormat；\n"
      "- 模板包含 DSL 无法表达的部件（图片、数据验证等）时生成基于模板基底的\n"
      "  createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架：\n"
      "  操作叠加在原模板上，未触及的部件原样保留，现有模板格以注释形式列出供参考。\n"
      "\n"
      "替换 .setTemplate(...) 前先用 preview/pack 校验生成结果。";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("output", "o", "", "输出 JS 文件路径（默认打印到 stdout）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ReportDecompileOptions opts;
    opts.path = argAt(args, 0);
    opts.output = c.getString("output");
    return runReportDecompile(opts, streamsOf(c));
  };
  return cmd;
}

}  // namespace

// A further subcommand needs a builder like the two above and an add here; without the add the
// group cannot reach it.
CommandPtr ReportCmd() {
  auto cmd = std::make_unique<cli::Command>("report", "复杂报表 Pro 模板工具");
  cmd->add(reportInspectCmd());
  cmd->add(reportDecompileCmd());
  return cmd;
}

}  // namespace tv::commands
