// ZipHandle: the one owner of a libzip handle. It frees what it holds when
// it goes out of scope, each kind the way libzip wants it let go: an
// archive is discarded (never written), a source gives up one reference, an
// entry being read is closed. Hand-offs are written out where they happen:
// when libzip takes a handle over (zip_open_from_source, zip_file_add and
// zip_file_replace on success, zip_close on success), release() it; when
// the code keeps a source past the archive that took it, zip_source_keep()
// adds the reference the handle then owns.
#pragma once

#include <memory>

struct zip;
struct zip_source;
struct zip_file;

namespace tv::xlsx {

struct ZipHandleFree {
  void operator()(zip* archive) const;
  void operator()(zip_source* source) const;
  void operator()(zip_file* file) const;
};

template <class T>
using ZipHandle = std::unique_ptr<T, ZipHandleFree>;

}  // namespace tv::xlsx
