// The preview run and its outputs.
#include "commands/preview/preview.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <set>
#include <system_error>
#include <thread>

#include "base/files/standard_output.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/files/keep_until_exit.h"
#include "base/parallel.h"
#include "base/files/scope_guards.h"
#include "changes/change_summary.h"
#include "commands/common/project_dir.h"
#include "convert/page/image_assets.h"
#include "package/build_run.h"
#include "package/card_stream.h"
#include "package/inherited_validation.h"
#include "report/attach/template_checks.h"
#include "snapshots/theme_colors.h"
#include "theme/card_theme.h"

namespace tv::commands {

namespace {

constexpr const char* kPreviewFile = ".preview.json";

// The directory of a project path: the path itself, or the directory of a
// script given instead.
std::string previewDir(const std::string& projectPath) {
  if (files::fileExists(projectPath) && !files::isDir(projectPath)) return files::dirName(projectPath);
  return projectPath;
}

json::Value cardSummary(const payload::CardPayload& card) {
  json::Object o;
  o.set("cdId", card.Card.CdID);
  o.set("cdType", card.Card.CdType);
  if (card.Card.ChartType.hasValue()) o.set("chartType", *card.Card.ChartType);
  if (card.Card.DsID.hasValue() && !card.Card.DsID->empty()) o.set("dsId", *card.Card.DsID);
  o.set("name", card.Card.Name);
  return json::Value(std::move(o));
}

json::Value pageSummary(const payload::PagePayload& page) {
  json::Object o;
  o.set("cardCount", int64_t(page.PageCardRels ? page.PageCardRels->size() : 0));
  o.set("name", page.Page.Name);
  o.set("pgId", page.Page.PgID);
  return json::Value(std::move(o));
}

Error writeText(std::ostream& out, const std::string& text) {
  out << text << "\n";
  return files::outputFailure(out);
}

Error writeJSON(std::ostream& out, const json::Value& v) { return writeText(out, json::writeIndentedSpread(v)); }

// .preview.json written on a thread of its own from the end of the build:
// the cards' part at once, the rest once the change summary is handed over,
// then the file put in place. A command that fails before that leaves the
// file as it was.
class PayloadFileWriter {
 public:
  PayloadFileWriter(const std::string& projectPath, const std::vector<payload::CardPayload>& cards,
                    const std::vector<payload::PagePayload>& pages)
      : projectPath_(projectPath), cards_(cards), pages_(pages) {
    try {
      thread_ = std::jthread([this] { writeFile([this] { return changes_.get_future().get(); }); });
    } catch (const std::system_error&) {
      // No thread to be had: everything is done in finish().
    }
  }

  ~PayloadFileWriter() {
    if (!handedOver_) changes_.set_value(nullptr);
  }

  // Hands over the change summary (alive until wait()): the file is finished and written.
  void finish(const json::Array& changes) {
    handedOver_ = true;
    if (thread_.joinable()) {
      changes_.set_value(&changes);
      return;
    }
    writeFile([&changes] { return &changes; });
  }

  // The path written, or why it was not. What the writing threw (a card
  // text that could not be read back) is thrown again here, on the
  // caller's thread; its temporary file is gone by then.
  Result<std::string> wait() {
    if (thread_.joinable()) thread_.join();
    if (thrown_) std::rethrow_exception(thrown_);
    return std::move(*written_);
  }

 private:
  // The cards' part, then, once the change summary is there (nullptr:
  // abandoned, the file left as it was), the rest and the file put in place.
  void writeFile(const std::function<const json::Array*()>& changeSummary) {
    try {
      PreviewPayloadFile file(projectPath_);
      writePreviewPayloadCards(cards_, file.sink());
      const json::Array* changes = changeSummary();
      if (changes == nullptr) return;
      writePreviewPayloadRest(pages_, *changes, file.sink());
      written_ = file.commit();
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  const std::string& projectPath_;
  const std::vector<payload::CardPayload>& cards_;
  const std::vector<payload::PagePayload>& pages_;
  std::promise<const json::Array*> changes_;
  bool handedOver_ = false;
  std::optional<Result<std::string>> written_;
  std::exception_ptr thrown_;
  std::jthread thread_;  // last: joined before the rest goes
};


}  // namespace

json::Value previewFullObject(const std::vector<payload::CardPayload>& cards,
                              const std::vector<payload::PagePayload>& pages, const json::Array& changeSummary) {
  json::Array cardList;
  cardList.reserve(cards.size());
  cardList.resize(cards.size());
  parallel::forEachIndex(cards.size(), [&](size_t i) { cardList[i] = cards[i].toJSON(); });
  json::Object o;
  o.set("cards", json::Value(std::move(cardList)));
  o.set("changeSummary", json::Value(changeSummary));
  if (!pages.empty()) {
    json::Array pageList;
    pageList.reserve(pages.size());
    for (const payload::PagePayload& p : pages) pageList.push_back(p.toJSON());
    o.set("pages", json::Value(std::move(pageList)));
  }
  return json::Value(std::move(o));
}

json::Value previewSummaryObject(const std::vector<payload::CardPayload>& cards,
                                 const std::vector<payload::PagePayload>& pages, const json::Array& changeSummary,
                                 const std::optional<std::string>& payloadFile, size_t validationErrors) {
  json::Array cardList, pageList;
  for (const payload::CardPayload& c : cards) cardList.push_back(cardSummary(c));
  for (const payload::PagePayload& p : pages) pageList.push_back(pageSummary(p));
  json::Object o;
  o.set("cards", json::Value(std::move(cardList)));
  o.set("changeSummary", json::Value(changeSummary));
  o.set("note", payloadFile ? "全量 CardPayload/PagePayload 已写入 payloadFile；需要全量 stdout 输出用 --full"
                            : "全量 payload 落盘失败（工程目录不可写？），本次无 payloadFile；需要全量输出请用 --full");
  o.set("pages", json::Value(std::move(pageList)));
  o.set("payloadFile", payloadFile ? json::Value(*payloadFile) : json::Value());
  o.set("validationErrors", int64_t(validationErrors));
  return json::Value(std::move(o));
}

std::string previewPayloadPath(const std::string& projectPath) {
  return files::joinPath(previewDir(projectPath), kPreviewFile);
}

void writePreviewPayloadCards(const std::vector<payload::CardPayload>& cards, const TextSink& out) {
  out(cards.empty() ? "{\n  \"cards\": []" : "{\n  \"cards\": [");
  package::OrderedValues items;
  items.count = cards.size();
  items.textBytes = [&](size_t i) { return package::cardTextBytes(cards[i].Card); };
  items.value = [&](size_t i) { return cards[i].toJSON(); };
  package::writeInOrder(
      items, [](size_t i) -> std::string_view { return i > 0 ? ",\n    " : "\n    "; }, json::WriteOptions{2, true}, 2,
      out);
  if (!cards.empty()) out("\n  ]");
}

void writePreviewPayloadRest(const std::vector<payload::PagePayload>& pages, const json::Array& changeSummary,
                             const TextSink& out) {
  const json::WriteOptions opts{2, true};
  out(",\n  \"changeSummary\": ");
  json::writeStreamed(json::Value(changeSummary), opts, 1, out);
  if (!pages.empty()) {
    json::Array pageList;
    pageList.reserve(pages.size());
    for (const payload::PagePayload& p : pages) pageList.push_back(p.toJSON());
    out(",\n  \"pages\": ");
    json::writeStreamed(json::Value(std::move(pageList)), opts, 1, out);
  }
  out("\n}\n");
}

PreviewPayloadFile::PreviewPayloadFile(const std::string& projectPath)
    : path_(previewPayloadPath(projectPath)),
      file_(path_),
      sink_([this](std::string_view piece) { file_.write(piece); }) {}

Result<std::string> PreviewPayloadFile::commit() {
  if (Error e = file_.commit()) return errorf("write %s: %w", kPreviewFile, e);
  return path_;
}

Result<std::vector<std::string>> previewCheckoutWarnings(const std::string& projectPath,
                                                         const std::vector<payload::CardPayload>& cards) {
  std::vector<std::string> warnings;
  const std::string manifestPath = files::joinPath({previewDir(projectPath), ".tarnvue", "manifest.json"});
  Result<std::string> text = files::readRegularFile(manifestPath);
  if (!text) {
    if (files::isNotExist(text.error())) return warnings;
    return errorf("read checkout manifest for preview warnings: %w", text.error());
  }
  Result<json::Value> manifest = json::parse(*text);
  if (!manifest) return errorf("decode checkout manifest for preview warnings: %w", manifest.error());
  std::set<std::string> checkedOut;
  if (!manifest->isObject()) {
    return errorf("decode checkout manifest for preview warnings: %w", json::kindMismatchError(*manifest, "manifest"));
  }
  if (const json::Value* ids = manifest->get("cardIds"); ids != nullptr && !ids->isNull()) {
    if (!ids->isArray()) {
      return errorf("decode checkout manifest for preview warnings: %w", json::kindMismatchError(*ids, "cardIds"));
    }
    for (const json::Value& id : ids->asArray()) {
      if (!id.isString()) {
        return errorf("decode checkout manifest for preview warnings: %w", json::kindMismatchError(id, "cardIds"));
      }
      checkedOut.insert(id.asString());
    }
  }

  std::set<std::string> linked;
  for (const payload::CardPayload& card : cards) {
    if (!payload::isSelectorCardType(card.Card.CdType)) continue;
    for (std::string& id : theme::selectorAsFilterTargetIDs(card)) linked.insert(std::move(id));
  }
  if (linked.empty()) return warnings;
  for (const payload::CardPayload& card : cards) {
    const std::string& id = card.Card.CdID;
    if (id.empty() || checkedOut.count(id) != 0 || !payload::isSelectorTargetCardType(card.Card.CdType) ||
        linked.count(id) != 0)
      continue;
    warnings.push_back(sprintf("新增卡片 %q (%s) 未被任何已有筛选器联动；如果它应该跟随页面筛选，请在对应 "
                               "attachCard(selectorId, ...).addLink(%q, \"目标字段名\") 中补充。",
                               card.Card.Name, id, id));
  }
  return warnings;
}

Error printPreviewCheckoutWarnings(const std::string& projectPath, const std::vector<payload::CardPayload>& cards,
                                   std::ostream& err) {
  Result<std::vector<std::string>> warnings = previewCheckoutWarnings(projectPath, cards);
  if (!warnings) return warnings.error();
  if (warnings->empty()) return Error();
  err << "Preview warnings:\n";
  for (const std::string& w : *warnings) err << "  ⚠ " << w << "\n";
  return Error();
}

Error previewPayloadValidationErr(const std::vector<std::string>& blocking) {
  if (blocking.empty()) return Error();
  return errorf("payload validation failed with %d error(s) — fix before pack/publish", blocking.size());
}

namespace {

Error runPreview(const PreviewOptions& opts, const LocalBuildDeps& deps) {
  std::ostream& err = deps.io.err;
  Result<std::string> dir = resolveProjectDir(opts.args, opts.dir);
  if (!dir) return dir.error();
  Result<LocalBuild> build = runLocalBuild(*dir, ThemeLogLine::UnlessFallback, deps, true);
  if (!build) {
    // Preview has no server of its own: say where the snapshot comes from.
    if (snapshots::isMissingThemeColorsNotFetched(build.error())) {
      return Error::Wrap(
          build.error().message() + "\ntheme-colors.js is missing: `tarnvue theme-color sync -d " + *dir + "` writes it",
          build.error());
    }
    return build.error();
  }
  // The build is kept until the process ends; the templates compiled for
  // its complex reports are not: their directories go when this returns.
  const RunAtEnd releaseTemplates(
      [results = build->Results] { report::releaseCompiledTemplates(results->ComplexReports); });
  const convert::ConvertedResults& converted = build->Converted;
  const auto& cards = converted.CardPayloads;
  const auto& pages = converted.PagePayloads;

  std::optional<json::Array> changes;  // the writer reads them until it is waited for
  std::optional<PayloadFileWriter> fileWriter;
  if (!opts.full) fileWriter.emplace(*dir, cards, pages);

  // Only the checks of the local image files count here.
  if (auto checked = convert::buildImageAssetAppendixes(*dir, converted.ImageAssets); !checked) return checked.error();
  if (Error e = package::checkIDAssignments(converted.IDAssignments, err)) return e;
  if (Error e = printPreviewCheckoutWarnings(*dir, cards, err)) return e;
  // The change summary and the payload file do not depend on the payload
  // validation: the file is finished on its thread while the validation
  // runs and prints (both only read the payloads).
  auto summary = changes::buildChangeSummary(*build->Results, cards, pages, build->Config);
  if (summary) {
    changes = changes::changeSummaryJSON(*summary);
    if (fileWriter) fileWriter->finish(*changes);
  }
  const std::vector<std::string> blocking =
      package::reportPayloadValidation(build->Results.get(), build->Config, cards, pages, build->Inherited, err);
  // The summary of standard output is made while the file is finished, as
  // if it will be written (made again in the rare case it is not).
  auto summaryText = [&](const std::optional<std::string>& payloadFile) {
    return json::writeIndentedSpread(previewSummaryObject(cards, pages, *changes, payloadFile, blocking.size()));
  };
  std::string printed;
  std::optional<Result<std::string>> written;
  if (fileWriter && changes) {
    printed = summaryText(previewPayloadPath(*dir));
    written = fileWriter->wait();
  }
  if (!blocking.empty()) {
    err << sprintf("(%d payload validation error(s) found — fix before pack/publish)\n\n", blocking.size());
  }
  if (!summary) return summary.error();

  if (opts.full) {
    json::Value full = previewFullObject(cards, pages, *changes);
    if (Error e = writeJSON(deps.io.out, full)) return e;
    lifetime::keepUntilExit(std::move(full));
  } else {
    if (!*written) {
      err << sprintf("warning: %v；全量 payload 未落盘，需要时用 --full\n", written->error());
      printed = summaryText(std::nullopt);
    }
    if (Error e = writeText(deps.io.out, printed)) return e;
  }
  lifetime::keepUntilExit(std::move(*build));
  return previewPayloadValidationErr(blocking);
}

}  // namespace

Error RunPreview(const PreviewOptions& opts, const LocalBuildDeps& deps) {
  // A card text put away in the temporary folder that cannot be read back
  // ends the preview, on whichever thread it was read, in the words that
  // name the folder; the payload file's temporary file is gone by then.
  try {
    return runPreview(opts, deps);
  } catch (const payload::UnreadableCardText& e) {
    return Error::New(e.what());
  }
}

}  // namespace tv::commands
