// The layouts in which a file is written in place, since no new file can be
// renamed over its name (a bind mount, a second hard link, a symbolic link, a
// writable file in a read-only folder), each with the earlier file on a disk
// that is full, under a file-size limit, or with room: for the tests of the file
// replacer, Terminate and velkrun. A layout with mounts (a bind mount, a folder
// read-only also to root, a full disk: a small tmpfs) takes root and is made in
// a mount namespace of the calling process's own, which must be a child or a
// fresh process of the test; without root it is left out.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/full_disk.h"
#include "support/mount_namespace.h"

namespace in_place {

enum class Kind { kBindMount, kHardLink, kSymbolicLink, kReadOnlyFolder };
enum class Disk { kFull, kFileSizeLimit, kRoom };

struct KindRow {
  Kind kind;
  const char *what;
};
inline constexpr KindRow kKinds[] = {
    {Kind::kBindMount, "a file mounted over the name"},
    {Kind::kHardLink, "a file with a second hard link"},
    {Kind::kSymbolicLink, "a symbolic link"},
    {Kind::kReadOnlyFolder, "a writable file in a read-only folder"},
};
struct DiskRow {
  Disk disk;
  const char *what;
};
inline constexpr DiskRow kDisks[] = {
    {Disk::kFull, "a full disk"},
    {Disk::kFileSizeLimit, "a file-size limit below the new size"},
    {Disk::kRoom, "room"},
};

// The bytes a full tmpfs gives a file in pages: contents that fit in the pages
// an earlier file already has need no new one.
constexpr long kPage = 4096;

// A layout made in the calling process, its mounts undone at its end (so that
// the test's temporary folder can be removed).
class Layout {
 public:
  // In the absolute folder `base`: the folder "place", whose `file` leads by
  // `kind` to an earlier file holding `earlier`. With Disk::kFull the earlier
  // file lies on a tmpfs of 1 MiB that is then filled up (for a bind mount the
  // file under the mount, in "place", lies on a disk with room, as does its
  // folder: the new file beside it is written whole, and only its rename is
  // refused). The file-size limit is the caller's to set around the write.
  Layout(const std::string &base, Kind kind, Disk disk, const std::string &file,
         const std::string &earlier) {
    make(base, kind, disk, file, earlier);
  }
  ~Layout() {
    for (auto m = mounts_.rbegin(); m != mounts_.rend(); ++m) umount2(m->c_str(), MNT_DETACH);
  }
  Layout(const Layout &) = delete;
  Layout &operator=(const Layout &) = delete;

  // Why the layout could not be made here ("" it was).
  const std::string &failed() const { return failed_; }
  // The name written, and the file it leads to (absolute paths).
  const std::string &name() const { return name_; }
  const std::string &holder() const { return holder_; }

 private:
  void make(const std::string &base, Kind kind, Disk disk, const std::string &file,
            const std::string &earlier) {
    const bool mounts = kind == Kind::kBindMount || kind == Kind::kReadOnlyFolder || disk == Disk::kFull;
    if (mounts && geteuid() != 0) {
      failed_ = "mounting takes root";
      return;
    }
    if (mounts && !inOwnMountNamespace()) {
      failed_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    const std::string place = base + "/place";
    name_ = place + "/" + file;
    if (mkdir(place.c_str(), 0755) != 0) return fail("mkdir place");
    // The folder the earlier file lies in: a tmpfs of its own for a full disk.
    std::string store = kind == Kind::kBindMount ? base + "/store" : place;
    if (store != place && mkdir(store.c_str(), 0755) != 0) return fail("mkdir store");
    if (disk == Disk::kFull && !mountAt("tarvane-test", store, "tmpfs", 0, "size=1m")) return;
    switch (kind) {
      case Kind::kBindMount:
        holder_ = store + "/source.txt";
        writeBytes(holder_, earlier);
        writeBytes(name_, "the file under the mount\n");
        if (!mountAt(holder_, name_, nullptr, MS_BIND, nullptr)) return;
        break;
      case Kind::kHardLink:
        holder_ = name_;
        writeBytes(holder_, earlier);
        if (link(holder_.c_str(), (place + "/other.txt").c_str()) != 0) return fail("link");
        break;
      case Kind::kSymbolicLink:
        holder_ = place + "/target.txt";
        writeBytes(holder_, earlier);
        if (symlink("target.txt", name_.c_str()) != 0) return fail("symlink");
        break;
      case Kind::kReadOnlyFolder:
        holder_ = name_;
        writeBytes(holder_, earlier);
        break;
    }
    if (disk == Disk::kFull && !fill(store)) return;
    // The file is bound over itself first, so that it stays writable in the
    // folder bound read-only over itself (MS_REC carries it along).
    if (kind == Kind::kReadOnlyFolder &&
        (!mountAt(name_, name_, nullptr, MS_BIND, nullptr) ||
         !mountAt(place, place, nullptr, MS_BIND | MS_REC, nullptr) ||
         !mountAt("", place, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr))) {
      return;
    }
  }
  void fail(const char *step) { failed_ = std::string(step) + ": " + std::strerror(errno); }
  bool mountAt(const std::string &source, const std::string &target, const char *type,
               unsigned long flags, const char *options) {
    if (mount(source.empty() ? nullptr : source.c_str(), target.c_str(), type, flags, options) != 0) {
      fail("mount");
      return false;
    }
    if ((flags & MS_REMOUNT) == 0) mounts_.push_back(target);
    return true;
  }
  // Every block of the tmpfs at `store` taken by one more file.
  bool fill(const std::string &store) {
    const int fd = open((store + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      fail("filler");
      return false;
    }
    const std::string block(kPage, 'x');
    while (write(fd, block.data(), block.size()) > 0) {  // bounded by the 1 MiB
    }
    const bool full = errno == ENOSPC;
    close(fd);
    if (!full) fail("filling");
    return full;
  }

  std::string failed_, name_, holder_;
  std::vector<std::string> mounts_;
};

// Whether contents of `size` bytes fit where the earlier file of `earlier`
// bytes was, under `disk` with the file-size limit `limit`: on a full tmpfs only
// within the pages the earlier file has.
inline bool fits(Disk disk, long size, long earlier, long limit) {
  switch (disk) {
    case Disk::kFull: return (size + kPage - 1) / kPage <= (earlier + kPage - 1) / kPage;
    case Disk::kFileSizeLimit: return size <= limit;
    case Disk::kRoom: return true;
  }
  return false;
}

}  // namespace in_place
