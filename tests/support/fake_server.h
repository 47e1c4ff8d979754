// Test side of the stand-in sibling client (tests/fake-tarnctl/tarnctl): a
// temporary state folder with routes and options, the request log read back
// as JSON, and the environment that points a client (in this process or the
// real binary) at the stand-in.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"

#ifndef TARNVUE_SOURCE_DIR
#error "TARNVUE_SOURCE_DIR must name the source tree"
#endif

namespace tv::testsupport {

class FakeServer {
 public:
  FakeServer() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnvue-fake-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    root_ = p != nullptr ? p : "";
    std::filesystem::create_directories(stateDir() + "/routes");
    std::filesystem::create_directories(configDir());
    std::filesystem::create_directories(workDir());
  }
  ~FakeServer() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // The stand-in's script.
  static std::string binary() { return std::string(TARNVUE_SOURCE_DIR) + "/tests/fake-tarnctl/tarnctl"; }

  const std::string& root() const { return root_; }
  std::string stateDir() const { return root_ + "/state"; }
  std::string configDir() const { return root_ + "/config"; }
  // A scratch folder for project directories and downloads.
  std::string workDir() const { return root_ + "/work"; }

  // A route answered by one reply; `replyJson` is a reply object such as
  // {"body": {...}}, {"text": "raw"}, {"status": 404, "message": "gone"}.
  void route(const std::string& method, const std::string& path, const std::string& replyJson) {
    writeRoute("{\"method\":" + json::quoteString(method) + ",\"path\":" + json::quoteString(path) +
               ",\"reply\":" + replyJson + "}");
  }
  // A route that answers its n-th call with the n-th reply (the last repeats).
  void routeSequence(const std::string& method, const std::string& path, const std::vector<std::string>& replies) {
    std::string list;
    for (const auto& r : replies) list += (list.empty() ? "" : ",") + r;
    writeRoute("{\"method\":" + json::quoteString(method) + ",\"path\":" + json::quoteString(path) +
               ",\"replies\":[" + list + "]}");
  }
  // A route answered by a handler of handlers.py; `extraMembers` (",k:v...")
  // are further route members the handler reads.
  void routeHandler(const std::string& method, const std::string& path, const std::string& handler,
                    const std::string& extraMembers = "") {
    writeRoute("{\"method\":" + json::quoteString(method) + ",\"path\":" + json::quoteString(path) +
               ",\"handler\":" + json::quoteString(handler) + extraMembers + "}");
  }
  // A complete route object as JSON text.
  void writeRoute(const std::string& routeJson) {
    char name[32];
    std::snprintf(name, sizeof name, "r%04d.json", ++routes_);
    writeFile(stateDir() + "/routes/" + name, routeJson);
  }
  // The global-parameter store (query, add, update, freeze).
  void routeParameterStore() {
    routeHandler("GET", "/api/dynamic-parameter/query", "dp-query");
    routeHandler("POST", "/api/oriput/dynamic-parameter/add", "dp-add");
    routeHandler("POST", "/api/dynamic-parameter/update", "dp-update");
    routeHandler("POST", "/api/dynamic-parameter/freeze", "dp-freeze");
  }
  // The metric platform's metric reads, served from the "metrics" store.
  void routeMetrics() {
    writeRoute(R"({"method":"GET","pathPrefix":"/api/metric-platform/metrics/","handler":"metric"})");
  }
  // The page tree (directories, pages, drafts, save-as, delete, descriptions)
  // seeded with `treeJson` ({"nodes": [...]}), and its switches.
  void routePageTree(const std::string& treeJson, const std::string& optionsJson = "{}") {
    routeHandler("GET", "/api/page-v3", "page-tree");
    routeHandler("POST", "/api/directory", "dir-create");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/oriput/directory/","handler":"dir-update"})");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/oridel/directory/","handler":"dir-delete"})");
    writeRoute(R"({"method":"GET","pathPrefix":"/api/page/","handler":"page-get"})");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/page/","handler":"page-post"})");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/oridel/page/","handler":"page-delete"})");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/card/","handler":"card-description"})");
    writeData("page_tree", treeJson);
    writeData("page_tree_options", optionsJson);
  }
  // The dashboard theme list and the chart theme-colour list, served from
  // the "theme_settings" and "theme_colors" stores.
  void routeThemeLists() {
    routeHandler("GET", "/api/theme-setting/list", "theme-setting-list");
    routeHandler("GET", "/api/theme-color/list", "theme-color-list");
  }
  // The page tree above plus the live edits on it: new pages, the draft
  // layout write, card details, cards made on a draft and card deletion.
  void routeLivePages(const std::string& treeJson, const std::string& optionsJson = "{}") {
    routePageTree(treeJson, optionsJson);
    routeHandler("POST", "/api/page", "page-create");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/oriput/page/","handler":"draft-layout"})");
    writeRoute(R"({"method":"GET","pathPrefix":"/api/card/","handler":"card-get"})");
    routeHandler("POST", "/api/card", "card-create");
    writeRoute(R"({"method":"POST","pathPrefix":"/api/oridel/card/","handler":"card-delete"})");
  }
  // The package import (upload, import task) and the backup export (export,
  // task, package list), switched by `optionsJson` (import_options); use
  // with routePageTree, where imported pages land.
  void routeImport(const std::string& optionsJson = "{}") {
    routeHandler("POST", "/api/manual/template/transfer", "transfer-upload");
    writeRoute(R"({"method":"GET","pathPrefix":"/api/task/","handler":"task"})");
    routeHandler("POST", "/api/manual/resource/build/package", "backup-export");
    routeHandler("GET", "/api/manual/resource/list/package", "backup-list");
    writeData("import_options", optionsJson);
  }
  // Page, card and dataset details served byte for byte from fixture files
  // (writeCheckoutFixture), and the global-parameter store, for checkout.
  void routeCheckoutFixtures() {
    writeRoute(R"({"method":"GET","pathPrefix":"/api/page/","handler":"fixture-file","dir":"checkout/pages"})");
    writeRoute(R"({"method":"GET","pathPrefix":"/api/card/","handler":"fixture-file","dir":"checkout/cards"})");
    writeRoute(
        R"({"method":"GET","pathPrefix":"/api/data-source/","handler":"fixture-file","dir":"checkout/datasets"})");
    routeParameterStore();
  }
  // A fixture file: kind "pages", "cards" or "datasets", the resource ID and
  // the exact answer text.
  void writeCheckoutFixture(const std::string& kind, const std::string& id, const std::string& text) const {
    std::filesystem::create_directories(stateDir() + "/data/checkout/" + kind);
    writeFile(stateDir() + "/data/checkout/" + kind + "/" + id + ".json", text);
  }
  // A handler store (<state>/data/<name>.json): seeded as JSON text, read back decoded.
  void writeData(const std::string& name, const std::string& jsonText) const {
    std::filesystem::create_directories(stateDir() + "/data");
    writeFile(stateDir() + "/data/" + name + ".json", jsonText);
  }
  json::Value data(const std::string& name) const {
    auto v = json::parse(readFile(stateDir() + "/data/" + name + ".json"));
    return v ? *v : json::Value();
  }

  // The stand-in's options: {"oldClient": true}, {"batchFault": "short"} ...
  void setOptions(const std::string& optionsJson) { writeFile(stateDir() + "/options.json", optionsJson); }

  // Every logged call, oldest first.
  std::vector<json::Value> log() const {
    std::vector<json::Value> out;
    std::ifstream in(stateDir() + "/log.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      auto v = json::parse(line);
      if (v) out.push_back(*v);
    }
    return out;
  }
  // One "METHOD path" per request, batch requests included, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& entry : log()) {
      const json::Value* mode = entry.get("mode");
      if (mode != nullptr && mode->isString() && mode->asString() == "batch") {
        for (const auto& r : entry.get("requests")->asArray()) {
          out.push_back(r.get("method")->asString() + " " + r.get("path")->asString());
        }
      } else if (entry.get("method") != nullptr) {
        out.push_back(entry.get("method")->asString() + " " + entry.get("path")->asString());
      }
    }
    return out;
  }
  void clearLog() const { std::filesystem::remove(stateDir() + "/log.jsonl"); }

  // PATH for running the stand-in: the system interpreter's folder first,
  // so "env python3" starts it directly rather than through a wrapper script
  // (wrappers are slow, and a shell wrapper reorders the environment).
  static std::string searchPath() {
    const char* p = getenv("PATH");
    std::string path = p != nullptr ? p : "";
    std::error_code ec;
    if (std::filesystem::is_regular_file("/usr/bin/python3", ec)) return "/usr/bin:/bin:" + path;
    return path;
  }
  // Environment entries for a child (the real binary) that talks to the stand-in.
  std::vector<std::string> env() const {
    return {"TARNCTL_PATH=" + binary(), "TARNCTL_FAKE_STATE=" + stateDir(), "PATH=" + searchPath()};
  }
  // Points clients made in this process at the stand-in (binary path may be
  // another name of the script, e.g. a link).
  void exportEnv(const std::string& bin = binary()) const {
    setenv("TARNCTL_PATH", bin.c_str(), 1);
    setenv("TARNCTL_FAKE_STATE", stateDir().c_str(), 1);
    setenv("TARNCTL_CONFIG_DIR", configDir().c_str(), 1);
    setenv("TARNCTL_USAGE_STATS", "0", 1);
    static const std::string path = searchPath();
    setenv("PATH", path.c_str(), 1);
  }
  // A link to the stand-in under another path, for tests that need a binary
  // path of their own (the set of batch-less binaries is per process).
  std::string linkedBinary(const std::string& name = "tarnctl") const {
    std::string dir = root_ + "/bin-" + std::to_string(++links_);
    std::filesystem::create_directories(dir);
    std::string link = dir + "/" + name;
    std::filesystem::create_symlink(binary(), link);
    return link;
  }

  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string root_;
  int routes_ = 0;
  mutable int links_ = 0;
};

}  // namespace tv::testsupport
