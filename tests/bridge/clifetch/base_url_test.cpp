// Tests of the base address as it may be shown: no user information, query
// or fragment, no trailing "/".
#include "bridge/clifetch/base_url.h"

#include <gtest/gtest.h>

namespace tv::clifetch {
namespace {

TEST(CleanBaseURL, DropsWhatMustNotBeShown) {
  struct Case {
    std::string in, want;
  };
  for (const auto& c : std::vector<Case>{
           {"https://bi.example.com/ ", "https://bi.example.com"},
           {"\t https://bi.example.com/bi/// \u3000", "https://bi.example.com/bi"},
           {"https://alice:s3cret@bi.example.com:8443/bi", "https://bi.example.com:8443/bi"},
           {"https://a@b@bi.example.com", "https://bi.example.com"},
           {"https://bi.example.com/team@x/", "https://bi.example.com/team@x"},
           {"https://bi.example.com/bi/?token=t0k", "https://bi.example.com/bi"},
           {"https://bi.example.com/bi#/x?y", "https://bi.example.com/bi"},
           {"https://u:p@bi.example.com?x=@", "https://bi.example.com"},
           {"https://u:p?ss@bi.example.com/bi", "https://bi.example.com/bi"},
           {"https://u:p#ss@bi.example.com", "https://bi.example.com"},
           {"bi.example.com/", "bi.example.com"},
           {"", ""},
           {" / ", ""},
           {"?only=query", ""},
       }) {
    EXPECT_EQ(cleanBaseURL(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace tv::clifetch
