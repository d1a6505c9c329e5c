#include "runtime/dsuse_text.h"

#include <cstring>
#include <vector>

#include "runtime/numbered_messages.h"

namespace dsuse_text {

void setField(char *dst, int32_t dstLength, const char *src, ftnlen srcLength) {
  int32_t n = 0;
  if (src != nullptr) {
    int32_t limit = srcLength < 0 ? dstLength : (srcLength < dstLength ? srcLength : dstLength);
    while (n < limit && src[n] != '\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  for (; n < dstLength; ++n) dst[n] = ' ';
}

void blankField(char *dst, int32_t dstLength) { std::memset(dst, ' ', dstLength); }

int32_t trimmedLength(const char *field, int32_t length) {
  int32_t n = 0;
  while (n < length && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return n;
}

void fieldText(char *out, int32_t size, const char *field, int32_t length) {
  if (size < 1) return;
  int32_t n = field != nullptr ? trimmedLength(field, length) : 0;
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(out, field, n);
  out[n] = '\0';
}

void report(int32_t level, int32_t number, std::initializer_list<fint> ints,
            std::initializer_list<double> reals, std::initializer_list<const char *> texts) {
  std::vector<fint> intValues(ints);
  std::vector<double> realValues(reals);
  // Successive NUL-terminated texts, taken one per "%s" (field length 0).
  std::vector<char> textValues;
  for (const char *t : texts) {
    const char *text = t != nullptr ? t : "";
    textValues.insert(textValues.end(), text, text + std::strlen(text) + 1);
  }
  textValues.push_back('\0');
  fint lvl = level;
  fint num = number;
  dserru_(&lvl, &num, realValues.empty() ? nullptr : realValues.data(),
          intValues.empty() ? nullptr : intValues.data(), textValues.data(), 0);
}

}  // namespace dsuse_text
