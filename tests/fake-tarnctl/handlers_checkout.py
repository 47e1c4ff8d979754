# Fixture files of the fake tarnctl: page, card and dataset details served
# byte for byte from files under <state>/data/, for the checkout of a page;
# and the cards and report templates that an import kept (handlers_import.py),
# before the fixtures.
import base64
import os

from handlers import handler
from handlers_import import IMPORTED_CARDS, IMPORTED_TEMPLATES, plain_name


def segment_of(req):
    """What follows the route's pathPrefix (the query left out), or for a
    route with an exact path its last part; None when that is no plain name."""
    prefix = req.route.get("pathPrefix")
    if prefix is None:
        segment = req.bare_path.rsplit("/", 1)[-1]
    else:
        segment = req.bare_path[len(prefix):] if req.bare_path.startswith(prefix) else ""
    return segment if plain_name(segment) else None


@handler("card-detail")
def card_read(req):
    """GET /api/card/<cdId>: an imported card as the server keeps it, else
    the fixture file of the route's "dir" (as fixture-file)."""
    card = req.load(IMPORTED_CARDS, {}).get(segment_of(req) or "")
    if card is not None:
        return {"body": {"result": "ok", "response": card}}
    return fixture_file(req)


@handler("report-template")
def report_template(req):
    """GET /api/export/template/complexReport/<cdId>?version=...: the template
    workbook an import kept for the report, else the route's "fileBase64"
    (the template the server held before); neither: 404."""
    segment = segment_of(req)
    if segment is not None:
        try:
            with open(os.path.join(req.state, "data", IMPORTED_TEMPLATES, segment + ".xlsx"), "rb") as f:
                return {"fileBase64": base64.b64encode(f.read()).decode("ascii")}
        except FileNotFoundError:
            pass
    if "fileBase64" in req.route:
        return {"fileBase64": req.route["fileBase64"]}
    return {"status": 404, "message": "no template for %s" % req.path}


@handler("fixture-file")
def fixture_file(req):
    """Answers with the bytes of <state>/data/<dir>/<segment><suffix>, where
    <segment> is what follows the route's pathPrefix (the query left out),
    or for a route with an exact path its last part.
    Trailing line feeds of the file are dropped, so single requests and
    batches answer the same text. No such file: 404."""
    segment = segment_of(req)
    if segment is None:
        return {"status": 404, "message": "no fixture for %s" % req.path}
    path = os.path.join(req.state, "data", req.route.get("dir", ""), segment + req.route.get("suffix", ".json"))
    try:
        with open(path, "r", encoding="utf-8", newline="") as f:
            text = f.read()
    except FileNotFoundError:
        return {"status": 404, "message": "no fixture for %s" % req.path}
    return {"text": text.rstrip("\n")}
