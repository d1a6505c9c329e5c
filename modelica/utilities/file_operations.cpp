// Single-file operations, path names and the working directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modelica/utilities/directory_streams.h"
#include "modelica/utilities/files_and_directories.h"
#include "platform/interruptible_io.h"
#include "runtime/modelica_utilities.h"

namespace {

const char *safe(const char *text) { return text != nullptr ? text : ""; }

const char *reason(int error) { return strerror(error != 0 ? error : EIO); }

const char *onStack(const std::string &text) {
  char *s = ModelicaAllocateString(text.size());
  memcpy(s, text.data(), text.size());
  return s;
}

// The absolute form of a path that need not exist: the working directory in front
// of a relative one, "." and empty components dropped, ".." taking the previous
// one (never above the root). False when the working directory is unknown.
bool lexicalFullPath(const std::string &name, std::string *full) {
  std::string path = name;
  if (name.empty() || name[0] != '/') {
    char *cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    path = std::string(cwd) + "/" + name;
    free(cwd);
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  full->clear();
  for (const std::string &part : parts) *full += "/" + part;
  if (full->empty()) *full = "/";
  return true;
}

// The process's private directory of temporary names: made with mode 0700 on first
// use (again when it has gone), removed at unload when nothing is left in it.
class TemporaryNames {
 public:
  TemporaryNames() = default;
  ~TemporaryNames() {
    if (!directory_.empty()) rmdir(directory_.c_str());
  }
  TemporaryNames(const TemporaryNames &) = delete;
  TemporaryNames &operator=(const TemporaryNames &) = delete;

  // A fresh name, or false with errno.
  bool next(std::string *name) {
    if (!ready() && !make()) return false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      *name = directory_ + "/tmp" + std::to_string(++counter_);
      struct stat info;
      if (lstat(name->c_str(), &info) != 0 && errno == ENOENT) return true;
    }
    errno = EEXIST;
    return false;
  }

 private:
  // Still ours: a directory of this user that nobody else may enter.
  bool ready() const {
    struct stat info;
    return !directory_.empty() && lstat(directory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & 077) == 0;
  }

  bool make() {
    const char *tmpdir = getenv("TMPDIR");
    int error = 0;
    for (const char *base : {tmpdir, "/tmp"}) {
      if (base == nullptr || base[0] == '\0') continue;
      std::string pattern = std::string(base) + "/tarvane-names-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) {
        directory_ = pattern;
        return true;
      }
      error = errno;
    }
    errno = error;
    return false;
  }

  std::string directory_;
  unsigned long long counter_ = 0;
};

TemporaryNames temporaryNames;

}  // namespace

void internalMakeDirectory(const char *directory) {
  if (mkdir(safe(directory), 0777) != 0)
    ModelicaFormatError("Not possible to create new directory\n\"%s\":\n%s", safe(directory), reason(errno));
}

void internalRemoveDirectory(const char *directory) {
  if (rmdir(safe(directory)) != 0)
    ModelicaFormatError("Not possible to remove directory\n\"%s\":\n%s", safe(directory), reason(errno));
}

int32_t internalFileType(const char *name) { return utilities::fileKind(name); }

void internalRenameFile(const char *oldName, const char *newName) {
  if (rename(safe(oldName), safe(newName)) != 0)
    ModelicaFormatError("renaming \"%s\" to \"%s\" failed:\n%s", safe(oldName), safe(newName), reason(errno));
}

void internalRemoveFile(const char *name) {
  if (unlink(safe(name)) != 0) ModelicaFormatError("Not possible to remove file \"%s\":\n%s", safe(name), reason(errno));
}

void internalCopyFile(const char *oldName, const char *newName) {
  oldName = safe(oldName);
  newName = safe(newName);
  switch (utilities::fileKind(oldName)) {
    case 1: ModelicaFormatError("\"%s\" cannot be copied\nbecause it does not exist", oldName);
    case 3: ModelicaFormatError("\"%s\" cannot be copied\nbecause it is a directory", oldName);
    case 4: ModelicaFormatError("\"%s\" cannot be copied\nbecause it is not a regular file", oldName);
    default: break;
  }
  const char *exists = "\"%s\" cannot be copied\nbecause the target \"%s\" exists";
  if (utilities::fileKind(newName) != 1) ModelicaFormatError(exists, oldName, newName);
  FILE *in = ioOpen(oldName, "rb");
  if (in == nullptr) ModelicaFormatError("\"%s\" cannot be copied:\n%s", oldName, reason(errno));
  // Created here or not at all: a name that appeared since the check, or a link,
  // is never written through.
  const int fd = open(newName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out == nullptr) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlink(newName);
    }
    fclose(in);
    if (error == EEXIST) ModelicaFormatError(exists, oldName, newName);
    ModelicaFormatError("\"%s\" cannot be copied to \"%s\":\n%s", oldName, newName, reason(error));
  }
  char block[512];
  bool written = true;
  size_t n;
  while (written && (n = fread(block, 1, sizeof block, in)) > 0) written = fwrite(block, 1, n, out) == n;
  const int readError = written && ferror(in) ? (errno != 0 ? errno : EIO) : 0;
  fclose(in);
  // The copy's last block reaches the disk only at the close.
  if (fclose(out) != 0) written = false;
  if (!written || readError != 0) {
    unlink(newName);  // ours alone: created exclusively above
    if (!written) ModelicaFormatError("Error writing to file \"%s\".", newName);
    ModelicaFormatError("\"%s\" cannot be copied:\n%s", oldName, reason(readError));
  }
}

const char *internalFullPath(const char *name) {
  const std::string given = safe(name);
  auto fail = [&](int error) {
    ModelicaFormatError("Not possible to construct full path name of \"%s\"\n%s", given.c_str(), reason(error));
  };
  if (given.empty()) fail(ENOENT);
  std::string full;
  char *resolved = realpath(given.c_str(), nullptr);
  if (resolved != nullptr) {
    full = resolved;
    free(resolved);
  } else if (errno != ENOENT) {
    fail(errno);
  } else if (!lexicalFullPath(given, &full)) {
    fail(errno);  // no working directory
  }
  if (given.back() == '/' && full.back() != '/') full += '/';
  return onStack(full);
}

const char *internalTempFileName() {
  std::string name;
  if (!temporaryNames.next(&name)) ModelicaFormatError("Not possible to get temporary filename\n%s", reason(errno));
  return onStack(name);
}

void internalChangeDirectory(const char *directory) {
  if (chdir(safe(directory)) != 0)
    ModelicaFormatError("Not possible to change current working directory to\n\"%s\":\n%s", safe(directory),
                        reason(errno));
}

const char *internalCurrentDirectory() {
  char *cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) ModelicaFormatError("Not possible to get current working directory:\n%s", reason(errno));
  const std::string text = cwd;
  free(cwd);
  return onStack(text);
}
