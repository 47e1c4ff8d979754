// libcurl loaded at run time, the first time a usage report is about to be
// sent: most runs send none, and linking it would make every process load
// and initialise its thirty-odd libraries at start-up.
#pragma once

#include <curl/curl.h>

#include <optional>

namespace tv::usagestats {

// The few libcurl functions the collector calls, typed exactly as the
// installed headers declare them (curl_easy_setopt is variadic).
struct CurlApi {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

// The functions of the shared library `soname`, or nothing when it cannot be
// loaded or lacks one of them (it is then unloaded again). A loaded library
// stays loaded.
std::optional<CurlApi> loadCurl(const char* soname);

// libcurl.so.4 loaded and globally initialised once for the process (safe
// from any thread); null when it is missing, incomplete or fails to
// initialise, and then nothing is sent.
const CurlApi* curlApi();

}  // namespace tv::usagestats
