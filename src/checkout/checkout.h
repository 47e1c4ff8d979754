// The checkout of a page: fetches the page and its cards through the
// sibling client and turns them into an editable project (read-only
// snapshots with their manifest, one attachCard script per card, page.js,
// schema.js and dynamic-parameters.js), then builds the new project once as a
// self-check. Everything is written into a staging directory first and moved
// into place only when all of it was written, so a failure leaves the output
// directory as it was (or not created). With --refresh-base only the bases
// of an existing checkout are replaced (checkout/refresh.h).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "snapshots/measured_write.h"

namespace tv::checkout {

struct CheckoutOptions {
  std::string pageId;        // the positional argument
  std::string dir;           // --dir; empty: the page ID
  bool overwrite = false;    // --overwrite
  bool refreshBase = false;  // --refresh-base
};

// The two views of the server client a checkout uses.
struct CheckoutServer {
  std::shared_ptr<const clifetch::Doer> doer;        // the page and the global parameters
  std::shared_ptr<const clifetch::BatchDoer> batch;  // the cards and the datasets
};

struct CheckoutDeps {
  // Makes the run's client (its error is wrapped as "auth: %w").
  std::function<Result<CheckoutServer>()> newServer;
  // Builds the project without publishing (package::runCheckoutSelfCheck).
  std::function<Error(const std::string& projectDir, std::ostream& err)> selfCheck;
  std::ostream& out;
  std::ostream& err;
  // The measured road: the project as the checkout leaves it, with the
  // snapshots it wrote (schema.js, dynamic-parameters.js), is built within
  // the memory bound before anything moves into place; a refusal there
  // refuses the checkout, naming the datasets, with nothing written.
  snapshots::MeasuredSnapshotWriter measure;
};

Error runCheckout(const CheckoutOptions& opts, const CheckoutDeps& deps);

// Only ordinary dashboards may be checked out: a pgType that is absent or
// null, a number between -1 and 1 (exclusive), or a text that is empty,
// "PAGE" or "0" (trimmed, any case). Otherwise "page type ... is not
// supported by checkout; only ordinary dashboards (pgType=PAGE) can be
// safely edited and republished".
Error rejectUnsupportedCheckoutPageType(const json::Value* pgType);

}  // namespace tv::checkout
