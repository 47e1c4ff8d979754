// Attached-card edit family: the content of an existing custom
// chart (loadContent, setScript, setHtml, setCss, setContent, setLibs,
// addLib). Content files are named from the script directory and read from
// inside the project's top folder only (links resolved, regular files,
// bounded); inline values override them;
// asset placeholders of every replaced part are resolved against the
// directory of the content files.
#include "convert/attached/family.h"

#include <set>
#include <string>
#include <utility>

#include "convert/card/asset_placeholders.h"
#include "runtime/script_paths.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

bool flag(const json::Object& ops, std::string_view key) {
  const json::Value* v = ops.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

Error escapes(const std::string& cardID, const std::string& baseName) {
  return errorf("attached card %s content path escapes script directory: %s", cardID, baseName);
}

// Reads one content file below absDir. A missing file gives nullopt.
Result<std::optional<std::string>> readContentFile(const std::string& absDir, const std::string& path) {
  Result<std::string> data = files::readRegularFileWithin(absDir, path);
  if (data) return std::optional<std::string>(std::move(*data));
  if (files::isNotExist(data.error())) return std::optional<std::string>();
  return data.error();
}

}  // namespace

Error applyAttachedContentOps(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* ops = intentObject(edit.result(), "contentOps");
  if (ops == nullptr) return Error();
  const std::string& cardID = payload.Card.CdID;
  if (payload.Card.CdType != payload::CardType::Custom) {
    return errorf(
        "attached card %s is not a custom chart (cdType=%d); loadContent()/setScript()/setHtml()/setCss()/setLibs() "
        "only apply to custom chart cards",
        cardID, payload.Card.CdType);
  }
  if (isBlankText(payload.Card.Meta)) return errorf("attached card %s has no card.meta for content updates", cardID);
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta");
  if (!meta) return meta.error();
  const std::string subType(strutil::trimAsciiSpace(json::stringMember(*meta, "subType")));
  if (subType != "SDK" && subType != "ECHARTS_LITE") {
    return errorf(
        "attached card %s has subType %q; content editing only applies to SDK/ECHARTS_LITE custom charts "
        "(COMPLEX_REPORT uses the Pro workflow; PLUGIN/PLUGIN_LITE content lives in the plugin marketplace; "
        "REPORT_FORM is a form template)",
        cardID, subType);
  }

  const std::string& scriptDir = edit.scriptDir();
  const std::string root = runtime::projectFileRoot(edit.result().ProjectDir, scriptDir);
  std::string contentDir = scriptDir;
  std::set<std::string> touched;  // in byte order: the order placeholders are resolved in
  const std::string baseName(strutil::trimAsciiSpace(json::stringMember(*ops, "baseName")));
  if (!baseName.empty()) {
    // The join cleans the path and keeps a leading "/" below the directory.
    const std::string base = files::joinPath(scriptDir, baseName);
    Result<std::string> absDir = files::absolutePath(root);
    if (!absDir) return absDir.error();
    Result<std::string> absBase = files::absolutePath(base);
    if (!absBase) return absBase.error();
    // The lexical test before any file is touched; the one on resolved
    // links with each file read. A base name that is the directory itself
    // names files beside it ("<dir>.js"), outside as well.
    if (!files::isWithin(*absDir, *absBase)) return escapes(cardID, baseName);

    const std::string scriptPath = base + ".js";
    Result<std::optional<std::string>> script = readContentFile(*absDir, scriptPath);
    if (!script) {
      if (files::isOutsideDir(script.error())) return escapes(cardID, baseName);
      return errorf("attached card %s read content file %s: %w", cardID, scriptPath, script.error());
    }
    if (!*script) return errorf("attached card %s content file not found: %s", cardID, scriptPath);
    meta->set("script", std::move(**script));
    touched.insert("script");
    for (const char* key : {"css", "html"}) {
      const std::string path = base + "." + key;
      Result<std::optional<std::string>> file = readContentFile(*absDir, path);
      if (!file) {
        if (files::isOutsideDir(file.error())) return escapes(cardID, baseName);
        return errorf("attached card %s read content file %s: %w", cardID, path, file.error());
      }
      if (!*file) continue;
      meta->set(key, std::move(**file));
      touched.insert(key);
    }
    contentDir = files::dirName(base);
  }

  // Inline values override the files, an empty text included.
  for (const char* key : {"script", "html", "css"}) {
    if (!flag(*ops, std::string(key) + "Set")) continue;
    meta->set(key, json::stringMember(*ops, key));
    touched.insert(key);
  }

  for (const std::string& key : touched) {
    const json::Value* text = meta->find(key);
    if (text == nullptr || !text->isString() || text->asString().empty()) continue;
    Result<std::string> replaced = replaceAssetPlaceholders(text->asString(), contentDir);
    if (!replaced) return errorf("attached card %s %s: %w", cardID, key, replaced.error());
    meta->set(key, std::move(*replaced));
  }

  if (flag(*ops, "libsSet")) {
    json::Array libs;
    if (flag(*ops, "libsAppend")) {
      if (const json::Value* current = meta->find("libs"); current != nullptr && current->isArray()) {
        libs = current->asArray();
      }
    }
    if (const json::Value* added = ops->find("libs"); added != nullptr && added->isArray()) {
      for (const json::Value& url : added->asArray()) libs.push_back(url);
    }
    meta->set("libs", json::Value(std::move(libs)));
  }

  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
