// libcurl loaded at run time through the dynamic loader.
#include "bridge/usagestats/curl_loader.h"

#include <dlfcn.h>

namespace tv::usagestats {

namespace {

// Looks `name` up in `lib` into `fn`; false when it is missing.
template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn) {
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) return false;
  fn = reinterpret_cast<Fn>(sym);
  return true;
}

}  // namespace

std::optional<CurlApi> loadCurl(const char* soname) {
  void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return std::nullopt;
  CurlApi api;
  if (!bind(lib, "curl_global_init", api.globalInit) || !bind(lib, "curl_easy_init", api.easyInit) ||
      !bind(lib, "curl_easy_setopt", api.easySetopt) || !bind(lib, "curl_easy_perform", api.easyPerform) ||
      !bind(lib, "curl_easy_cleanup", api.easyCleanup) || !bind(lib, "curl_slist_append", api.slistAppend) ||
      !bind(lib, "curl_slist_free_all", api.slistFreeAll)) {
    ::dlclose(lib);
    return std::nullopt;
  }
  return api;
}

const CurlApi* curlApi() {
  // Loaded and initialised by the first caller; never unloaded, since a send
  // abandoned on its thread may still be running when the process exits.
  static const std::optional<CurlApi> api = []() -> std::optional<CurlApi> {
    auto loaded = loadCurl("libcurl.so.4");
    if (!loaded || loaded->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
    return loaded;
  }();
  return api ? &*api : nullptr;
}

}  // namespace tv::usagestats
