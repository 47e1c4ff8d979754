// Message digests through the system's cryptographic library.
#include "base/digest.h"

#include <openssl/evp.h>

namespace tv {

namespace {

// Runs a one-shot EVP digest and spells its bytes as lower-case hex, high half first, so 0x0a
// gives "0a"; the two public functions differ only in the algorithm passed.
std::string digestHex(std::string_view data, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed digest gives an empty string.
  if (EVP_Digest(data.data(), data.size(), digest, &len, md, nullptr) != 1) return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

}  // namespace

std::string sha256Hex(std::string_view data) { return digestHex(data, EVP_sha256()); }

std::string sha1Hex(std::string_view data) { return digestHex(data, EVP_sha1()); }

}  // namespace tv
