// Tests of the checkout manifest: its text, and the check every build makes
// (untouched snapshots, bases recorded for the very resource that uses them,
// groups by script directory).
#include "convert/checkout_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/digest.h"
#include "runtime/project_fixture.h"

namespace tv::convert {
namespace {

using runtime::testing::TempProject;

// The cdId and pgId values inside these texts match the resource ids that writeCheckout records
// for them. The manifest's digests are taken over these exact bytes.
const char* const kCardA = R"({"result":"ok","response":{"cdId":"a","name":"A"}})";
const char* const kCardB = R"({"result":"ok","response":{"cdId":"b","name":"B"}})";
const char* const kPage = R"({"result":"ok","response":{"pgId":"p1","name":"P"}})";

// A checkout of page p1 with cards a and b in `p`.
void writeCheckout(const TempProject& p, const std::function<void(checkoutManifest&)>& edit = {}) {
  // Starts from a manifest that passes every check, so whatever a test changes afterwards is the
  // only cause of a refusal.
  checkoutManifest m;
  m.Version = 1;
  m.PageID = "p1";
  m.Name = "P";
  m.CardIDs = {"a", "b"};
  m.Source = "tarnvue checkout";
  // Writes a file and records the digest of the same bytes, so each snapshot counts as untouched
  // until a test rewrites it.
  auto add = [&](const std::string& rel, const std::string& bytes, const std::string& role, const std::string& type,
                 const std::string& id) {
    p.write(rel, bytes);
    m.Files[rel] = checkoutManifestFile{sha256Hex(bytes), role, type, id};
  };
  // Each resource gets a raw and a base file with equal content. Only the path and the recorded
  // role tell them apart, which the cases with a raw snapshot as base depend on.
  add(".tarnvue/raw/page.response.json", kPage, "raw-page", "page", "p1");
  add(".tarnvue/base/page.json", kPage, "base-page", "page", "p1");
  add(".tarnvue/raw/cards/a.response.json", kCardA, "raw-card", "card", "a");
  add(".tarnvue/base/cards/a.json", kCardA, "base-card", "card", "a");
  add(".tarnvue/raw/cards/b.response.json", kCardB, "raw-card", "card", "b");
  add(".tarnvue/base/cards/b.json", kCardB, "base-card", "card", "b");
  // The edit runs once all files are recorded and before the manifest is encoded. It can therefore
  // put the manifest at odds with the disk without touching a snapshot.
  if (edit) edit(m);
  p.write(".tarnvue/manifest.json", encodeCheckoutManifest(m));
}

// With dir left empty the card is checked against the ScriptDir of the whole run. A non-empty dir
// selects the manifest of that directory instead.
std::shared_ptr<runtime::AttachedCardResult> attached(const std::string& id, const std::string& base,
                                                      const std::string& dir = "") {
  auto r = std::make_shared<runtime::AttachedCardResult>();
  r->Type = "attachedCard";
  r->CardID = id;
  r->BasePath = base;
  r->ScriptDir = dir;
  return r;
}

// The name is P whatever the id, and the messages call a page by its name. That is why the refusal
// for page p2 still begins with "page P".
std::shared_ptr<runtime::PageResult> page(const std::string& id, const std::string& base) {
  auto r = std::make_shared<runtime::PageResult>();
  r->Type = "page";
  r->PgID = id;
  r->Name = "P";
  r->BasePath = base;
  return r;
}

// Pins the manifest's text byte for byte, including indentation, key order and the final newline.
TEST(CheckoutManifestTest, TextHasKeysInOrderAndEscapesAndNoEmptyTemplates) {
  checkoutManifest m;
  m.Version = 1;
  m.PageID = "p1";
  m.Name = "A&B";
  m.Source = "tarnvue checkout";
  m.Files[".tarnvue/base/page.json"] = checkoutManifestFile{"00", "base-page", "page", "p1"};
  // Added second but written first, since files are sorted by path: after ".tarnvue/b" the dot of
  // b.json sorts before the a of base. The empty type and id leave out their two keys, while the
  // empty card list is still written as [].
  m.Files[".tarnvue/b.json"] = checkoutManifestFile{"11", "raw-card", "", ""};
  EXPECT_EQ(encodeCheckoutManifest(m),
            "{\n"
            "  \"version\": 1,\n"
            "  \"pageId\": \"p1\",\n"
            "  \"name\": \"A\\u0026B\",\n"
            "  \"cardIds\": [],\n"
            "  \"source\": \"tarnvue checkout\",\n"
            "  \"files\": {\n"
            "    \".tarnvue/b.json\": {\n"
            "      \"sha256\": \"11\",\n"
            "      \"role\": \"raw-card\"\n"
            "    },\n"
            "    \".tarnvue/base/page.json\": {\n"
            "      \"sha256\": \"00\",\n"
            "      \"role\": \"base-page\",\n"
            "      \"resourceType\": \"page\",\n"
            "      \"resourceId\": \"p1\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  // Filled only now, because the text above must show that an empty template list writes no key.
  // The round trip then has to bring the list back.
  m.Templates = {"templates/r1.xlsx"};
  auto back = decodeCheckoutManifest(encodeCheckoutManifest(m));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->Templates, m.Templates);
  EXPECT_EQ(back->Files, m.Files);
  // The ampersand was written as an escape, so this also shows that decoding undoes it.
  EXPECT_EQ(back->Name, "A&B");
}

// Manifest keys and script paths must reduce to one spelling, or the lookup of a base in the file
// records would miss.
TEST(CheckoutManifestTest, ManifestPaths) {
  // Outer blanks are trimmed, and the doubled slash and the "." segment disappear.
  EXPECT_EQ(*cleanCheckoutManifestRel(" .tarnvue//base/./x.json "), ".tarnvue/base/x.json");
  // Besides blank and absolute paths, this covers those that leave the root only after cleaning:
  // a/../../x becomes ../x. A lone "." is refused as well, as it names the root and no file.
  for (const char* bad : {"", "  ", "/etc/x", "..", "../x.json", "a/../../x", "."}) {
    auto r = cleanCheckoutManifestRel(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message().rfind("invalid checkout manifest path \"", 0), 0u) << r.error().message();
  }
  // A relative path and an absolute one under the root give the same key.
  EXPECT_EQ(*checkoutRelForScriptPath("/p", "./.tarnvue/base/cards/x.json"), ".tarnvue/base/cards/x.json");
  EXPECT_EQ(*checkoutRelForScriptPath("/p", "/p/.tarnvue//base/cards/x.json"), ".tarnvue/base/cards/x.json");
  // A blank script path has a message of its own, unlike a blank manifest key. A path climbing out
  // of the root gets the manifest path message.
  EXPECT_EQ(checkoutRelForScriptPath("/p", " ").error().message(), "empty checkout JSON path");
  EXPECT_EQ(checkoutRelForScriptPath("/p", "../q/x.json").error().message(),
            "invalid checkout manifest path \"../q/x.json\"");
}

TEST(CheckoutManifestTest, ProjectsWithoutManifestAndIntactCheckoutsPass) {
  TempProject p;
  runtime::RunResults r;
  r.ScriptDir = p.root();
  // This base does not exist, yet the run passes, because without a manifest no base is looked up.
  r.AttachedCards.push_back(attached("a", "anything.json"));
  EXPECT_FALSE(validateCheckoutManifest(&r)) << "no manifest, no check";
  EXPECT_FALSE(validateCheckoutManifest(nullptr));

  writeCheckout(p);
  // Replaces the earlier card, whose base the new manifest does not record. The two spellings, one
  // with "./" and one absolute with a doubled slash, must both find their records.
  r.AttachedCards = {attached("a", "./.tarnvue/base/cards/a.json"), attached("b", p.path(".tarnvue//base/cards/b.json"))};
  r.Pages.push_back(page("p1", ".tarnvue/base/page.json"));
  r.Pages.push_back(page("new", ""));  // pages without a base are not checked
  Error e = validateCheckoutManifest(&r);
  EXPECT_FALSE(e) << e.message();
}

// Each case breaks one thing in an intact checkout and expects the message for exactly that
// problem.
TEST(CheckoutManifestTest, RefusalsNameTheProjectAndTheProblem) {
  struct Case {
    const char* name;
    // Runs after the intact checkout is written and ScriptDir is set. It may change the files on
    // disk, the results, or both.
    std::function<void(const TempProject&, runtime::RunResults&)> setUp;
    // Compared as a prefix, so a case can stop at a colon where the text that follows comes from
    // the system or the JSON parser.
    std::string want;  // after "checkout project <root>: "
  };
  const std::vector<Case> cases = {
      {"a snapshot no script uses was modified",
       [](const TempProject& p, runtime::RunResults&) {
         // Overwriting needs owner write permission, so it is granted first. The add option leaves
         // the other permission bits as they are.
         std::filesystem::permissions(p.path(".tarnvue/raw/cards/b.response.json"),
                                      std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
         // One trailing space leaves the JSON value the same but changes the digest, so the check
         // goes by bytes. No script names this file, which shows that recorded snapshots are
         // checked whether used or not.
         p.write(".tarnvue/raw/cards/b.response.json", std::string(kCardB) + " ");
       },
       "checkout snapshot .tarnvue/raw/cards/b.response.json was modified; .tarnvue/raw and .tarnvue/base JSON are "
       "read-only generated artifacts, edit JS DSL instead"},
      {"a recorded snapshot is missing",
       [](const TempProject& p, runtime::RunResults&) {
         std::filesystem::remove(p.path(".tarnvue/base/cards/b.json"));
       },
       "read checkout snapshot .tarnvue/base/cards/b.json: "},
      {"wrong version",
       [](const TempProject& p, runtime::RunResults&) { writeCheckout(p, [](checkoutManifest& m) { m.Version = 2; }); },
       "checkout manifest version = 2, want 1"},
      {"no file records",
       [](const TempProject& p, runtime::RunResults&) { writeCheckout(p, [](checkoutManifest& m) { m.Files.clear(); }); },
       "checkout manifest has no file checksums"},
      {"a key leaving the project",
       [](const TempProject& p, runtime::RunResults&) {
         // The copied record is a valid one, so the key is all there is to refuse.
         writeCheckout(p, [](checkoutManifest& m) { m.Files["../x.json"] = m.Files[".tarnvue/base/page.json"]; });
       },
       "invalid checkout manifest path \"../x.json\""},
      {"an absolute key",
       [](const TempProject& p, runtime::RunResults&) {
         writeCheckout(p, [](checkoutManifest& m) { m.Files["/etc/x"] = m.Files[".tarnvue/base/page.json"]; });
       },
       "invalid checkout manifest path \"/etc/x\""},
      {"manifest not JSON",
       [](const TempProject& p, runtime::RunResults&) { p.write(".tarnvue/manifest.json", "{"); },
       "decode checkout manifest: "},
      {"a copied base",
       [](const TempProject& p, runtime::RunResults& r) {
         // The content equals card a's base snapshot, but a base is accepted by its recorded path
         // and not by what it contains.
         p.write("mine.json", kCardA);
         r.AttachedCards.push_back(attached("a", "mine.json"));
       },
       "attached card a uses mine.json, which is not recorded in checkout manifest; do not copy checkout JSON to "
       "create new resources, use createCard/createSelector/etc. instead"},
      {"a mistyped base: told first that it does not exist",
       [](const TempProject&, runtime::RunResults& r) {
         // This path is unrecorded too. The missing file is reported first, since the advice about
         // copied JSON would mislead someone who only mistyped a name.
         r.AttachedCards.push_back(attached("a", ".tarnvue/base/cards/a.jsn"));
       },
       "attached card a uses .tarnvue/base/cards/a.jsn, which does not exist; the checkout's base snapshots are the "
       "files under .tarnvue/ that its scripts name"},
      {"a mistyped page base",
       [](const TempProject&, runtime::RunResults& r) { r.Pages.push_back(page("p1", ".tarnvue/base/page.jsn")); },
       "page P uses .tarnvue/base/page.jsn, which does not exist; the checkout's base snapshots are the files under "
       ".tarnvue/ that its scripts name"},
      {"a cloned card",
       [](const TempProject&, runtime::RunResults& r) {
         // The file is intact and has the right role. It is refused because its record belongs to
         // card a while the attached card is b.
         r.AttachedCards.push_back(attached("b", ".tarnvue/base/cards/a.json"));
       },
       "attached card b uses base JSON for card a; attachCard must keep the checkout card id, create a new card with "
       "createCard instead of cloning JSON"},
      {"a card on a raw snapshot",
       [](const TempProject&, runtime::RunResults& r) {
         // The id is right and the bytes equal those of the base file, so the recorded role is
         // what decides here.
         r.AttachedCards.push_back(attached("a", ".tarnvue/raw/cards/a.response.json"));
       },
       "attached card a uses .tarnvue/raw/cards/a.response.json, but manifest role is raw-card/card, want "
       "base-card/card"},
      {"a base outside the project",
       [](const TempProject&, runtime::RunResults& r) { r.AttachedCards.push_back(attached("a", "../a.json")); },
       "attached card a: invalid checkout manifest path \"../a.json\""},
      {"a page on the raw page",
       [](const TempProject&, runtime::RunResults& r) {
         r.Pages.push_back(page("p1", ".tarnvue/raw/page.response.json"));
       },
       "page P uses .tarnvue/raw/page.response.json, but manifest role is raw-page/page, want base-page/page"},
      {"a cloned page",
       [](const TempProject&, runtime::RunResults& r) { r.Pages.push_back(page("p2", ".tarnvue/base/page.json")); },
       "page P uses base JSON for page p1; checkout page ids must not be cloned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh project for each case keeps one case's damage from reaching the next.
    TempProject p;
    writeCheckout(p);
    runtime::RunResults r;
    r.ScriptDir = p.root();
    c.setUp(p, r);
    Error e = validateCheckoutManifest(&r);
    ASSERT_TRUE(e);
    // The root is a temporary path known only at run time, so the common start of the message is
    // put together here.
    const std::string want = "checkout project " + p.root() + ": " + c.want;
    EXPECT_EQ(e.message().substr(0, want.size()), want) << e.message();
  }
}

// Each directory of a multi-directory project is checked against its own
// manifest, in name order; the first broken one is named.
TEST(CheckoutManifestTest, DirectoriesAreCheckedInNameOrder) {
  TempProject p;
  // Their paths are not known beforehand, so either one may sort first, and the end of the test
  // allows for both outcomes.
  TempProject a, b;  // stand-ins for two subdirectories
  writeCheckout(a);
  // Both directories must be broken, or the error would not show which one was checked first. This
  // one has a wrong version, the other gets a card with a base that does not exist.
  writeCheckout(b, [](checkoutManifest& m) { m.Version = 3; });
  p.write("x.js", "");
  runtime::RunResults r;
  r.ScriptDir = p.root();
  // The card of b is listed before the card of a, so when a sorts first, checking in list order
  // would report the wrong directory.
  r.AttachedCards = {attached("a", ".tarnvue/base/cards/a.json", b.root()),
                     attached("b", ".tarnvue/base/cards/c.json", a.root())};
  Error e = validateCheckoutManifest(&r);
  ASSERT_TRUE(e);
  // Plain string order of the roots is the order the check is expected to follow.
  const std::string first = a.root() < b.root() ? a.root() : b.root();
  if (first == a.root()) {
    EXPECT_EQ(e.message().rfind("checkout project " + a.root() + ": attached card b uses .tarnvue/base/cards/c.json", 0), 0u)
        << e.message();
  } else {
    EXPECT_EQ(e.message(), "checkout project " + b.root() + ": checkout manifest version = 3, want 1");
  }
}

}  // namespace
}  // namespace tv::convert
