// page.js of a checkout: the page recreated on its base snapshot with one
// placement per card of its root layout. Layout components (tabs, area
// titles, card groups, selector groups) cannot be rebuilt yet: a page that
// uses one is refused with "... is not available yet" rather than written
// differently from the server's.
#pragma once

#include <string>

#include "base/error.h"
#include "checkout/page_answer.h"

namespace tv::checkout {

// The page script:
//   var page = createPage("<name>")
//       .setId("<pgId>")
//       .setBasePath(".tarnvue/base/page.json")
//       [.setParentDir(...)] [.setDescription(...)] [.setLayoutSetting({...})]
//       .placeCard("<cdId>", x, y, w, h)...      (root items sorted by y, then x)
//       [.setFilterLayout([...])];
//
//   registerPage(page.build());
Result<std::string> renderCheckoutPageJS(const checkoutPage& page);

// JSON text as the checkout writes it into scripts: compact, free-form keys
// in byte order, numbers as ECMAScript prints them (1.50 as 1.5).
std::string checkoutCompactJSON(const json::Value& v);

}  // namespace tv::checkout
