// Complex reports (createComplexReportPro) with their data views.
#include "convert/stages.h"

#include <utility>

#include "base/json/json_stored_texts.h"
#include "base/unicode.h"
#include "convert/attached/family.h"
#include "convert/card/complex_report.h"

namespace tv::convert {

Result<ConvertedCardFamily> convertComplexReportStage(runtime::ComplexReportProResult& result,
                                                      const std::string& cardID,
                                                      const payload::PackagerConfig& config,
                                                      const SchemaMap& schemas, const std::string& scriptDir,
                                                      DsInfoCache* dsInfos) {
  Result<ConvertedCardFamily> family = ComplexReportProResultToPayload(result, cardID, config, schemas, dsInfos);
  if (!family || unicode::trimSpace(result.BasePath).empty()) return family;
  // Rebuilt from its script, the report is still the card the server
  // created: its base's creation time stands. A base that cannot be read is
  // the checkout manifest's and the change summary's to report.
  const std::string dir = unicode::trimSpace(result.SourceDir).empty() ? scriptDir : result.SourceDir;
  Result<payload::CardPayload> base = LoadComplexReportProBasePayload(result.BasePath, config, dir);
  if (!base) return family;
  payload::CardMetaPayload& card = family->ParentPayload.Card;
  if (base->Card.Ctime.hasValue() && !base->Card.Ctime->empty()) card.Ctime = *base->Card.Ctime;
  // A text the script writes as the base stored it goes back in its stored
  // form (a lone surrogate's escape, which reads as U+FFFD).
  for (auto [text, stored] : {std::pair(&card.Meta, &base->Card.Meta), std::pair(&card.Settings, &base->Card.Settings)}) {
    if (stored->hasValue()) restoreStoredForms(card, *text, json::StoredTextForms::of((*stored)->whole().view()));
  }
  return family;
}

}  // namespace tv::convert
