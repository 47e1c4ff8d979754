// The page commands' runs over the page operations, and the output of
// save-as.
#include "commands/page/page.h"

#include <ostream>

#include "base/format.h"
#include "commands/card/card.h"
#include "live/description.h"
#include "live/page_mutation.h"
#include "live/page_saveas.h"

namespace tv::commands {

namespace {

// Raw mode puts nothing but the trimmed server response on standard output and sends warnings to
// the error stream, so the output can be piped on. The readable form keeps its warnings on
// standard output with the rest.
void printSaveAs(const Streams& io, const live::pageSaveAsResult& r, bool raw) {
  if (raw) {
    io.out << live::trimText(r.RawResponse) << "\n";
    for (const auto& w : r.Warnings) io.err << sprintf("⚠ %s\n", w);
    return;
  }
  io.out << sprintf("副本已创建: %s (%s)\n", r.NewName, r.NewPgID)
         << sprintf("  源页面: %s (%s), 卡片数 %d\n", r.SourceName, r.SourcePgID, r.SourceCards);
  // A count of zero is printed only when there are no warnings. Zero cards with one warning shows
  // just the warning; five cards show the count either way.
  if (r.NewCards > 0 || r.Warnings.empty()) io.out << sprintf("  副本卡片数: %d\n", r.NewCards);
  if (r.Released) {
    io.out << "  已自动发布 (release)\n";
  } else if (r.LegacyRelease) {
    io.out << "  BI 版本早于 7.2.0（无页面草稿态），副本已直接生效，无需 release\n";
  }
  for (const auto& w : r.Warnings) io.out << sprintf("  ⚠ %s\n", w);
}

}  // namespace

// Like the other runs here, it leaves making the client to withAuthClient and does its work in the
// callback.
Error RunPageRename(const PageRenameOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageRename(deps.io.out, client, opts.pgId, opts.name);
  });
}

Error RunPageMove(const PageMoveOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageMove(deps.io.out, client, opts.pgId, opts.parentDir);
  });
}

// Passes yes and force on separately; neither one implies the other at this level.
Error RunPageDelete(const PageDeleteOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageDelete(deps.io.out, client, opts.pgId, opts.yes, opts.force);
  });
}

Error RunPageSaveAs(const PageSaveAsOptions& opts, const RequestDeps& deps) {
  // The two are equal when both or neither were given, and either case is refused. Being given is
  // what counts: an explicit empty --suffix passes and yields the source page's name unchanged.
  if (opts.name.has_value() == opts.suffix.has_value()) return Error::New("必须且只能指定 --name 或 --suffix 之一");
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) -> Error {
    std::string source = live::trimText(opts.pgId);
    std::string name;
    // A suffix needs the source page's current name, which costs an extra request: "Sales" with
    // "_tarnvue" becomes "Sales_tarnvue". With --name that request is not made here.
    if (opts.suffix) {
      Result<live::saveAsPageSnapshot> src = live::fetchSaveAsPageSnapshot(client, source);
      if (!src) return errorf("读取源页面失败: %w", src.error());
      name = src->Name + *opts.suffix;
    } else {
      name = *opts.name;
    }
    // Checked after both branches, so it covers a blank --name and a combined name alike. Trimming
    // serves the test only; the name is sent with its blanks.
    if (live::trimText(name).empty()) return Error::New("副本名称不能为空");
    Result<live::pageSaveAsResult> result = live::runPageSaveAs(client, source, name, opts.parentDir);
    if (!result) return result.error();
    printSaveAs(deps.io, *result, opts.raw);
    return Error();
  });
}

Error RunPageSetDescription(const PageSetDescriptionOptions& opts, const RequestDeps& deps) {
  Result<std::string> text = live::descriptionFromFlags(opts.description, opts.file);
  if (!text) return text.error();
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    // The reply is passed on unchecked, success or failure, together with the texts for both
    // outcomes, so reportDescriptionReply decides what is printed and returned.
    return reportDescriptionReply(deps.io, live::modifyPageDescription(client, opts.pgId, *text, opts.visible),
                                  opts.raw, "修改页面描述失败", sprintf("页面描述已更新: %s\n", opts.pgId));
  });
}

}  // namespace tv::commands
