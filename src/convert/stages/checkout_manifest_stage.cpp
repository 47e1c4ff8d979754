// The checkout manifest check, before any payload is made.
#include "convert/checkout_manifest.h"
#include "convert/stages.h"

namespace tv::convert {

Error validateCheckoutManifestStage(const runtime::RunResults& results) { return validateCheckoutManifest(&results); }

}  // namespace tv::convert
