// The new-resource-ID check of a run.
#include "runtime/new_resource_ids.h"

#include <string>

#include "runtime/result_kinds.h"
#include "base/format.h"

namespace tv::runtime {

namespace {

// Compares with the ASCII range itself, so the locale plays no part and upper-case letters or
// bytes of a multi-byte character fail.
bool lowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Checker {
 public:
  explicit Checker(RunResults& r) : r_(r) {}

  // An empty ID passes, since the script gave none. A bad one is appended to ValidationErrors and
  // the check goes on, so one run reports every malformed ID.
  void check(std::string_view kind, std::string_view name, const std::string& id) {
    if (id.empty() || isValidNewResourceID(id)) return;
    std::string label = std::string(kind) + " " + std::string(name);
    r_.ValidationErrors.push_back(tv::sprintf(
        "%s ID %q is not valid for a newly created resource (expected ^[a-z][a-z0-9]{23}$). If this "
        "resource is already published, keep its original ID and edit it through `tarnvue checkout` / "
        "`attachCard` instead — do not replace the ID. Only for a genuinely new resource, run "
        "`tarnvue genid` and use the generated ID",
        label, id));
  }

 private:
  RunResults& r_;
};

}  // namespace

bool isValidNewResourceID(std::string_view id) {
  // The length is tested first, so id[0] is not read from an empty view.
  if (id.size() != 24 || !lowerLetter(id[0])) return false;
  for (size_t i = 1; i < id.size(); ++i) {
    if (!lowerLetter(id[i]) && !digit(id[i])) return false;
  }
  return true;
}

void validateNewResourceIDs(RunResults& results) {
  Checker c(results);
  for (const ResultKind* kind : resultKinds()) {
    kind->forEach(results, [&](const ResultView& rec) {
      bool checked = kind->newIDs == NewIDCheck::Always ||
                     (kind->newIDs == NewIDCheck::UnlessBasePath && !rec.hasBasePath);
      if (checked && rec.id != nullptr) c.check(kind->label, rec.name ? *rec.name : std::string(), *rec.id);
      // Nested cards are checked even when the record holding them was passed over, for instance
      // for its base path.
      for (const NestedCard& n : rec.nested) c.check(kind->nestedLabel, n.name, n.card->CardID);
    });
  }
}

}  // namespace tv::runtime
