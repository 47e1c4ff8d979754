# Page tree of the fake tarnctl: page directories, pages with their cards,
# page drafts (opened by edit) and their release, save-as, soft delete and
# descriptions, kept in the store <state>/data/page_tree.json and switched by
# <state>/data/page_tree_options.json (see README.md, "Page tree").
import copy

from handlers import handler

STORE = "page_tree"
OPTIONS = "page_tree_options"
NOT_FOUND = {"businessStatus": 1002, "message": "找不到相关页面"}


class Tree:
    """The stored nodes (directories and pages, in server order) and the
    switches of the server's behaviour."""

    def __init__(self, req):
        self.req = req
        self.store = req.load(STORE, {"nodes": []})
        self.nodes = self.store.setdefault("nodes", [])
        self.options = req.load(OPTIONS, {})

    def save(self):
        self.req.save(STORE, self.store)

    def option(self, name, default=None):
        return self.options.get(name, default)

    def fresh_id(self, kind):
        self.store["seq"] = self.store.get("seq", 0) + 1
        return "%s%023d" % (kind, self.store["seq"])

    def live(self):
        return [n for n in self.nodes if not n.get("deleted")]

    def find(self, node_id):
        return next((n for n in self.live() if n.get("id") == node_id), None)

    def directory(self, node_id):
        n = self.find(node_id)
        return n if n is not None and not n.get("isPage") else None

    def page(self, node_id):
        n = self.find(node_id)
        return n if n is not None and n.get("isPage") else None

    def children(self, node_id):
        return [n for n in self.live() if n.get("parentDirId") == node_id]

    def root(self):
        return next((n for n in self.live() if not n.get("parentDirId")), None)

    def render(self, node):
        out = {"id": node["id"], "name": node.get("name", ""), "isPage": bool(node.get("isPage"))}
        if node.get("parentDirId") and not node.get("hideParentDirId"):
            out["parentDirId"] = node["parentDirId"]
        if not node.get("isPage"):
            out["contents"] = [self.render(c) for c in self.children(node["id"])]
        return out

    def all_cards(self):
        for n in self.live():
            for card in n.get("cards", []):
                yield card
            for card in (n.get("draft") or {}).get("cards", []):
                yield card
        for card in self.store.get("cards", []):
            yield card


def ok(response=None):
    body = {"result": "ok"}
    if response is not None:
        body["response"] = response
    return {"body": body}


def fail(message):
    return {"body": {"result": "fail", "message": message}}


def tail(req, prefix):
    """The path part after `prefix`, without the query."""
    return req.bare_path[len(prefix):]


@handler("page-tree")
def page_tree(req):
    """GET /api/page-v3: the directory and page tree from the root."""
    tree = Tree(req)
    root = tree.root()
    if root is None:
        return ok()
    return ok(tree.render(root))


@handler("dir-create")
def dir_create(req):
    """POST /api/directory {dirType, name, parentDirId}."""
    tree = Tree(req)
    body = req.json_body({}) or {}
    if tree.directory(body.get("parentDirId", "")) is None:
        return fail("目录不存在")
    node = {"id": tree.fresh_id("d"), "name": body.get("name", ""), "isPage": False,
            "parentDirId": body["parentDirId"]}
    tree.nodes.append(node)
    tree.save()
    key = tree.option("createReply", "dirId")
    if key == "none":
        return ok()
    return ok({key: node["id"]})


@handler("dir-update")
def dir_update(req):
    """POST /api/oriput/directory/<dirId>: name and parentDirId together."""
    tree = Tree(req)
    body = req.json_body({}) or {}
    if not body.get("name") or not body.get("parentDirId"):
        return {"status": 500, "message": "None.get"}
    node = tree.directory(tail(req, "/api/oriput/directory/"))
    if node is None or tree.directory(body["parentDirId"]) is None:
        return fail("目录不存在")
    node["name"] = body["name"]
    node["parentDirId"] = body["parentDirId"]
    tree.save()
    return ok()


@handler("dir-delete")
def dir_delete(req):
    """POST /api/oridel/directory/<dirId>: physical delete of an empty directory."""
    tree = Tree(req)
    node = tree.directory(tail(req, "/api/oridel/directory/"))
    if node is None:
        return fail("目录不存在")
    if tree.children(node["id"]):
        return fail("目录非空")
    tree.nodes.remove(node)
    tree.save()
    return ok()


def page_detail(page, page_id, cards, meta=None):
    out = {"pgId": page_id, "name": page.get("name", ""), "parentDirId": page.get("parentDirId", ""),
           "cards": cards}
    if page.get("pgType"):
        out["pgType"] = page["pgType"]
    if meta is not None:
        out["meta"] = meta
    for key in ("description", "settings", "ctime", "utime"):  # kept by an import
        if page.get(key) is not None:
            out[key] = page[key]
    return out


@handler("page-get")
def page_get(req):
    """GET /api/page/<pgId> and GET /api/page/<pgId>_draft."""
    tree = Tree(req)
    page_id = tail(req, "/api/page/")
    if page_id.endswith("_draft"):
        page = tree.page(page_id[:-len("_draft")])
        if page is None or page.get("draft") is None:
            return NOT_FOUND
        return ok(page_detail(page, page_id, page["draft"].get("cards", []), page["draft"].get("meta")))
    page = tree.page(page_id)
    if page is None:
        return NOT_FOUND
    return ok(page_detail(page, page_id, page.get("cards", []), page.get("meta")))


def remap(value, ids):
    """A copy of a card with every text naming a source card replaced."""
    if isinstance(value, dict):
        return {k: remap(v, ids) for k, v in value.items()}
    if isinstance(value, list):
        return [remap(v, ids) for v in value]
    if isinstance(value, str):
        return ids.get(value, value)
    return value


def save_as(req, tree, source):
    body = req.json_body({}) or {}
    parent = body.get("parentDirId") or source.get("parentDirId")
    if tree.directory(parent) is None:
        return fail("目录不存在")
    cards = source.get("cards", [])
    drop = int(tree.option("saveAsDropCards", 0))
    if drop:
        cards = cards[:max(0, len(cards) - drop)]
    ids = {c["cdId"]: tree.fresh_id("c") for c in cards if c.get("cdId")}
    keep_refs = tree.option("saveAsKeepRefs", False)
    copies = []
    for c in cards:
        cp = copy.deepcopy(c) if keep_refs else remap(c, ids)
        if c.get("cdId"):
            cp["cdId"] = ids[c["cdId"]]
        copies.append(cp)
    node = {"id": tree.fresh_id("p"), "name": body.get("name", ""), "isPage": True, "parentDirId": parent,
            "pgType": source.get("pgType", "")}
    if tree.option("drafts", True):
        node["cards"] = []
        node["draft"] = {"cards": copies}
    else:
        node["cards"] = copies
    tree.nodes.append(node)
    tree.save()
    if tree.option("saveAsReply") == "top":
        return {"body": {"result": "ok", "pgId": node["id"]}}
    return ok({"pgId": node["id"]})


def relabel_layout(meta, ids):
    """A copy of a page meta whose layout entries name cards through `ids`."""
    out = copy.deepcopy(meta)
    for entry in out.get("layout") or []:
        if isinstance(entry, dict) and entry.get("i") in ids:
            entry["i"] = ids[entry["i"]]
    return out


def open_draft(tree, page):
    """POST /api/page/<pgId>/edit: a draft copy of every card (new cdId,
    originCdId naming the published card) and of the layout; an open draft
    stays as it is."""
    if not tree.option("drafts", True):
        return {"status": 404, "message": "Not Found"}
    if page.get("draft") is None:
        ids = {c["cdId"]: tree.fresh_id("c") for c in page.get("cards", []) if c.get("cdId")}
        cards = []
        for c in page.get("cards", []):
            cp = copy.deepcopy(c)
            if c.get("cdId"):
                cp["cdId"] = ids[c["cdId"]]
                cp["originCdId"] = c["cdId"]
            cards.append(cp)
        page["draft"] = {"cards": cards, "meta": relabel_layout(page.get("meta") or {"layout": []}, ids)}
        tree.save()
    return ok()


def release(tree, page):
    """The draft becomes the page: draft copies take back their published IDs
    (cards and layout), cards made on the draft keep theirs."""
    if not tree.option("releaseRoute", tree.option("drafts", True)):
        return {"status": 404, "message": "Not Found"}
    draft = page.get("draft")
    if draft is not None:
        back = {c["cdId"]: c["originCdId"] for c in draft.get("cards", []) if c.get("originCdId")}
        cards = []
        for c in draft.get("cards", []):
            cp = copy.deepcopy(c)
            if cp.get("originCdId"):
                cp["cdId"] = cp.pop("originCdId")
            cards.append(cp)
        page["cards"] = cards
        if draft.get("meta") is not None:
            page["meta"] = relabel_layout(draft["meta"], back)
        page["draft"] = None
        tree.save()
    return ok()


@handler("page-post")
def page_post(req):
    """POST /api/page/rename, /api/page/description/edit, /api/page/<pgId>/move,
    /api/page/<pgId>/save-as and /api/page/<pgId>/release."""
    tree = Tree(req)
    body = req.json_body({}) or {}
    rest = tail(req, "/api/page/")
    if rest == "rename":
        page = tree.page(body.get("pgId", ""))
        if page is None:
            return fail("找不到相关页面")
        limit = tree.option("nameLimit")
        page["name"] = body.get("name", "")[:limit] if limit else body.get("name", "")
        tree.save()
        return ok()
    if rest == "description/edit":
        page = tree.page(body.get("pgId", ""))
        if page is None:
            return {"body": {"status": 1002, "message": "找不到相关页面"}}
        page["description"] = body.get("description")
        page["descriptionVisible"] = body.get("descriptionVisible")
        tree.save()
        return ok()
    page_id, _, action = rest.partition("/")
    page = tree.page(page_id)
    if page is None:
        return NOT_FOUND
    if action == "move":
        if tree.directory(body.get("parentDirId", "")) is None:
            return fail("目录不存在")
        page["parentDirId"] = body["parentDirId"]
        tree.save()
        return ok()
    if action == "save-as":
        return save_as(req, tree, page)
    if action == "release":
        return release(tree, page)
    if action == "edit":
        return open_draft(tree, page)
    return {"status": 404, "message": "no page action " + action}


@handler("page-delete")
def page_delete(req):
    """POST /api/oridel/page/<pgId>[?force=true]: soft delete into the recycle bin."""
    tree = Tree(req)
    page = tree.page(tail(req, "/api/oridel/page/"))
    if page is None:
        return NOT_FOUND
    if page.get("blocked"):
        return {"businessStatus": 1010, "message": page["blocked"]}
    if page.get("cards") and req.query.get("force") != "true":
        message = tree.option("cardDeleteMessage", "无法删除包含卡片的页面")
        if tree.option("deleteRefusal") == "envelope":
            return {"body": {"status": 1004, "message": message}}
        return {"businessStatus": 1004, "message": message}
    page["deleted"] = True
    tree.save()
    return ok()


@handler("card-description")
def card_description(req):
    """POST /api/card/<cdId>/modify-show-info {description} or {name}."""
    tree = Tree(req)
    card_id, _, action = tail(req, "/api/card/").partition("/")
    if action != "modify-show-info":
        return {"status": 404, "message": "no card action " + action}
    card = next((c for c in tree.all_cards() if c.get("cdId") == card_id), None)
    if card is None:
        return fail("卡片不存在")
    body = req.json_body({}) or {}
    if "name" in body:
        card["name"] = body["name"]
    if "description" in body or "name" not in body:
        card["description"] = body.get("description")
    tree.save()
    return ok()
