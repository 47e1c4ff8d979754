/*
 * Turns a card's ID and name into its base snapshot path, script file name and script text, all as
 * plain strings without touching the disk.
 */
#include "checkout/card_script.h"

#include "base/format.h"
#include "scripttext/script_text.h"

namespace tv::checkout {

using scripttext::scriptCommentText;
using scripttext::scriptStringLiteral;

namespace {

bool fileNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string_view strip(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string checkoutCardBasePath(std::string_view cardId) { return sprintf(".tarnvue/base/cards/%s.json", cardId); }

int checkoutCardFileIndexWidth(size_t cardCount) {
  // 12 cards give 2 digits and 120 give 3, so card 7 is numbered 07 or 007 and the file names sort
  // by number.
  int digits = static_cast<int>(std::to_string(cardCount).size());
  return digits < 2 ? 2 : digits;
}

std::string sanitizeJSFileName(std::string_view name, std::string_view cardId) {
  std::string replaced;
  bool inRun = false;
  for (char c : name) {
    if (fileNameChar(c)) {
      replaced += c;
      inRun = false;
    } else if (!inRun) {
      // Each byte of a multi-byte UTF-8 character lands here, so a run of such characters still
      // gives one underscore.
      replaced += '_';
      inRun = true;
    }
  }
  std::string out(strip(replaced, "_"));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A name such as "--" survives the strip above without a letter or digit; the card ID then
  // stands in, neither lower-cased nor cut.
  if (strip(out, "_-").empty()) return std::string(cardId);
  // Only ASCII is left, so the cut cannot split a character, but it may end on an underscore.
  if (out.size() > 48) out = std::string(strip(std::string_view(out).substr(0, 48), "_"));
  return out;
}

std::string checkoutCardFileName(int width, int index, std::string_view name, std::string_view cardId) {
  return sprintf("card_%0*d_%s.js", width, index, sanitizeJSFileName(name, cardId));
}

std::string renderAttachedCardJS(std::string_view cardId, std::string_view name, std::string_view basePath) {
  std::string out = "// " + scriptCommentText(name) + "\n";
  out += "var card = attachCard(" + scriptStringLiteral(cardId) + ", " + scriptStringLiteral(basePath) + ");\n";
  out += "\n";
  out += "registerCard(card.build());\n";
  return out;
}

}  // namespace tv::checkout
