// The main job of ./run.sh: loads the built FMU libraries as an importer would and
// reports what they offer.
#include <dlfcn.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  int failures = 0;
  for (const char *name : {"tarvane_3", "tarvane_2"}) {
    std::string path = dir + "/" + name + ".so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      std::printf("%s: cannot load (%s)\n", name, dlerror());
      ++failures;
      continue;
    }
    const char *symbol = name[8] == '3' ? "fmi3GetVersion" : "fmi2GetVersion";
    auto version = reinterpret_cast<const char *(*)()>(dlsym(lib, symbol));
    std::printf("%s: FMI %s\n", name, version != nullptr ? version() : "?");
    dlclose(lib);
  }
  return failures == 0 ? 0 : 1;
}
