#include "platform/dynamic_library.h"

#include <dlfcn.h>  // dlmopen, dlinfo: _GNU_SOURCE, which g++ defines
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Executable memory files, asked for by name where the kernel lets a policy make
// them non-executable by default (Linux 6.3); older kernels know no such flag.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

void *dynamicLibraryLoad(const char *path, const char *directory) {
  if (path == nullptr || *path == '\0') return nullptr;
  constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
  if (path[0] != '/' && directory != nullptr && *directory != '\0') {
    std::string inFolder(directory);
    if (inFolder.back() != '/') inFolder += '/';
    inFolder += path;
    if (void *handle = dlopen(inFolder.c_str(), kMode)) return handle;
  }
  return dlopen(path, kMode);
}

void dynamicLibraryFree(void *handle) {
  if (handle != nullptr) dlclose(handle);
}

namespace {

void tell(char *why, unsigned long whySize, const char *what, const char *detail) {
  if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s%s", what, detail);
}

// Whole shared libraries only; a system library is a few MB at most.
constexpr size_t kLargestLibrary = size_t{1} << 28;

// The bytes of the file the loader finds for `name`: the library of that name the
// process has loaded already, or else the one the system's search finds, loaded
// for the moment to learn its path. Null (and `why`) when there is none; the
// caller frees them.
unsigned char *readLibrary(const char *name, size_t *size, char *why, unsigned long whySize) {
  void *found = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  if (found == nullptr) {
    const char *error = dlerror();
    tell(why, whySize, error != nullptr ? error : name, "");
    return nullptr;
  }
  link_map *map = nullptr;
  int file = -1;
  if (dlinfo(found, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      map->l_name[0] != '\0') {
    file = open(map->l_name, O_RDONLY | O_CLOEXEC);
  }
  dlclose(found);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0 || status.st_size <= 0 ||
      static_cast<uint64_t>(status.st_size) > kLargestLibrary) {
    if (file >= 0) close(file);
    tell(why, whySize, name, ": its file cannot be read");
    return nullptr;
  }
  *size = static_cast<size_t>(status.st_size);
  auto *bytes = static_cast<unsigned char *>(std::malloc(*size));
  size_t got = 0;
  while (bytes != nullptr && got < *size) {
    const ssize_t n = pread(file, bytes + got, *size - got, static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(file);
  if (bytes == nullptr || got < *size) {
    std::free(bytes);
    tell(why, whySize, name, ": its file cannot be read");
    return nullptr;
  }
  return bytes;
}

// `count` records of type T at `offset` of the bytes, when they lie inside.
template <class T>
bool inside(size_t size, uint64_t offset, uint64_t count) {
  return offset <= size && count <= (size - offset) / sizeof(T);
}

// Turns the soname entry of the library's dynamic section into DT_SYMBOLIC (see
// the header). False when the bytes are no shared library of this process's
// kind with a soname. Records are copied out and back: the file promises no
// alignment.
bool bindToItself(unsigned char *bytes, size_t size) {
  ElfW(Ehdr) header;
  if (size < sizeof header) return false;
  std::memcpy(&header, bytes, sizeof header);
  constexpr unsigned char kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kClass ||
      header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr)) ||
      !inside<ElfW(Phdr)>(size, header.e_phoff, header.e_phnum)) {
    return false;
  }
  for (unsigned k = 0; k < header.e_phnum; ++k) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, bytes + header.e_phoff + k * sizeof segment, sizeof segment);
    if (segment.p_type != PT_DYNAMIC) continue;
    const uint64_t entries = segment.p_filesz / sizeof(ElfW(Dyn));
    if (!inside<ElfW(Dyn)>(size, segment.p_offset, entries)) return false;
    for (uint64_t e = 0; e < entries; ++e) {
      unsigned char *at = bytes + segment.p_offset + e * sizeof(ElfW(Dyn));
      ElfW(Dyn) entry;
      std::memcpy(&entry, at, sizeof entry);
      if (entry.d_tag == DT_NULL) return false;
      if (entry.d_tag != DT_SONAME) continue;
      entry.d_tag = DT_SYMBOLIC;
      entry.d_un.d_val = 0;
      std::memcpy(at, &entry, sizeof entry);
      return true;
    }
  }
  return false;
}

// An anonymous memory file that may be mapped executable, holding the bytes and
// sealed: neither its bytes nor its size can change any more, through any
// descriptor of it (the loader maps it privately, which the seals allow). -1 when
// the system gives none.
int memoryFile(const char *name, const unsigned char *bytes, size_t size) {
  constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int file = memfd_create(name, kFlags | MFD_EXEC);
  if (file < 0 && errno == EINVAL) file = memfd_create(name, kFlags);
  if (file < 0) return -1;
  size_t put = 0;
  while (put < size) {
    const ssize_t n = write(file, bytes + put, size - put);
    if (n > 0) {
      put += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      close(file);
      return -1;
    }
  }
  // Nothing maps the file yet, so the write seal finds no shared writable
  // mapping in its way.
  if (fcntl(file, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(file);
    return -1;
  }
  return file;
}

// The name under which the loader opens the memory file. The loader knows an
// object by the name it was opened by for as long as it stays loaded; another's
// copy may still go by a descriptor's name after its file was closed, and the
// loader would answer with that object. Such a name is passed by for the next
// free descriptor. False when no name is found.
bool unusedName(int *file, char *name, size_t nameSize) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::snprintf(name, nameSize, "/proc/self/fd/%d", *file);
    void *known = dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (known == nullptr) return true;
    dlclose(known);
    const int next = fcntl(*file, F_DUPFD_CLOEXEC, *file + 1);
    close(*file);
    *file = next;
    if (next < 0) return false;
  }
  return false;
}

}  // namespace

bool dynamicLibraryLoadCopy(const char *name, LibraryCopy *copy, char *why,
                            unsigned long whySize) {
  tell(why, whySize, "", "");
  if (name == nullptr || *name == '\0' || copy == nullptr) return false;
  size_t size = 0;
  unsigned char *bytes = readLibrary(name, &size, why, whySize);
  if (bytes == nullptr) return false;
  const bool bound = bindToItself(bytes, size);
  int file = bound ? memoryFile(name, bytes, size) : -1;
  std::free(bytes);
  if (!bound) {
    tell(why, whySize, name, ": not a shared library with a name");
    return false;
  }
  char path[64];
  struct stat status;
  if (file < 0 || !unusedName(&file, path, sizeof path) || fstat(file, &status) != 0) {
    if (file >= 0) close(file);
    tell(why, whySize, "no memory file for a copy of ", name);
    return false;
  }
  copy->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (copy->handle == nullptr) {
    const char *error = dlerror();
    tell(why, whySize, error != nullptr ? error : name, "");
    close(file);
    return false;
  }
  copy->descriptor = file;
  copy->device = status.st_dev;
  copy->inode = status.st_ino;
  return true;
}

void dynamicLibraryFreeCopy(LibraryCopy *copy) {
  if (copy == nullptr) return;
  if (copy->handle != nullptr) dlclose(copy->handle);
  // The number is closed only while it names the copy's file: an importer that
  // closed it may have a file of its own there by now.
  struct stat status;
  if (copy->descriptor >= 0 && fstat(copy->descriptor, &status) == 0 &&
      status.st_dev == copy->device && status.st_ino == copy->inode) {
    close(copy->descriptor);
  }
  *copy = LibraryCopy{};
}

void *dynamicLibraryLoadPrivate(const char *name, char *why, unsigned long whySize) {
  if (why != nullptr && whySize > 0) *why = '\0';
  if (name == nullptr || *name == '\0') return nullptr;
  void *handle = dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
  const char *error = handle == nullptr ? dlerror() : nullptr;
  if (error != nullptr && why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", error);
  return handle;
}

void *dynamicLibrarySymbol(void *handle, const char *symbol) {
  return handle != nullptr && symbol != nullptr ? dlsym(handle, symbol) : nullptr;
}
