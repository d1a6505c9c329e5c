// A text line in a fixed buffer that every append cuts at its end: the message
// printers build their lines in it, whatever the lengths of the pieces.
#pragma once
#include <cstddef>
#include <cstring>

#include "runtime/c_locale.h"

template <size_t N>
class BoundedLine {
  static_assert(N >= 1, "room for the terminator");

 public:
  void append(const char *text, size_t n) {
    size_t room = N - 1 - used_;
    if (n > room) n = room;
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
    buffer_[used_] = '\0';
  }
  void append(const char *text) { append(text, strlen(text)); }
  void appendRepeated(char c, size_t n) {
    for (size_t i = 0; i < n; ++i) append(&c, 1);
  }
  // Formatted append in "C" conventions.
  template <class... Args>
  void appendFormat(const char *format, Args... args) {
    char piece[N];
    locSnprintf(piece, sizeof piece, format, args...);
    append(piece);
  }
  void clear() {
    used_ = 0;
    buffer_[0] = '\0';
  }
  size_t size() const { return used_; }
  const char *text() const { return buffer_; }

 private:
  char buffer_[N] = {};
  size_t used_ = 0;
};
