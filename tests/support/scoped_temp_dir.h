// A fresh temporary directory that is the working directory for the lifetime of
// the object: files the run-time writes there ("dsfinal.txt") never collide
// between tests.
#pragma once
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

class ScopedTempDir {
 public:
  ScopedTempDir() {
    char previous[PATH_MAX];
    if (getcwd(previous, sizeof previous) != nullptr) previous_ = previous;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvane-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
  }
  ~ScopedTempDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir &) = delete;
  ScopedTempDir &operator=(const ScopedTempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string previous_;
  std::string path_;
};
