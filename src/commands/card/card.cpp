// The card set-description run.
#include "commands/card/card.h"

#include <ostream>

#include "base/format.h"
#include "bridge/clifetch/api_error.h"
#include "live/description.h"
#include "live/page_dir.h"

namespace tv::commands {

// Turns the outcome of a description request into printed output and an Error.
// RunCardSetDescription resolves the text, sends it through the client that withAuthClient
// supplies and passes the reply here. A reply that arrived can still report a failure in its body,
// so success needs both checks to pass.
Error reportDescriptionReply(const Streams& io, const Result<std::string>& reply, bool raw,
                             std::string_view failPrefix, const std::string& doneLine) {
  if (!reply) {
    // A refusal in the answer is shown raw as well: it is the reply.
    const auto* refusal = reply.error().as<clifetch::ServerRefusal>();
    // The cast gives null for an error that is not a ServerRefusal; nothing is printed then, and
    // the failure shows only in the returned error.
    if (raw && refusal != nullptr) io.out << refusal->Answer << "\n";
    return errorf("%s: %w", failPrefix, reply.error());
  }
  if (raw) io.out << live::trimText(*reply) << "\n";
  // Judged after the raw print, so a reply that reports a failure is still shown in full.
  if (Error failed = live::descriptionReplyFailure(*reply)) return errorf("%s: %w", failPrefix, failed);
  if (!raw) io.out << doneLine;
  return Error();
}

Error RunCardSetDescription(const CardSetDescriptionOptions& opts, const RequestDeps& deps) {
  Result<std::string> text = live::descriptionFromFlags(opts.description, opts.file);
  if (!text) return text.error();
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    // The done line is formatted before the outcome is known; it is printed only on success
    // without --raw.
    return reportDescriptionReply(deps.io, live::modifyCardDescription(client, opts.cdId, *text), opts.raw,
                                  "修改卡片描述失败", sprintf("卡片描述已更新: %s\n", opts.cdId));
  });
}

}  // namespace tv::commands
