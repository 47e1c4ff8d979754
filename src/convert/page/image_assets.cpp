// Local image assets: slots, store paths, rewriting and the file check.
#include "convert/page/image_assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/digest.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/parallel.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "theme/card_theme.h"

namespace tv::convert {

namespace {

// Turns image objects that carry an upload marker into package attachments, in two stages. The
// collect functions list the image slots of card settings or page metas, give each marked image a
// store path hashed from its resource and slot, point the object at that path and write the JSON
// back when something changed. buildImageAssetAppendixes then takes the resulting assets, checks
// each file on disk by sniffing its first bytes against its extension, and emits one entry per
// asset. Collecting has to come first, because it removes the markers and carries their values
// over into the assets.
constexpr int64_t kCardResource = payload::kResourceTypeCard;
constexpr int64_t kPageResource = payload::kResourceTypePage;

using json::objectMember;

// A null container adds nothing, so callers can pass chained lookups without testing each level.
// Whether the key really holds an image is left to collectImageAsset.
void add(std::vector<imageLocation>& out, json::Object* container, std::string_view key, std::string slot) {
  if (container != nullptr) out.push_back({container, std::string(key), std::move(slot)});
}

// The object's keys in byte order.
std::vector<std::string> sortedKeys(const json::Object& obj) {
  std::vector<std::string> keys;
  for (const auto& item : obj) keys.push_back(item.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}


// The lower-cased text from the last "." after the last "/" (empty without).
std::string rawExtension(std::string_view path) {
  // The slash is found first so that a dot in a directory name does not count: "a.b/c" gives an
  // empty text, while "img/Photo.PNG" gives ".png".
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : strutil::lower(name.substr(dot));
}

// The content type an accepted extension requires.
std::string_view requiredContentType(std::string_view extension) {
  if (extension == ".png") return "image/png";
  if (extension == ".gif") return "image/gif";
  // Reached for ".jpg" and ".jpeg", since the extension passed in has already been accepted by
  // supportedLocalImageExtension.
  return "image/jpeg";
}

// Rewrites one marked image in place and returns its asset. A slot without an object, or an object
// without the marker, comes back with found false and no error. The marker value and the extension
// are both checked before the first change, so a failing slot leaves its image object as it was.
Result<slotAsset> collectImageAsset(int64_t type, std::string_view kind, const std::string& id,
                                    const imageLocation& location) {
  slotAsset out;
  json::Object* image = objectMember(location.container, location.key);
  if (image == nullptr) return out;
  const json::Value* marker = image->find(kUploadPathMarker);
  if (marker == nullptr) return out;
  // A marker of the wrong type, or one of white space alone, is an error and not "no image",
  // because its presence shows that an upload was asked for.
  if (!marker->isString() || unicode::trimSpace(marker->asString()).empty()) {
    return errorf("%s %s image slot %s has an invalid uploadPath", kind, id, location.slot);
  }
  // Copied out because marker points into the image object, and the erase below removes what it
  // points to.
  std::string uploadPath = marker->asString();
  Result<std::string> extension = supportedLocalImageExtension(uploadPath);
  if (!extension) return errorf("%s %s image slot %s: %w", kind, id, location.slot, extension.error());
  std::string storePath = resourceImageStorePath(type, id, location.slot, *extension);
  image->erase(kUploadPathMarker);
  image->erase("uploadPath");
  image->set("url", storePath);
  image->set("sourceType", 2);
  // A renderType that is already there is kept; 3 is filled in for an image without one.
  if (!image->contains("renderType")) image->set("renderType", 3);
  out.found = true;
  out.asset = resourceImageAsset{type, id, location.slot, std::move(uploadPath), std::move(storePath)};
  return out;
}

}  // namespace

// The locations borrow pointers into settings, so that object must outlive them and its containers
// must not be replaced while they are in use. Their order also fixes the order of the assets and
// which slot's error is reported first.
std::vector<imageLocation> cardVisualImageLocations(json::Object& settings) {
  std::vector<imageLocation> out;
  add(out, objectMember(&settings, "bgSettings"), "bgImage", "card-background");
  json::Object* title = objectMember(&settings, "titleSetting");
  add(out, title, "bgImage", "card-title-background");
  add(out, title, "icon", "card-title-icon");
  return out;
}

// The slot names are hashed into the store path, so changing one here gives the same image a new
// path. The tab, panel or item ID is part of the name, which keeps the images of two tabs apart:
// tab "t1" gives "tab:t1:background", tab "t2" gives "tab:t2:background".
std::vector<imageLocation> pageVisualImageLocations(json::Object& meta) {
  std::vector<imageLocation> out;
  json::Object* background = objectMember(objectMember(objectMember(&meta, "layoutSetting"), "page"), "background");
  add(out, background, "image", "page-background");
  json::Object* header = objectMember(&meta, "layoutHeaderSettings");
  add(out, header, "bgImage", "layout-header-background");
  add(out, header, "icon", "layout-header-icon");
  if (json::Object* tabs = objectMember(&meta, "tabMap")) {
    // Sorting makes the asset order and the first reported error independent of the order in which
    // the object holds its members.
    for (const std::string& t : sortedKeys(*tabs)) {
      json::Object* tab = objectMember(tabs, t);
      json::Object* style = objectMember(tab, "style");
      add(out, style, "tabBgImage", "tab:" + t + ":background");
      json::Object* title = objectMember(style, "titleSetting");
      add(out, title, "bgImage", "tab:" + t + ":title:background");
      add(out, title, "icon", "tab:" + t + ":title:icon");
      if (json::Object* panels = objectMember(tab, "panelStyle")) {
        for (const std::string& q : sortedKeys(*panels)) {
          add(out, objectMember(panels, q), "bgImage", "tab:" + t + ":panel:" + q + ":background");
        }
      }
    }
  }
  if (json::Object* items = objectMember(&meta, "layoutItemMap")) {
    for (const std::string& id : sortedKeys(*items)) {
      json::Object* style = objectMember(objectMember(items, id), "style");
      // The prefix of the item ID decides which slots exist. An area title has both images
      // directly in its style, while a card group keeps its title images one level deeper, in
      // titleSetting. Items with another prefix are skipped even if their style holds images.
      if (id.starts_with("areaTitle_")) {
        add(out, style, "bgImage", "area-title:" + id + ":background");
        add(out, style, "icon", "area-title:" + id + ":icon");
      } else if (id.starts_with("cardGroup_")) {
        add(out, style, "bgImage", "card-group:" + id + ":background");
        json::Object* title = objectMember(style, "titleSetting");
        add(out, title, "bgImage", "card-group:" + id + ":title:background");
        add(out, title, "icon", "card-group:" + id + ":title:icon");
      }
    }
  }
  return out;
}

// White space around the path is ignored for this test and case does not matter, so " a.JPG "
// yields ".jpg". For a path without an extension the error quotes an empty text.
Result<std::string> supportedLocalImageExtension(std::string_view path) {
  std::string extension = rawExtension(unicode::trimSpace(path));
  if (extension == ".jpg" || extension == ".jpeg" || extension == ".png" || extension == ".gif") return extension;
  return errorf("unsupported image format %q; supported formats: jpg, jpeg, png, gif", extension);
}

// The NUL separators keep neighbouring parts from running together: ID "ab" with slot "c" and ID
// "a" with slot "bc" hash differently. The file's name and content are not part of the hash, so a
// slot keeps its path when its picture is replaced by another one with the same extension.
std::string resourceImageStorePath(int64_t resourceType, std::string_view resourceID, std::string_view slot,
                                   std::string_view extension) {
  std::string input = std::to_string(resourceType);
  input.push_back('\0');
  input.append(resourceID);
  input.push_back('\0');
  input.append(slot);
  return std::string(kImageStorePrefix) + sha256Hex(input).substr(0, 24) + std::string(extension);
}

std::string imageCardStorePath(std::string_view cardID, std::string_view path) {
  Result<std::string> extension = supportedLocalImageExtension(path);
  // An unsupported extension is no failure here: it is appended lower-cased as found, or nothing
  // is appended when the path has none.
  return std::string(kImageStorePrefix) + std::string(cardID) + (extension ? *extension : rawExtension(path));
}

namespace {

// A signature of the content sniffing table: the bytes under the mask must
// equal the pattern; with skipSpace, leading white space is passed over first.
struct Signature {
  // Where the mask holds a zero byte, the pattern byte must be zero too, because the masked head
  // byte is compared with the pattern byte as it stands.
  std::string_view bytes;
  std::string_view mask;  // empty: every byte must match
  std::string_view type;
  bool skipSpace = false;
};

bool isSniffSpace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

bool matches(std::string_view head, const Signature& s) {
  size_t at = 0;
  if (s.skipSpace) {
    while (at < head.size() && isSniffSpace(static_cast<unsigned char>(head[at]))) ++at;
  }
  // The skipping stops at the end of the head, so the subtraction cannot wrap. A head shorter than
  // the signature simply does not match.
  if (head.size() - at < s.bytes.size()) return false;
  for (size_t i = 0; i < s.bytes.size(); ++i) {
    unsigned char mask = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(head[at + i]) & mask) != static_cast<unsigned char>(s.bytes[i])) return false;
  }
  return true;
}

// An HTML start: the tag (letters compared without case) after any white
// space, followed by a blank or '>'.
bool htmlStart(std::string_view head, std::string_view tag) {
  size_t at = 0;
  while (at < head.size() && isSniffSpace(static_cast<unsigned char>(head[at]))) ++at;
  // The test is <= and not < because the byte after the tag is read below: a head that ends right
  // after "<P" is refused.
  if (head.size() - at <= tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(head[at + i]);
    // Clearing bit 0x20 turns a lower-case letter into its capital, as 'h' (0x68) becomes 'H'
    // (0x48). This happens just where the tag has a letter, so '!', '-', digits and blanks must
    // match exactly.
    if (tag[i] >= 'A' && tag[i] <= 'Z') c &= 0xDF;
    if (c != static_cast<unsigned char>(tag[i])) return false;
  }
  // The byte after the tag stops short tags from matching longer words: "<abbr>" is not taken for
  // "<A".
  const char after = head[at + tag.size()];
  return after == ' ' || after == '>';
}

// The MP4 box test: a size that is a multiple of four and fits the head,
// "ftyp", and a brand (major or compatible) beginning "mp4".
bool isMP4(std::string_view head) {
  // Twelve bytes cover the size, the "ftyp" text and the major brand.
  if (head.size() < 12) return false;
  const uint32_t boxSize = (uint32_t(uint8_t(head[0])) << 24) | (uint32_t(uint8_t(head[1])) << 16) |
                           (uint32_t(uint8_t(head[2])) << 8) | uint32_t(uint8_t(head[3]));
  // A size of zero passes this test but leaves the loop below no brand to look at, so the result
  // is still false.
  if (boxSize % 4 != 0 || head.size() < boxSize) return false;
  if (head.substr(4, 4) != "ftyp") return false;
  // Brands stand four bytes apart. With a box size of 24 the offsets 8, 16 and 20 are compared,
  // and since the box fits the head, each substr stays in range.
  for (size_t at = 8; at + 3 <= boxSize; at += 4) {
    if (at == 12) continue;  // the minor version
    if (head.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Tab, line feed, form feed, carriage return and escape (0x1B) lie outside these ranges, so text
// may hold them. Bytes from 0x80 up do not count as binary either, which lets UTF-8 text pass.
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

// The first match wins, in this order: HTML tags, the main signatures, the MP4 box test, the later
// signatures, then the scan for binary bytes. validateLocalImageFile compares the result as a
// whole string, so the PNG, GIF and JPEG names here must equal those in requiredContentType. An
// empty head is named plain text.
std::string sniffContentType(std::string_view head) {
  using namespace std::string_view_literals;
  static constexpr std::string_view kHTMLTags[] = {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv,
                                                   "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv, "<A"sv, "<STYLE"sv,
                                                   "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv};
  for (std::string_view tag : kHTMLTags) {
    if (htmlStart(head, tag)) return "text/html; charset=utf-8";
  }
  // The sv suffix keeps NUL bytes inside a pattern, where a string_view made from a plain literal
  // would end at the first one. "AIFF" and "AVI " are separate literals because the hex escape
  // before them would otherwise take their leading A as a further digit.
  static const Signature kSignatures[] = {
      {"<?xml"sv, ""sv, "text/xml; charset=utf-8"sv, true},
      {"%PDF-"sv, ""sv, "application/pdf"sv},
      {"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
      {"\xFE\xFF"sv, ""sv, "text/plain; charset=utf-16be"sv},
      {"\xFF\xFE"sv, ""sv, "text/plain; charset=utf-16le"sv},
      {"\xEF\xBB\xBF"sv, ""sv, "text/plain; charset=utf-8"sv},
      {"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
      {"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
      {"BM"sv, ""sv, "image/bmp"sv},
      {"GIF87a"sv, ""sv, "image/gif"sv},
      {"GIF89a"sv, ""sv, "image/gif"sv},
      {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
      {"\x89PNG\x0D\x0A\x1A\x0A"sv, ""sv, "image/png"sv},
      {"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
      {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
      {"ID3"sv, ""sv, "audio/mpeg"sv},
      {"OggS\x00"sv, ""sv, "application/ogg"sv},
      {"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"sv},
      {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
      {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
  };
  for (const Signature& s : kSignatures) {
    if (matches(head, s)) return std::string(s.type);
  }
  if (isMP4(head)) return "video/mp4";
  static const Signature kLaterSignatures[] = {
      {"\x1A\x45\xDF\xA3"sv, ""sv, "video/webm"sv},
      {"\x00\x01\x00\x00"sv, ""sv, "font/ttf"sv},
      {"OTTO"sv, ""sv, "font/otf"sv},
      {"ttcf"sv, ""sv, "font/collection"sv},
      {"wOFF"sv, ""sv, "font/woff"sv},
      {"wOF2"sv, ""sv, "font/woff2"sv},
      {"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
      {"PK\x03\x04"sv, ""sv, "application/zip"sv},
      {"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
      {"Rar!\x1A\x07\x01\x00"sv, ""sv, "application/x-rar-compressed"sv},
      {"\x00\x61\x73\x6D"sv, ""sv, "application/wasm"sv},
  };
  for (const Signature& s : kLaterSignatures) {
    if (matches(head, s)) return std::string(s.type);
  }
  // This scan has to follow the tables, since several of their patterns contain binary bytes
  // themselves.
  for (char c : head) {
    if (isBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

Result<slotAsset> collectCardImageAsset(const std::string& cardID, const imageLocation& location) {
  return collectImageAsset(kCardResource, "card", cardID, location);
}

Result<slotAsset> collectPageImageAsset(const std::string& pageID, const imageLocation& location) {
  return collectImageAsset(kPageResource, "page", pageID, location);
}

namespace {

// The local images of one card's settings, which now name their store
// paths.
Error collectOneCardsImages(payload::CardPayload* card, std::vector<resourceImageAsset>& out) {
  // A null card, a card without settings and blank settings have no images to collect and are not
  // errors.
  if (card == nullptr || !card->Card.Settings.hasValue()) return Error();
  const payload::CardText::Whole text = card->Card.Settings->whole();
  if (unicode::trimSpace(text.view()).empty()) return Error();
  const std::string& id = card->Card.CdID;
  Result<json::Object> settings = theme::cardJSONMap(text.view(), "settings");
  if (!settings) return errorf("card %s: %w", id, settings.error());
  bool found = false;
  for (const imageLocation& location : cardVisualImageLocations(*settings)) {
    Result<slotAsset> slot = collectCardImageAsset(id, location);
    if (!slot) return slot.error();
    if (!slot->found) continue;
    found = true;
    out.push_back(std::move(slot->asset));
  }
  // Reached after all slots have succeeded, so a failing slot leaves the card's stored settings
  // unchanged. Settings without a marked image are not written back and keep their text as it was.
  if (found) {
    if (Error e = theme::setCardSettings(*card, *settings)) return errorf("card %s local image: %w", id, e);
  }
  return Error();
}

}  // namespace

// The cards are read on the workers (a card listed twice keeps the pass in
// order); the assets come in card order, and the first failure in order is
// the one reported.
Result<std::vector<resourceImageAsset>> collectLocalCardImageAssets(const std::vector<payload::CardPayload*>& cards) {
  std::vector<resourceImageAsset> out;
  // Two equal pointers, null included, select the sequential pass, because two workers would
  // otherwise rewrite one card at the same time. In sequence, the second visit finds the markers
  // already gone and adds nothing.
  const std::set<payload::CardPayload*> distinct(cards.begin(), cards.end());
  if (distinct.size() != cards.size()) {
    for (payload::CardPayload* card : cards) {
      if (Error e = collectOneCardsImages(card, out)) return e;
    }
    return out;
  }
  // Each worker writes just its own index in both vectors, so no lock is needed, and joining them
  // by index restores the card order.
  std::vector<std::vector<resourceImageAsset>> found(cards.size());
  std::vector<Error> failures(cards.size());
  parallel::forEachIndex(cards.size(), [&](size_t i) { failures[i] = collectOneCardsImages(cards[i], found[i]); });
  for (size_t i = 0; i < cards.size(); ++i) {
    // The other cards have been processed by now, so some may already carry rewritten settings
    // when this failure is returned.
    if (failures[i]) return failures[i];
    for (resourceImageAsset& asset : found[i]) out.push_back(std::move(asset));
  }
  return out;
}

Result<std::vector<resourceImageAsset>> collectLocalPageBackgroundAssets(std::vector<payload::PagePayload>& pages) {
  std::vector<resourceImageAsset> out;
  for (payload::PagePayload& page : pages) {
    payload::PageMetaPayload& record = page.Page;
    if (!record.Meta.hasValue() || unicode::trimSpace(*record.Meta).empty()) continue;
    Result<std::optional<json::Object>> meta = json::decodeAttachedJSONMap(*record.Meta);
    if (!meta) return errorf("page %s background image: decode meta: %w", record.PgID, meta.error());
    if (!*meta) continue;
    bool found = false;
    for (const imageLocation& location : pageVisualImageLocations(**meta)) {
      Result<slotAsset> slot = collectPageImageAsset(record.PgID, location);
      if (!slot) return slot.error();
      if (!slot->found) continue;
      found = true;
      out.push_back(std::move(slot->asset));
    }
    // The locations point into the decoded meta, so it is moved away after the loop over them has
    // ended. A page without marked images keeps its meta text untouched.
    if (found) record.Meta = json::writeCompact(json::Value(std::move(**meta)));
  }
  return out;
}

Error requireImageWithin(const std::string& root, const std::string& file) {
  Error outside = errorf("image file %s lies outside %s", file, root);
  Result<std::string> absRoot = files::absolutePath(root);
  if (!absRoot) return absRoot.error();
  Result<std::string> absFile = files::absolutePath(file);
  if (!absFile) return absFile.error();
  if (!files::isWithin(*absRoot, *absFile)) return outside;
  // The root is resolved as well, so a root that is itself reached through a link still matches
  // the files below it. When either path cannot be resolved, as for a missing file, the lexical
  // result stands, and validateLocalImageFile reports the missing file from its stat call.
  Result<std::string> realRoot = files::resolveLinks(*absRoot);
  Result<std::string> realFile = files::resolveLinks(*absFile);
  if (realRoot && realFile && !files::isWithin(*realRoot, *realFile)) return outside;
  return Error();
}

Result<std::string> validateLocalImageFile(const std::string& base, const std::string& path, const std::string& root) {
  // The system would cut the path at the NUL and check another file.
  if (Error e = files::checkNoNUL(path)) return e;
  // The extension is judged before the file is looked up, so an unsupported format is reported
  // even when the file does not exist.
  Result<std::string> extension = supportedLocalImageExtension(path);
  if (!extension) return extension.error();
  std::string dir = base;
  // When base names a script, its directory takes over: base "proj/page.js" with path "img/a.png"
  // gives "proj/img/a.png". A base that does not exist is taken as a directory.
  if (!dir.empty() && files::fileExists(dir) && !files::isDir(dir)) dir = files::dirName(dir);
  std::string file = path.empty() || path[0] != '/' ? files::cleanPath(files::joinPath(dir, path)) : path;
  // An empty root switches the containment check off.
  if (!root.empty()) {
    if (Error e = requireImageWithin(root, file)) return e;
  }

  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return errorf("stat: %w", files::pathError("stat", file, errno));
  if (!S_ISREG(st.st_mode)) return Error::New("path is not a regular file");
  if (st.st_size == 0) return Error::New("image file is empty");
  // The limit is inclusive: a file of exactly 20971520 bytes still passes.
  if (st.st_size > kMaxLocalImageBytes) {
    return errorf("image file is too large: %d bytes (at most %d)", int64_t(st.st_size), kMaxLocalImageBytes);
  }

  // Opened without blocking and checked again, so a file swapped for a pipe
  // or a device after the look-up is refused before anything is read.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errorf("open: %w", files::pathError("open", file, errno));
  // Closes the descriptor on each return below, the error returns included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return errorf("stat: %w", files::pathError("stat", file, errno));
  if (!S_ISREG(opened.st_mode)) return Error::New("path is not a regular file");

  std::string head(512, '\0');
  size_t got = 0;
  // read may deliver fewer bytes than asked for, so the loop runs until the head is full or the
  // file ends. A call interrupted by a signal is repeated.
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorf("read header: %w", files::pathError("read", file, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // A file of 100 bytes leaves a head of 100. Without the cut, the NUL padding would count as
  // content and turn a short text into "application/octet-stream".
  head.resize(got);
  std::string sniffed = sniffContentType(head);
  std::string_view required = requiredContentType(*extension);
  // A PNG saved as "photo.jpg" fails here: "image/png" is sniffed, while ".jpg" requires
  // "image/jpeg".
  if (sniffed != required) {
    return errorf("file content is %s, but extension %s requires %s", sniffed, *extension, required);
  }
  return file;
}

// The first file that fails its check ends the call with an error naming the resource, and no
// entries are returned.
Result<std::vector<payload::AppendixEntry>> buildImageAssetAppendixes(const std::string& base,
                                                                      const std::vector<resourceImageAsset>& assets,
                                                                      const std::string& root) {
  std::vector<payload::AppendixEntry> out;
  for (const resourceImageAsset& asset : assets) {
    Result<std::string> file = validateLocalImageFile(base, asset.uploadPath, root);
    if (!file) {
      return errorf("resource type %d %s image %q: %w", asset.resourceType, asset.resourceID, asset.uploadPath,
                    file.error());
    }
    std::string storePath = asset.storePath;
    // Assets from the collect functions already carry a store path. The fallback derives it from
    // the same type, ID, slot and extension, so both ways lead to the same path.
    if (storePath.empty()) {
      Result<std::string> extension = supportedLocalImageExtension(asset.uploadPath);
      if (!extension) return extension.error();
      storePath = resourceImageStorePath(asset.resourceType, asset.resourceID, asset.slot, *extension);
    }
    payload::AppendixEntry entry;
    entry.ResourceType = asset.resourceType;
    entry.ResourceID = asset.resourceID;
    entry.FilePath = std::move(*file);
    entry.StorePath = std::move(storePath);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tv::convert
