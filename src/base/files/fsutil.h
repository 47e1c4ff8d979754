// File-system helpers: lexical path handling (clean, join, relative,
// containment), whole-file reading and writing, atomic replacement of a
// file, directories, temporary directories and the user's directories.
// Failures come back as tv::Error with texts like "open <path>: no such file
// or directory"; the error carries a PathError payload with the errno.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/error.h"
#include "base/piece_writer.h"

namespace tv::files {

// Payload of a failed file-system call: the operation, the path and errno.
struct PathError : ErrorPayload {
  std::string op;
  std::string path;
  int code = 0;
};

// An error "<op> <path>: <system message>" with a PathError payload.
Error pathError(std::string op, std::string path, int code);
// The system's message for an errno value, starting lower-case ("no such
// file or directory"); a leading abbreviation ("RPC ...") keeps its case.
std::string systemMessage(int code);
// True when the error (or one it wraps) is a file-system failure because the
// file does not exist / already exists / access was refused.
bool isNotExist(const Error& e);
bool isExist(const Error& e);
bool isPermission(const Error& e);

// ---- lexical paths (slash-separated, no file-system access) ----

// The shortest equivalent path: repeated slashes folded, "." elements
// removed, "name/.." pairs removed, ".." at the root dropped; "" gives ".".
std::string cleanPath(std::string_view path);
// The non-empty elements joined with "/" and cleaned; all empty gives "".
std::string joinPath(std::initializer_list<std::string_view> elems);
inline std::string joinPath(std::string_view a, std::string_view b) { return joinPath({a, b}); }
// The last element ("." for an empty path, "/" for the root).
std::string baseName(std::string_view path);
// What follows the last '/' or '\\' (a path that may come from Windows),
// as it is: the whole path when it has neither, "" when it ends in one.
std::string baseNameAnySeparator(std::string_view path);
// Everything but the last element, cleaned ("." when there is none).
std::string dirName(std::string_view path);
bool isAbs(std::string_view path);
// The path joined to the working directory when relative, and cleaned; fails
// as "getwd .: <message>" when the working directory cannot be had.
Result<std::string> absolutePath(const std::string& path);
// A path that joined to `base` gives `target` (both cleaned first). Fails
// with "Rel: can't make <target> relative to <base>" when one is absolute and
// the other not, or when it would need to know the current directory.
Result<std::string> relativePath(std::string_view base, std::string_view target);
// True when `path`, after cleaning, lies strictly below `dir` (the directory
// itself does not count). Both must be absolute or both relative. Purely
// lexical: symbolic links are not followed. Use it before touching a path
// that was built from an ID or a name.
bool isWithin(std::string_view dir, std::string_view path);

// ---- files ----

// The bound of a file the tool reads, unless its reader sets one of its own.
inline constexpr int64_t kMaxNamedFileBytes = int64_t(64) << 20;
// The one reader of every file the tool reads (scripts, bases, snapshots,
// configuration, packages): after following links it must be a regular file
// (a pipe or a device is refused at once, never read), of at most
// `maxBytes` bytes. Errors: a path holding a NUL character as "open <path>:
// path holds a NUL character"; a missing file as from open (isNotExist);
// "read <path>: not a regular file"; "read <path>: file is larger than
// <max> bytes".
Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes = kMaxNamedFileBytes);
// readRegularFile with the usual bound.
Result<std::string> readFile(const std::string& path);
// The same file handed to `sink` piece by piece as it is read, never held
// whole, with readRegularFile's checks and errors.
Error readRegularFileInPieces(const std::string& path, const PieceSink& sink, int64_t maxBytes = kMaxNamedFileBytes);
// The same file read piece by piece as its reader asks for it (a source
// that is pulled from, where readRegularFileInPieces pushes), never held
// whole, with readRegularFile's checks and errors: those of the open when
// it is opened, those of the reading (a file that grew past the bound
// among them) as it is read.
class RegularFileReader {
 public:
  static Result<RegularFileReader> open(const std::string& path, int64_t maxBytes = kMaxNamedFileBytes);
  RegularFileReader(RegularFileReader&& other) noexcept;
  RegularFileReader& operator=(RegularFileReader&& other) noexcept;
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;
  ~RegularFileReader();

  // The file's size when it was opened.
  int64_t size() const { return size_; }
  // Up to `n` bytes of what follows into `out`: how many, 0 at the end.
  Result<size_t> read(char* out, size_t n);

 private:
  RegularFileReader() = default;
  int fd_ = -1;
  std::string path_;
  int64_t size_ = 0;
  int64_t maxBytes_ = 0;
  int64_t total_ = 0;
};
// Reads a text the user names on the command line (a description, a
// layout): besides a regular file, a pipe or terminal is read to its end
// (`--file /dev/stdin`, a process substitution), since reading it is what
// the user asked for; a directory or other device is refused as
// readRegularFile refuses it, and any of them past the usual bound fails
// with "read <path>: file is larger than <max> bytes".
Result<std::string> readNamedInput(const std::string& path);
// "open <path>: path holds a NUL character" when it does (the system would
// cut the path there and name another file), else no error.
Error checkNoNUL(const std::string& path);
// Reads a file named by a project script or file, which must stay inside
// `dir`: both paths are resolved (every symbolic link followed) and the
// file must then be `dir` itself or lie below it, and be a regular file
// (a directory, device or pipe is never opened for reading). Errors: a
// missing file (or a link to nothing) as from lstat (isNotExist); a file
// outside as "<path> lies outside <dir>" (isOutsideDir); "read <path>: not
// a regular file"; a path holding a NUL or a file larger than `maxBytes`
// as readRegularFile; other failures of the system calls as they come.
Result<std::string> readRegularFileWithin(const std::string& dir, const std::string& path,
                                          int64_t maxBytes = kMaxNamedFileBytes);
// True when the error (or one it wraps) is readRegularFileWithin's refusal
// of a file outside its directory.
bool isOutsideDir(const Error& e);
// Creates or truncates the file; a new file gets `mode` (less the umask),
// an existing one keeps its mode.
Error writeFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// The same for a text that `write` hands on piece by piece, never held
// whole; an error of `write` is returned as it is.
Error writeFile(const std::string& path, const PieceWriter& write, mode_t mode = 0644);
// Creates a new file holding `data` with exactly the permission bits `mode`
// (the umask does not apply). An existing file, or a symbolic link, at the
// path is never written through: the open fails ("open <path>: file
// exists", isExist; a dangling link too). A failed write removes the file.
Error createFileExclusive(const std::string& path, std::string_view data, mode_t mode);
// The descriptor (1 or 2) that a path names when it is one of the names
// under which a process reaches its own standard output or error
// (`/dev/stdout`, `/dev/fd/1`, `/proc/self/fd/1`, and the same for 2);
// -1 for any other path.
int standardStreamDescriptor(std::string_view path);
// Writes into what already stands at the path, links followed: a device, a
// pipe or a terminal (`/dev/null`, a FIFO, `/dev/stdout`). It is opened for
// writing and written, never created, truncated, replaced or removed; a pipe
// without a reader waits for one, as a shell's redirection does. A regular
// file or a directory found there is refused ("<path> is not a device or a
// pipe"). A name of the standard output or error is written through the
// descriptor the process was given, whatever it leads to (a file a shell
// opened with `>` included), after what the streams hold back is flushed.
Error writeIntoDevice(const std::string& path, std::string_view data);
// The same for a text that `write` hands on piece by piece; an error of
// `write` is returned as it is.
Error writeIntoDevice(const std::string& path, const PieceWriter& write);
// What a file of this mode is, as a message names it: "a regular file",
// "a directory", "a symbolic link", "a FIFO", "a socket", "a character
// device", "a block device" ("an unknown kind of file" otherwise).
const char* fileKind(mode_t mode);
// The permission bits `mode` as the umask leaves them for a new file.
mode_t underUmask(mode_t mode);
// Makes the directory root/rel and every missing one on the way below
// `root` (which must exist), following no symbolic link: each element that
// is there must be a real directory ("<path> is a symbolic link", "mkdir
// <path>: not a directory" otherwise). `rel` is a cleaned relative path.
Error makeDirBelow(const std::string& root, std::string_view rel, mode_t mode = 0755);
// Reads a file as readFile does, but without following a symbolic link in
// its last element (a link fails as "open <path>: too many levels of
// symbolic links").
Result<std::string> readFileNoFollow(const std::string& path);

// ---- what a run has read ----

// Every file read through the readers above, and every package the
// spreadsheet reader opens, is remembered by its identity (device, inode
// and the inode's change time, as fstat gave them) until the process ends,
// so that a command can refuse to write its output over one of its own
// inputs.
void noteFileRead(const struct stat& st);
// True when the file at `path` (links followed) is one this process has
// read; a path that cannot be looked at is not.
bool wasReadThisRun(const std::string& path);
// Replaces the file through a temporary file "<name>.tmp-<number>" in the
// same directory (made with mode 0600, recorded while it exists as
// base/files/run_folder.h says) that is renamed over it. The new
// file keeps the permission bits of the regular file it replaces (0644
// under the umask for a new file, or in place of anything else: a socket,
// a FIFO, a device). On failure the target
// is unchanged and the temporary file is removed; the error names the
// target ("open out/pkg.zip: no such file or directory"), never the
// temporary file. No flush to disk.
Error atomicWriteFile(const std::string& path, std::string_view data);
// The same for a text given in parts, written one after the other.
Error atomicWriteFileParts(const std::string& path, std::span<const std::string> parts);
// The same for a text that `write` hands on piece by piece, never held
// whole; an error of `write` is returned as it is, and nothing is written.
Error atomicWriteFile(const std::string& path, const PieceWriter& write);
// The same with fixed permission bits for the result (whatever the replaced
// file had) and the temporary file flushed to stable storage before the
// rename.
Error atomicWriteFileSynced(const std::string& path, std::string_view data, mode_t mode);

class RecordedTemp;

// A file replaced as atomicWriteFile replaces it, from text given piece by
// piece: each piece goes to the temporary file when it is given, so that an
// output of any size is never held whole. commit() puts the file in place;
// a writer dropped before that removes its temporary file and leaves the
// target as it was. After the first failure (named as atomicWriteFile names
// it) write() does nothing and commit() returns it.
class AtomicFileWriter {
 public:
  // `fixedMode` < 0 keeps the permission bits of the file replaced, as
  // atomicWriteFile does; otherwise the result has them.
  explicit AtomicFileWriter(std::string path, int fixedMode = -1);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::string_view piece) { writeParts(std::span<const std::string_view>(&piece, 1)); }
  void writeParts(std::span<const std::string_view> parts);
  // The temporary file, open for reading and writing, for a writer that
  // goes back into what it wrote and names its own failures (-1 when it
  // could not be made: commit() says why).
  int fd() const;
  // Renames the temporary file over the target (flushed to stable storage
  // first when `sync`); once only.
  Error commit(bool sync = false);

 private:
  std::string path_;
  mode_t perm_ = 0644;
  std::unique_ptr<RecordedTemp> tmp_;
  Error failed_;
};

// Reads up to `n` bytes at `offset` of the file open at `fd` into `out`,
// resized to what was read (fewer only at the end of the file), through
// short reads and interruptions. The error number of a failed read, 0 when
// none.
int readAt(int fd, uint64_t offset, size_t n, std::string& out);
// Writes all of `text` at `offset` of the file open at `fd`, likewise; the
// error number of a failed write (ENOSPC for one that wrote nothing), 0
// when none.
int writeAt(int fd, uint64_t offset, std::string_view text);

// Creates the directory and any missing parents; an existing directory is fine.
Error makeDirAll(const std::string& path, mode_t mode = 0755);
// Removes the file or empty directory.
Error removeFile(const std::string& path);
// Removes the path and everything below it; a missing path is fine.
Error removeAll(const std::string& path);
// rename(2), failing as "rename <from>: <message>".
Error renamePath(const std::string& from, const std::string& to);

// The absolute path of an existing entry with every symbolic link on the way
// resolved; fails as "lstat <path>: <message>".
Result<std::string> resolveLinks(const std::string& path);
// Where a write to `path` lands: the absolute path with every symbolic link
// resolved, the links of the last element (a chain of them, even one that
// ends at a name not yet there) included. For a missing last element, the
// folder is resolved and the name kept. Fails as resolveLinks does, with
// "lstat <path>: too many levels of symbolic links" for a loop.
Result<std::string> linkDestination(const std::string& path);

// Removes, directly in `dir`, the temporary files that runs stopped before
// their rename left there, each with the line "removed <path>, left by a
// tarnvue run that was stopped" on `err` (control characters in the path
// escaped). Only files that such a run recorded before making them go
// (removeTempsLeftByStoppedRuns of base/files/run_folder.h): a user's
// "page.js.tmp-123" stays, whatever its mode. Called by the runs that hold
// the project lock of `dir` (base/files/dir_lock.h) before they write into it.
Error removeLeftTemps(const std::string& dir, std::ostream& err);

bool fileExists(const std::string& path);  // any kind of file, links followed
bool isDir(const std::string& path);
// True when the path's last element is itself a symbolic link.
bool isSymlink(const std::string& path);
// True when something (a link included) stands at the path; a failure to
// look that is not "does not exist" counts as something.
bool pathPresent(const std::string& path);

// One entry of a directory listing, with the entry's own type (a symbolic
// link is neither a directory nor a regular file).
struct DirEntry {
  std::string name;
  bool isDir = false;
  bool isRegular = false;
};
// The entries of a directory without "." and "..", sorted by name, byte by
// byte. Errors read like "open <dir>: no such file or directory".
Result<std::vector<DirEntry>> readDir(const std::string& path);

// ---- well-known directories ----

// $TMPDIR, else /tmp.
std::string tempDir();
// tempDir(), made with its parents (mode 0755 under the umask) when it is
// not there yet: every file and folder the tool makes in it is made through
// this. Error: "create temp dir <folder>: <cause>".
Result<std::string> readyTempDir();
// A new directory (mode 0700) in tempDir() named `prefix` followed by a
// random number; the prefix gets "tarnvue-" in front unless it starts so.
// (The tool's own temporary folders are run folders, made by
// makeTempRunFolder of base/files/run_folder.h.)
Result<std::string> makeTempDir(std::string_view prefix = "tarnvue-");
// A new empty file (mode 0600, closed on exec) in tempDir() (readyTempDir),
// without a name where the system can, else named and unlinked at once: it
// goes with its last descriptor. `dir` is set to the folder. Errors: those
// of readyTempDir, "create temporary file in <folder>: <cause>".
Result<int> createUnnamedTempFile(std::string& dir);
// $HOME.
Result<std::string> userHomeDir();
// $XDG_CONFIG_HOME or ~/.config (Linux), ~/Library/Application Support (macOS).
Result<std::string> userConfigDir();

}  // namespace tv::files
