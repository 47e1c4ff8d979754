// The package configuration of a build: six texts handed to every payload
// conversion and to the package writer. A default-made record holds the
// package defaults; the build sets FromUID to a fresh resource ID once per
// run. Card converters copy only DomID (card domId) and UID (card uId) and
// hand the whole record on to the conversion of child cards.
#pragma once

#include <string>

namespace tv::payload {

struct PackagerConfig {
  std::string ServerVersion = "8.1.1_00";               // server version of the package header
  std::string MinimumSupportServerVersion = "6.0.0_00";  // lowest server version that may import it
  std::string DomID = "T-A-R-N-W-E-R-K-D-O-M-I-D";      // domain ID of new card and page payloads
  std::string UID = "T-A-R-N-W-E-R-K-U-I-D";            // user ID of new card and page payloads
  std::string FromDomID = "tarnvue";                    // source domain of the package header
  std::string FromUID;                                  // source user: a fresh resource ID per run
};

}  // namespace tv::payload
