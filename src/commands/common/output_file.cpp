// Outputs never replace an input, links are written through only inside
// the folder they stand in, and a device or pipe is written into, never
// replaced.
#include "commands/common/output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/format.h"
#include "base/files/fsutil.h"

namespace tv::commands {

Result<std::string> outputTarget(const std::string& path, const std::string& root) {
  if (files::wasReadThisRun(path)) return errorf("%s is one of this command's inputs; write the output elsewhere", path);
  if (!files::isSymlink(path)) return path;
  Result<std::string> dest = files::linkDestination(path);
  if (!dest) return dest.error();
  std::string folder = root;
  Result<std::string> realFolder = files::resolveLinks(folder);
  if (!realFolder) return realFolder.error();
  const std::string linkFolder = files::dirName(path);
  Result<std::string> realLinkFolder = files::resolveLinks(linkFolder);
  if (!realLinkFolder) return realLinkFolder.error();
  if (*realLinkFolder != *realFolder && !files::isWithin(*realFolder, *realLinkFolder)) {
    folder = linkFolder;
    realFolder = realLinkFolder;
  }
  if (!files::isWithin(*realFolder, *dest)) {
    return errorf("%s is a symbolic link leading outside %s (to %s); name a file inside it or remove the link", path,
                  folder, *dest);
  }
  return *dest;
}

Result<OutputKind> outputKind(const std::string& path) {
  if (Error e = files::checkNoNUL(path)) return e;
  if (files::wasReadThisRun(path)) return errorf("%s is one of this command's inputs; write the output elsewhere", path);
  // The standard output or error is written into whatever it leads to.
  if (files::standardStreamDescriptor(path) >= 0) return OutputKind::Stream;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there yet (a link to nothing included): a new file, made
    // under outputTarget's rule for links; other failures come when it is
    // written.
    return OutputKind::File;
  }
  if (S_ISREG(st.st_mode)) return OutputKind::File;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) return OutputKind::Stream;
  const char* what = S_ISDIR(st.st_mode) ? "a directory" : S_ISSOCK(st.st_mode) ? "a socket" : "not a regular file";
  return errorf("%s is %s; name a file, a device or a pipe to write the output into", path, what);
}

Error writeOutputFile(const std::string& path, const std::string& root, std::string_view data, std::ostream& err) {
  return writeOutputFile(
      path, root,
      [&](const PieceSink& sink) {
        sink(data);
        return Error();
      },
      err);
}

namespace {

// The file an output replaces, links followed (outputTarget), after what
// stopped runs left beside it is swept, with the permission bits it keeps.
Result<std::string> replacedTarget(const std::string& path, const std::string& root, std::ostream& err, mode_t& mode) {
  Result<std::string> target = outputTarget(path, root);
  if (!target) return target.error();
  // What a stopped run left beside an output goes first; a folder that
  // cannot be swept is left as it is, and the write says why.
  (void)files::removeLeftTemps(files::dirName(*target), err);
  struct stat st {};
  mode = ::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 0777 : files::underUmask(0644);
  return target;
}

}  // namespace

Error writeOutputFile(const std::string& path, const std::string& root, const PieceWriter& write,
                      std::ostream& err) {
  Result<OutputKind> kind = outputKind(path);
  if (!kind) return kind.error();
  if (*kind == OutputKind::Stream) return files::writeIntoDevice(path, write);
  mode_t mode = 0;
  Result<std::string> target = replacedTarget(path, root, err, mode);
  if (!target) return target.error();
  files::AtomicFileWriter out(*target, static_cast<int>(mode & 0777));
  if (Error e = write([&](std::string_view piece) { out.write(piece); })) return e;
  return out.commit(true);
}

Error writeOutputFileAt(const std::string& path, const std::string& root,
                        const std::function<Error(int fd, const std::string& folder)>& write, std::ostream& err) {
  Result<OutputKind> kind = outputKind(path);
  if (!kind) return kind.error();
  if (*kind != OutputKind::File) return errorf("%s is not a regular file", path);
  mode_t mode = 0;
  Result<std::string> target = replacedTarget(path, root, err, mode);
  if (!target) return target.error();
  files::AtomicFileWriter out(*target, static_cast<int>(mode & 0777));
  if (out.fd() >= 0) {
    if (Error e = write(out.fd(), files::dirName(*target))) return e;
  }
  return out.commit(true);
}

}  // namespace tv::commands
