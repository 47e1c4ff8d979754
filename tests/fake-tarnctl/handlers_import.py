# Package import of the fake tarnctl: the multipart upload of a resource
# package, the import task and its states, and the backup export with its
# task and package list. Imported pages land in the page tree of
# handlers_pages.py with their meta, settings and card list, so probes, moves
# and page reads see them; imported cards and report templates are kept as
# the server answers them (handlers_checkout.py serves them). State:
# <state>/data/imports.json, the uploaded packages under <state>/data/packages/;
# switches: <state>/data/import_options.json (see README.md, "Package import").
import base64
import io
import json
import os
import re
import zipfile

from handlers import handler
from handlers_pages import Tree, remap

STORE = "imports"
OPTIONS = "import_options"
IMPORTED_CARDS = "imported_cards"          # <state>/data/imported_cards.json: cdId -> card record
IMPORTED_TEMPLATES = "imported_templates"  # <state>/data/imported_templates/<cdId>.xlsx


def plain_name(text):
    """True for a text that names one file in a folder (no separator, not . or ..)."""
    return bool(text) and "/" not in text and "\\" not in text and text not in (".", "..")


def load(req):
    return req.load(STORE, {"seq": 0, "tasks": {}})


def options(req):
    return req.load(OPTIONS, {})


def fresh_task(store, prefix):
    store["seq"] = store.get("seq", 0) + 1
    return "%s%d" % (prefix, store["seq"])


def read_package(data):
    """(descriptor list or None, {entry name: bytes} of the other files) of a package ZIP."""
    descriptor, files = None, {}
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for name in z.namelist():
                if len(name) >= 16 and name.endswith("/descriptor.json"):
                    descriptor = json.loads(z.read(name).decode("utf-8"))
                elif not name.endswith("/meta.json"):
                    files[name.rsplit("/", 1)[-1]] = z.read(name)
    except (zipfile.BadZipFile, ValueError):
        return None, {}
    return descriptor, files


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
    package = base64.b64decode(upload["base64"])
    descriptor = read_package(package)[0]
    if not isinstance(descriptor, list):
        return {"body": {"result": "fail", "error": {"status": 400, "message": "资源包无法解析"}}}
    store = load(req)
    task_id = fresh_task(store, "t")
    store["tasks"][task_id] = {"kind": "import", "calls": 0, "applied": False,
                               "resources": [resource_of(e) for e in descriptor if isinstance(e, dict)]}
    req.save(STORE, store)
    packages = os.path.join(req.state, "data", "packages")
    os.makedirs(packages, exist_ok=True)
    with open(os.path.join(packages, task_id + ".zip"), "wb") as f:
        f.write(package)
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


# ---- what the server keeps of an import ----------------------------------------
# A card payload's codes are answered by their names, as in the tool's code
# tables (src/payload/code_tables.cpp), read once from there: the stand-in
# names a code the way the tool reads it back.

CODE_TABLES = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "src", "payload",
                           "code_tables.cpp")
_names = {}


def code_name(table, code):
    """The name of `code` in the positional table `table` ("chartTypeCodes",
    "dataSourceTypeCodes"); the code itself when the table has no such entry."""
    if table not in _names:
        with open(CODE_TABLES, encoding="utf-8") as f:
            text = f.read()
        body = re.search(r"NameTable& " + table + r"\(\).*?positional\(\{(.*?)\}\)", text, re.S)
        if body is None:
            raise SystemExit("stand-in: no table %s in %s" % (table, CODE_TABLES))
        _names[table] = re.findall(r'"([A-Z0-9_]+)"', body.group(1))
    names = _names[table]
    return names[code] if isinstance(code, int) and 0 <= code < len(names) else code


def json_text(value):
    """The object inside a payload's JSON text member, None when absent or not JSON."""
    if not isinstance(value, str) or not value.strip():
        return None
    try:
        return json.loads(value)
    except ValueError:
        return None


CHART = 0
COPIED = ("dsId", "ctime", "utime", "hint")


def card_detail(card, page_id):
    """The server's record of an imported card (`card` of its payload), as
    GET /api/card/<cdId> answers it: chart cards hold their chart type's name,
    dataset, meta and dataset info under "content"; every other kind has its
    meta as "content" (a report also names its subType), with the chart type
    code, when it has one, beside it."""
    meta = json_text(card.get("meta"))
    ds_info = json_text(card.get("dsInfo"))
    out = {"cdId": card.get("cdId", "")}
    if card.get("pId"):
        out["pId"] = card["pId"]
    out["pgId"] = page_id
    out["name"] = card.get("name", "")
    if "description" in card:
        out["description"] = card["description"]
    out["cdType"] = card.get("cdType", CHART)
    for key in COPIED:
        if key in card:
            out[key] = card[key]
    if "displayType" in card:
        out["displayType"] = code_name("dataSourceTypeCodes", card["displayType"])
    if out["cdType"] == CHART and "chartType" in card:
        content = {"chartType": code_name("chartTypeCodes", card["chartType"]), "dsId": card.get("dsId", ""),
                   "meta": meta if meta is not None else {}}
        if ds_info is not None:
            content["dsInfo"] = ds_info
    else:
        content = meta if isinstance(meta, dict) else {}
        if "chartType" in card:
            out["chartType"] = card["chartType"]
        if ds_info is not None and "dsInfo" not in content and "source" not in content:
            out["dsInfo"] = ds_info
        if content.get("subType") == "COMPLEX_REPORT":
            out["subType"] = content["subType"]
    out["content"] = content
    settings = json_text(card.get("settings"))
    if settings is not None:
        out["settings"] = settings
    return out


def page_cards(page_payload, cards):
    """The page's card list as the server answers it ({cdId, name} in the
    order of its relations, cards the server keeps only; child cards such as
    a report's data views are not listed)."""
    ids = [r.get("cdId", "") for r in page_payload.get("pageCardRels") or [] if isinstance(r, dict)]
    if not ids:
        ids = [i for i in page_payload.get("cdIds") or [] if not (cards.get(i) or {}).get("pId")]
    return [{"cdId": i, "name": cards[i].get("name", "")} for i in ids if i in cards]


def kept_import(req, task_id):
    """{resourceId: descriptor entry} and the attached files of the task's package."""
    try:
        with open(os.path.join(req.state, "data", "packages", task_id + ".zip"), "rb") as f:
            descriptor, files = read_package(f.read())
    except FileNotFoundError:
        return {}, {}
    entries = {e.get("resourceId", ""): e for e in descriptor or [] if isinstance(e, dict)}
    return entries, files


def keep_cards(req, entries, files, ids, pages_of):
    """Every imported card (children also under their report) and each
    report's template, under the cards' server IDs; the store of all kept
    cards, as saved."""
    cards = {}
    for rid, e in entries.items():
        if rid in ids and e.get("resourceType") == 7:
            card = remap((e.get("meta") or {}).get("card") or {}, ids)
            cards[card.get("cdId", "")] = card_detail(card, pages_of.get(card.get("cdId", ""), ""))
    for detail in cards.values():
        parent = cards.get(detail.get("pId", ""))
        if parent is not None and parent.get("subType") == "COMPLEX_REPORT":
            parent.setdefault("children", []).append(detail)
    store = req.load(IMPORTED_CARDS, {})
    store.update(cards)
    req.save(IMPORTED_CARDS, store)
    templates = os.path.join(req.state, "data", IMPORTED_TEMPLATES)
    for rid, e in entries.items():
        if rid not in ids or not plain_name(ids[rid]):
            continue
        for item in e.get("appendixList") or []:
            if len(item) == 2 and isinstance(item[0], dict) and "targetPath" in item[0]:
                os.makedirs(templates, exist_ok=True)
                with open(os.path.join(templates, ids[rid] + ".xlsx"), "wb") as f:
                    f.write(files.get(item[1], b""))
    return store


def apply_import(req, task_id, details):
    """Imported pages appear in the page tree (new ones under the root) with
    their meta, settings, description, times and cards; imported cards are
    kept."""
    entries, files = kept_import(req, task_id)
    ids = {d["resourceId"]: d["currentResourceId"] for d in details if d["succeed"]}
    pages_of = {}
    payloads = {}
    for d in details:
        if d["succeed"] and d["resourceType"] == "page":
            page = remap((entries.get(d["resourceId"]) or {}).get("meta") or {}, ids)
            payloads[d["currentResourceId"]] = page
            for cd_id in page.get("cdIds") or []:
                pages_of.setdefault(cd_id, d["currentResourceId"])
    cards = keep_cards(req, entries, files, ids, pages_of)
    tree = Tree(req)
    root = tree.root()
    for d in details:
        if not d["succeed"] or d["resourceType"] != "page":
            continue
        node = tree.find(d["currentResourceId"])
        if node is None:
            node = {"id": d["currentResourceId"], "name": d["resourceName"], "isPage": True,
                    "parentDirId": root["id"] if root else "", "cards": []}
            tree.nodes.append(node)
        node["name"] = d["resourceName"]
        payload = payloads.get(d["currentResourceId"])
        record = (payload or {}).get("page")
        if not isinstance(record, dict):
            continue
        node["cards"] = page_cards(payload, cards)
        node["pgType"] = record.get("pgType", 0)
        for key, value in (("meta", json_text(record.get("meta"))), ("settings", json_text(record.get("settings"))),
                           ("description", record.get("description")), ("ctime", record.get("ctime")),
                           ("utime", record.get("utime"))):
            if value is not None:
                node[key] = value
            else:
                node.pop(key, None)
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
            apply_import(req, task_id, details)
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
