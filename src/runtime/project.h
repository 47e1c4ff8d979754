// One command's description of the project it was given: every folder it
// looks at listed once, the top folder classified once (a single project or
// one of several subprojects), each folder's scripts put in run order once,
// and each script read once. The stages of a build (theme isolation, the
// theme-colour scan, the run, the placeholder check) all take the same
// description, so none of them lists the folder or reads a script again.
//
// Everything is read when first asked for and kept, failures included, so
// each stage meets the errors it met when it read the folder itself, in the
// same order. A project, or a subproject, that an interrupted checkout
// --overwrite or --refresh-base left half replaced is refused where its
// folder is first read (runtime/project_swap.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files/fsutil.h"
#include "runtime/script_order.h"

namespace tv::runtime {

class Project {
 public:
  // A project directory, or a single script.
  explicit Project(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The entries of a directory as files::readDir gives them (its errors
  // unchanged), listed on the first call.
  Result<const std::vector<files::DirEntry>*> entries(const std::string& dir);

  // DetectMultiSubdirProject and orderedScriptFiles of a directory, over its
  // one listing; the same results and errors.
  Result<MultiSubdirProject> layout(const std::string& dir);
  Result<std::vector<std::string>> scripts(const std::string& dir);

  // A file's text: `text` as files::readFile reads it (for the scans),
  // `runText` as the run reads it (files::readRegularFile, which refuses
  // anything but a regular file and holds the size bound). The texts of the
  // scripts that may run (".js" files of the project's folder and of the
  // folders right under it) are read once and kept; other files the scans
  // walk (dependencies, templates) are read each time and not kept.
  Result<std::string> text(const std::string& path);
  Result<std::string> runText(const std::string& path);

  // The command wrote a regular file into a folder after it was listed
  // (a generated snapshot): the listing gains it and the folder's order is
  // made again from it.
  void noteWritten(const std::string& path);

 private:
  bool keeps(const std::string& path) const;
  const std::string& top() const;
  // An interrupted checkout swap in a folder of the project (its top folder
  // or a subproject), looked for once when that folder is first laid out or
  // ordered.
  Error swapCheck(const std::string& dir);

  std::string path_;
  mutable std::optional<std::string> top_;  // the folder whose scripts (and subfolders') are kept
  std::map<std::string, Result<std::vector<files::DirEntry>>> listings_;
  std::map<std::string, Result<MultiSubdirProject>> layouts_;
  std::map<std::string, Result<std::vector<std::string>>> orders_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, Error> swapChecks_;
};

}  // namespace tv::runtime
