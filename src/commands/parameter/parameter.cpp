// The parameter commands' runs and their output.
#include "commands/parameter/parameter.h"

#include <map>
#include <set>
#include <utility>

#include "base/files/standard_output.h"
#include "base/format.h"
#include "base/tabwriter.h"
#include "base/unicode.h"
#include "base/files/fsutil.h"
#include "runtime/project_lock.h"
#include "measure/snapshot_road.h"
#include "snapshots/parameter_snapshot.h"

namespace tv::commands {

namespace {

using ClientPtr = std::shared_ptr<const clifetch::Doer>;

// Runs the parameter commands against the server and rewrites the project's snapshot when a
// directory is given. Runs that can write a snapshot take the project lock before making a client
// and keep it until they return. Create and update read the record back after their request and
// hand it to mirrorAndPrint, so file and output show what the server holds, not what was typed.
// Every snapshot write ends in writeParameterSnapshot, which takes the full list of entries.
// Printing checks the format, then picks JSON or this table.
Error printTable(std::ostream& out, const std::vector<DynamicParameter>& params) {
  TabWriter tw;
  tw << "DP_ID\tNAME\tTYPE\tDEFAULT\tMULTIPLE\n";
  for (const auto& p : params) {
    tw << sprintf("%s\t%s\t%s\t%s\t%t\n", p.DPID, p.Name, p.ValueType, p.DefaultValue, p.Multiple);
  }
  // Rows reach the stream only with this flush, so the stream's state is checked after it, not
  // before.
  tw.flushTo(out);
  return files::outputFailure(out);
}

// The settings a parameter may change after creation, as both the add and
// the update request send them (a free-form object: keys go out sorted).
json::Object changeableSettings(const DynamicParameter& p) {
  json::Object body;
  body.set("customize", p.Customize);
  body.set("defaultValue", p.DefaultValue);
  body.set("description", p.Description);
  // An empty list is still sent, as [], so an update that cleared the options says so instead of
  // leaving the key out.
  body.set("optionValue", json::Value(json::Array(p.OptionValue.begin(), p.OptionValue.end())));
  return body;
}

// Replaces the project's dynamic-parameters.js with exactly these entries,
// through the measured road: refused, with nothing written, when the
// project's build with it fails (an entry the build refuses, such as
// options of more than 2,048 characters) or passes its share of the bound.
Error writeParameterSnapshot(const measure::ToolProgram& tool, const std::string& dir, std::vector<DynamicParameter> params) {
  // Taken before params is moved into the renderer; afterwards its size could not be relied on.
  const size_t count = params.size();
  Result<std::string> text = snapshots::renderDynamicParameterSnapshot(std::move(params));
  if (!text) return text.error();
  measure::SnapshotWrite snapshot;
  snapshot.tool = tool;
  snapshot.dir = dir;
  snapshot.name = snapshots::kDynamicParametersFile;
  // The callbacks capture locals by reference, which holds because writeMeasuredSnapshot is called
  // before this function returns.
  snapshot.text = [&](const PieceSink& sink) {
    sink(*text);
    return Error();
  };
  // Swapping with an empty string gives the buffer back, where clear() could keep its capacity.
  // From then on the text callback would hand out an empty piece, so place writes from the
  // measured writer it is given and never from text.
  snapshot.letGo = [&] { std::string().swap(*text); };
  snapshot.subject = sprintf("dynamic-parameters.js would define %d global parameter(s)", count);
  // The directory is made in this step and not earlier, so a refused snapshot does not leave a new
  // directory behind.
  snapshot.place = [&](const PieceWriter& measured) -> Result<std::string> {
    if (Error e = files::makeDirAll(dir, 0755)) return errorf("create project directory: %w", e);
    const std::string path = snapshots::dynamicParameterSnapshotPath(dir);
    if (Error e = files::atomicWriteFile(path, measured)) return errorf("write parameter snapshot: %w", e);
    return path;
  };
  // Callers need only success or failure; the path returned by place is dropped here.
  return measure::writeMeasuredSnapshot(snapshot).error();
}

// After a successful create or update: mirror the server's record into the
// project snapshot when a directory is given, then print it.
Error mirrorAndPrint(const ParameterDeps& deps, const std::string& dir, const DynamicParameter& p,
                     const std::string& format) {
  // By now the server has accepted the change. An error in this block ends the command without
  // printing the record, but does not undo that change.
  if (!dir.empty()) {
    Result<std::vector<DynamicParameter>> entries = snapshots::dynamicParametersWith(dir, p);
    if (!entries) return entries.error();
    if (Error e = writeParameterSnapshot(deps.tool, dir, std::move(*entries))) return e;
  }
  return printDynamicParameter(deps.io.out, p, format);
}

// The project of --dir, locked for the snapshot; without --dir nothing is
// written and nothing is locked.
Result<files::DirLock> lockSnapshotProject(const std::string& dir, const ParameterDeps& deps) {
  if (dir.empty()) return files::DirLock();
  return runtime::lockProjectForWriting(dir, deps.io.err);
}

}  // namespace

// The format is checked only when printing, after the query. A bad one costs a request but changes
// nothing on the server, so no early check is made as in create.
Error RunParameterList(const ParameterListOptions& opts, const ParameterDeps& deps) {
  Result<ClientPtr> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<std::vector<DynamicParameter>> params = snapshots::queryDynamicParameters(**client, "", opts.name, false);
  if (!params) return params.error();
  return printDynamicParameters(deps.io.out, *params, opts.format);
}

// Freeze is not looked at here, unlike in update and sync, which refuse a record that has it set.
Error RunParameterGet(const ParameterGetOptions& opts, const ParameterDeps& deps) {
  Result<ClientPtr> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<DynamicParameter> p = snapshots::getDynamicParameter(**client, opts.dpId);
  if (!p) return p.error();
  return printDynamicParameter(deps.io.out, *p, opts.format);
}

Error RunParameterCreate(const ParameterCreateOptions& opts, const ParameterDeps& deps) {
  // Refused before anything reaches the server, so a corrected retry does
  // not create the parameter a second time.
  if (Error e = checkParameterFormat(opts.format)) return e;
  // Locked before the request, so a project that cannot be locked stops the command while the
  // server is still unchanged.
  Result<files::DirLock> lock = lockSnapshotProject(opts.dir, deps);
  if (!lock) return lock.error();

  Result<ClientPtr> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  const clifetch::Doer& server = **client;

  DynamicParameter p;
  p.Name = opts.name;
  // Normalised before validation; the request is filled from the same p, so the type checked is
  // the type sent.
  p.ValueType = snapshots::normalizeParameterType(opts.type);
  p.DefaultValue = opts.defaultValue;
  p.Description = opts.description;
  p.OptionValue = opts.options;
  p.Customize = opts.customize;
  p.Multiple = opts.multiple;
  if (Error e = snapshots::validateDynamicParameter(server, p, true)) return e;
  // The record is later read back by name alone, so that lookup also relies on the name having
  // been free.
  if (Error e = snapshots::ensureDynamicParameterNameAvailable(server, p.Name)) return e;

  json::Object body = changeableSettings(p);
  // Name, type and multiple go out only when adding; the update request does not carry them.
  body.set("multiple", p.Multiple);
  body.set("name", p.Name);
  body.set("valueType", p.ValueType);
  Result<std::string> resp =
      server.Do("POST", "/api/oriput/dynamic-parameter/add", json::writeCompact(json::Value(std::move(body))));
  if (!resp) return errorf("create global parameter: %w", resp.error());

  // The reply to the add is checked only for failure, so the new ID is not known here and the
  // record is looked up by its exact name. If this fails, the parameter has already been added.
  Result<DynamicParameter> created = snapshots::getDynamicParameterByExactName(server, p.Name);
  if (!created) return errorf("read created global parameter: %w", created.error());

  return mirrorAndPrint(deps, opts.dir, *created, opts.format);
}

Error RunParameterUpdate(const ParameterUpdateOptions& opts, const ParameterDeps& deps) {
  // Tests whether a setting was given, not whether it is empty: a description given as "" passes
  // and blanks the stored one.
  if (!opts.defaultValue && !opts.description && !opts.options && !opts.customize) {
    return Error::New("provide at least one of --default, --description, --option, or --customize");
  }
  // Refused before anything reaches the server (see create).
  if (Error e = checkParameterFormat(opts.format)) return e;
  Result<files::DirLock> lock = lockSnapshotProject(opts.dir, deps);
  if (!lock) return lock.error();

  Result<ClientPtr> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  const clifetch::Doer& server = **client;
  // The request carries all four changeable settings, so the current record supplies those not
  // given. Changing only the default still sends the stored description, options and customize.
  Result<DynamicParameter> current = snapshots::getDynamicParameter(server, opts.dpId);
  if (!current) return current.error();
  DynamicParameter p = *current;
  // The request below sends freeze as false, so a deleted parameter has to be stopped before it.
  if (p.Freeze) return errorf("global parameter %s is deleted", p.DPID);

  if (opts.defaultValue) p.DefaultValue = *opts.defaultValue;
  if (opts.description) p.Description = *opts.description;
  if (opts.options) p.OptionValue = *opts.options;
  if (opts.customize) {
    p.Customize = *opts.customize;
    // With stored options A and B, turning customize on alone sends an empty list; turning it on
    // together with option C sends just C. Turning it off leaves the list as it is.
    if (p.Customize && !opts.options) p.OptionValue.clear();
  }
  // Validates the merged record, so new values are checked together with the stored ones they will
  // live beside.
  if (Error e = snapshots::validateDynamicParameter(server, p, false)) return e;

  json::Object body = changeableSettings(p);
  body.set("dpId", p.DPID);
  body.set("freeze", false);
  Result<std::string> resp =
      server.Do("POST", "/api/dynamic-parameter/update", json::writeCompact(json::Value(std::move(body))));
  if (!resp) return errorf("update global parameter %s: %w", p.DPID, resp.error());

  Result<DynamicParameter> updated = snapshots::getDynamicParameter(server, p.DPID);
  if (!updated) return errorf("read updated global parameter: %w", updated.error());

  return mirrorAndPrint(deps, opts.dir, *updated, opts.format);
}

Error RunParameterDelete(const ParameterDeleteOptions& opts, const ParameterDeps& deps) {
  Result<files::DirLock> lock = lockSnapshotProject(opts.dir, deps);
  if (!lock) return lock.error();
  Result<ClientPtr> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  // One trimmed ID serves both the request and the snapshot: " p1 " becomes "p1" for both, while
  // messages show the ID as given.
  std::string dpId(unicode::trimSpace(opts.dpId));
  json::Object body;
  body.set("dpId", dpId);
  Result<std::string> resp =
      (*client)->Do("POST", "/api/dynamic-parameter/freeze", json::writeCompact(json::Value(std::move(body))));
  if (!resp) return errorf("delete global parameter %s: %w", opts.dpId, resp.error());

  // The snapshot is touched only after the server accepted the deletion, so a failed request
  // leaves the entry in place.
  if (!opts.dir.empty()) {
    // The entry of the ID the server was told to delete.
    Result<std::vector<DynamicParameter>> entries = snapshots::dynamicParametersWithout(opts.dir, dpId);
    if (!entries) return entries.error();
    if (Error e = writeParameterSnapshot(deps.tool, opts.dir, std::move(*entries))) return e;
  }
  deps.io.out << sprintf("Deleted global parameter %s\n", opts.dpId);
  return Error();
}

Error RunParameterSync(const ParameterSyncOptions& opts, const ParameterDeps& deps) {
  Result<files::DirLock> lock = lockSnapshotProject(opts.dir, deps);
  if (!lock) return lock.error();
  // What the file holds of the entries this sync replaces does not stop
  // it: those entries are taken anew from the server (every entry, without
  // dpIds), and the file written is judged by the build of it.
  std::set<std::string> replaced;
  for (const std::string& id : opts.dpIds) replaced.emplace(unicode::trimSpace(id));
  // With IDs given the call receives true, the trimmed IDs and false; without any it receives
  // false, an empty set and true.
  Result<std::vector<DynamicParameter>> snapshot =
      snapshots::loadDynamicParameterSnapshotToReplace(opts.dir, !opts.dpIds.empty(), replaced, opts.dpIds.empty());
  if (!snapshot) return snapshot.error();

  std::vector<std::string> ids = opts.dpIds;
  // Collected before the entries are moved into byId below, while their IDs can still be read from
  // the snapshot.
  if (ids.empty()) {
    for (const auto& p : *snapshot) ids.push_back(p.DPID);
  }
  // Reached when no IDs were given and the snapshot has no entries; no client has been made yet.
  if (ids.empty()) return Error::New("no parameter IDs to sync; pass one or more dpId values");

  Result<ClientPtr> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  std::map<std::string, DynamicParameter> byId;
  // Keying by ID merges old and new. With A and B in the file and B and C asked for, A stays, B is
  // replaced, C is added, and the map's order writes them as A, B, C.
  for (auto& p : *snapshot) byId[p.DPID] = std::move(p);
  for (const auto& id : ids) {
    Result<DynamicParameter> p = snapshots::getDynamicParameter(**client, id);
    // One failed or deleted ID ends the whole sync; the file is written only after every ID has
    // been fetched.
    if (!p) return p.error();
    if (p->Freeze) return errorf("global parameter %s is deleted and cannot be synced", id);
    byId[p->DPID] = std::move(*p);
  }
  std::vector<DynamicParameter> all;
  for (auto& [id, p] : byId) all.push_back(std::move(p));
  if (Error e = writeParameterSnapshot(deps.tool, opts.dir, std::move(all))) return e;

  // Counts the IDs asked for, not the entries written: in the A, B, C case above it says 2.
  deps.io.out << sprintf("Synced %d global parameter(s) to %s\n", ids.size(),
                         snapshots::dynamicParameterSnapshotPath(opts.dir));
  return Error();
}

// The comparison is exact, so "JSON" is refused. Create and update call this first, and the print
// functions repeat it for the runs that do not.
Error checkParameterFormat(const std::string& format) {
  if (format != "text" && format != "json") return errorf("unsupported format %q; use text or json", format);
  return Error();
}

Error writeParameterJSON(std::ostream& out, const json::Value& value) {
  out << json::writeIndented(value) << "\n";
  return files::outputFailure(out);
}

// An empty list still gives output: the heading row alone as text, or an empty array as JSON.
Error printDynamicParameters(std::ostream& out, const std::vector<DynamicParameter>& params,
                             const std::string& format) {
  if (Error e = checkParameterFormat(format)) return e;
  if (format == "json") {
    json::Array list;
    for (const auto& p : params) list.push_back(p.toJSON());
    return writeParameterJSON(out, json::Value(std::move(list)));
  }
  return printTable(out, params);
}

Error printDynamicParameter(std::ostream& out, const DynamicParameter& param, const std::string& format) {
  if (Error e = checkParameterFormat(format)) return e;
  // Only "text" can be left after this line, since the check above refused everything but the two
  // formats.
  if (format == "json") return writeParameterJSON(out, param.toJSON());
  return printTable(out, {param});
}

}  // namespace tv::commands
