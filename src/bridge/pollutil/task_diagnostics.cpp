// Failure reasons of server tasks.
#include "bridge/pollutil/task_diagnostics.h"

#include <array>
#include <cctype>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_format.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"

namespace tv::pollutil {

namespace {

const std::vector<std::string_view> kMessageKeys = {"message", "msg", "errorMessage", "reason"};

// Writes into the diagnostics it is given, which must outlive it. Reasons enter through addReason
// alone, and that keeps the list free of empty entries and duplicates.
class Collector {
 public:
  explicit Collector(taskFailureDiagnostics& d) : d_(d) {}

  // Path takes no part in either test. A reason with nothing but a location is dropped, and a
  // failure reported in errorReports and again under resources is kept once, with the location
  // found first.
  void addReason(taskFailureReason r) {
    if (r.ResourceID.empty() && r.ResourceName.empty() && r.ResourceType.empty() && r.Message.empty()) return;
    for (const auto& have : d_.Reasons) {
      if (have.ResourceID == r.ResourceID && have.ResourceName == r.ResourceName &&
          have.ResourceType == r.ResourceType && have.Message == r.Message) {
        return;
      }
    }
    d_.Reasons.push_back(std::move(r));
  }

  // Accepts whatever shape the server gives a report: arrays are walked recursively, strings
  // become messages, objects are read field by field and other non-empty values are printed. The
  // location grows with the nesting, so the first entry of the third list is
  // response.errorReports[2][0].
  void addReportValue(const json::Value& v, const std::string& loc) {
    if (v.isArray()) {
      const json::Array& items = v.asArray();
      for (size_t i = 0; i < items.size(); ++i) addReportValue(items[i], loc + "[" + std::to_string(i) + "]");
      return;
    }
    if (v.isString()) {
      std::string text(unicode::trimSpace(v.asString()));
      if (!text.empty()) addReason(taskFailureReason{"", "", "", text, loc});
      return;
    }
    if (v.isObject()) {
      addReason(reasonFromTaskObject(v.asObject(), loc));
      return;
    }
    if (!json::isEmptyJSONValue(v)) addReason(taskFailureReason{"", "", "", formatValue(v), loc});
  }

  void addKnownMessage(const json::Object& obj, const std::string& loc) {
    std::string msg = messageOf(obj);
    if (!msg.empty()) addReason(taskFailureReason{"", "", "", msg, loc});
  }

  // The object's own message keys come before those of a nested "error" object. An "error" of
  // another kind, such as a plain string, is not read.
  static std::string messageOf(const json::Object& obj) {
    std::string msg = json::firstStringField(obj, kMessageKeys);
    if (msg.empty()) {
      if (const json::Value* e = obj.find("error"); e != nullptr && e->isObject()) {
        msg = json::firstStringField(e->asObject(), kMessageKeys);
      }
    }
    return msg;
  }

  static taskFailureReason reasonFromTaskObject(const json::Object& obj, const std::string& loc) {
    taskFailureReason r;
    r.ResourceID = json::firstStringField(obj, {"resourceId", "currentResourceId", "id"});
    r.ResourceName = json::firstStringField(obj, {"resourceName", "name"});
    r.ResourceType = json::firstStringField(obj, {"resourceType", "type"});
    r.Message = messageOf(obj);
    r.Path = loc;
    return r;
  }

 private:
  taskFailureDiagnostics& d_;
};

// The first of "succeed" and "success" that is present decides: the boolean
// false marks a failed item.
bool itemFailed(const json::Object& item) {
  const json::Value* flag = item.find("succeed");
  // The second key is consulted only when the first is absent: an item with "succeed" true and
  // "success" false does not count as failed.
  if (flag == nullptr) flag = item.find("success");
  return flag != nullptr && flag->isBool() && !flag->asBool();
}

}  // namespace

taskFailureDiagnostics parseTaskFailureDiagnostics(std::string_view taskJSON) {
  taskFailureDiagnostics d;
  auto doc = json::parse(taskJSON);
  if (!doc.ok() || !doc->isObject()) return d;
  const json::Value* response = doc->get("response");
  if (response == nullptr || !response->isObject()) return d;
  Collector c(d);

  const json::Value* reports = response->get("errorReports");
  // An absent member must count as empty here, since the pointer is dereferenced inside the
  // branch.
  if (!json::isEmptyJSONValue(reports)) {
    d.ErrorReportsPath = "response.errorReports";
    c.addReportValue(*reports, "response.errorReports");
  }

  const json::Value* result = response->get("result");
  const json::Object* task = result != nullptr && result->isObject() ? &result->asObject() : nullptr;
  if (task != nullptr) {
    const json::Value* inner = task->find("errorReports");
    if (!json::isEmptyJSONValue(inner)) {
      // The outer list keeps its place as the reported path, yet the reasons of both lists are
      // collected.
      if (d.ErrorReportsPath.empty()) d.ErrorReportsPath = "response.result.errorReports";
      c.addReportValue(*inner, "response.result.errorReports");
    }
    for (const char* name : {"resources", "details", "importDetails"}) {
      const json::Value* list = task->find(name);
      if (list == nullptr || !list->isArray()) continue;
      const json::Array& items = list->asArray();
      for (size_t j = 0; j < items.size(); ++j) {
        if (!items[j].isObject() || !itemFailed(items[j].asObject())) continue;
        std::string loc = sprintf("response.result.%s[%d]", name, j);
        // Recorded before addReason, so the path is set even when the item's reason turns out to
        // be a duplicate or empty.
        if (d.FailedItemPath.empty()) d.FailedItemPath = loc;
        c.addReason(Collector::reasonFromTaskObject(items[j].asObject(), loc));
      }
    }
  }

  // A bare message serves only when no specific reason was found. The task's own message is
  // preferred, and the one beside it in the response is read only if that adds nothing.
  if (d.Reasons.empty()) {
    if (task != nullptr) c.addKnownMessage(*task, "response.result");
    if (d.Reasons.empty()) c.addKnownMessage(response->asObject(), "response");
  }
  return d;
}

std::string formatTaskFailureReasons(const std::vector<taskFailureReason>& reasons) {
  constexpr size_t kShown = 10;
  std::string out;
  // A reason with type "table", name "orders", ID "7" and message "denied" becomes "  - table
  // orders resourceId=7: denied". Without any of the three the line speaks of "task", and without
  // a message it gives the JSON location instead.
  for (size_t i = 0; i < reasons.size() && i < kShown; ++i) {
    const taskFailureReason& r = reasons[i];
    std::string words;
    auto addWord = [&](const std::string& w) {
      if (w.empty()) return;
      if (!words.empty()) words += " ";
      words += w;
    };
    addWord(r.ResourceType);
    addWord(r.ResourceName);
    if (!r.ResourceID.empty()) addWord("resourceId=" + r.ResourceID);
    if (words.empty()) words = "task";
    if (!out.empty()) out += "\n";
    out += "  - " + words + ": ";
    out += r.Message.empty() ? "reported failure at " + r.Path : r.Message;
  }
  // Twelve reasons give ten lines and then "... and 2 more failure(s)".
  if (reasons.size() > kShown) out += sprintf("\n  - ... and %d more failure(s)", reasons.size() - kShown);
  return out;
}

bool isTaskFailureStatus(std::string_view status) {
  // The size must equal the number of words: a spare slot would hold an empty view, and a blank
  // status would then match it and count as a failure.
  static const std::array<std::string_view, 14> kFailure = {
      "ERROR",    "FAILED",    "FAILURE",   "TIMEOUT",    "ABORTED",    "EXPIRED",        "CANCELED",
      "CANCELLED", "REJECTED", "TIMED_OUT", "IN_FAILURE", "TERMINATED", "IMPORT_FAILURE", "PARTIAL_FAILED"};
  std::string s(unicode::trimSpace(status));
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (auto w : kFailure) {
    // The whole word must match, so a longer status that merely contains "FAILED" is no failure
    // unless it is listed.
    if (s == w) return true;
  }
  return false;
}

}  // namespace tv::pollutil
