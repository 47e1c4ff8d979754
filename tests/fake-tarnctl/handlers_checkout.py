# Fixture files of the fake tarnctl: page, card and dataset details served
# byte for byte from files under <state>/data/, for the checkout of a page.
import os

from handlers import handler


@handler("fixture-file")
def fixture_file(req):
    """Answers with the bytes of <state>/data/<dir>/<segment><suffix>, where
    <segment> is what follows the route's pathPrefix (the query left out),
    or for a route with an exact path its last part.
    Trailing line feeds of the file are dropped, so single requests and
    batches answer the same text. No such file: 404."""
    prefix = req.route.get("pathPrefix")
    if prefix is None:
        segment = req.bare_path.rsplit("/", 1)[-1]
    else:
        segment = req.bare_path[len(prefix):] if req.bare_path.startswith(prefix) else ""
    if not segment or "/" in segment or "\\" in segment or segment in (".", ".."):
        return {"status": 404, "message": "no fixture for %s" % req.path}
    path = os.path.join(req.state, "data", req.route.get("dir", ""), segment + req.route.get("suffix", ".json"))
    try:
        with open(path, "r", encoding="utf-8", newline="") as f:
            text = f.read()
    except FileNotFoundError:
        return {"status": 404, "message": "no fixture for %s" % req.path}
    return {"text": text.rstrip("\n")}
