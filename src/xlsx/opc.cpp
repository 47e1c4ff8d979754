// Relationship parts, types, targets and XML booleans.
#include "xlsx/opc.h"

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "xlsx/xml_stream.h"

namespace tv::xlsx {

Result<std::vector<Relationship>> decodeRelationships(std::string_view xml) {
  XMLReader r(xml);
  std::vector<Relationship> out;
  while (true) {
    const XMLReader::Kind k = r.next();
    if (k == XMLReader::Failed) return r.error();
    if (k == XMLReader::Done) break;
    // Passing over the start of the root without skipping it lets the loop go on into its
    // children.
    if (k != XMLReader::Start || r.depth() == 1) continue;
    if (r.depth() == 2 && r.local() == "Relationship") {
      // Tested before adding, so a part with exactly the maximum is accepted and the next record
      // is refused.
      if (out.size() == kMaxRelationships) {
        return errorf("relationships part lists more than %d relationships; the package cannot be read safely",
                      kMaxRelationships);
      }
      Relationship rel;
      rel.Id = r.attr("Id");
      rel.Type = r.attr("Type");
      rel.Target = r.attr("Target");
      rel.TargetMode = r.attr("TargetMode");
      out.push_back(std::move(rel));
    }
    // Skips the rest of every child of the root, whether it was recorded or not, so a Relationship
    // nested deeper is not collected. The attributes must be read before this moves the reader on.
    if (!r.skipElement()) return r.error();
  }
  return out;
}

TargetMode targetModeOf(std::string_view mode) {
  if (mode.empty() || mode == "Internal") return TargetMode::Internal;
  if (mode == "External") return TargetMode::External;
  return TargetMode::Other;
}

bool hasRelType(std::string_view type, std::string_view kind) {
  std::string_view t = unicode::trimSpace(type);
  for (std::string_view prefix : {kRelPrefixTransitional, kRelPrefixStrict}) {
    // Comparing the total length first rules out a longer type that merely begins with the prefix
    // and kind. The package prefix is not tried here, unlike in classifyRelType.
    if (t.size() == prefix.size() + kind.size() && t.substr(0, prefix.size()) == prefix &&
        t.substr(prefix.size()) == kind) {
      return true;
    }
  }
  return false;
}

RelKind classifyRelType(std::string_view type) {
  std::string_view t = unicode::trimSpace(type);
  RelKind out;
  for (std::string_view prefix : {kRelPrefixTransitional, kRelPrefixStrict, kRelPrefixPackage}) {
    // Only sets the flag; the kind is cut out below in the same way for unknown namespaces. A
    // package type ending in "metadata/core-properties" is known and has the kind
    // "core-properties".
    if (t.substr(0, prefix.size()) == prefix) out.known = true;
  }
  size_t slash = t.rfind('/');
  out.kind = std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
  if (out.kind.empty()) out.kind = "unknown";
  return out;
}

std::string resolvePartName(std::string_view base, std::string_view target) {
  // A target from the root ignores the base and loses just its first slash; dots and empty
  // segments in it are not cleaned.
  if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
  std::vector<std::string> kept;
  auto walk = [&kept](std::string_view path) {
    for (const std::string& seg : strutil::splitAll(path, '/')) {
      if (seg.empty() || seg == ".") continue;
      if (seg == "..") {
        // A ".." removes the segment before it, unless that is itself a kept "..". So
        // "xl/worksheets" with "../drawings/drawing1.xml" gives "xl/drawings/drawing1.xml", while
        // an empty base with "../../a" stays "../../a".
        if (!kept.empty() && kept.back() != "..") {
          kept.pop_back();
        } else {
          kept.push_back(seg);
        }
        continue;
      }
      kept.push_back(seg);
    }
  };
  walk(base);
  walk(target);
  return strutil::join(kept, "/");
}

std::string partDirectory(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

std::string relationshipsPartOf(std::string_view part) {
  size_t slash = part.rfind('/');
  // The directory keeps its slash here, unlike in partDirectory, so a part at the root gives
  // "_rels/..." without a leading slash.
  std::string dir = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
  std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return dir + "_rels/" + file + ".rels";
}

std::string normalizeXMLBool(std::string_view text) {
  std::string trimmed(unicode::trimSpace(text));
  // Lower-cased in a separate copy, because text that is no boolean is returned with its case
  // kept.
  std::string lowered = strutil::lower(trimmed);
  if (lowered == "1" || lowered == "true" || lowered == "on") return "true";
  if (lowered == "0" || lowered == "false" || lowered == "off") return "false";
  return trimmed;
}

}  // namespace tv::xlsx
