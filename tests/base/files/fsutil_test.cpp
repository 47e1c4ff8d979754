// Tests of the file-system helpers: atomic replacement, lexical paths and
// containment, file and directory calls, and the well-known directories.
#include "base/files/fsutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace tv::files {
namespace {

// Masks off the file type and the set-id bits, leaving the nine permission bits. If stat fails,
// the failure is recorded and the zeroed struct makes the result 0.
mode_t permOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Keeps the order in which readDir returns the entries; the tests compare whole lists, so they
// depend on that order being by name. A failed listing is recorded and gives an empty list.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  auto entries = readDir(dir);
  EXPECT_TRUE(entries.ok());
  if (entries.ok()) {
    for (const auto& e : *entries) names.push_back(e.name);
  }
  return names;
}

// Sets an environment variable for one scope.
class EnvVar {
 public:
  // The old value is copied before the change because the pointer from getenv may no longer be
  // valid after setenv. A null value means that the variable is unset for the scope.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty optional means the variable did not exist before, so it is removed again rather than
  // left behind as an empty string.
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, not copied, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Gives each test a fresh directory of its own, so a listing of dir_ shows exactly what the test
// left there, stray temporary files included.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string. The assertion below it keeps the test body from running without a directory.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnvue-fsutil-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // Write permission is restored first: entries cannot be removed from a directory that is still
  // at 0555, unless the user is root.
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    (void)removeAll(dir_);
  }
  // joinPath cleans its result, so any ".." in the given name is resolved as text before the
  // function under test sees the path.
  std::string path(std::string_view name) const { return joinPath(dir_, name); }
  std::string dir_;
};

// An Error reads as true when something went wrong, so ASSERT_FALSE around a call asserts success
// here and below. Comparing the whole listing also proves that no temporary file stayed behind.
TEST_F(FsTest, AtomicWriteCreatesNewFileWith0644) {
  const std::string p = path("new.txt");
  ASSERT_FALSE(atomicWriteFile(p, "hello"));
  EXPECT_EQ(*readFile(p), "hello");
  EXPECT_EQ(permOf(p), 0644u);
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"new.txt"});
}

TEST_F(FsTest, AtomicWriteKeepsPermissionBitsOfReplacedFile) {
  // 0444 shows that a read-only file can still be replaced, since a rename needs write permission
  // on the directory and not on the file. The names hold the mode in decimal: 0600 gives f384.
  for (mode_t mode : {0600u, 0755u, 0444u}) {
    const std::string p = path("f" + std::to_string(mode));
    ASSERT_FALSE(writeFile(p, "old"));
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    ASSERT_FALSE(atomicWriteFile(p, "new content"));
    EXPECT_EQ(*readFile(p), "new content");
    EXPECT_EQ(permOf(p), mode);
  }
  EXPECT_EQ(namesIn(dir_).size(), 3u);  // no temporary files left
}

// A text in parts: more parts than one system call takes, empty ones among
// them, and a large one, come out whole and in order.
TEST_F(FsTest, AtomicWriteOfPartsWritesThemInOrder) {
  std::vector<std::string> parts;
  std::string whole;
  // Multiples of 7 are empty, and that test comes first, so 0, 700 and 1400 are empty too. The
  // other twelve multiples of 100 carry 70000 extra bytes. The number in front of the rest makes a
  // swapped or lost part visible.
  for (int i = 0; i < 1500; ++i) {
    std::string part = i % 7 == 0 ? "" : std::to_string(i) + (i % 100 == 0 ? std::string(70000, 'x') : ",");
    whole += part;
    parts.push_back(std::move(part));
  }
  const std::string p = path("parts.json");
  ASSERT_FALSE(atomicWriteFileParts(p, parts));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, more than 800000 bytes
  // each, on a mismatch.
  EXPECT_TRUE(*readFile(p) == whole);
  // An empty list of parts is still a write: the earlier content is replaced by an empty file.
  ASSERT_FALSE(atomicWriteFileParts(p, std::vector<std::string>{}));
  EXPECT_EQ(*readFile(p), "");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"parts.json"});

  // The same parts handed on by a writer, replaced whole or written in
  // place; a writer that fails is answered with its own error, and a
  // replacement then leaves the file as it was.
  const PieceWriter all = [&](const PieceSink& sink) {
    for (const std::string& part : parts) sink(part);
    return Error();
  };
  // Hands over one part before it fails, so the error arrives when some output has already been
  // produced.
  const PieceWriter failing = [&](const PieceSink& sink) {
    sink(parts[1]);
    return Error::New("no more");
  };
  const std::string q = path("pieces.json");
  // The unary plus turns both lambdas into plain function pointers of one type, which the braced
  // list needs to deduce its element type. The replacing call runs first, the call that writes in
  // place second.
  for (auto write : {+[](const std::string& to, const PieceWriter& w) { return atomicWriteFile(to, w); },
                     +[](const std::string& to, const PieceWriter& w) { return writeFile(to, w); }}) {
    ASSERT_FALSE(write(q, all));
    EXPECT_TRUE(*readFile(q) == whole);
    EXPECT_EQ(write(q, failing).message(), "no more");
  }
  // The loop ended with a failed write in place, after which nothing is asserted about the
  // content. The whole text is therefore put back before checking that a failed replacement leaves
  // it alone.
  ASSERT_FALSE(atomicWriteFile(q, all));
  EXPECT_EQ(atomicWriteFile(q, failing).message(), "no more");
  EXPECT_TRUE(*readFile(q) == whole);
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"parts.json", "pieces.json"}));
}

TEST_F(FsTest, AtomicWriteFailureLeavesTargetAndNoTemporaryFile) {
  // Renaming over a non-empty directory fails after the temporary file exists.
  const std::string target = path("target");
  ASSERT_FALSE(makeDirAll(target));
  ASSERT_FALSE(writeFile(joinPath(target, "inside"), "keep"));
  Error err = atomicWriteFile(target, "data");
  ASSERT_TRUE(err);
  // The word "rename " shows that the failure came at the last step, when the temporary file
  // already existed and had to be cleaned up.
  EXPECT_NE(err.message().find("rename "), std::string::npos) << err.message();
  EXPECT_TRUE(isDir(target));
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"target"});
}

TEST_F(FsTest, AtomicWriteIntoUnwritableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  const std::string p = path("f.txt");
  ASSERT_FALSE(writeFile(p, "old"));
  // The directory loses its write bit while f.txt stays writable, so writing in place would still
  // work. The refusal comes from having to create a new entry beside it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  // The error is kept and judged after the mode is restored, so a failing assertion cannot leave
  // the directory locked.
  Error err = atomicWriteFile(p, "new");
  ::chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(err);
  EXPECT_TRUE(isPermission(err));
  EXPECT_EQ(*readFile(p), "old");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"f.txt"});
}

// Whichever step fails, the message names the file the caller asked for,
// never the temporary file beside it.
TEST_F(FsTest, AtomicWriteFailuresNameTheTarget) {
  // The parent folder is missing, so the very first step fails, before a temporary file can exist;
  // the message still gives the requested path in full.
  const std::string inMissing = joinPath(path("no-such-folder"), "out.zip");
  Error open = atomicWriteFile(inMissing, "x");
  ASSERT_TRUE(open);
  EXPECT_TRUE(isNotExist(open));
  EXPECT_EQ(open.message(), "open " + inMissing + ": no such file or directory");

  const std::string folder = path("a folder");
  ASSERT_FALSE(makeDirAll(folder));
  ASSERT_FALSE(writeFile(joinPath(folder, "inside"), "keep"));
  Error rename = atomicWriteFileSynced(folder, "x", 0600);
  ASSERT_TRUE(rename);
  // rfind with position 0 can match at the start only, which makes it a prefix test. The system's
  // reason after the colon is left open.
  EXPECT_EQ(rename.message().rfind("rename " + folder + ": ", 0), 0u) << rename.message();
  EXPECT_EQ(rename.message().find(".tmp-"), std::string::npos) << rename.message();
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"a folder"});
}

// Unlike atomicWriteFile, which keeps the bits of the file it replaces, this call applies the mode
// it is given: a file at 0644 ends at 0600, and a new file gets 0600 as well.
TEST_F(FsTest, AtomicWriteSyncedSetsItsOwnMode) {
  const std::string p = path("f.json");
  ASSERT_FALSE(writeFile(p, "old"));
  ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
  ASSERT_FALSE(atomicWriteFileSynced(p, "new", 0600));
  EXPECT_EQ(*readFile(p), "new");
  EXPECT_EQ(permOf(p), 0600u);
  ASSERT_FALSE(atomicWriteFileSynced(path("g.json"), "x", 0600));
  EXPECT_EQ(permOf(path("g.json")), 0600u);
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"f.json", "g.json"}));
  // A failed replacement leaves the target and no temporary file.
  ASSERT_FALSE(makeDirAll(path("d.json/inside")));
  // d.json is a directory that holds "inside", so the rename over it fails.
  EXPECT_TRUE(atomicWriteFileSynced(path("d.json"), "x", 0600));
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"d.json", "f.json", "g.json"}));
}

TEST_F(FsTest, ReadAndWriteFiles) {
  const std::string p = path("a.txt");
  auto missing = readFile(p);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + p + ": no such file or directory");
  EXPECT_TRUE(isNotExist(missing.error()));

  // A directory is refused with a "read" message, while a missing file is reported as "open".
  auto dirRead = readFile(dir_);
  ASSERT_FALSE(dirRead.ok());
  EXPECT_EQ(dirRead.error().message(), "read " + dir_ + ": not a regular file");

  // The length is passed because the text holds a NUL byte, at which a plain literal would end;
  // the four bytes are a, NUL, b and 0xFF.
  std::string bytes("a\0b\xFF", 4);
  ASSERT_FALSE(writeFile(p, bytes, 0600));
  EXPECT_EQ(*readFile(p), bytes);
  EXPECT_EQ(permOf(p), 0600u);
  ASSERT_FALSE(writeFile(p, "short"));  // truncates, keeps the mode
  EXPECT_EQ(*readFile(p), "short");
  EXPECT_EQ(permOf(p), 0600u);
  EXPECT_TRUE(fileExists(p));
  EXPECT_FALSE(isDir(p));
}

TEST_F(FsTest, DirectoriesAndListing) {
  const std::string deep = path("a/b/c");
  ASSERT_FALSE(makeDirAll(deep));
  ASSERT_FALSE(makeDirAll(deep));  // existing is fine
  EXPECT_TRUE(isDir(deep));
  ASSERT_FALSE(writeFile(path("a/z.js"), ""));
  ASSERT_FALSE(writeFile(path("a/m.js"), ""));
  ASSERT_EQ(::symlink("m.js", path("a/n.js").c_str()), 0);  // a link is neither kind

  // Entries come back sorted by name, not in order of creation: z.js was written before m.js and
  // still comes last. The symbolic link n.js is not followed, although it points to a regular
  // file.
  auto entries = readDir(path("a"));
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].name, "b");
  EXPECT_TRUE((*entries)[0].isDir);
  EXPECT_FALSE((*entries)[0].isRegular);
  EXPECT_EQ((*entries)[1].name, "m.js");
  EXPECT_FALSE((*entries)[1].isDir);
  EXPECT_TRUE((*entries)[1].isRegular);
  EXPECT_EQ((*entries)[2].name, "n.js");
  EXPECT_FALSE((*entries)[2].isDir);
  EXPECT_FALSE((*entries)[2].isRegular);
  EXPECT_EQ((*entries)[3].name, "z.js");

  // The message names z.js, the element that blocks the way, and not the longer path that was
  // asked for.
  Error blocked = makeDirAll(path("a/z.js/sub"));
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked.message(), "mkdir " + path("a/z.js") + ": not a directory");

  ASSERT_FALSE(removeAll(path("a")));
  EXPECT_FALSE(fileExists(path("a")));
  EXPECT_FALSE(removeAll(path("a")));  // missing is fine
}

TEST_F(FsTest, TempDirectories) {
  // Points the temporary directory at the test's own one, so the directories made below are
  // removed by TearDown.
  EnvVar tmp("TMPDIR", dir_.c_str());
  EXPECT_EQ(tempDir(), dir_);
  auto made = makeTempDir("tarnvue-checkout-");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(made->rfind(dir_ + "/tarnvue-checkout-", 0), 0u) << *made;
  EXPECT_TRUE(isDir(*made));
  EXPECT_EQ(permOf(*made), 0700u);
  // The first call already carried the "tarnvue-" prefix and did not get it twice; here "x-" lacks
  // it and becomes "tarnvue-x-".
  auto prefixed = makeTempDir("x-");
  ASSERT_TRUE(prefixed.ok());
  EXPECT_EQ(prefixed->rfind(dir_ + "/tarnvue-x-", 0), 0u) << *prefixed;
  {
    // Unsets the variable for the inner block alone; when the block ends, TMPDIR is dir_ again.
    EnvVar unset("TMPDIR", nullptr);
    EXPECT_EQ(tempDir(), "/tmp");
  }
}

// An absolute XDG_CONFIG_HOME wins over HOME, and an unset one falls back to .config under HOME. A
// relative one is an error and does not fall back, although HOME is set.
TEST(FsPathTest, UserDirectories) {
  EnvVar home("HOME", "/home/u");
  {
    EnvVar xdg("XDG_CONFIG_HOME", "/x/cfg");
    EXPECT_EQ(*userConfigDir(), "/x/cfg");
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(*userConfigDir(), "/home/u/.config");
    EXPECT_EQ(*userHomeDir(), "/home/u");
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", "rel/cfg");
    EXPECT_FALSE(userConfigDir().ok());
  }
  // Destroyed before `home`, as locals go in reverse order: this one puts back /home/u, then
  // `home` puts back the value from before the test.
  EnvVar noHome("HOME", nullptr);
  EXPECT_EQ(userHomeDir().error().message(), "$HOME is not defined");
}

// The cleaning works on text alone. ".." removes the name before it, is dropped at the root, and
// is kept when a relative path has no name left. In the longest row, abc/def/../../.. leaves "..",
// ghi/jkl/../.. cancels out, and one more ".." gives "../.." before mno.
TEST(FsPathTest, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."}, {"abc", "abc"}, {"abc/def", "abc/def"}, {".", "."}, {"..", ".."}, {"../..", "../.."},
      {"../../abc", "../../abc"}, {"/abc", "/abc"}, {"/", "/"}, {"abc/", "abc"}, {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"}, {"//abc", "/abc"}, {"///abc", "/abc"}, {"//abc//", "/abc"},
      {"abc/./def", "abc/def"}, {"/./abc/def", "/abc/def"}, {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"}, {"abc/def/../ghi/../jkl", "abc/jkl"}, {"abc/def/..", "abc"},
      {"abc/def/../..", "."}, {"/abc/def/../..", "/"}, {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"}, {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"}, {"abc//./../def", "def"}, {"abc/../../././../def", "../../def"},
      {"/../x", "/x"}, {"a/..b/c", "a/..b/c"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

// Empty parts are skipped, and joining nothing but empty parts gives "" rather than the "." that
// cleanPath returns. dirName cuts at the last slash, so the trailing one in "a//b/" leaves "a/b"
// and not "a".
TEST(FsPathTest, JoinBaseAndDir) {
  EXPECT_EQ(joinPath("a", "b"), "a/b");
  EXPECT_EQ(joinPath("a", ""), "a");
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(joinPath("a/", "/b"), "a/b");
  EXPECT_EQ(joinPath("/a", "../../b"), "/b");
  EXPECT_EQ(joinPath({"x", "", "y", "z.js"}), "x/y/z.js");
  EXPECT_EQ(baseName("/a/b.js"), "b.js");
  EXPECT_EQ(baseName("a/b/"), "b");
  EXPECT_EQ(baseName("/"), "/");
  EXPECT_EQ(baseName(""), ".");
  EXPECT_EQ(dirName("/a/b.js"), "/a");
  EXPECT_EQ(dirName("b.js"), ".");
  EXPECT_EQ(dirName("/b.js"), "/");
  EXPECT_EQ(dirName("a//b/"), "a/b");
}

// Cuts after the last slash or backslash, whichever comes later, so x/y\z.bat gives z.bat. Unlike
// baseName, a trailing separator leaves an empty name.
TEST(FsPathTest, BaseNameAnySeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\npm\\tarnctl.cmd", "tarnctl.cmd"}, {"x/y\\z.bat", "z.bat"}, {"x\\y/z", "z"},
      {"tarnctl", "tarnctl"},                 {"dir/", ""},            {"dir\\", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(baseNameAnySeparator(in), want) << in;
}

TEST(FsPathTest, SystemMessagesStartLowerCase) {
  EXPECT_EQ(systemMessage(ENOENT), "no such file or directory");
  EXPECT_EQ(systemMessage(EISDIR), "is a directory");
#ifdef EDOTDOT
  // Guarded because not every platform defines this error number.
  EXPECT_EQ(systemMessage(EDOTDOT), "RFS specific error");  // an abbreviation keeps its case
#endif
}

TEST_F(FsTest, AbsoluteAndResolvedPaths) {
  ASSERT_FALSE(makeDirAll(path("real/sub")));
  ASSERT_FALSE(writeFile(path("real/sub/f.js"), "x"));
  ASSERT_EQ(::symlink(path("real").c_str(), path("link").c_str()), 0);
  // The temporary directory may itself be reached through a link, and the expected results are
  // link-free, so they are built on the resolved form of dir_.
  auto realDir = resolveLinks(dir_);
  ASSERT_TRUE(realDir.ok()) << realDir.error().message();

  EXPECT_EQ(*absolutePath("/a/./b/../c/"), "/a/c");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // The working directory belongs to the whole process. Both results are collected first and the
  // old directory is restored before they are checked, so a failed check cannot leave later tests
  // in a directory that is about to be removed.
  ASSERT_EQ(::chdir(path("real").c_str()), 0);
  auto abs = absolutePath("sub/../sub/f.js");
  // An empty path stands for the working directory itself.
  auto dot = absolutePath("");
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(abs.ok() && dot.ok());
  EXPECT_EQ(*abs, *realDir + "/real/sub/f.js");
  EXPECT_EQ(*dot, *realDir + "/real");

  auto resolved = resolveLinks(path("link/sub/../sub/f.js"));
  ASSERT_TRUE(resolved.ok()) << resolved.error().message();
  EXPECT_EQ(*resolved, *realDir + "/real/sub/f.js");
  // The error quotes the path as it was asked for, with the link still in it, not the partly
  // resolved one.
  auto missing = resolveLinks(path("link/none.js"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "lstat " + path("link/none.js") + ": no such file or directory");
  EXPECT_TRUE(isNotExist(missing.error()));
}

// The answer leads from base to targ and compares whole elements, not characters: ab/cd and ab/cde
// share just "ab", giving ../cde. From a/b/c to a/c/d the common part is a, so two steps up and
// then c/d give ../../c/d.
TEST(FsPathTest, Relative) {
  struct Case {
    const char *base, *targ, *want;
  };
  const Case ok[] = {
      {"a/b", "a/b", "."}, {"a/b/.", "a/b", "."}, {"a/b", "a/b/.", "."}, {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"}, {"ab/cd", "ab/c", "../c"}, {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"}, {"a/b/../c", "a/b", "../b"}, {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"}, {"a/b/c/d", "a/b", "../.."}, {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"}, {"/a/b", "/a/b", "."}, {"/ab/cd", "/ab/cde", "../cde"},
      {"/a/b", "/a/b/c/d", "c/d"}, {"/a/b/c", "/a/c/d", "../../c/d"}, {"/a/b", "/c/d", "../../c/d"},
      {"/../../a/b", "/../../a/b/c/d", "c/d"}, {".", "a/b", "a/b"}, {".", "..", ".."}, {"/", "/a", "a"},
  };
  for (const auto& c : ok) {
    auto r = relativePath(c.base, c.targ);
    ASSERT_TRUE(r.ok()) << c.base << " " << c.targ << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.base << " " << c.targ;
  }
  // These have no answer in text alone. Going from ".." to "." would need the name of the current
  // directory, and a relative path cannot be related to an absolute one without knowing where it
  // starts.
  const std::pair<const char*, const char*> bad[] = {{"..", "."}, {"..", "a"}, {"../..", ".."}, {"a", "/a"}, {"/a", "a"}};
  for (const auto& [base, targ] : bad) EXPECT_FALSE(relativePath(base, targ).ok()) << base << " " << targ;
  EXPECT_EQ(relativePath("a", "/a").error().message(), "Rel: can't make /a relative to a");
}

// The test is lexical and strict. Paths are cleaned first, so /base/a/../../base2 counts as
// /base2; /basement shares characters with /base but no whole element; and an absolute path is not
// matched with a relative one.
TEST(FsPathTest, IsWithinRejectsEscapes) {
  struct Case {
    const char *dir, *path;
    bool want;
  };
  const Case cases[] = {
      {"/base", "/base/x", true},
      {"/base", "/base/a/../b", true},
      {"/base/", "/base//x/", true},
      {"base", "base/x", true},
      {".", "x", true},
      {"/", "/etc", true},
      {"/base", "/base", false},  // the directory itself is not inside it
      {"/base", "/base/.", false},
      {"/base", "/base/../etc", false},
      {"/base", "/base/a/../../base2", false},
      {"/base", "/basement", false},
      {"/base", "/base/../../etc/passwd", false},
      {"/base", "base/x", false},
      {"base", "/base/x", false},
      {".", "../x", false},
      {"..", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWithin(c.dir, c.path), c.want) << c.dir << " " << c.path;
  // A name built from outside input cannot walk out of its folder.
  EXPECT_FALSE(isWithin("/p/.tarnvue/base/cards", joinPath("/p/.tarnvue/base/cards", "../../../x.json")));
  // The name in the check before climbs three levels and cleans to /p/x.json; a plain name stays
  // in the folder.
  EXPECT_TRUE(isWithin("/p/.tarnvue/base/cards", joinPath("/p/.tarnvue/base/cards", "c1.json")));
}

// A file named by a project must stay inside its folder once every link is
// resolved, and be a regular file.
TEST_F(FsTest, ReadRegularFileWithin) {
  ASSERT_FALSE(makeDirAll(path("proj/sub")));
  ASSERT_FALSE(writeFile(path("proj/sub/a.txt"), "inside"));
  ASSERT_FALSE(writeFile(path("secret.txt"), "outside"));
  // Three links cover three outcomes: alias leads to a folder inside proj, out.txt leads to a file
  // outside it, and dangling.txt points at a file that does not exist.
  ASSERT_EQ(::symlink(path("proj/sub").c_str(), path("proj/alias").c_str()), 0);
  ASSERT_EQ(::symlink(path("secret.txt").c_str(), path("proj/out.txt").c_str()), 0);
  ASSERT_EQ(::symlink(path("proj/gone.txt").c_str(), path("proj/dangling.txt").c_str()), 0);
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a read that
  // did not refuse the pipe could hang the test.
  ASSERT_EQ(::mkfifo(path("proj/pipe").c_str(), 0644), 0);
  const std::string dir = path("proj");

  auto inside = readRegularFileWithin(dir, path("proj/alias/a.txt"));
  ASSERT_TRUE(inside.ok()) << inside.error().message();
  EXPECT_EQ(*inside, "inside");
  // The folder may itself be reached through a link.
  ASSERT_EQ(::symlink(dir.c_str(), path("projlink").c_str()), 0);
  // The folder is given through a link and the file by its real path, so this passes only if the
  // folder is resolved too before the comparison.
  EXPECT_TRUE(readRegularFileWithin(path("projlink"), path("proj/sub/a.txt")).ok());

  // The first path looks as if it lay inside and leaves through its link. The second has been
  // cleaned by joinPath and arrives as the path of secret.txt beside proj.
  for (const std::string& outside : {path("proj/out.txt"), path("proj/../secret.txt")}) {
    auto r = readRegularFileWithin(dir, outside);
    ASSERT_FALSE(r.ok()) << outside;
    EXPECT_TRUE(isOutsideDir(r.error())) << outside;
    EXPECT_EQ(r.error().message(), outside + " lies outside " + dir);
  }
  // A link whose target is gone counts as missing, just like a name that does not exist, and not
  // as lying outside.
  for (const std::string& missing : {path("proj/none.txt"), path("proj/dangling.txt")}) {
    auto r = readRegularFileWithin(dir, missing);
    ASSERT_FALSE(r.ok()) << missing;
    EXPECT_TRUE(isNotExist(r.error())) << r.error().message();
    EXPECT_FALSE(isOutsideDir(r.error()));
  }
  // The folder itself is among these: it is reported as not being a regular file rather than as
  // outside, although isWithin does not count a directory as inside itself.
  for (const std::string& odd : {path("proj/sub"), path("proj/pipe"), dir}) {
    auto r = readRegularFileWithin(dir, odd);
    ASSERT_FALSE(r.ok()) << odd;
    EXPECT_EQ(r.error().message(), "read " + odd + ": not a regular file");
  }
}

// Files that scripts, bases and packages name: regular files only, read
// within a bound; a pipe or a device is refused at once, never read.
TEST_F(FsTest, ReadRegularFileRefusesOddFilesAndBounds) {
  ASSERT_FALSE(writeFile(path("a.json"), "{}"));
  ASSERT_FALSE(writeFile(path("ten.txt"), "0123456789"));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  // Reading /dev/zero would not come to an end, so the link has to be followed and its target's
  // type checked before any reading.
  ASSERT_EQ(::symlink("/dev/zero", path("zero.json").c_str()), 0);
  ASSERT_EQ(::symlink(path("a.json").c_str(), path("link.json").c_str()), 0);
  struct Case {
    std::string path;
    int64_t max;
    std::string want;  // the content, or the error
  };
  // The explicit length 5 keeps the NUL in the string. A system call would stop there and open
  // a.json, which exists, so the refusal must come before the path is handed on. The message shows
  // the NUL as \0.
  const std::string nul = path("a.json") + std::string("\0.png", 5);
  const Case cases[] = {
      {path("a.json"), kMaxNamedFileBytes, "{}"},
      {path("link.json"), kMaxNamedFileBytes, "{}"},
      {path("ten.txt"), 10, "0123456789"},
      {path("ten.txt"), 9, "read " + path("ten.txt") + ": file is larger than 9 bytes"},
      {path("pipe"), kMaxNamedFileBytes, "read " + path("pipe") + ": not a regular file"},
      {"/dev/zero", kMaxNamedFileBytes, "read /dev/zero: not a regular file"},
      {path("zero.json"), kMaxNamedFileBytes, "read " + path("zero.json") + ": not a regular file"},
      {dir_, kMaxNamedFileBytes, "read " + dir_ + ": not a regular file"},
      {nul, kMaxNamedFileBytes, "open " + path("a.json") + "\\0.png: path holds a NUL character"},
      {path("none"), kMaxNamedFileBytes, "open " + path("none") + ": no such file or directory"},
  };
  // Three ways of reading share one table and must agree in content and in error text. The bound
  // is inclusive: ten bytes pass with a maximum of 10 and fail with 9.
  for (const Case& c : cases) {
    auto r = readRegularFile(c.path, c.max);
    EXPECT_EQ(r ? *r : r.error().message(), c.want) << c.path;
    // Read piece by piece: the same bytes, or the same error.
    std::string pieces;
    // On an error the pieces gathered so far are ignored and the message is compared instead.
    Error e = readRegularFileInPieces(c.path, [&](std::string_view piece) { pieces += piece; }, c.max);
    EXPECT_EQ(e ? e.message() : pieces, c.want) << c.path;
    // Pulled three bytes at a time: the same again.
    auto pulled = [&]() -> Result<std::string> {
      auto reader = RegularFileReader::open(c.path, c.max);
      if (!reader) return reader.error();
      std::string out;
      // Smaller than the content of ten.txt, so the ten bytes take at least four reads and the
      // reader has to keep its place between calls.
      char piece[3];
      for (;;) {
        Result<size_t> n = reader->read(piece, sizeof piece);
        if (!n) return n.error();
        // Zero bytes read without an error marks the end of the file.
        if (*n == 0) return out;
        out.append(piece, *n);
      }
    }();
    EXPECT_EQ(pulled ? *pulled : pulled.error().message(), c.want) << c.path;
  }
  EXPECT_TRUE(isNotExist(readRegularFile(path("none")).error()));
  // A file that grows past the bound once opened fails as it is read.
  auto growing = RegularFileReader::open(path("ten.txt"), 10);
  ASSERT_TRUE(growing.ok());
  EXPECT_EQ(growing->size(), 10);
  // Written in place, so the reader that is already open sees the longer content. Its size was
  // within the bound at opening, which is why the bound has to be checked again during the read.
  ASSERT_FALSE(writeFile(path("ten.txt"), "0123456789ab"));
  char buffer[64];
  auto grown = growing->read(buffer, sizeof buffer);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message(), "read " + path("ten.txt") + ": file is larger than 10 bytes");
  // Within a folder the same bound holds.
  auto within = readRegularFileWithin(dir_, path("ten.txt"), 4);
  // ten.txt holds twelve bytes by now, well over the bound of 4.
  ASSERT_FALSE(within.ok());
  EXPECT_EQ(within.error().message(), "read " + path("ten.txt") + ": file is larger than 4 bytes");
}

// A text the user names on the command line (--file, --layout-file): a pipe
// such as /dev/stdin or a process substitution is read to its end, within
// the same bound; a device other than a terminal is still refused.
TEST_F(FsTest, ReadNamedInputTakesPipesWithinTheBound) {
  ASSERT_FALSE(writeFile(path("a.md"), "story"));
  EXPECT_EQ(*readNamedInput(path("a.md")), "story");
  auto devZero = readNamedInput("/dev/zero");
  ASSERT_FALSE(devZero.ok());
  EXPECT_EQ(devZero.error().message(), "read /dev/zero: not a regular file");
  auto dir = readNamedInput(dir_);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "read " + dir_ + ": not a regular file");

  // One size is well within the bound, the other exactly one byte over it. A pipe has no size to
  // ask for beforehand, so the excess shows only once that many bytes have been read.
  for (const size_t size : {size_t(5), size_t(kMaxNamedFileBytes) + 1}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe buffers a limited amount, so writing the large text from the same thread would block
    // before the read could begin. The thread closes the write end when finished; without that the
    // reader would not see the end of the text.
    std::thread writer([&] {
      const std::string chunk(65536, 'x');
      size_t left = size;
      while (left > 0) {
        const size_t n = std::min(left, chunk.size());
        if (::write(fds[1], chunk.data(), n) != static_cast<ssize_t>(n)) break;
        left -= n;
      }
      ::close(fds[1]);
    });
    // Names the read end of the pipe by a path, the form a process substitution takes on Linux.
    const std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
    auto r = readNamedInput(name);
    // Joined before the read end is closed, as a write to a pipe without a reader raises SIGPIPE.
    // It also comes before the assertions: leaving the scope with the thread still joinable would
    // end the program.
    writer.join();
    ::close(fds[0]);
    if (size == 5) {
      EXPECT_EQ(r ? *r : r.error().message(), "xxxxx");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "read " + name + ": file is larger than " +
                                         std::to_string(kMaxNamedFileBytes) + " bytes");
    }
  }
}

}  // namespace
}  // namespace tv::files
