// A file to which every write fails, as on a full disk, for the tests of write
// failures. It is /dev/full when that is the full device itself (a character
// device, major 1 minor 7); a test never creates anything in /dev, where a
// regular file of that name would stay behind for every later run on the
// machine. Elsewhere (a container without the device) it is a file in the given
// directory, and this process may write no byte to regular files while the
// object lives (RLIMIT_FSIZE 0, SIGXFSZ ignored so that a write fails instead of
// ending the process); both are restored at the end.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <string>

// Whether /dev/full is the full device itself (a character device, 1, 7), the
// only case in which a test may write to it.
inline bool haveDevFull() {
  struct stat device {};
  return stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode) &&
         major(device.st_rdev) == 1 && minor(device.st_rdev) == 7;
}

// The process may write regular files of at most `bytes` bytes while the object
// lives: a write past it fails (EFBIG; SIGXFSZ ignored) instead of ending the
// process. Both are restored at its end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
    const rlimit limit{bytes, previous_.rlim_max};
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    handled_ = true;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (set_) setrlimit(RLIMIT_FSIZE, &previous_);
    if (handled_) signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  bool set() const { return set_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool handled_ = false, set_ = false;
};

class FullDisk {
 public:
  // With `deviceWhenThere` false the file-size limit is used in any case (so that
  // a test covers that way on every machine).
  explicit FullDisk(const std::string &directory, bool deviceWhenThere = true) {
    if (deviceWhenThere && haveDevFull()) {
      path_ = "/dev/full";
      return;
    }
    path_ = directory + "/full";
    limit_ = std::make_unique<FileSizeLimit>(0);
  }
  FullDisk(const FullDisk &) = delete;
  FullDisk &operator=(const FullDisk &) = delete;

  // False when neither way is available (the test should skip).
  bool usable() const { return path_ == "/dev/full" || (limit_ != nullptr && limit_->set()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<FileSizeLimit> limit_;
};
