// Card and page descriptions.
#include "live/description.h"

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "live/page_dir.h"
#include "bridge/clifetch/pathseg.h"

namespace tv::live {

// Takes a description's text from one of two options, posts it for a card or a page, and finds
// failures reported inside a reply body. The two modify functions return the client's reply
// without looking into it, so the caller has to pass it to descriptionReplyFailure. An absent
// option differs from an empty one: an explicit empty description is accepted and clears the text.
Result<std::string> descriptionFromFlags(const std::optional<std::string>& description,
                                         const std::optional<std::string>& file) {
  if (description && file) return Error::New("--description 和 --file 只能指定一个");
  if (description) return *description;
  if (!file) return Error::New("必须指定 --description 或 --file；如需清空描述，请显式传 --description \"\"");
  Result<std::string> text = files::readNamedInput(*file);
  if (!text) return errorf("读取描述文件失败: %w", text.error());
  return text;
}

Result<std::string> modifyCardDescription(const descriptionAPIClient& client, std::string_view cdId,
                                          std::string_view text) {
  // The ID becomes part of the URL path, so it is checked before any request is made.
  if (Error e = clifetch::checkPathSegment("cdId", trimText(cdId))) return e;
  json::Object body;
  body.set("description", text);
  return client.Do("POST", "/api/card/" + std::string(cdId) + "/modify-show-info",
                   json::write(json::Value(std::move(body))));
}

Result<std::string> modifyPageDescription(const descriptionAPIClient& client, std::string_view pgId,
                                          std::string_view text, bool visible) {
  json::Object body;
  body.set("description", text);
  body.set("descriptionVisible", visible);
  body.set("pgId", pgId);
  return client.Do("POST", "/api/page/description/edit", json::write(json::Value(std::move(body))));
}

Error descriptionReplyFailure(std::string_view reply) {
  Result<json::Value> parsed = json::parse(trimText(reply));
  // A reply that is not a JSON object counts as no failure.
  if (!parsed || !parsed->isObject()) return Error();
  const json::Object& obj = parsed->asObject();
  auto text = [](const json::Value* v) { return v != nullptr && v->isString() ? v->asString() : std::string(); };
  auto number = [](const json::Value* v) -> int64_t {
    return v != nullptr ? json::intFromInterface(*v).value_or(0) : 0;
  };

  if (const json::Value* err = obj.find("error"); err != nullptr && err->isObject()) {
    std::string message = text(err->get("message"));
    // An error object with a blank message does not decide the matter; the checks below still run.
    if (!trimText(message).empty()) return errorf("服务端返回错误: %s (status=%d)", message, number(err->get("status")));
  }
  std::string result = text(obj.find("result"));
  std::string message = trimText(text(obj.find("message")));
  if (!result.empty()) {
    // A result field outranks status: {"result":"OK","status":5} is a success, whatever the letter
    // case.
    if (strutil::lower(result) == "ok") return Error();
    return errorf("服务端返回失败: %s", message.empty() ? "result=" + result : message);
  }
  int64_t status = number(obj.find("status"));
  // Both parts are needed, so a non-zero status without a message passes as success.
  if (status != 0 && !message.empty()) return errorf("服务端返回失败: %s (status=%d)", message, status);
  return Error();
}

}  // namespace tv::live
