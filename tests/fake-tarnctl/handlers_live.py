# Live edits on the fake tarnctl's page tree (handlers_pages.py): new pages,
# the draft layout write, card details, cards made on a draft and card
# deletion. Cards on no page live in the store's "cards" list (see
# README.md, "Live edits").
from handlers import handler
from handlers_pages import NOT_FOUND, Tree, fail, ok, tail

DRAFT = "_draft"


def open_draft_of(tree, draft_id):
    """The page whose open draft is `draft_id` (<pgId>_draft), else None."""
    if not draft_id.endswith(DRAFT):
        return None
    page = tree.page(draft_id[:-len(DRAFT)])
    return page if page is not None and page.get("draft") is not None else None


@handler("page-create")
def page_create(req):
    """POST /api/page {name, pgType, parentDirId?}: a new empty page."""
    tree = Tree(req)
    body = req.json_body({}) or {}
    parent = body.get("parentDirId") or (tree.root() or {}).get("id")
    if tree.directory(parent) is None:
        return fail("目录不存在")
    node = {"id": tree.fresh_id("p"), "name": body.get("name", ""), "isPage": True, "parentDirId": parent,
            "pgType": body.get("pgType", ""), "cards": [], "meta": {"layout": []}}
    tree.nodes.append(node)
    tree.save()
    return ok({"pgId": node["id"]})


@handler("draft-layout")
def draft_layout(req):
    """POST /api/oriput/page/<pgId>_draft {meta: {layout}}: the draft's layout replaced."""
    tree = Tree(req)
    page = open_draft_of(tree, tail(req, "/api/oriput/page/"))
    if page is None:
        return NOT_FOUND
    meta = (req.json_body({}) or {}).get("meta") or {}
    page["draft"].setdefault("meta", {})["layout"] = meta.get("layout", [])
    tree.save()
    return ok()


def locate(tree, card_id):
    """(card, pgId) of a card: a published page's ID, a draft page's ID, or
    "" for a card on no page; (None, None) when there is no such card."""
    for n in tree.live():
        for c in n.get("cards", []):
            if c.get("cdId") == card_id:
                return c, n["id"]
        for c in (n.get("draft") or {}).get("cards", []):
            if c.get("cdId") == card_id:
                return c, n["id"] + DRAFT
    for c in tree.store.get("cards", []):
        if c.get("cdId") == card_id:
            return c, ""
    return None, None


@handler("card-get")
def card_get(req):
    """GET /api/card/<cdId>: the card with the page that holds it."""
    tree = Tree(req)
    card, page_id = locate(tree, tail(req, "/api/card/"))
    if card is None:
        return {"status": 404, "message": "卡片不存在"}
    out = {k: v for k, v in card.items() if k != "content"}
    out["pgId"] = page_id
    return ok(out)


@handler("card-create")
def card_create(req):
    """POST /api/card?directSave=true {card: {cdType, name, pgId: <pgId>_draft,
    content}}: the card is kept, whole, on that open draft."""
    tree = Tree(req)
    card = dict((req.json_body({}) or {}).get("card") or {})
    page = open_draft_of(tree, card.get("pgId", ""))
    if page is None:
        return NOT_FOUND
    card["cdId"] = tree.fresh_id("c")
    card.pop("pgId", None)
    page["draft"].setdefault("cards", []).append(card)
    tree.save()
    return ok({"cdId": card["cdId"]})


@handler("card-delete")
def card_delete(req):
    """POST /api/oridel/card/<cdId>[?pgId=<pgId>_draft]: a card of that open
    draft (with its layout entries), or without pgId a card on no page."""
    tree = Tree(req)
    card_id = tail(req, "/api/oridel/card/")
    if "pgId" in req.query:
        page = open_draft_of(tree, req.query["pgId"])
        if page is None:
            return NOT_FOUND
        cards = page["draft"].get("cards", [])
        meta = page["draft"].get("meta") or {}
        meta["layout"] = [e for e in meta.get("layout", []) if e.get("i") != card_id]
    else:
        cards = tree.store.get("cards", [])
    card = next((c for c in cards if c.get("cdId") == card_id), None)
    if card is None:
        return fail("卡片不存在")
    cards.remove(card)
    tree.save()
    return ok()
