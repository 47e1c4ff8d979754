// The page commands' runs: rename, move, delete, save-as and
// set-description of a page already published on the server.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "commands/common/request_deps.h"

namespace tv::commands {

struct PageRenameOptions {
  std::string pgId;
  std::string name;  // --name
};

struct PageMoveOptions {
  std::string pgId;
  std::string parentDir;  // --parent-dir
};

struct PageDeleteOptions {
  std::string pgId;
  bool yes = false;    // --yes
  bool force = false;  // --force
};

struct PageSaveAsOptions {
  std::string pgId;
  std::optional<std::string> name;    // --name, when given
  std::optional<std::string> suffix;  // --suffix, when given
  std::string parentDir;              // --parent-dir
  bool raw = false;                   // --raw
};

struct PageSetDescriptionOptions {
  std::string pgId;                        // sent as given
  std::optional<std::string> description;  // --description, when given
  std::optional<std::string> file;         // --file, when given
  bool visible = true;                     // --visible
  bool raw = false;                        // --raw
};

Error RunPageRename(const PageRenameOptions& opts, const RequestDeps& deps);
Error RunPageMove(const PageMoveOptions& opts, const RequestDeps& deps);
Error RunPageDelete(const PageDeleteOptions& opts, const RequestDeps& deps);
// The --name/--suffix rule is checked before any client is made.
Error RunPageSaveAs(const PageSaveAsOptions& opts, const RequestDeps& deps);
// The text comes from the flags before any client is made.
Error RunPageSetDescription(const PageSetDescriptionOptions& opts, const RequestDeps& deps);

}  // namespace tv::commands
