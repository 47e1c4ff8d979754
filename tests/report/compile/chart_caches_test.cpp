// Which sheets a chart's data reference may read: those it names, any
// sheet at all when it does not say (no qualifier, a defined name, a text
// that cannot be read), none of ours when it names another workbook.
#include "report/compile/chart_caches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::report {
namespace {

TEST(ChartCaches, WhatAReferenceMayRead) {
  // Data is the changed sheet.
  auto changed = [](std::string_view name) { return name == "Data" || name == "It's Q1"; };
  struct Case {
    const char* ref;
    bool reads;
  };
  for (const Case& c : std::vector<Case>{
           {"Data!$B$2:$B$7", true},
           {"Other!$B$2:$B$7", false},
           {"'It''s Q1'!$A$1", true},
           {"(Other!$A$1:$A$3,Data!$A$5)", true},
           {"(Other!$A$1:$A$3,Other!$A$5)", false},
           {"Other!$A:$A", false},
           {"Other!$2:$2", false},
           {"Data!#REF!", true},
           {"Other!#REF!", true},
           {"$A$1:$A$3", true},
           {"Other!Sales", true},
           {"[1]Data!$A$1:$A$3", false},
           {"'[Book.xlsx]Data'!$A$1", false},
           {"Other!$A$1:$A$3)", true},
           {"", false},
       }) {
    EXPECT_EQ(chartReferenceMayRead(c.ref, changed), c.reads) << c.ref;
  }
}

}  // namespace
}  // namespace tv::report
