// Package relationships: the Relationship records of a .rels part, target
// modes, relationship types and the part names that targets denote, plus the
// reading of XML booleans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::xlsx {

// Relationship namespaces, each with its trailing "/": ECMA-376 Part 1
// transitional and strict, and the Open Packaging Conventions' own.
inline constexpr std::string_view kRelPrefixTransitional =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view kRelPrefixStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
inline constexpr std::string_view kRelPrefixPackage = "http://schemas.openxmlformats.org/package/2006/relationships/";

// One Relationship element; an absent attribute reads as "".
struct Relationship {
  std::string Id;
  std::string Type;
  std::string Target;
  std::string TargetMode;
};

// The Relationship children of a .rels part's root, in document order
// (matched by local name in any namespace). XML errors are returned as the
// parser gives them; a part listing more than kMaxRelationships is refused
// (a worksheet holds at most 65,530 hyperlinks).
inline constexpr size_t kMaxRelationships = 100000;
Result<std::vector<Relationship>> decodeRelationships(std::string_view xml);

enum class TargetMode { Internal, External, Other };
// Internal for "" and exactly "Internal", External for exactly "External".
TargetMode targetModeOf(std::string_view mode);

// True when the trimmed type is the transitional or strict prefix followed
// by `kind` ("officeDocument", "sharedStrings", "hyperlink", ...).
bool hasRelType(std::string_view type, std::string_view kind);

// The short kind of a relationship type (text after the last "/", "unknown"
// when that is empty) and whether the type lies in one of the three known
// namespaces.
struct RelKind {
  std::string kind;
  bool known = false;
};
RelKind classifyRelType(std::string_view type);

// The part name a relationship target denotes: "/x/y" names x/y from the
// root; otherwise base and target are joined and cleaned lexically (a
// leading ".." with nothing before it stays). Workbook relationships resolve
// against "xl", package relationships against "".
std::string resolvePartName(std::string_view base, std::string_view target);

// The directory of a part name ("xl" for "xl/workbook.xml", "" for a part
// at the root).
std::string partDirectory(std::string_view part);

// The relationships part of a part: "xl/_rels/workbook.xml.rels" for
// "xl/workbook.xml", "_rels/.rels" for the package itself ("").
std::string relationshipsPartOf(std::string_view part);

// Trimmed and lower-cased "1", "true", "on" give "true" and "0", "false",
// "off" give "false"; any other text comes back trimmed, case kept.
std::string normalizeXMLBool(std::string_view text);

}  // namespace tv::xlsx
