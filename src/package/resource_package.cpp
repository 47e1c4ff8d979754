// Writing the ZIP resource package: checks, header, descriptor with the
// attachment items, then the archive.
#include "package/resource_package.h"

#include <chrono>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/timefmt.h"
#include "package/card_stream.h"
#include "package/validate.h"
#include "package/zip_writer.h"
#include "runtime/randutil.h"

namespace tv::package {

namespace {

// Compares plain ranges, so the answer does not depend on the locale and bytes of non-ASCII
// letters are refused.
bool isASCIIAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The last element of a store path, trailing slashes ignored.
std::string storeSaveName(std::string_view storePath) {
  while (!storePath.empty() && storePath.back() == '/') storePath.remove_suffix(1);
  // For "/files/logo.png//" both trailing slashes are gone by now, the last slash left is at 6,
  // and the result is "logo.png". A path without a slash comes back whole, one made only of
  // slashes comes back empty.
  const size_t slash = storePath.rfind('/');
  return std::string(slash == std::string_view::npos ? storePath : storePath.substr(slash + 1));
}

// A target path decides the shape: when it is set the store path is ignored, and a missing source
// path is filled with the target path. Otherwise the store path is written along with the name
// taken from its end.
json::Object appendixFile(const payload::AppendixEntry& entry) {
  json::Object file = json::Object::record();
  if (!entry.TargetPath.empty()) {
    file.set("sourcePath", entry.SourcePath.empty() ? entry.TargetPath : entry.SourcePath);
    file.set("targetPath", entry.TargetPath);
  } else {
    file.set("resourcePath", entry.StorePath);
    file.set("saveName", storeSaveName(entry.StorePath));
  }
  return file;
}

using OwnerKey = std::pair<int64_t, std::string>;

// The pointers lead into the caller's attachment list, so a group is valid only while that list is
// unchanged. attachGroup sets `matched`, and an owner still unmatched after all resources are made
// is an error.
struct OwnerGroup {
  std::vector<const payload::AppendixEntry*> entries;
  bool matched = false;
};

// entryName carries no folder; the package's root folder is put in front when the file is added to
// the archive.
struct FileToWrite {
  std::string entryName;
  std::string filePath;
};

// The attachments of one resource: items for its descriptor entry, files to
// write for the archive.
void attachGroup(OwnerGroup& group, payload::ResourceMeta& resource, std::vector<FileToWrite>& files) {
  group.matched = true;
  for (const payload::AppendixEntry* entry : group.entries) {
    // The one name drawn here goes both into the descriptor item and into the file list, which
    // ties the archive entry to its item. It is copied into the item first because the next line
    // moves it away.
    std::string entryName = runtime::GenerateResourceID() + attachmentEntryExtension(entry->FilePath);
    resource.AppendixList.push_back(payload::AppendixItem{appendixFile(*entry), entryName});
    files.push_back(FileToWrite{std::move(entryName), entry->FilePath});
  }
}

}  // namespace

// Keeps the case and only the last extension: "/a.b/report.XLSX" gives ".XLSX" and "x.tar.gz"
// gives ".gz". Dots in folder names do not count, as only the part after the last slash is
// searched.
std::string attachmentEntryExtension(std::string_view filePath) {
  const size_t slash = filePath.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view ext = last.substr(dot);
  // The length includes the dot, so one to ten characters may follow it; "notes." leaves only the
  // dot and gives no extension.
  if (ext.size() < 2 || ext.size() > 11) return "";
  for (size_t i = 1; i < ext.size(); ++i) {
    if (!isASCIIAlnum(ext[i])) return "";
  }
  return std::string(ext);
}

// Adds to the caller's list and set instead of returning a new list, so IDs stay unique across
// several cards when the same pair is passed each time. Text that does not parse, or is not an
// object, adds nothing and raises no error.
void extractFieldIDs(std::string_view metaJSON, std::vector<std::string>& fieldIDs, std::set<std::string>& seen) {
  Result<json::Value> parsed = json::parseOrdered(metaJSON);
  if (!parsed.ok() || !parsed->isObject()) return;
  const json::Object& meta = parsed->asObject();
  auto note = [&](const json::Object* field) {
    if (field == nullptr) return;
    const json::Value* id = field->find("fdId");
    if (id == nullptr || !id->isString() || id->asString().empty()) return;
    if (seen.insert(id->asString()).second) fieldIDs.push_back(id->asString());
  };
  if (const json::Object* zones = json::objectMember(json::objectMember(meta, "chartMain"), "zoneData")) {
    // Every zone whose value is a list is searched, whatever its name; other zone values and list
    // items that are not objects are passed over.
    for (const auto& [zone, list] : *zones) {
      if (!list.isArray()) continue;
      for (const json::Value& field : list.asArray()) {
        if (field.isObject()) note(&field.asObject());
      }
    }
  }
  note(json::objectMember(json::objectMember(meta, "source"), "field"));
}

// Every ID is paired with an empty text. Dataset and field IDs are listed once, in the order first
// met, while card and page IDs are listed as given. Two cards on ds1 with fields f1, f2 and f2, f3
// give one dsIds pair and the fdIds f1, f2, f3.
payload::IDNamespaceMap buildIDNamespaceMapping(const std::vector<payload::CardPayload>& cards,
                                                const std::vector<payload::PagePayload>& pages) {
  std::vector<payload::TextPair> cdIDs, dsIDs, fdIDs, pgIDs;
  std::set<std::string> datasets, fieldSeen;
  std::vector<std::string> fields;
  for (const payload::CardPayload& card : cards) {
    cdIDs.emplace_back(card.Card.CdID, "");
    if (card.Card.DsID.hasValue() && !card.Card.DsID->empty() && datasets.insert(*card.Card.DsID).second) {
      dsIDs.emplace_back(*card.Card.DsID, "");
    }
    if (card.Card.Meta.hasValue()) extractFieldIDs(card.Card.Meta->whole().view(), fields, fieldSeen);
  }
  for (std::string& id : fields) fdIDs.emplace_back(std::move(id), "");
  for (const payload::PagePayload& page : pages) pgIDs.emplace_back(page.Page.PgID, "");

  payload::IDNamespaceMap mapping;  // keys are written sorted: cdIds, dsIds, fdIds, pgIds
  // An empty list leaves its key out of the mapping instead of writing an empty one.
  if (!cdIDs.empty()) mapping["cdIds"] = std::move(cdIDs);
  if (!dsIDs.empty()) mapping["dsIds"] = std::move(dsIDs);
  if (!fdIDs.empty()) mapping["fdIds"] = std::move(fdIDs);
  if (!pgIDs.empty()) mapping["pgIds"] = std::move(pgIDs);
  return mapping;
}

// Steps 1 to 6 add nothing to the archive, so bad input is reported before the first entry. An
// error from step 7 can leave entries already added, and the archive is then not a complete
// package.
Error WriteResourcePackage(const std::vector<payload::CardPayload>& cards,
                           const std::vector<payload::PagePayload>& pages,
                           const std::vector<payload::AppendixEntry>& attachments,
                           const payload::PackagerConfig& config, ZipArchiveWriter& archive) {
  // 1. Every card and selector must sit on a page of the package.
  std::vector<std::string> membership = validatePackagePageMembership(cards, pages);
  if (!membership.empty()) return errorf("invalid resource package: %s", strutil::join(membership, "; "));

  // 2. Header values.
  const auto now = stampClock();
  const std::string packageTime = localDateTime(now);
  const int64_t nowMillis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // This ID is used twice: as the header's template ID and as the name of the folder that holds
  // every entry.
  const std::string packageID = "PK-" + runtime::GenerateResourceID();
  payload::ExportHeader header;
  header.Version = "1.0.0";
  header.FromDomID = config.FromDomID;
  header.FromUID = config.FromUID;
  header.IDNamespaceMapping = buildIDNamespaceMapping(cards, pages);
  header.PackageStartTime = packageTime;
  header.PackageEndTime = packageTime;
  header.CustomPackageName = sprintf("tarnvue-%d", nowMillis);
  header.TemplateID = packageID;
  header.ExportFailureReports = json::Array{};
  header.ExportWarningReports = json::Array{};
  header.NeedCheckPackage = true;
  header.ServerVersion = config.ServerVersion;
  header.MinimumSupportServerVersion = config.MinimumSupportServerVersion;

  // 3. Attachments grouped by owner, in list order.
  std::map<OwnerKey, OwnerGroup> groups;
  // The map sorts its keys, so the order in which owners first appear is kept apart; step 5 then
  // reports the first unmatched owner of the attachment list.
  std::vector<OwnerKey> ownerOrder;
  for (const payload::AppendixEntry& entry : attachments) {
    if (entry.ResourceType != payload::kResourceTypePage && entry.ResourceType != payload::kResourceTypeCard) {
      return errorf("attachment %s has unsupported resource type %d", entry.FilePath, entry.ResourceType);
    }
    // Trimming serves only this test. The key keeps the ID as given, so an ID with a stray blank
    // does not match the resource without it.
    if (strutil::trimAsciiSpace(entry.ResourceID).empty()) return errorf("attachment %s has empty resource ID", entry.FilePath);
    OwnerKey key{entry.ResourceType, entry.ResourceID};
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) ownerOrder.push_back(key);
    it->second.entries.push_back(&entry);
  }

  // 4. The descriptor's resources: cards, then pages, each with its
  // attachments.
  std::vector<FileToWrite> files;
  // Besides building the resource, this draws the entry names and appends to `files`, so it must
  // run once for each resource, cards before pages. A second call for the same resource would list
  // its attachments again under new names.
  auto resourceOf = [&](int64_t type, const std::string& id, const char* description, json::Value meta) {
    payload::ResourceMeta resource;
    resource.ResourceID = id;
    resource.ResourceType = type;
    resource.Description = description;
    resource.Meta = std::move(meta);
    if (auto it = groups.find(OwnerKey{type, id}); it != groups.end()) attachGroup(it->second, resource, files);
    return resource;
  };
  // The attachment items (and their entry names, drawn in order) first; the
  // cards' payloads are made into JSON as they are written.
  std::vector<std::vector<payload::AppendixItem>> cardItems(cards.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    // Only the attachment items are kept, so the payload is left as null here; its JSON is made
    // later, when the card is written.
    cardItems[i] = resourceOf(payload::kResourceTypeCard, cards[i].Card.CdID, "card", json::Value()).AppendixList;
  }
  std::vector<payload::ResourceMeta> pageResources;
  pageResources.reserve(pages.size());
  for (const payload::PagePayload& page : pages)
    pageResources.push_back(resourceOf(payload::kResourceTypePage, page.Page.PgID, "page", page.toJSON()));

  // 5. Every attachment owner must be one of the package's resources.
  for (const OwnerKey& key : ownerOrder) {
    if (!groups.at(key).matched) {
      return errorf("attachment owner resource type %d ID %s is not present in the package", key.first, key.second);
    }
  }

  // 6. Every attachment's file, checked before anything is written (and
  // read as its entry is written, one at a time).
  std::vector<int64_t> fileSizes;
  fileSizes.reserve(files.size());
  for (const FileToWrite& file : files) {
    // The reader leaves scope at the end of each turn, so the files are not all held open
    // together. The size found is kept at the same index as the file and handed to addFile later.
    Result<files::RegularFileReader> opened = files::RegularFileReader::open(file.filePath, files::kMaxNamedFileBytes);
    if (!opened) return errorf("read attachment %s: %w", file.filePath, opened.error());
    fileSizes.push_back(opened->size());
  }

  // 7. The archive: the header, the descriptor deflated into it as its
  // windows of cards are written (never whole, never uncompressed
  // anywhere), then the attachments.
  const std::string root = packageID + "/";
  if (Error e = archive.add(root + "meta.json", json::writeIndented(header.toJSON()))) return e;
  const size_t total = cards.size() + pages.size();
  OrderedValues items;
  items.count = cards.size();
  items.textBytes = [&](size_t i) { return cardTextBytes(cards[i].Card); };
  // Builds the card's resource again without calling resourceOf, which would draw fresh entry
  // names that no longer fit the file list. The items prepared above are copied in by card index.
  items.value = [&](size_t i) {
    payload::ResourceMeta resource;
    resource.ResourceID = cards[i].Card.CdID;
    resource.ResourceType = payload::kResourceTypeCard;
    resource.Description = "card";
    resource.Meta = cards[i].toJSON();
    resource.AppendixList = cardItems[i];
    return resource.toJSON();
  };
  // A failed archive takes nothing more: the cards not yet written are not made.
  items.stopped = [&] { return archive.failed(); };
  // One card and one page come out as "[", a line break and two blanks, the card, a comma with the
  // same break, the page, then a line break and "]". With neither, only "[]" is written.
  const PieceWriter descriptor = [&](const PieceSink& out) {
    auto separator = [](size_t i) -> std::string_view { return i > 0 ? ",\n  " : "\n  "; };
    const json::WriteOptions indented{2, true};
    out(total == 0 ? "[]" : "[");
    writeInOrder(items, separator, indented, 1, out);
    for (size_t j = 0; j < pageResources.size(); ++j) {
      // Pages continue the count of the cards: after two cards the first page has index 2 and gets
      // a comma, with no cards it has index 0 and gets none.
      out(separator(cards.size() + j));
      json::writeStreamed(pageResources[j].toJSON(), indented, 1, out);
    }
    if (total > 0) out("\n]");
    return Error();
  };
  // The root ends in a slash, so the entry name ends with "/descriptor.json", the form
  // readPackageDescriptor searches for.
  if (Error e = archive.add(root + "descriptor.json", descriptor)) return e;
  for (size_t i = 0; i < files.size(); ++i) {
    if (Error e = archive.addFile(root + files[i].entryName, files[i].filePath, fileSizes[i],
                                  files::kMaxNamedFileBytes, "attachment")) {
      return e;
    }
  }
  return Error();
}

// The inputs are captured by reference, so the callback may run only during this call.
Result<ArchiveFile> BuildResourcePackageFile(const std::vector<payload::CardPayload>& cards,
                                             const std::vector<payload::PagePayload>& pages,
                                             const std::vector<payload::AppendixEntry>& attachments,
                                             const payload::PackagerConfig& config, std::string_view folderPrefix) {
  return writeArchiveFile(folderPrefix, [&](ZipArchiveWriter& archive) {
    return WriteResourcePackage(cards, pages, attachments, config, archive);
  });
}

}  // namespace tv::package
