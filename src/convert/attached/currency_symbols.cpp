// Attached-card edit family: currency symbols swapped
// (replaceCurrencySymbol) in every currency number format of the meta, one
// replacement after the other, so a chain of replacements applies as a chain.
#include "convert/attached/family.h"

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// Walks the tree: each object whose formatType is "CURRENCY" in any letter
// case and whose prefix (a missing or non-text one counting as "") equals
// `from` gets the prefix `to`.
void replaceCurrencySymbolInValue(json::Value& value, const std::string& from, const std::string& to) {
  if (value.isArray()) {
    for (json::Value& item : value.asArray()) replaceCurrencySymbolInValue(item, from, to);
    return;
  }
  if (!value.isObject()) return;
  json::Object& object = value.asObject();
  const json::Value* formatType = object.find("formatType");
  if (formatType != nullptr && formatType->isString() && strutil::upper(formatType->asString()) == "CURRENCY") {
    const json::Value* prefix = object.find("prefix");
    const std::string current = prefix != nullptr && prefix->isString() ? prefix->asString() : std::string();
    if (current == from) object.set("prefix", to);
  }
  for (auto& [key, member] : object) replaceCurrencySymbolInValue(member, from, to);
}

}  // namespace

Error applyAttachedCurrencySymbols(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Array* replacements = intentList(edit.result(), "currencySymbolReplacements");
  if (replacements == nullptr || replacements->empty()) return Error();
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for currency symbol updates", payload.Card.CdID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta");
  if (!meta) return meta.error();
  json::Value tree(std::move(*meta));
  for (const json::Value& r : *replacements) {
    const std::string from = r.isObject() ? json::stringMember(r.asObject(), "from") : std::string();
    const std::string to = r.isObject() ? json::stringMember(r.asObject(), "to") : std::string();
    replaceCurrencySymbolInValue(tree, from, to);
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(tree.asObject()));
  return Error();
}

}  // namespace tv::convert
