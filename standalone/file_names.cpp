// Names of files compared on the disk (file_names.h).
#include "standalone/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "standalone/multi_simulation.h"

namespace {

bool sameNode(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What `name` leads to (through its links, or the file open as "#n").
bool statOf(const char *name, struct stat *info) {
  const int descriptor = multiDescriptor(name);
  return descriptor >= 0 ? fstat(descriptor, info) == 0 : stat(name, info) == 0;
}

// A directory entry: the folder that holds it and its name there. Two names of
// one entry, however they are spelled, lead to the same entry; two hard links of
// one file are two entries.
struct Entry {
  dev_t device;
  ino_t folder;
  std::string name;
};

bool sameFolder(const struct stat &folder, const Entry &entry) {
  return folder.st_dev == entry.device && folder.st_ino == entry.folder;
}

// The entry `path` names (its last part, not followed); false for a last part that
// names none of its own ("", ".", "..").
bool entryOf(const char *path, Entry *entry) {
  const std::string p = path;
  const size_t slash = p.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  entry->name = slash == std::string::npos ? p : p.substr(slash + 1);
  struct stat info {};
  if (entry->name.empty() || entry->name == "." || entry->name == ".." ||
      stat(folder.c_str(), &info) != 0) {
    return false;
  }
  entry->device = info.st_dev;
  entry->folder = info.st_ino;
  return true;
}

// The entry a write to `path` lands on: the links at its end followed, a
// dangling one as well (the write creates the file it names), the folder
// resolved as the system resolves it. False when the folder does not exist.
bool landingEntry(const char *path, Entry *entry) {
  std::string p = path;
  for (int links = 0; links <= 40; ++links) {  // no more links than the system follows
    struct stat info {};
    if (lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return entryOf(p.c_str(), entry);
    char target[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const size_t slash = p.rfind('/');
    p = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                       : p.substr(0, slash + 1) + target;
  }
  return false;
}

// The parts of `path` between its slashes, in order, put in front of `parts`.
void prependParts(const std::string &path, std::vector<std::string> &parts) {
  std::vector<std::string> mine;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) mine.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  parts.insert(parts.begin(), mine.begin(), mine.end());
}

}  // namespace

bool frontEndSameFile(const char *a, const char *b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat first {}, second {};
  return statOf(a, &first) && statOf(b, &second) && sameNode(first, second);
}

bool frontEndRegularFile(const char *name) {
  struct stat info {};
  return name != nullptr && statOf(name, &info) && S_ISREG(info.st_mode);
}

// The path is resolved part by part as the system resolves it.
bool frontEndOnTheWayTo(const char *name, const char *path) {
  Entry entry;
  if (name == nullptr || path == nullptr || multiDescriptor(path) >= 0 || !entryOf(name, &entry)) {
    return false;
  }
  // The folder reached so far holds no link in any of its parts: its ".." is the
  // folder that holds it.
  std::string folder = path[0] == '/' ? "/" : ".";
  std::vector<std::string> parts;
  prependParts(path, parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.erase(parts.begin());
    if (part == ".") continue;
    if (part == "..") {
      const size_t slash = folder.rfind('/');
      const std::string last = folder.substr(slash + 1);
      if (folder == "/") continue;
      if (folder == "." || last == "..") {
        folder += "/..";
      } else {
        folder.erase(slash == 0 ? 1 : slash);
      }
      continue;
    }
    const std::string here = folder == "/" ? "/" + part : folder + "/" + part;
    struct stat info {}, holder {};
    if (lstat(here.c_str(), &info) != 0 || stat(folder.c_str(), &holder) != 0) return false;
    if (sameFolder(holder, entry) && part == entry.name) return true;
    if (S_ISLNK(info.st_mode)) {
      if (++links > 40) return false;  // no more links than the system follows
      char target[PATH_MAX];
      const ssize_t n = readlink(here.c_str(), target, sizeof target - 1);
      if (n <= 0) return false;
      target[n] = '\0';
      if (target[0] == '/') folder = "/";
      prependParts(target, parts);
      continue;
    }
    if (!parts.empty() && !S_ISDIR(info.st_mode)) return false;
    folder = here;
  }
  return false;
}

bool frontEndEntryRead(const char *path, const char *read) {
  return read != nullptr && (std::strcmp(path, read) == 0 || frontEndOnTheWayTo(path, read));
}

bool frontEndSpecialFile(const char *name) {
  struct stat info {};
  return name != nullptr && statOf(name, &info) && !S_ISREG(info.st_mode);
}

bool frontEndWritesOnto(const char *path, const char *other) {
  if (frontEndSpecialFile(path)) return false;
  if (frontEndSameFile(path, other)) return true;
  Entry written, kept;
  return landingEntry(path, &written) && landingEntry(other, &kept) &&
         written.device == kept.device && written.folder == kept.folder &&
         written.name == kept.name;
}

bool frontEndOnlyNameOf(const char *name, const char *read) {
  struct stat entry {}, file {};
  // A device or terminal read through a descriptor (#0) and named as an output
  // loses no data by being written: only a regular file's name is held.
  return name != nullptr && read != nullptr && lstat(name, &entry) == 0 &&
         S_ISREG(entry.st_mode) && statOf(read, &file) && sameNode(entry, file) &&
         entry.st_nlink <= 1 && !frontEndEntryRead(name, read);
}
