// A pseudo-terminal whose terminal end a test hands out by name (as a file to
// write) and whose other end (the master) it reads.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      const char *name = ptsname(master_);
      if (name != nullptr) name_ = name;
    }
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;

  // The terminal's name ("" when none could be had).
  const std::string &name() const { return name_; }
  // What was written to the terminal since the last read, its line ends as
  // written ("\r\n" read as "\n"): what comes within `firstMs` milliseconds, and
  // then within 0.1 s of the last part.
  std::string read(int firstMs = 1000) {
    std::string text;
    char block[4096];
    pollfd ready{master_, POLLIN, 0};
    while (master_ >= 0 && poll(&ready, 1, text.empty() ? firstMs : 100) == 1) {
      const ssize_t n = ::read(master_, block, sizeof block);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (block[i] != '\r') text.push_back(block[i]);
      }
    }
    return text;
  }

 private:
  int master_ = -1;
  std::string name_;
};
