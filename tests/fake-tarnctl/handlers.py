# Stateful handlers of the fake tarnctl: a route that names "handler" instead
# of canned replies is answered by the function registered under that name.
# A handler receives a Request and returns a reply dict in the same form as a
# canned reply ({"body": ...}, {"status": 404, "message": ...}, ...). Handlers
# keep their server state as JSON files under <state>/data/ through
# Request.load / Request.save.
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
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False, indent=2)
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
