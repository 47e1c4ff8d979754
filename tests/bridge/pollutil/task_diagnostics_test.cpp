// Tests of server-task failure diagnostics.
#include "bridge/pollutil/task_diagnostics.h"

#include <gtest/gtest.h>

namespace tv::pollutil {
namespace {

std::vector<std::string> paths(const taskFailureDiagnostics& d) {
  std::vector<std::string> out;
  for (const auto& r : d.Reasons) out.push_back(r.Path);
  return out;
}

TEST(TaskDiagnostics, ErrorReportsAtBothLevelsAreDeduplicated) {
  const char* task = R"({"response": {
    "errorReports": ["  disk full  ", {"resourceId": "c1", "message": "bad card"}],
    "result": {"errorReports": ["disk full", {"resourceId": "c1", "message": "bad card"}, 500, true, 0, "  "]}
  }})";
  taskFailureDiagnostics d = parseTaskFailureDiagnostics(task);
  EXPECT_EQ(d.ErrorReportsPath, "response.errorReports");
  EXPECT_EQ(d.FailedItemPath, "");
  ASSERT_EQ(d.Reasons.size(), 4u);
  EXPECT_EQ(d.Reasons[0].Message, "disk full");
  EXPECT_EQ(d.Reasons[1].ResourceID, "c1");
  EXPECT_EQ(d.Reasons[1].Message, "bad card");
  EXPECT_EQ(d.Reasons[2].Message, "500");
  EXPECT_EQ(d.Reasons[3].Message, "true");
  EXPECT_EQ(paths(d), (std::vector<std::string>{"response.errorReports[0]", "response.errorReports[1]",
                                                 "response.result.errorReports[2]",
                                                 "response.result.errorReports[3]"}));
}

TEST(TaskDiagnostics, InnerReportsAloneSetTheirPath) {
  for (const char* empty : {"[]", "\"[]\"", "\"null\"", "false", "0", "{}", "\"  \"", "null"}) {
    std::string task = std::string(R"({"response": {"errorReports": )") + empty +
                       R"(, "result": {"errorReports": [{"msg": "x"}]}}})";
    taskFailureDiagnostics d = parseTaskFailureDiagnostics(task);
    EXPECT_EQ(d.ErrorReportsPath, "response.result.errorReports") << empty;
    EXPECT_EQ(paths(d), std::vector<std::string>{"response.result.errorReports[0]"}) << empty;
  }
}

TEST(TaskDiagnostics, FailedItems) {
  const char* task = R"({"response": {"result": {
    "resources": [{"succeed": true, "success": false, "id": "skip1"},
                  {"succeed": "false", "id": "skip2"},
                  "not an object",
                  {"success": false, "resourceId": 12, "name": "Sales", "type": "card",
                   "error": {"reason": "missing dataset"}}],
    "importDetails": [{"succeed": false, "resourceType": "page", "resourceName": "Home", "currentResourceId": "p1"}]
  }}})";
  taskFailureDiagnostics d = parseTaskFailureDiagnostics(task);
  EXPECT_EQ(d.FailedItemPath, "response.result.resources[3]");
  ASSERT_EQ(d.Reasons.size(), 2u);
  EXPECT_EQ(d.Reasons[0].ResourceID, "12");
  EXPECT_EQ(d.Reasons[0].Message, "missing dataset");
  EXPECT_EQ(d.Reasons[1].Path, "response.result.importDetails[0]");
  EXPECT_EQ(formatTaskFailureReasons(d.Reasons),
            "  - card Sales resourceId=12: missing dataset\n"
            "  - page Home resourceId=p1: reported failure at response.result.importDetails[0]");
}

TEST(TaskDiagnostics, KnownMessagesAsLastResort) {
  struct Case {
    const char* task;
    std::string message;
    std::string path;  // empty: no reason
  };
  const Case cases[] = {
      {R"({"response": {"result": {"msg": " import failed "}, "message": "outer"}})", "import failed",
       "response.result"},
      {R"({"response": {"result": {"error": {"errorMessage": "inner error"}}, "message": "outer"}})", "inner error",
       "response.result"},
      {R"({"response": {"result": {}, "message": "outer"}})", "outer", "response"},
      {R"({"response": {"result": "text", "reason": 42}})", "42", "response"},
      {R"({"response": {"status": "FAILED"}})", "", ""},
      {R"({"response": "x"})", "", ""},
      {R"([1])", "", ""},
      {"not json", "", ""},
  };
  for (const auto& c : cases) {
    taskFailureDiagnostics d = parseTaskFailureDiagnostics(c.task);
    if (c.path.empty()) {
      EXPECT_TRUE(d.Reasons.empty()) << c.task;
      continue;
    }
    ASSERT_EQ(d.Reasons.size(), 1u) << c.task;
    EXPECT_EQ(d.Reasons[0].Message, c.message) << c.task;
    EXPECT_EQ(d.Reasons[0].Path, c.path) << c.task;
  }
}

TEST(TaskDiagnostics, FormatLimitsToTenLines) {
  std::vector<taskFailureReason> reasons;
  for (int i = 0; i < 12; ++i) reasons.push_back({"", "", "", "m" + std::to_string(i), "p"});
  std::string text = formatTaskFailureReasons(reasons);
  EXPECT_EQ(text.rfind("  - task: m0\n", 0), 0u);
  EXPECT_NE(text.find("  - task: m9\n  - ... and 2 more failure(s)"), std::string::npos);
  EXPECT_EQ(text.find("m10"), std::string::npos);
  EXPECT_EQ(text.back(), ')');
  EXPECT_EQ(formatTaskFailureReasons({}), "");
  reasons.resize(10);
  EXPECT_EQ(formatTaskFailureReasons(reasons).find("more failure"), std::string::npos);
}

TEST(TaskDiagnostics, FailureStatusWords) {
  for (const char* s : {" failed ", "ERROR", "Failure", "timeout", "aborted", "expired", "canceled", "cancelled",
                        "rejected", "timed_out", "in_failure", "terminated", "import_failure", "partial_failed"}) {
    EXPECT_TRUE(isTaskFailureStatus(s)) << s;
  }
  for (const char* s : {"", "FAILING", "SUCCESS", "FINISHED", "RUNNING", "FAILED!"}) {
    EXPECT_FALSE(isTaskFailureStatus(s)) << s;
  }
}

}  // namespace
}  // namespace tv::pollutil
