#include "fmi/tpl_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "fmi/fmu_state_internal.h"
#include "platform/dynamic_library.h"
#include "runtime/c_locale.h"
#include "simulator/simulation_end.h"

namespace {

// Debian's libtpl0.
constexpr const char *kTplSoname = "libtpl.so.0";

void *allocateForTpl(size_t size) { return fmu_state_detail::tplAllocate(size); }

void installHooks(tpl_hook_t *hook) {
  hook->oops = tplMessageHook;
  hook->malloc = allocateForTpl;
  hook->realloc = std::realloc;
  hook->free = std::free;
  hook->fatal = tplFatalHook;
  hook->gather_max = 0;
}

// The loader may map a new copy, in one thread, where another library's copy was
// unmapped a moment before in another, both out of ThreadSanitizer's sight, and
// its lock orders the two, which ThreadSanitizer does not see either. In that
// build the copy's hook record carries the order for it: released as a copy is
// closed, acquired as one is opened in the same place.
void handOver(tpl_hook_t *hook) {
#if defined(__SANITIZE_THREAD__)
  __atomic_store_n(&hook->gather_max, 0, __ATOMIC_RELEASE);
#else
  (void)hook;
#endif
}
void handedOver(tpl_hook_t *hook) {
#if defined(__SANITIZE_THREAD__)
  (void)__atomic_load_n(&hook->gather_max, __ATOMIC_ACQUIRE);
#else
  (void)hook;
#endif
}

class PrivateTpl {
 public:
  // Only an importer that unloads this library with instances alive gets here
  // with the copy open. A copy in this library's namespace goes with the library;
  // one in a namespace of its own stays mapped (its hooks pointing into this
  // library, which is going) and its namespace taken.
  ~PrivateTpl() { close(); }

  const TplLibrary *get(char *why, unsigned long whySize) {
    std::lock_guard<std::mutex> hold(lock_);
    if (handle_ == nullptr) open(why, whySize);
    return handle_ != nullptr ? &functions_ : nullptr;
  }

  void added() {
    std::lock_guard<std::mutex> hold(lock_);
    ++instances_;
  }

  void removed() {
    std::lock_guard<std::mutex> hold(lock_);
    if (instances_ > 0) --instances_;
    if (instances_ == 0) close();
  }

 private:
  template <class F>
  bool resolve(F *&function, const char *name) {
    function = reinterpret_cast<F *>(dynamicLibrarySymbol(handle_, name));
    return function != nullptr;
  }

  void open(char *why, unsigned long whySize) {
    if (dynamicLibraryLoadCopy(kTplSoname, &copy_, why, whySize)) {
      handle_ = copy_.handle;
    } else {
      handle_ = namespace_ = dynamicLibraryLoadPrivate(kTplSoname, why, whySize);
    }
    if (handle_ == nullptr) return;
    TplLibrary &f = functions_;
    f.hook = static_cast<tpl_hook_t *>(dynamicLibrarySymbol(handle_, "tpl_hook"));
    const bool complete = f.hook != nullptr && resolve(f.map, "tpl_map") &&
                          resolve(f.pack, "tpl_pack") && resolve(f.unpack, "tpl_unpack") &&
                          resolve(f.dump, "tpl_dump") && resolve(f.load, "tpl_load") &&
                          resolve(f.peek, "tpl_peek") && resolve(f.free, "tpl_free");
    if (!complete) {
      if (why != nullptr && whySize > 0) {
        std::snprintf(why, whySize, "%s lacks tpl's functions", kTplSoname);
      }
      close();
      return;
    }
    handedOver(f.hook);
    installHooks(f.hook);
  }

  void close() {
    if (functions_.hook != nullptr) handOver(functions_.hook);
    dynamicLibraryFreeCopy(&copy_);
    dynamicLibraryFree(namespace_);
    namespace_ = nullptr;
    handle_ = nullptr;
    functions_ = TplLibrary{};
  }

  std::mutex lock_;
  // The copy in use: copy_'s, or namespace_ where no copy could be made.
  void *handle_ = nullptr;
  LibraryCopy copy_;
  void *namespace_ = nullptr;
  long instances_ = 0;
  TplLibrary functions_{};
};

PrivateTpl privateTpl;

}  // namespace

const TplLibrary *tplLibrary(char *why, unsigned long whySize) {
  return privateTpl.get(why, whySize);
}

void tplInstanceAdded() { privateTpl.added(); }
void tplInstanceRemoved() { privateTpl.removed(); }

int tplOopsHook(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  locVfprintf(stdout, format, arguments);
  va_end(arguments);
  return 0;
}
