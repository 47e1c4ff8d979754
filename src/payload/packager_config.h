// The package configuration of a build and the entries of the local files
// that travel with its package. A default-made PackagerConfig holds the
// package defaults; the build sets FromUID to a fresh resource ID once per
// run. Card converters copy only DomID (card domId) and UID (card uId) and
// hand the whole record on to the conversion of child cards.
#pragma once

#include <cstdint>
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

// One local file to put into the package, owned by one resource: an
// uploaded image (store path set) or a template attachment (target path
// set). The file is read when the package is written.
struct AppendixEntry {
  int64_t ResourceType = 0;  // owner's resource type: 3 page, 7 card
  std::string ResourceID;    // owner's cdId or pgId
  std::string FilePath;      // local file whose bytes become the attachment
  std::string StorePath;     // store path on the server (uploaded images)
  std::string SourcePath;    // source path of a template attachment
  std::string TargetPath;    // target path of a template attachment

  bool isTemplateAttachment() const { return !TargetPath.empty(); }
};

}  // namespace tv::payload
