// Fuzz target: the reader of resource packages that `upload` takes from
// elsewhere (src/package/package_reader.*), over an archive as it is or
// parts as text packed by the target (fuzz/zip_parts.h).
//
// Properties:
// - a descriptor that reads is within the bound for foreign packages;
// - the customSort normalisation of a package gives back the very same
//   bytes when nothing changed, and otherwise a package whose descriptor is
//   the normalised one and which normalises to itself (idempotent);
// - the same holds for a descriptor normalised alone;
// - every resource listed has an ID;
// - payloads, validation and page targets never crash on what reads.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/files/fsutil.h"
#include "fuzz_check.h"
#include "package/package_reader.h"
#include "package/zip_writer.h"
#include "zip_parts.h"

namespace {

using namespace tv;

void checkDescriptorNormalisation(const std::string& descriptor) {
  auto once = package::normalizeDescriptorPayloads(descriptor);
  if (!once.ok()) return;
  if (!once->changed) {
    FUZZ_CHECK(once->bytes == descriptor, "unchanged descriptor came back different");
    return;
  }
  auto twice = package::normalizeDescriptorPayloads(once->bytes);
  FUZZ_CHECK(twice.ok(), "normalised descriptor does not read: " + fuzz::shown(once->bytes));
  FUZZ_CHECK(!twice->changed, "normalisation is not idempotent: " + fuzz::shown(once->bytes));
}

void checkPackage(const std::string& bytes) {
  auto descriptor = package::readPackageDescriptor(bytes);
  if (descriptor.ok()) {
    FUZZ_CHECK(descriptor->size() <= package::kMaxDescriptorBytes, "descriptor beyond the bound");
    checkDescriptorNormalisation(*descriptor);
  }

  if (auto n = package::normalizePackagePayloadsFromZip(bytes); n.ok()) {
    if (!n->changed) {
      FUZZ_CHECK(n->bytes == bytes, "unchanged package came back different");
    } else {
      FUZZ_CHECK(descriptor.ok(), "a package without a readable descriptor changed");
      auto expected = package::normalizeDescriptorPayloads(*descriptor);
      auto rewritten = package::readPackageDescriptor(n->bytes);
      FUZZ_CHECK(rewritten.ok(), "rewritten package has no readable descriptor");
      FUZZ_CHECK(expected.ok() && *rewritten == expected->bytes, "rewritten descriptor is not the normalised one");
      auto again = package::normalizePackagePayloadsFromZip(n->bytes);
      FUZZ_CHECK(again.ok() && !again->changed, "rewritten package normalises again");
    }
  }

  if (auto resources = package::packageResourcesFromZip(bytes); resources.ok()) {
    for (const package::packageResource& r : *resources) FUZZ_CHECK(!r.ID.empty(), "resource without an ID");
  }
  (void)package::pageTargetDirsFromZip(bytes);
  (void)package::packagePayloadsFromZip(bytes);
  (void)package::validatePackagePayloadsFromZip(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::isArchive(input)) {
    checkPackage(std::string(input));
    return 0;
  }
  const auto parts = fuzz::partsOf(input);
  if (!fuzz::writableParts(parts)) return 0;
  auto file = package::writeArchiveFile("tarnvue-fuzz-zip-", [&](package::ZipArchiveWriter& writer) {
    for (const auto& p : parts) {
      if (Error e = writer.add(p.name, p.data)) return e;
    }
    return Error();
  });
  if (!file.ok()) return 0;
  auto bytes = files::readRegularFile(file->path, int64_t(1) << 30);
  if (!bytes.ok()) return 0;
  checkPackage(*bytes);
  return 0;
}
