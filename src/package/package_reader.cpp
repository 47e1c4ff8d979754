// The resource package read back: descriptor, payloads, resources, page
// targets and the customSort normalisation with its in-memory rewrite.
#include "package/package_reader.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "package/validate.h"
#include "package/zip_layout.h"
#include "xlsx/package.h"
#include "xlsx/zip_handle.h"

namespace tv::package {

namespace {

// The leading slash is part of the match, so the descriptor has to lie inside a folder:
// "pack/descriptor.json" matches, a bare "descriptor.json" at the top level does not.
constexpr std::string_view kDescriptorSuffix = "/descriptor.json";

// The 16 is the length of the suffix. Testing it first keeps the subtraction from wrapping below
// zero for shorter names; both have to change together if the suffix ever does.
bool isDescriptorName(const std::string& name) {
  return name.size() >= 16 && name.compare(name.size() - kDescriptorSuffix.size(), kDescriptorSuffix.size(),
                                           kDescriptorSuffix) == 0;
}

// The index is what replaceZipEntry uses to pick the entry to rewrite; the name only goes into its
// error texts.
struct descriptorLocation {
  std::string content;
  std::string name;
  uint64_t index = 0;
};

Result<descriptorLocation> findDescriptor(const std::string& packageBytes) {
  Result<xlsx::Package> pkg = xlsx::Package::openBytes(packageBytes, "resource");
  if (!pkg) return errorf("read package zip: %w", pkg.error());
  // Two entries of one name would be checked as the first and imported as
  // whichever the server takes: such a package is refused whole.
  std::set<std::string_view> names;
  // The set holds views into the names owned by pkg, so it must not outlive pkg. The whole archive
  // is checked before a descriptor is chosen, which means a repeated attachment name refuses the
  // package too.
  for (const auto& e : pkg->entries()) {
    if (!names.insert(e.name).second) {
      return errorf("read package zip: duplicate entry %q; the package cannot be read faithfully", e.name);
    }
  }
  // The first match in archive order wins, at whatever folder depth. A match that cannot be read
  // ends the search with its error instead of trying a later one.
  for (const auto& e : pkg->entries()) {
    if (!isDescriptorName(e.name)) continue;
    Result<std::string> content = pkg->read(e, kMaxDescriptorBytes);
    if (!content) return errorf("read descriptor.json: %w", content.error());
    return descriptorLocation{std::move(*content), e.name, e.index};
  }
  return Error::New("descriptor.json not found in package zip");
}

// One entry of the descriptor as the readers need it.
struct descriptorEntry {
  std::string ResourceID;      // resourceId
  int64_t ResourceType = 0;    // resourceType
  std::optional<json::Value> Meta;  // meta, as it is
};

// The field reads are chained and their error is looked at once, at the end, so `out` may be
// partly filled when an error comes back; decodeDescriptor then drops it.
Error decodeJSON(const json::Value& v, descriptorEntry& out) {
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "ResourceMeta", obj)) return err;
  json::FieldReader r(obj, "ResourceMeta");
  r.str("resourceId", out.ResourceID).integer("resourceType", out.ResourceType).keptValue("meta", out.Meta);
  return r.error();
}

// Gives exactly one entry per list item, in list order. normalizeDescriptorPayloads relies on this
// to use the same index in its second parse of the text, so an item must not be skipped here.
Result<std::vector<descriptorEntry>> decodeDescriptor(const std::string& descriptor) {
  Result<json::Value> doc = json::parse(descriptor);
  if (!doc) return errorf("parse descriptor.json: %w", doc.error());
  if (!doc->isArray()) return errorf("parse descriptor.json: %w", json::kindMismatchError(*doc, "a resource list"));
  std::vector<descriptorEntry> out;
  for (const auto& item : doc->asArray()) {
    descriptorEntry e;
    if (Error err = decodeJSON(item, e)) return errorf("parse descriptor.json: %w", err);
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<descriptorEntry>> descriptorEntriesFromZip(const std::string& packageBytes) {
  Result<std::string> descriptor = readPackageDescriptor(packageBytes);
  if (!descriptor) return descriptor.error();
  return decodeDescriptor(*descriptor);
}

// The text of a libzip error record.
std::string zipErrorText(zip_error_t* err) {
  std::string text = zip_error_strerror(err);
  zip_error_fini(err);
  return text;
}

// The package with the entry at `index` holding `content` instead; every
// other entry is copied as stored (name, method, comments, extra fields and
// compressed data), the replaced entry keeps its name and compression
// method, and every entry keeps the DOS time and date it had.
Result<std::string> replaceZipEntry(const std::string& packageBytes, uint64_t index, const std::string& name,
                                    const std::string& content) {
  // The headers are taken from the old bytes now because their times are put back at the end,
  // entry by entry.
  Result<std::vector<ArchiveEntryHeaders>> before = archiveEntryHeaders(packageBytes);
  if (!before) return errorf("read package zip: %w", before.error());
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The archive is rewritten in place, and the library's buffer source may
  // free the pieces of the old archive it keeps in the new one: it gets a
  // copy of its own to free, never the caller's string.
  void* copy = std::malloc(packageBytes.empty() ? 1 : packageBytes.size());
  if (copy == nullptr) return errorf("create zip entry %s: %s", name, std::string("out of memory"));
  std::memcpy(copy, packageBytes.data(), packageBytes.size());
  // The 1 hands the copy to the source, which frees it from then on. When no source was made the
  // copy is still ours, hence the free in the error branch.
  xlsx::ZipHandle<zip_source_t> storeOwner(zip_source_buffer_create(copy, packageBytes.size(), 1, &zerr));
  if (storeOwner == nullptr) {
    std::free(copy);
    return errorf("create zip entry %s: %s", name, zipErrorText(&zerr));
  }
  zip_source_t* store = storeOwner.get();
  // On success the archive takes over the reference that storeOwner holds, on failure it takes
  // none. The zip_source_keep below adds a second reference, so that closing the archive leaves
  // `store` usable and storeOwner still has one to release.
  xlsx::ZipHandle<zip_t> archive(zip_open_from_source(store, 0, &zerr));
  if (archive == nullptr) return errorf("read package zip: %s", zipErrorText(&zerr));
  zip_error_fini(&zerr);
  zip_source_keep(store);  // the archive took our reference; the written archive is read back from this one
  zip_t* za = archive.get();

  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(za, index, 0, &st);
  // With 0 as the last argument libzip neither copies nor frees the text. `content` must therefore
  // stay alive and unchanged until zip_close has read it.
  xlsx::ZipHandle<zip_source_t> data(zip_source_buffer(za, content.data(), content.size(), 0));
  // Replacing takes over the source only when it succeeds; on failure the handle still owns it and
  // frees it on return.
  if (data == nullptr || zip_file_replace(za, index, data.get(), 0) != 0) {
    return errorf("create zip entry %s: %s", name, std::string(zip_strerror(za)));
  }
  data.release();  // the archive owns it now
  // zip_stat_init clears the valid flags, so a stat that gave nothing is seen here as an unknown
  // method and deflate is used. The method has to be set explicitly, since the replacement source
  // carries no trace of how the old entry was compressed.
  zip_int32_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? zip_int32_t(st.comp_method) : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(za, index, method, 0) != 0) {
    return errorf("write zip entry %s: %s", name, std::string(zip_strerror(za)));
  }
  // Until here the changes are only queued; this call compresses the new descriptor and writes the
  // archive into `store`. If it fails, the archive stays open and its handle still has to dispose
  // of it.
  if (zip_close(za) != 0) return errorf("close normalized package zip: %s", std::string(zip_strerror(za)));
  archive.release();  // closed and freed by zip_close

  zip_stat_t out;
  zip_stat_init(&out);
  // The size is asked after the close because the new archive is rarely as long as the old one.
  if (zip_source_stat(store, &out) != 0 || !(out.valid & ZIP_STAT_SIZE) || zip_source_open(store) != 0) {
    return errorf("close normalized package zip: %s", std::string(zip_error_strerror(zip_source_error(store))));
  }
  std::string bytes(size_t(out.size), '\0');
  // A count short of the stated size is treated as a failure, so a truncated package is not handed
  // on.
  zip_int64_t got = zip_source_read(store, bytes.data(), bytes.size());
  zip_source_close(store);
  if (got < 0 || uint64_t(got) != out.size) {
    return errorf("close normalized package zip: %s", std::string(zip_error_strerror(zip_source_error(store))));
  }
  // The library writes times back as calendar times, which cannot hold
  // every DOS value (the zero date of our own packages among them).
  Result<std::vector<ArchiveEntryHeaders>> after = archiveEntryHeaders(bytes);
  if (!after) return errorf("close normalized package zip: %w", after.error());
  // Old and new entries are paired by position below. A different count would give times to the
  // wrong entries or run past the end of `before`.
  if (after->size() != before->size()) {
    return errorf("close normalized package zip: %w", Error::New("entry count changed"));
  }
  // Each time is read from the old bytes through the old headers and patched into the new bytes
  // through the new ones. The replaced descriptor is included, so it keeps its old time as well.
  for (size_t i = 0; i < after->size(); ++i) {
    auto [time, date] = entryDOSTime(packageBytes, (*before)[i]);
    setEntryDOSTime(bytes, (*after)[i], time, date);
  }
  return bytes;
}

}  // namespace

Result<std::string> readPackageDescriptor(const std::string& packageBytes) {
  Result<descriptorLocation> found = findDescriptor(packageBytes);
  if (!found) return found.error();
  return std::move(found->content);
}

// The descriptor is located once, and its index is reused for the rewrite. That index must
// therefore count entries the way libzip does, over the very same bytes.
Result<normalized> normalizePackagePayloadsFromZip(const std::string& packageBytes) {
  Result<descriptorLocation> found = findDescriptor(packageBytes);
  if (!found) return found.error();
  Result<normalized> descriptor = normalizeDescriptorPayloads(found->content);
  if (!descriptor) return descriptor.error();
  if (!descriptor->changed) return normalized{packageBytes, false};
  Result<std::string> rewritten = replaceZipEntry(packageBytes, found->index, found->name, descriptor->bytes);
  if (!rewritten) return rewritten.error();
  return normalized{std::move(*rewritten), true};
}

// The text is parsed twice: the typed entries serve for checking and finding the cards, the
// generic tree is what gets edited and written. Fields that descriptorEntry does not hold survive
// the rewrite only because of the second tree.
Result<normalized> normalizeDescriptorPayloads(const std::string& descriptor) {
  Result<std::vector<descriptorEntry>> typed = decodeDescriptor(descriptor);
  if (!typed) return typed.error();
  Result<json::Value> generic = json::parse(descriptor);
  if (!generic) return errorf("parse descriptor.json: %w", generic.error());
  json::Array& entries = generic->asArray();  // decodeDescriptor saw a list of objects (or nulls)
  bool changed = false;
  for (size_t i = 0; i < typed->size(); ++i) {
    const descriptorEntry& e = (*typed)[i];
    // Cards without a meta, or with a null one, are passed over, but a meta of another kind, such
    // as a number, fails the whole normalisation.
    if (e.ResourceType != 7 || !e.Meta.has_value() || e.Meta->isNull()) continue;
    if (!e.Meta->isObject()) {
      return errorf("parse card payload: %w", json::kindMismatchError(*e.Meta, "a card payload"));
    }
    // The typed entry is const, so the change is made on a clone, which then replaces the meta at
    // the same index in the generic tree.
    json::Value payload = e.Meta->clone();
    json::Object* card = json::objectMember(payload.asObject(), "card");
    if (card == nullptr) continue;
    const json::Value* meta = card->find("meta");
    if (meta == nullptr || !meta->isString() || meta->asString().empty()) continue;
    // The card's own meta is JSON text held in a string, one level below the entry's meta, so it
    // is parsed and written separately and goes back in as a string.
    Result<normalized> n = normalizeCardMetaCustomSort(meta->asString());
    if (!n) return n.error();
    if (!n->changed) continue;
    card->set("meta", n->bytes);
    if (!entries[i].isObject()) continue;
    entries[i].asObject().set("meta", payload);
    changed = true;
  }
  if (!changed) return normalized{descriptor, false};
  return normalized{json::writeIndented(*generic), true};
}

// Looks only at chartMain.zoneData.sorting. There an item {"customSort":["b","a"]} becomes
// {"customSort":{"sortOrder":["b","a"],"turnedOn":true}}. An empty list is wrapped too. A second
// run finds an object instead of a list and changes nothing.
Result<normalized> normalizeCardMetaCustomSort(const std::string& meta) {
  Result<json::Value> doc = json::parse(meta);
  if (!doc) return errorf("parse card meta: %w", doc.error());
  if (doc->isNull()) return normalized{meta, false};
  if (!doc->isObject()) return errorf("parse card meta: %w", json::kindMismatchError(*doc, "a card meta object"));
  json::Object* zoneData = json::objectMember(json::objectMember(&doc->asObject(), "chartMain"), "zoneData");
  json::Value* sorting = zoneData != nullptr ? zoneData->find("sorting") : nullptr;
  if (sorting == nullptr || !sorting->isArray()) return normalized{meta, false};
  bool changed = false;
  for (auto& item : sorting->asArray()) {
    if (!item.isObject()) continue;
    json::Value* custom = item.asObject().find("customSort");
    if (custom == nullptr || !custom->isArray()) continue;
    json::Object shaped;  // free-form: sortOrder, turnedOn
    // The list is copied before the set below replaces the value `custom` points to; after that
    // set the pointer must not be used.
    shaped.set("sortOrder", *custom);
    shaped.set("turnedOn", true);
    item.asObject().set("customSort", json::Value(std::move(shaped)));
    changed = true;
  }
  if (!changed) return normalized{meta, false};
  return normalized{json::writeCompact(*doc), true};
}

namespace {

// An entry without a meta is passed to the payload decoder as JSON null, so the decoder decides
// whether that is an error. The first payload that fails ends the reading.
Result<packagePayloads> payloadsOf(const std::vector<descriptorEntry>& entries) {
  packagePayloads out;
  for (const auto& e : entries) {
    const json::Value meta = e.Meta.value_or(json::Value());
    if (e.ResourceType == 3) {
      payload::PagePayload page;
      if (Error err = payload::decodeJSON(meta, page)) return errorf("parse page payload: %w", err);
      out.Pages.push_back(std::move(page));
    } else if (e.ResourceType == 7) {
      payload::CardPayload card;
      if (Error err = payload::decodeJSON(meta, card)) return errorf("parse card payload: %w", err);
      out.Cards.push_back(std::move(card));
    }
  }
  return out;
}

// Keeps types other than 3 and 7, with an empty name, and drops entries without an ID, whereas
// payloadsOf does the reverse. The two results cannot be paired by position.
std::vector<packageResource> resourcesOf(const std::vector<descriptorEntry>& entries) {
  std::vector<packageResource> out;
  for (const auto& e : entries) {
    if (e.ResourceID.empty()) continue;
    out.push_back(packageResource{e.ResourceID, e.ResourceType,
                                  resourceNameFromMeta(e.ResourceType, e.Meta.value_or(json::Value()))});
  }
  return out;
}

}  // namespace

Result<packageContents> readPackageContents(const std::string& packageBytes) {
  Result<std::vector<descriptorEntry>> entries = descriptorEntriesFromZip(packageBytes);
  if (!entries) return entries.error();
  Result<packagePayloads> payloads = payloadsOf(*entries);
  if (!payloads) return payloads.error();
  return packageContents{std::move(*payloads), resourcesOf(*entries)};
}

Result<packagePayloads> packagePayloadsFromZip(const std::string& packageBytes) {
  Result<std::vector<descriptorEntry>> entries = descriptorEntriesFromZip(packageBytes);
  if (!entries) return entries.error();
  return payloadsOf(*entries);
}

Result<std::vector<std::string>> validatePackagePayloadsFromZip(const std::string& packageBytes) {
  Result<packagePayloads> payloads = packagePayloadsFromZip(packageBytes);
  if (!payloads) return payloads.error();
  return ValidatePackagePayloads(payloads->Cards, payloads->Pages);
}

// Does not decode the payloads, so a package whose card or page payload is malformed can still
// list its resources here, while readPackageContents fails on it.
Result<std::vector<packageResource>> packageResourcesFromZip(const std::string& packageBytes) {
  Result<std::vector<descriptorEntry>> entries = descriptorEntriesFromZip(packageBytes);
  if (!entries) return entries.error();
  return resourcesOf(*entries);
}

// The type picks the member that is read: {"page":{"name":"Sales"}} gives "Sales" for type 3 but
// "" for type 7.
std::string resourceNameFromMeta(int64_t resourceType, const json::Value& payload) {
  if (!payload.isObject()) return "";
  const char* key = resourceType == 3 ? "page" : resourceType == 7 ? "card" : nullptr;
  if (key == nullptr) return "";
  const json::Object* record = json::objectMember(payload.asObject(), key);
  return record != nullptr ? json::stringMember(*record, "name") : "";
}

// Pages with no parent directory, or an empty one, are left out of the map, so a caller has to
// treat a missing key as no target. If two pages share an ID, the later one wins.
std::map<std::string, std::string> pageTargetDirs(const packagePayloads& payloads) {
  std::map<std::string, std::string> out;
  for (const auto& p : payloads.Pages) {
    if (p.Page.ParentDirID.hasValue() && !p.Page.ParentDirID->empty()) out[p.Page.PgID] = *p.Page.ParentDirID;
  }
  return out;
}

Result<std::map<std::string, std::string>> pageTargetDirsFromZip(const std::string& packageBytes) {
  Result<packagePayloads> payloads = packagePayloadsFromZip(packageBytes);
  if (!payloads) return payloads.error();
  return pageTargetDirs(*payloads);
}

}  // namespace tv::package
