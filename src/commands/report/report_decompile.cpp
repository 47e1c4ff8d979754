// The report decompile run.
#include "commands/report/report_decompile.h"

#include <ostream>

#include "base/files/fsutil.h"
#include "commands/common/output_file.h"
#include "report/decompile/decompile.h"

namespace tv::commands {

Error runReportDecompile(const ReportDecompileOptions& opts, const Streams& streams) {
  auto result = report::Decompile(opts.path);
  if (!result.ok()) return result.error();
  // Only the script that is written is rendered: for a large template
  // either is large.
  const bool lossy = !result->Lossy.empty();
  std::string text;
  if (!lossy) text = report::renderWorkbookJS(result->Workbook);
  // Rebuilt differences matter only when the template is made from nothing; the scaffold starts
  // from the original, so the lossy branch lists other parts instead.
  if (!lossy && !result->Rebuilt.empty()) {
    streams.err << "从零重建的模板与原模板有以下不同（Workbook DSL 无法写出原样）：\n";
    for (const std::string& r : result->Rebuilt) streams.err << "  ~ " << report::lineSafe(r) << "\n";
  }
  if (lossy) {
    streams.err << "模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n";
    for (const std::string& l : result->Lossy) streams.err << "  ✗ " << report::lineSafe(l) << "\n";
    streams.err << "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 .setWorkbook(workbook) "
                   "使用。\n";
    text = report::renderEditScaffoldJS(result->Workbook, result->Lossy,
                                        report::scaffoldTemplatePath(opts.path, opts.output));
  }
  if (opts.output.empty()) {
    streams.out << text;
    return Error();
  }
  // The write comes before the notice, so a failed write never announces a file.
  if (Error e = writeOutputFile(opts.output, files::dirName(opts.output), text, streams.err)) return e;
  streams.out << (lossy ? "template-edit scaffold written to " : "Workbook DSL written to ") << opts.output << "\n";
  return Error();
}

}  // namespace tv::commands
