// The run order of a project directory's scripts (snapshots first, then
// cards, selectors, other scripts and the page) and the detection of
// multi-subdirectory projects.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/files/fsutil.h"

namespace tv::runtime {

// The directory's own regular ".js" files in run order, each joined with the
// directory: schema.js, metrics.js, dynamic-parameters.js, theme-colors.js,
// card_* (sorted), selector_* (sorted), every other script (sorted), page.js.
// Subdirectories are never entered. A symbolic link counts as what it leads
// to. Errors: "read directory %s: %w"; "script %s is a symbolic link that
// leads nowhere"; "script %s is not a regular file" (a FIFO, a socket, a
// device).
Result<std::vector<std::string>> orderedScriptFiles(const std::string& dir);
// The same over a listing already read (files::readDir's entries of `dir`).
Result<std::vector<std::string>> orderedScriptFiles(const std::string& dir, const std::vector<files::DirEntry>& entries);

struct MultiSubdirProject {
  bool isMulti = false;
  // Names (not paths) of the candidate subprojects in name order; empty
  // unless isMulti.
  std::vector<std::string> subdirs;
};

// A directory is a multi-subdirectory project when it has at least one
// subdirectory whose name does not begin with "." and is neither "charts"
// nor "node_modules", and neither a schema.js nor a card_*.js file (links
// followed; an entry by such a name that is no file counts as one, so that
// the run reports it). Error: "read directory %s: %w".
Result<MultiSubdirProject> DetectMultiSubdirProject(const std::string& dir);
MultiSubdirProject DetectMultiSubdirProject(const std::string& dir, const std::vector<files::DirEntry>& entries);

}  // namespace tv::runtime
