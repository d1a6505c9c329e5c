#include "modelica/utilities/reader_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A failed allocation inside the table leaves the entry out (its hh.tbl null)
// instead of ending the process.
#define HASH_NONFATAL_OOM 1
#include <uthash.h>

#include "platform/interruptible_io.h"
#include "platform/lock.h"
#include "runtime/modelica_utilities.h"

namespace utilities {

namespace {

struct ReaderCacheEntry {
  char *name;  // the key, a heap copy
  FILE *stream;
  int32_t line;  // number of the last line read from the stream
  UT_hash_handle hh;
};

// The table and its lock. Made by a static initializer before any model code runs;
// at unload the destructor closes what is still cached, then the lock goes.
class ReaderCache {
 public:
  ReaderCache() = default;
  ~ReaderCache() {
    ReaderCacheEntry *entry, *next;
    HASH_ITER(hh, table, entry, next) {
      HASH_DEL(table, entry);
      if (entry->stream != nullptr) fclose(entry->stream);
      free(entry->name);
      free(entry);
    }
  }
  ReaderCache(const ReaderCache &) = delete;
  ReaderCache &operator=(const ReaderCache &) = delete;

  ReaderCacheEntry *find(const char *name) {
    ReaderCacheEntry *entry = nullptr;
    HASH_FIND_STR(table, name, entry);
    return entry;
  }

  PlatformLock lock;
  ReaderCacheEntry *table = nullptr;
};

ReaderCache cache;

// The cached stream of `name` taken out of its entry, or null; *line receives the
// number of the last line read from it.
FILE *takeCachedStream(const char *name, int32_t *line) {
  PlatformLockScope scope(cache.lock);
  ReaderCacheEntry *entry = cache.find(name);
  if (entry == nullptr || entry->stream == nullptr) return nullptr;
  FILE *stream = entry->stream;
  *line = entry->line;
  entry->stream = nullptr;
  return stream;
}

void skipLines(FILE *stream, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    int c;
    do c = getc(stream);
    while (c != '\n' && c != EOF);
    if (c == EOF) return;
  }
}

}  // namespace

FILE *readerCacheOpen(const char *name, int32_t skip) {
  if (name == nullptr) name = "";
  int32_t line = 0;
  FILE *stream = takeCachedStream(name, &line);
  if (stream != nullptr) {
    // A stream that met the end of a file another program has since extended
    // reads on.
    clearerr(stream);
    if (skip > 0 && skip >= line) {
      skip -= line;
    } else if (fseek(stream, 0, SEEK_SET) != 0) {
      fclose(stream);
      stream = nullptr;
    }
  }
  if (stream == nullptr) {
    stream = ioOpen(name, "r");
    // A directory opens for reading here, but it is no text file.
    struct stat info;
    if (stream != nullptr && fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
      fclose(stream);
      stream = nullptr;
      errno = EISDIR;
    }
    if (stream == nullptr)
      ModelicaFormatError("Not possible to open file \"%s\" for reading:\n%s\n", name, strerror(errno));
  }
  skipLines(stream, skip);
  return stream;
}

void readerCacheRemember(FILE *stream, const char *name, int32_t line) {
  if (stream == nullptr) return;
  if (name == nullptr) {
    fclose(stream);
    return;
  }
  FILE *toClose = stream;  // without an entry the stream is not kept open for nothing
  {
    PlatformLockScope scope(cache.lock);
    ReaderCacheEntry *entry = cache.find(name);
    if (entry == nullptr) {
      entry = static_cast<ReaderCacheEntry *>(calloc(1, sizeof(ReaderCacheEntry)));
      char *key = entry != nullptr ? strdup(name) : nullptr;
      if (key != nullptr) {
        entry->name = key;
        HASH_ADD_KEYPTR(hh, cache.table, key, strlen(key), entry);
      }
      if (key == nullptr || entry->hh.tbl == nullptr) {
        free(key);
        free(entry);
        entry = nullptr;
      }
    }
    if (entry != nullptr) {
      toClose = entry->stream != stream ? entry->stream : nullptr;
      entry->stream = stream;
      entry->line = line;
    }
  }
  if (toClose != nullptr) fclose(toClose);
}

void readerCacheForget(const char *name) {
  if (name == nullptr) return;
  ReaderCacheEntry *entry;
  {
    PlatformLockScope scope(cache.lock);
    entry = cache.find(name);
    if (entry == nullptr) return;
    HASH_DEL(cache.table, entry);
  }
  if (entry->stream != nullptr) fclose(entry->stream);
  free(entry->name);
  free(entry);
}

bool readerCacheHolds(const char *name) {
  if (name == nullptr) return false;
  PlatformLockScope scope(cache.lock);
  return cache.find(name) != nullptr;
}

FILE *openTextForAppend(const char *name) {
  if (name == nullptr || name[0] == '\0') ModelicaError("fileName is an empty string.\nOpening of file is aborted\n");
  readerCacheForget(name);
  FILE *stream = ioOpen(name, "a");
  if (stream == nullptr)
    ModelicaFormatError("Not possible to open file \"%s\" for writing:\n%s\n", name, strerror(errno));
  return stream;
}

}  // namespace utilities

int32_t internalHashString(const char *text) {
  if (text == nullptr) text = "";
  unsigned hash = 0;
  HASH_JEN(text, strlen(text), hash);
  return static_cast<int32_t>(hash);
}
