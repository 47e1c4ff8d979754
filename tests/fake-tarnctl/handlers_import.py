# Package import of the fake tarnctl: the multipart upload of a resource
# package, the import task and its states, and the backup export with its
# task and package list. Imported pages land in the page tree of
# handlers_pages.py, so probes and moves see them. State: <state>/data/imports.json;
# switches: <state>/data/import_options.json (see README.md, "Package import").
import base64
import io
import json
import zipfile

from handlers import handler
from handlers_pages import Tree

STORE = "imports"
OPTIONS = "import_options"


def load(req):
    return req.load(STORE, {"seq": 0, "tasks": {}})


def options(req):
    return req.load(OPTIONS, {})


def fresh_task(store, prefix):
    store["seq"] = store.get("seq", 0) + 1
    return "%s%d" % (prefix, store["seq"])


def read_descriptor(data):
    """The descriptor list of a package ZIP, or None."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for name in z.namelist():
                if len(name) >= 16 and name.endswith("/descriptor.json"):
                    return json.loads(z.read(name).decode("utf-8"))
    except (zipfile.BadZipFile, ValueError):
        return None
    return None


def resource_of(entry):
    meta = entry.get("meta") if isinstance(entry.get("meta"), dict) else {}
    kind = {3: "page", 7: "card"}.get(entry.get("resourceType"), "resourceType=%s" % entry.get("resourceType"))
    record = meta.get("page" if kind == "page" else "card") or {}
    return {"id": entry.get("resourceId", ""), "type": kind, "name": record.get("name", ""),
            "parentDirId": record.get("parentDirId", "")}


@handler("transfer-upload")
def transfer_upload(req):
    """POST /api/manual/template/transfer with the file part "new-file"."""
    opts = options(req)
    if "transferReply" in opts:
        return opts["transferReply"]
    upload = req.uploads.get("new-file")
    if upload is None:
        return {"status": 400, "message": "missing file part new-file"}
    descriptor = read_descriptor(base64.b64decode(upload["base64"]))
    if not isinstance(descriptor, list):
        return {"body": {"result": "fail", "error": {"status": 400, "message": "资源包无法解析"}}}
    store = load(req)
    task_id = fresh_task(store, "t")
    store["tasks"][task_id] = {"kind": "import", "calls": 0, "applied": False,
                               "resources": [resource_of(e) for e in descriptor if isinstance(e, dict)]}
    req.save(STORE, store)
    return {"body": {"result": "ok", "response": {"taskId": task_id, "templateName": "package", "result": True}}}


def state_at(states, n):
    return states[min(n, len(states) - 1)] if states else "FINISHED"


def import_details(task, opts):
    failed = set(opts.get("failResources", []))
    new_ids = opts.get("newIds", {})
    out = []
    for r in task["resources"]:
        d = {"succeed": r["id"] not in failed, "resourceId": r["id"],
             "currentResourceId": new_ids.get(r["id"], r["id"]), "resourceName": r["name"],
             "resourceType": r["type"], "duringTime": 5}
        if r["id"] in failed:
            d["msg"] = "导入失败"
        out.append(d)
    return out


def apply_import(req, details):
    """Imported pages appear in the page tree (new ones under the root)."""
    tree = Tree(req)
    root = tree.root()
    for d in details:
        if not d["succeed"] or d["resourceType"] != "page":
            continue
        node = tree.find(d["currentResourceId"])
        if node is None:
            tree.nodes.append({"id": d["currentResourceId"], "name": d["resourceName"], "isPage": True,
                               "parentDirId": root["id"] if root else "", "cards": []})
        else:
            node["name"] = d["resourceName"]
    tree.save()


def import_task_reply(req, store, task_id, task, opts):
    state = state_at(opts.get("states", ["FINISHED"]), task["calls"])
    response = {"taskId": task_id, "status": state}
    if state.strip().upper() == "FINISHED":
        details = import_details(task, opts)
        result = {"importStatus": "SUCCESS", "runStatus": "SUCCESS",
                  "success": all(d["succeed"] for d in details)}
        if not opts.get("omitDetails"):
            result["importDetails"] = details
        result.update(opts.get("result", {}))
        response["result"] = result
        if not task["applied"]:
            task["applied"] = True
            apply_import(req, details)
    elif opts.get("errorReports"):
        response["errorReports"] = opts["errorReports"]
    return {"body": {"result": "ok", "response": response}}


def backup_task_reply(task_id, task, opts):
    if opts.get("backupTaskStatus"):
        return {"status": opts["backupTaskStatus"], "message": "task api unavailable"}
    state = state_at(opts.get("backupStates", ["RUNNING", "SUCCESS"]), task["calls"])
    response = {"taskId": task_id, "status": state}
    if state == "SUCCESS":
        response["result"] = {"packageId": task["packageId"], "packageName": task["name"]}
    elif state in ("FAILED", "ERROR"):
        response["errorReports"] = ["备份导出失败"]
    return {"body": {"result": "ok", "response": response}}


@handler("task")
def task(req):
    """GET /api/task/<taskId>: the import task or the backup export task."""
    opts = options(req)
    store = load(req)
    task_id = req.bare_path[len("/api/task/"):]
    t = store["tasks"].get(task_id)
    if t is None:
        return {"status": 404, "message": "task %s not found" % task_id}
    if t["kind"] == "import":
        if "taskReply" in opts:
            reply = opts["taskReply"]
        else:
            reply = import_task_reply(req, store, task_id, t, opts)
    else:
        reply = backup_task_reply(task_id, t, opts)
    t["calls"] += 1
    req.save(STORE, store)
    return reply


@handler("backup-export")
def backup_export(req):
    """POST /api/manual/resource/build/package: starts a backup export."""
    opts = options(req)
    if "backupReply" in opts:
        return opts["backupReply"]
    body = req.json_body({}) or {}
    store = load(req)
    task_id = fresh_task(store, "bk")
    store["tasks"][task_id] = {"kind": "backup", "calls": 0, "body": body,
                               "name": body.get("customFileName", ""), "packageId": "PK-backup-%s" % task_id[2:]}
    req.save(STORE, store)
    return {"body": {"result": "ok", "response": {"taskId": task_id}}}


@handler("backup-list")
def backup_list(req):
    """GET /api/manual/resource/list/package: every backup export so far."""
    store = load(req)
    status = options(req).get("backupListStatus", "SUCCESS")
    rows = [{"taskId": tid, "status": status, "packageId": t["packageId"], "packageName": t["name"]}
            for tid, t in sorted(store["tasks"].items()) if t["kind"] == "backup"]
    return {"body": {"result": "ok", "response": rows}}
