// tarvane_3.so loaded as an importer loads it: dlopen, every FMI 3.0 function
// resolved by name, and a logger that records every message.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/fmi3/fmi3_api.h"

struct RecordedMessage {
  fmi3Status status;
  std::string category;
  std::string text;
};

// The logger environment the tests hand to instantiation.
struct RecordingLogger {
  std::vector<RecordedMessage> messages;
  static void log(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                  fmi3String message) {
    if (environment == nullptr) return;
    static_cast<RecordingLogger *>(environment)->messages.push_back({status, category, message});
  }
  // The texts since the last call, in order.
  std::vector<std::string> take() {
    std::vector<std::string> texts;
    for (const RecordedMessage &m : messages) texts.push_back(m.text);
    messages.clear();
    return texts;
  }
};

class Fmi3Library {
 public:
  explicit Fmi3Library(const char *path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Fmi3Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Fmi3Library(const Fmi3Library &) = delete;
  Fmi3Library &operator=(const Fmi3Library &) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void *symbol(const char *name) const { return dlsym(handle_, name); }
  // The function of that name with the signature of the declaration `F`.
  template <class F>
  F *get(const char *name) const {
    return reinterpret_cast<F *>(symbol(name));
  }

 private:
  void *handle_;
};

#define FMI3_FUNCTION(lib, name) (lib).get<decltype(name)>(#name)
