// The process's own libtpl, as an importer that links it has it: loaded with its
// symbols global, so that whatever is loaded later finds them first; unloaded
// with the object. Its hook record and functions are reached by name. And the
// objects the process has mapped, to tell a library's private copies apart.
#pragma once
#include <dlfcn.h>
#include <link.h>
#include <tpl.h>

#include <fstream>
#include <string>

class OwnTpl {
 public:
  OwnTpl() : handle_(dlopen("libtpl.so.0", RTLD_NOW | RTLD_GLOBAL)) {}
  ~OwnTpl() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  OwnTpl(const OwnTpl &) = delete;
  OwnTpl &operator=(const OwnTpl &) = delete;

  bool loaded() const { return handle_ != nullptr; }
  tpl_hook_t &hook() const { return *static_cast<tpl_hook_t *>(dlsym(handle_, "tpl_hook")); }
  // The file it was loaded from.
  std::string file() const {
    link_map *map = nullptr;
    return dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr ? map->l_name : "";
  }
  // Reads an image that is none through this libtpl: -1, after a warning through
  // its own warning hook.
  int readGarbage() const {
    auto map = reinterpret_cast<tpl_node *(*)(char *, ...)>(dlsym(handle_, "tpl_map"));
    auto load = reinterpret_cast<int (*)(tpl_node *, int, ...)>(dlsym(handle_, "tpl_load"));
    auto release = reinterpret_cast<void (*)(tpl_node *)>(dlsym(handle_, "tpl_free"));
    int numbers[2] = {1, 2};
    tpl_node *node = map(const_cast<char *>("i#"), numbers, 2);
    const char garbage[64] = "not an image";
    const int result = load(node, TPL_MEM, garbage, sizeof garbage);
    release(node);
    return result;
  }

 private:
  void *handle_;
};

// How many objects whose file name holds `name` the process has mapped now: its
// mappings at file offset 0, one at the start of each loaded object.
inline int mappedObjects(const std::string &name) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    // address perms offset device inode path
    const size_t offset = line.find(' ', line.find(' ') + 1) + 1;
    count += line.compare(offset, 9, "00000000 ") == 0 && line.find(name) != std::string::npos;
  }
  return count;
}
