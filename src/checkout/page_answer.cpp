/*
 * Parses a server's page answer and fills the page record from it. decodeCheckoutPageResponse
 * reads the outer object and hands its response to the page reader, which hands on to the readers
 * of meta, layout items and cards. A reader names its fields in one chain and asks for the error
 * afterwards, so a failure at a lower level travels up and no half-filled page is returned.
 */
#include "checkout/page_answer.h"

#include <string>
#include <utility>

#include "base/json/json_decode.h"

namespace tv::checkout {

// Record readers for FieldReader (found by argument-dependent lookup).
Error decodeJSON(const json::Value& v, checkoutCard& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutCard", o)) return e;
  json::FieldReader r(o, "checkoutCard");
  r.str("cdId", out.CdID).str("name", out.Name);
  return r.error();
}

Error decodeJSON(const json::Value& v, checkoutLayoutItem& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutLayoutItem", o)) return e;
  json::FieldReader r(o, "checkoutLayoutItem");
  r.str("i", out.I).wholeNumber("x", out.X).wholeNumber("y", out.Y).wholeNumber("w", out.W).wholeNumber("h", out.H);
  if (r.error()) return r.error();
  // The page script holds a place as a double, exact up to 2^53: a place
  // beyond it could not be written back as stored.
  constexpr int64_t kMaxExact = int64_t{1} << 53;
  // Both ends are allowed: 9007199254740992 passes and 9007199254740993 fails, and likewise below
  // zero. The error names the first place out of range, in the order x, y, w, h.
  for (auto [key, n] : {std::pair{"x", out.X}, {"y", out.Y}, {"w", out.W}, {"h", out.H}}) {
    if (n > kMaxExact || n < -kMaxExact) {
      return json::fieldError("checkoutLayoutItem", key,
                              "expected integer within ±" + std::to_string(kMaxExact) + ", got number " + std::to_string(n));
    }
  }
  return Error();
}

Error decodeJSON(const json::Value& v, checkoutPageMeta& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutPageMeta", o)) return e;
  // A meta can come without an object and without an error; it then keeps its defaults. The return
  // has to stand before the lines below that dereference o.
  if (o == nullptr) return Error();
  json::FieldReader r(o, "checkoutPageMeta");
  r.recordList("layout", out.Layout)
      .object("layoutSetting", out.LayoutSetting)
      .strList("filterLayout", out.FilterLayout)
      .object("filterLayoutSettings", out.FilterLayoutSettings);
  if (r.error()) return r.error();
  // FilterLayout alone cannot tell an absent key from a null one, and pageText writes a
  // setFilterLayout call for the second.
  out.HasFilterLayout = o->contains("filterLayout");
  // The renderer later decodes layoutItemMap and tabMap out of this copy, since no typed member
  // holds them.
  out.Raw = *o;
  return Error();
}

Error decodeJSON(const json::Value& v, checkoutPage& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutPage", o)) return e;
  json::FieldReader r(o, "checkoutPage");
  r.str("pgId", out.PgID)
      .str("name", out.Name)
      .str("description", out.Description)
      .str("parentDirId", out.ParentDirID)
      .keptValue("pgType", out.PgType)
      .record("meta", out.Meta)
      .object("settings", out.Settings)
      .recordList("cards", out.Cards);
  return r.error();
}

Result<checkoutPage> decodeCheckoutPageResponse(std::string_view answer) {
  Result<json::Value> doc = json::parse(answer);
  if (!doc) return doc.error();
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(*doc, "checkoutPageResponse", o)) return e;
  std::string result;
  checkoutPage page;
  json::FieldReader r(o, "checkoutPageResponse");
  r.str("result", result).record("response", page);
  if (r.error()) return r.error();
  return page;
}

}  // namespace tv::checkout
