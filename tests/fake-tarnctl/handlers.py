# Stateful handlers of the fake tarnctl: a route that names "handler" instead
# of canned replies is answered by the function registered under that name.
# A handler receives a Request and returns a reply dict in the same form as a
# canned reply ({"body": ...}, {"status": 404, "message": ...}, ...). Handlers
# keep their server state as JSON files under <state>/data/ through
# Request.load / Request.save.
import hashlib
import json
import os
import urllib.parse

HANDLERS = {}


def handler(name):
    """Registers the decorated function as the handler `name`."""

    def register(fn):
        HANDLERS[name] = fn
        return fn

    return register


class Request:
    def __init__(self, state, method, path, body, headers, call, route, extra):
        self.state = state          # the state folder
        self.method = method.upper()
        self.path = path            # as sent, query included
        self.bare_path = path.split("?", 1)[0]
        self.query = dict(urllib.parse.parse_qsl(path.split("?", 1)[1])) if "?" in path else {}
        self.body = body            # request body text ("" for none)
        self.headers = headers
        self.call = call            # 0-based call number of this route
        self.route = route          # the route object (extra keys are free for the handler)
        self.uploads = extra.get("uploads", {})
        self.fields = extra.get("fields", {})
        self.output = extra.get("output")

    def json_body(self, default=None):
        try:
            return json.loads(self.body) if self.body else default
        except ValueError:
            return default

    def _data_path(self, name):
        d = os.path.join(self.state, "data")
        os.makedirs(d, exist_ok=True)
        return os.path.join(d, name + ".json")

    def load(self, name, default=None):
        try:
            with open(self._data_path(name), "r", encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return default

    def save(self, name, value):
        path = self._data_path(name)
        text = json.dumps(value, ensure_ascii=False, indent=2)
        try:
            data = text.encode("utf-8")
        except UnicodeEncodeError:
            # A text holding a lone surrogate (read from its escape) has no
            # UTF-8 form: the store keeps it escaped.
            data = json.dumps(value, ensure_ascii=True, indent=2).encode("ascii")
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)


@handler("echo")
def echo(req):
    """Answers with what it received (for tests of the bridge itself)."""
    return {"body": {"method": req.method, "path": req.path, "body": req.body, "headers": req.headers,
                     "call": req.call}}


@handler("kv")
def kv(req):
    """A tiny store: PUT/POST saves the body under the route's "key", GET
    reads it back (404 before the first write), DELETE removes it."""
    key = req.route.get("key", "kv")
    store = req.load("kv", {})
    if req.method in ("PUT", "POST"):
        store[key] = req.json_body(req.body)
        req.save("kv", store)
        return {"body": {"result": "ok"}}
    if req.method == "DELETE":
        store.pop(key, None)
        req.save("kv", store)
        return {"body": {"result": "ok"}}
    if key not in store:
        return {"status": 404, "message": "not found: " + key}
    return {"body": store[key]}


# ---- global parameters -------------------------------------------------------
# The store is the list <state>/data/dynamic_parameters.json (records as the
# server keeps them: dpId, name, valueType, defaultValue, description,
# optionValue, customize, multiple, freeze). Seed it by writing that file.

DP_STORE = "dynamic_parameters"


def _dp_records(req):
    return req.load(DP_STORE, [])


def _dp_fresh_id(records, name):
    """A new 24-character alphanumeric dpId, deterministic for a store."""
    taken = {r.get("dpId") for r in records}
    n = len(records)
    while True:
        dp_id = "dp" + hashlib.sha1(("%d:%s" % (n, name)).encode("utf-8")).hexdigest()[:22]
        if dp_id not in taken:
            return dp_id
        n += 1


@handler("dp-query")
def dp_query(req):
    """GET /api/dynamic-parameter/query?dpId=&freeze=&name= : dpId exact,
    freeze "true"/"false", name matched loosely (case-insensitive part)."""
    out = []
    for r in _dp_records(req):
        if "dpId" in req.query and r.get("dpId") != req.query["dpId"]:
            continue
        if "freeze" in req.query and bool(r.get("freeze", False)) != (req.query["freeze"] == "true"):
            continue
        if "name" in req.query and req.query["name"].lower() not in str(r.get("name", "")).lower():
            continue
        out.append(r)
    return {"body": {"result": "ok", "response": out}}


@handler("dp-add")
def dp_add(req):
    """POST /api/oriput/dynamic-parameter/add: stores the record under a fresh dpId."""
    body = req.json_body({}) or {}
    if not body.get("name"):
        return {"status": 400, "message": "name is required"}
    records = _dp_records(req)
    record = {"dpId": _dp_fresh_id(records, body["name"]), "name": body["name"],
              "valueType": body.get("valueType", ""), "defaultValue": body.get("defaultValue", ""),
              "description": body.get("description", ""), "optionValue": body.get("optionValue", []),
              "customize": bool(body.get("customize", False)), "multiple": bool(body.get("multiple", False)),
              "freeze": False}
    records.append(record)
    req.save(DP_STORE, records)
    return {"body": {"result": "ok", "response": {"dpId": record["dpId"]}}}


def _dp_change(req, change):
    """Applies `change` to the stored record named by the body's dpId (404
    when there is none) and saves the store."""
    body = req.json_body({}) or {}
    records = _dp_records(req)
    record = next((r for r in records if r.get("dpId") == body.get("dpId")), None)
    if record is None:
        return {"status": 404, "message": "dynamic parameter %s not found" % body.get("dpId")}
    change(record, body)
    req.save(DP_STORE, records)
    return {"body": {"result": "ok"}}


@handler("dp-update")
def dp_update(req):
    """POST /api/dynamic-parameter/update: replaces the changeable settings."""

    def change(record, body):
        for key in ("customize", "defaultValue", "description", "optionValue", "freeze"):
            if key in body:
                record[key] = body[key]

    return _dp_change(req, change)


@handler("dp-freeze")
def dp_freeze(req):
    """POST /api/dynamic-parameter/freeze: marks the parameter deleted."""
    return _dp_change(req, lambda record, body: record.update(freeze=True))


# ---- metrics -------------------------------------------------------------------
# <state>/data/metrics.json maps metric IDs to the objects the metric
# platform answers with; a route {"pathPrefix": "/api/metric-platform/metrics/",
# "handler": "metric"} serves them.

@handler("metric")
def metric(req):
    """GET /api/metric-platform/metrics/<id>: the stored metric or 404."""
    metric_id = urllib.parse.unquote(req.bare_path.rsplit("/", 1)[-1])
    metrics = req.load("metrics", {})
    if metric_id not in metrics:
        return {"status": 404, "message": "metric %s not found" % metric_id}
    return {"body": {"result": "ok", "response": metrics[metric_id]}}


# ---- themes --------------------------------------------------------------------
# <state>/data/theme_settings.json and <state>/data/theme_colors.json hold the
# lists the server answers (seed them from fixtures); routes
# {"method": "GET", "path": "/api/theme-setting/list", "handler": "theme-setting-list"}
# and {"method": "GET", "path": "/api/theme-color/list", "handler": "theme-color-list"}
# serve them as {"result": "ok", "response": [...]}.

@handler("theme-setting-list")
def theme_setting_list(req):
    """GET /api/theme-setting/list: the stored dashboard themes."""
    return {"body": {"result": "ok", "response": req.load("theme_settings", [])}}


@handler("theme-color-list")
def theme_color_list(req):
    """GET /api/theme-color/list: the stored chart theme colours."""
    return {"body": {"result": "ok", "response": req.load("theme_colors", [])}}
