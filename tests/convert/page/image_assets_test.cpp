// Local image assets: content sniffing by image signatures, extensions and
// store paths, the card and page slot collectors with their rewrites, and
// the file check before packing (regular, non-empty, bounded files whose
// content agrees with their extension).
#include "convert/page/image_assets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/digest.h"
#include "base/files/fsutil.h"
#include "convert/page/page_test_support.h"
#include "runtime/project_fixture.h"

namespace tv::convert {
namespace {

using runtime::testing::TempProject;
using testing::compact;
using testing::jsonObject;
using namespace std::string_literals;

// The s suffix matters: without it the string would end at the first zero byte. These are just the
// first bytes of a file, enough for the content check but no complete images.
const std::string kPNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string kJPEG = "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s;
const std::string kGIF = "GIF89a\x01\0\x01\0"s;

TEST(SniffImageContentType, Signatures) {
  struct Case {
    std::string head;
    const char* want;
  };
  // A signature must be complete and at the very start: FF D8 without the third FF is no JPEG, and
  // a blank before the PNG bytes spoils the match. HTML may follow white space, but its tag has to
  // end there, so <pre> is not taken for <p>. The split literal before ftyp keeps the f from being
  // read as part of the hex escape. An SVG without an XML declaration is plain text, not an image.
  const Case cases[] = {
      {kPNG, "image/png"},
      {kJPEG, "image/jpeg"},
      {"\xFF\xD8\xFF"s, "image/jpeg"},
      {"\xFF\xD8"s, "text/plain; charset=utf-8"},
      {kGIF, "image/gif"},
      {"GIF87a"s, "image/gif"},
      {"GIF88a"s, "text/plain; charset=utf-8"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
      {"BM\x36\0"s, "image/bmp"},
      {"\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"\0\0\x02\0"s, "image/x-icon"},
      {"\0\0\x03\0"s, "application/octet-stream"},
      {" \x89PNG\r\n\x1a\n"s, "application/octet-stream"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "text/plain; charset=utf-8"},
      {"\n  <!doctype html>\n<title>x</title>"s, "text/html; charset=utf-8"},
      {"<p>hello"s, "text/html; charset=utf-8"},
      {"<pre>"s, "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?><svg/>"s, "text/xml; charset=utf-8"},
      {"%PDF-1.7\n"s, "application/pdf"},
      {"\xEF\xBB\xBFhi"s, "text/plain; charset=utf-8"},
      {"PK\x03\x04\x14\0"s, "application/zip"},
      {"\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"\0\0\0\x18" "ftypmp42\0\0\0\0mp41isom"s, "video/mp4"},
      {"plain words, 中文\n"s, "text/plain; charset=utf-8"},
      {"\x01\x02binary"s, "application/octet-stream"},
      {""s, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniffContentType(c.head), c.want) << c.head;
}

TEST(ImageExtensions, AcceptedAndStorePaths) {
  // The extension is trimmed, put in lower case and taken from the last path element, so the dot
  // in a.b is ignored and dir.png/file has none.
  EXPECT_EQ(*supportedLocalImageExtension(" ./img/Logo.PNG "), ".png");
  EXPECT_EQ(*supportedLocalImageExtension("a.b/photo.JPEG"), ".jpeg");
  EXPECT_EQ(supportedLocalImageExtension("banner.webp").error().message(),
            R"(unsupported image format ".webp"; supported formats: jpg, jpeg, png, gif)");
  EXPECT_EQ(supportedLocalImageExtension("dir.png/file").error().message(),
            R"(unsupported image format ""; supported formats: jpg, jpeg, png, gif)");

  // The name is the first 24 hex digits of a SHA-256 over type, ID and slot, separated by zero
  // bytes. The file's own name is not part of it, so the path stays the same when another file
  // with that extension is chosen.
  std::string digest = sha256Hex("3\0g1\0page-background"s).substr(0, 24);
  EXPECT_EQ(resourceImageStorePath(3, "g1", "page-background", ".png"), "/tarnwerk-store/images/" + digest + ".png");
  EXPECT_NE(resourceImageStorePath(3, "g1", "layout-header-icon", ".png"),
            resourceImageStorePath(3, "g1", "page-background", ".png"));
  // An image card's file is named by the plain card ID. The extension is put in lower case but not
  // checked against the supported ones: .webp passes here although supportedLocalImageExtension
  // refuses it.
  EXPECT_EQ(imageCardStorePath("c1", "photo.jpeg"), "/tarnwerk-store/images/c1.jpeg");
  EXPECT_EQ(imageCardStorePath("c1", "x/banner.WEBP"), "/tarnwerk-store/images/c1.webp");
  EXPECT_EQ(imageCardStorePath("c1", "noext"), "/tarnwerk-store/images/c1");
}

TEST(CollectLocalCardImageAssets, RewritesSlotsInOrder) {
  payload::CardPayload withImages = testing::card("c1");
  // An old url, a null renderType and a plain uploadPath sit beside the upload paths, to show what
  // a rewrite replaces, keeps and drops.
  withImages.Card.setText(withImages.Card.Settings,
                          std::string(R"({"a":1.50,"bgSettings":{"bgImage":{"__tarnvueUploadPath":"./img/Logo.PNG","renderType":1,"url":"old"}},)"
                                      R"("titleSetting":{"icon":{"__tarnvueUploadPath":"i.gif","renderType":null,"uploadPath":"x"}}})"));
  payload::CardPayload plain = testing::card("c2");
  plain.Card.setText(plain.Card.Settings, std::string(R"({"bgSettings":{"bgImage":{"url":"https://x"}}})"));
  payload::CardPayload none = testing::card("c3");
  // The cards are changed through the pointers, so their Settings are read again after the call.
  // No image file exists here: collecting goes by the paths alone.
  auto assets = collectLocalCardImageAssets({&withImages, &plain, &none});
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  ASSERT_EQ(assets->size(), 2u);
  const resourceImageAsset& bg = (*assets)[0];
  EXPECT_EQ(bg.resourceType, 7);
  EXPECT_EQ(bg.resourceID, "c1");
  EXPECT_EQ(bg.slot, "card-background");
  EXPECT_EQ(bg.uploadPath, "./img/Logo.PNG");
  EXPECT_EQ(bg.storePath, resourceImageStorePath(7, "c1", "card-background", ".png"));
  EXPECT_EQ((*assets)[1].slot, "card-title-icon");
  // The upload path gives way to the store url and source type 2, and the old url and the plain
  // uploadPath are gone. A renderType that is present stays, even as null, and 1.50 is not turned
  // into 1.5.
  EXPECT_EQ(*withImages.Card.Settings,
            R"({"a":1.50,"bgSettings":{"bgImage":{"renderType":1,"sourceType":2,"url":")" + bg.storePath +
                R"("}},"titleSetting":{"icon":{"renderType":null,"sourceType":2,"url":")" + (*assets)[1].storePath +
                R"("}}})");
  EXPECT_EQ(*plain.Card.Settings, R"({"bgSettings":{"bgImage":{"url":"https://x"}}})");

  payload::CardPayload blank = testing::card("c4");
  blank.Card.setText(blank.Card.Settings, std::string(R"({"titleSetting":{"bgImage":{"__tarnvueUploadPath":"  "}}})"));
  EXPECT_EQ(collectLocalCardImageAssets({&blank}).error().message(),
            "card c4 image slot card-title-background has an invalid uploadPath");
  payload::CardPayload webp = testing::card("c5");
  webp.Card.setText(webp.Card.Settings, std::string(R"({"bgSettings":{"bgImage":{"__tarnvueUploadPath":"banner.webp"}}})"));
  EXPECT_EQ(collectLocalCardImageAssets({&webp}).error().message(),
            R"(card c5 image slot card-background: unsupported image format ".webp"; supported formats: jpg, jpeg, png, gif)");
}

TEST(CollectLocalPageBackgroundAssets, SlotsInByteOrderAndNumbersKept) {
  payload::PagePayload page;
  page.Page.PgID = "g1";
  // The tabs, panels and layout items stand against byte order (tab_b before tab_a, panel_2 before
  // panel_1, cardGroup_g before areaTitle_t), so the expected order cannot come from the order in
  // the text.
  page.Page.Meta = std::string(R"({"gap":1.50,)"
                               R"("layoutSetting":{"page":{"background":{"image":{"__tarnvueUploadPath":"bg.png"}}}},)"
                               R"("layoutHeaderSettings":{"icon":{"__tarnvueUploadPath":"bg.png"}},)"
                               R"("tabMap":{"tab_b":{"style":{"tabBgImage":{"__tarnvueUploadPath":"b.jpg"}}},)"
                               R"("tab_a":{"style":{"tabBgImage":{"__tarnvueUploadPath":"a.jpg"},"titleSetting":{"icon":{"__tarnvueUploadPath":"t.gif"}}},)"
                               R"("panelStyle":{"panel_2":{"bgImage":{"__tarnvueUploadPath":"p2.png"}},"panel_1":{"bgImage":{"__tarnvueUploadPath":"p1.png"}}}}},)"
                               R"("layoutItemMap":{"cardGroup_g":{"style":{"titleSetting":{"bgImage":{"__tarnvueUploadPath":"g.png"}}}},)"
                               R"("areaTitle_t":{"style":{"icon":{"__tarnvueUploadPath":"i.png"}}},"selGroup_s":{"style":{"bgImage":{"__tarnvueUploadPath":"no.png"}}}}})");
  // With b before a and the number 1.50, a text that was parsed and written anew with sorted keys
  // or plain numbers would show.
  payload::PagePayload untouched;
  untouched.Page.PgID = "g2";
  untouched.Page.Meta = std::string(R"({"b":1.50,"a":{}})");
  // The vector holds copies, and the rewrite is done in them: the results are in pages, while page
  // keeps its old meta.
  std::vector<payload::PagePayload> pages = {page, untouched};
  auto assets = collectLocalPageBackgroundAssets(pages);
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  std::vector<std::string> slots;
  for (const auto& a : *assets) slots.push_back(a.slot + "=" + a.uploadPath);
  // Page slots come first, then tab by tab with a tab's own slots ahead of its panels, then the
  // layout items. The selector group's image is not among them.
  EXPECT_EQ(slots, (std::vector<std::string>{
                       "page-background=bg.png", "layout-header-icon=bg.png", "tab:tab_a:background=a.jpg",
                       "tab:tab_a:title:icon=t.gif", "tab:tab_a:panel:panel_1:background=p1.png",
                       "tab:tab_a:panel:panel_2:background=p2.png", "tab:tab_b:background=b.jpg",
                       "area-title:areaTitle_t:icon=i.png", "card-group:cardGroup_g:title:background=g.png"}));
  // The same file in two slots: two store paths.
  EXPECT_NE((*assets)[0].storePath, (*assets)[1].storePath);
  const std::string& meta = *pages[0].Page.Meta;
  EXPECT_NE(meta.find(R"("gap":1.50)"), std::string::npos);
  // A page image without a renderType gets 3, while the card case above kept the values it had.
  EXPECT_NE(meta.find(R"("image":{"renderType":3,"sourceType":2,"url":")" + (*assets)[0].storePath + R"("})"),
            std::string::npos);
  EXPECT_NE(meta.find("no.png"), std::string::npos);
  EXPECT_EQ(*pages[1].Page.Meta, R"({"b":1.50,"a":{}})");

  std::vector<payload::PagePayload> bad(1);
  bad[0].Page.PgID = "g3";
  bad[0].Page.Meta = std::string("[1]");
  // A meta that is valid JSON but no object is an error, not a page without images.
  EXPECT_EQ(collectLocalPageBackgroundAssets(bad).error().message(),
            "page g3 background image: decode meta: cannot decode a JSON array into an object");
}

TEST(ValidateLocalImageFile, FilesAndRefusals) {
  TempProject p;
  p.write("img/logo.png", kPNG);
  p.write("img/photo.JPG", kJPEG);
  p.write("img/chart.jpg", kPNG);
  p.write("img/anim.gif", kGIF);
  p.write("img/text.png", "just text");
  p.write("img/page.png", "<!DOCTYPE html><html></html>");
  // The length is given because the text begins with a zero byte; without it the file would be
  // empty and fail for another reason.
  p.write("img/raw.png", std::string("\0\x01\x02", 3));
  p.write("img/empty.png", "");
  p.mkdir("img/dir.png");
  std::string script = p.write("sub/page.js", "// page");
  // A plain open of a pipe for reading waits until there is a writer, so the kind of file has to
  // be known before that.
  ASSERT_EQ(::mkfifo(p.path("img/pipe.png").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(p.path("img/logo.png").c_str(), p.path("img/link.png").c_str()), 0);
  // A link is followed before the kind is judged, so this one counts as a device and link.png as a
  // regular file.
  ASSERT_EQ(::symlink("/dev/null", p.path("img/device.png").c_str()), 0);
  {
    // A sparse file past the size bound: refused by its size, never read.
    std::string big = p.write("img/big.png", kPNG);
    // One byte over the bound, with the PNG head still in place, so the size alone can refuse it.
    ASSERT_EQ(::truncate(big.c_str(), kMaxLocalImageBytes + 1), 0);
  }

  struct Case {
    // A directory, or a file such as the script, whose directory is then the start for relative
    // paths.
    std::string base;
    std::string path;
    std::string want;  // the checked path, or the error
  };
  // Accepted paths come back joined to the base directory and cleaned, but a link keeps its own
  // name. In the 17-byte path, 12 bytes come before the zero byte: the end looks like .png, while
  // a system call would stop at the zero and open img/logo.png. banner.webp was not created, yet
  // its format is what the error names, so the extension is checked before the file.
  const Case cases[] = {
      {p.root(), "img/logo.png", p.path("img/logo.png")},
      {p.root(), "./img/../img/photo.JPG", p.path("img/photo.JPG")},
      {p.root(), p.path("img/anim.gif"), p.path("img/anim.gif")},
      {script, "../img/logo.png", p.path("img/logo.png")},
      {p.root(), "img/link.png", p.path("img/link.png")},
      {p.root(), "img/chart.jpg", "file content is image/png, but extension .jpg requires image/jpeg"},
      {p.root(), "img/text.png", "file content is text/plain; charset=utf-8, but extension .png requires image/png"},
      {p.root(), "img/page.png", "file content is text/html; charset=utf-8, but extension .png requires image/png"},
      {p.root(), "img/raw.png", "file content is application/octet-stream, but extension .png requires image/png"},
      {p.root(), std::string("img/logo.png\0.png", 17), "open img/logo.png\\0.png: path holds a NUL character"},
      {p.root(), "img/empty.png", "image file is empty"},
      {p.root(), "img/dir.png", "path is not a regular file"},
      {p.root(), "img/pipe.png", "path is not a regular file"},
      {p.root(), "img/device.png", "path is not a regular file"},
      {p.root(), "img/big.png",
       "image file is too large: " + std::to_string(kMaxLocalImageBytes + 1) + " bytes (at most " +
           std::to_string(kMaxLocalImageBytes) + ")"},
      {p.root(), "img/missing.png", "stat: stat " + p.path("img/missing.png") + ": no such file or directory"},
      {p.root(), "img/banner.webp", R"(unsupported image format ".webp"; supported formats: jpg, jpeg, png, gif)"},
  };
  for (const Case& c : cases) {
    auto got = validateLocalImageFile(c.base, c.path);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.path;
  }
}

TEST(ValidateLocalImageFile, HeldInsideARootBeforeAnyRead) {
  TempProject outside;
  outside.write("logo.png", kPNG);
  ASSERT_EQ(::mkfifo(outside.path("pipe.png").c_str(), 0644), 0);
  TempProject p;
  p.write("img/logo.png", kPNG);
  // The link's name lies inside the root and its target outside; near.png has both inside. Where
  // the target lies decides, but the message names the link.
  ASSERT_EQ(::symlink(outside.path("logo.png").c_str(), p.path("img/away.png").c_str()), 0);
  ASSERT_EQ(::symlink(p.path("img/logo.png").c_str(), p.path("img/near.png").c_str()), 0);
  const std::string root = p.root();
  auto lies = [&](const std::string& file) { return "image file " + file + " lies outside " + root; };
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"img/logo.png", p.path("img/logo.png")},
      {"img/near.png", p.path("img/near.png")},
      {p.path("img/logo.png"), p.path("img/logo.png")},
      // Outside, missing or not even a file: refused by where it is, never
      // looked at (a pipe would otherwise be "not a regular file").
      {"../" + files::baseName(outside.root()) + "/logo.png", lies(outside.path("logo.png"))},
      {outside.path("pipe.png"), lies(outside.path("pipe.png"))},
      {outside.path("missing.png"), lies(outside.path("missing.png"))},
      {"img/away.png", lies(p.path("img/away.png"))},
  };
  for (const auto& c : cases) {
    auto got = validateLocalImageFile(root, c.path, root);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.path;
  }
  // Without a root the same files are taken as they are.
  EXPECT_TRUE(validateLocalImageFile(root, outside.path("logo.png")).ok());
  std::vector<resourceImageAsset> assets = {{7, "c1", "image-card", outside.path("logo.png"), ""}};
  // The root is passed on to the file check, and the check's message is put behind the asset's
  // type, ID and path.
  EXPECT_EQ(buildImageAssetAppendixes(root, assets, root).error().message(),
            "resource type 7 c1 image \"" + outside.path("logo.png") + "\": " + lies(outside.path("logo.png")));
}

TEST(BuildImageAssetAppendixes, EntriesAfterTheCheck) {
  TempProject p;
  p.write("a.png", kPNG);
  p.write("b.jpg", kPNG);
  // The second asset has no store path, so that it has to be derived from type, ID, slot and
  // extension.
  std::vector<resourceImageAsset> assets = {
      {3, "g1", "page-background", "a.png", "/tarnwerk-store/images/x.png"},
      {3, "g1", "layout-header-icon", "a.png", ""},
  };
  auto entries = buildImageAssetAppendixes(p.root(), assets);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].ResourceType, 3);
  EXPECT_EQ((*entries)[0].ResourceID, "g1");
  EXPECT_EQ((*entries)[0].FilePath, p.path("a.png"));
  EXPECT_EQ((*entries)[0].StorePath, "/tarnwerk-store/images/x.png");
  EXPECT_EQ((*entries)[1].StorePath, resourceImageStorePath(3, "g1", "layout-header-icon", ".png"));
  EXPECT_TRUE((*entries)[1].SourcePath.empty() && (*entries)[1].TargetPath.empty());

  // One bad file fails the whole call; the two good assets before it yield no entries.
  assets.push_back({7, "c1", "image-card", "b.jpg", "/tarnwerk-store/images/c1.jpg"});
  EXPECT_EQ(buildImageAssetAppendixes(p.root(), assets).error().message(),
            R"(resource type 7 c1 image "b.jpg": file content is image/png, but extension .jpg requires image/jpeg)");
}

}  // namespace
}  // namespace tv::convert
