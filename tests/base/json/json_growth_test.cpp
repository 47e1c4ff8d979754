// How much an input grows written again, and the refusal that names what
// grows in it.
#include "base/json/json_growth.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace tv::json {
namespace {

// Each character that grows is counted as the writer writes it: the size
// is what the writer makes of the input's texts, and the refusal names
// what grows in it, and only that.
TEST(JsonGrowth, TheRefusalNamesWhatGrows) {
  const std::string html = "each <, > and & of its texts becomes the six bytes of \\u003c, \\u003e or \\u0026";
  const std::string separators = "each U+2028 and U+2029 becomes the six bytes of \\u2028 or \\u2029";
  const std::string notUTF8 = "each byte that is not UTF-8 becomes the six bytes of \\ufffd";
  struct Case {
    const char* name;
    std::string text;  // a JSON text of one string
    std::string why;   // what the refusal names
  };
  const std::string sep = "\xE2\x80\xA8", par = "\xE2\x80\xA9";
  const Case cases[] = {
      {"html", "\"" + std::string(50, '<') + "&>\"", html},
      {"separators", "\"" + sep + par + sep + "x\"", separators},
      {"not UTF-8", "\"\xFF\xFE\xC0 ok\"", notUTF8},
      {"all three", "\"<" + sep + "\xFF\"", html + "; " + separators + "; " + notUTF8},
      {"other characters", "\"\xC3\xA9\xE2\x80\xAA\xF0\x9F\x98\x80\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer's own text of the string, its bytes taken as they are.
    const std::string written = quoteString(c.text.substr(1, c.text.size() - 2));
    const Rewritten r = rewrittenSize(c.text);
    EXPECT_EQ(r.size, written.size());
    EXPECT_FALSE(checkRewrittenSize(c.text, r.size));
    const Error refused = checkRewrittenSize(c.text, r.size - 1);
    if (c.why.empty()) {
      EXPECT_EQ(refused.message(), "written again it takes " + std::to_string(r.size) + " bytes, more than " +
                                       std::to_string(r.size - 1) + " bytes, the most the tool writes from one input");
      continue;
    }
    EXPECT_EQ(refused.message(), "written again it takes " + std::to_string(r.size) + " bytes (" + c.why +
                                     "), more than " + std::to_string(r.size - 1) +
                                     " bytes, the most the tool writes from one input");
  }
}

}  // namespace
}  // namespace tv::json
