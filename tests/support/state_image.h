// Serialized FMU-state images as an importer holds them, for tests and fuzzing that
// change one field of an image: where tpl put the blocks and arrays of the map
// (the "tpl" mark, a flags byte, the total size, the format string, one 32-bit
// count per fixed-length array, then the data in map order: a block as its 32-bit
// length and its bytes, an array as its elements), and the trailer the run-time
// writes after tpl's image (a flags word, then the check word: 64-bit FNV-1a over
// every byte before it, both little-endian).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace state_image {

struct Item {
  char code;      // 'B' block, 'f' doubles, 'i' 32-bit integers, 'c' bytes
  size_t offset;  // first byte of the block's or array's data
  size_t bytes;   // length of that data
};

constexpr size_t kTrailerBytes = 16;

inline uint32_t word32(const unsigned char *p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The blocks and arrays of an image in map order; empty when the image is not
// laid out as described above (or holds strings, which these images do not).
inline std::vector<Item> items(const std::vector<unsigned char> &image) {
  const size_t end = image.size() >= kTrailerBytes ? image.size() - kTrailerBytes : 0;
  if (end < 9 || std::memcmp(image.data(), "tpl", 3) != 0) return {};
  const auto *format = reinterpret_cast<const char *>(image.data() + 8);
  const void *nul = std::memchr(format, '\0', end - 8);
  if (nul == nullptr) return {};
  const size_t formatLength = static_cast<const char *>(nul) - format;
  size_t arrays = 0;
  for (size_t k = 0; k < formatLength; ++k) arrays += format[k] == '#';
  size_t at = 8 + formatLength + 1;
  const size_t counts = at;
  at += 4 * arrays;
  std::vector<Item> out;
  size_t array = 0;
  for (size_t k = 0; k < formatLength; ++k) {
    const char code = format[k];
    if (code == '#') continue;
    size_t bytes = 0;
    if (code == 'B') {
      if (at + 4 > end) return {};
      bytes = word32(image.data() + at);
      at += 4;
    } else {
      const size_t width = code == 'f' ? 8 : code == 'i' ? 4 : code == 'c' ? 1 : 0;
      if (width == 0 || array >= arrays) return {};
      bytes = width * word32(image.data() + counts + 4 * array++);
    }
    if (at + bytes > end) return {};
    out.push_back(Item{code, at, bytes});
    at += bytes;
  }
  return at == end ? out : std::vector<Item>{};
}

// The image with its array `item` (an index into items(); 'f', 'i' or 'c')
// holding `count` elements: elements cut off its end or zeros added there, and
// the array's count and tpl's total size in the header changed to match, so that
// tpl reads the image as one made so. The check word is the caller's to redo
// (reseal). The image unchanged when `item` is no array of it.
inline std::vector<unsigned char> resized(std::vector<unsigned char> image, size_t item,
                                          uint32_t count) {
  const std::vector<Item> all = items(image);
  if (item >= all.size() || all[item].code == 'B') return image;
  const size_t formatLength = std::strlen(reinterpret_cast<const char *>(image.data() + 8));
  size_t array = 0;  // its place among the arrays
  for (size_t k = 0; k < item; ++k) array += all[k].code != 'B';
  const size_t countAt = 8 + formatLength + 1 + 4 * array;
  const size_t width = all[item].code == 'f' ? 8 : all[item].code == 'i' ? 4 : 1;
  const size_t end = all[item].offset + all[item].bytes;
  const size_t bytes = width * count;
  if (bytes < all[item].bytes) {
    image.erase(image.begin() + static_cast<std::ptrdiff_t>(all[item].offset + bytes),
                image.begin() + static_cast<std::ptrdiff_t>(end));
  } else {
    image.insert(image.begin() + static_cast<std::ptrdiff_t>(end), bytes - all[item].bytes, 0);
  }
  std::memcpy(image.data() + countAt, &count, sizeof count);
  const uint32_t total = static_cast<uint32_t>(image.size() - kTrailerBytes);
  std::memcpy(image.data() + 4, &total, sizeof total);
  return image;
}

// The check word made to fit the image again after a change.
inline void reseal(std::vector<unsigned char> &image) {
  if (image.size() < kTrailerBytes) return;
  const size_t covered = image.size() - 8;
  uint64_t hash = 14695981039346656037ull;
  for (size_t k = 0; k < covered; ++k) {
    hash ^= image[k];
    hash *= 1099511628211ull;
  }
  for (size_t k = 0; k < 8; ++k, hash >>= 8) image[covered + k] = hash & 0xFFu;
}

// `value` written over the bytes at `offset`.
template <class T>
void put(std::vector<unsigned char> &image, size_t offset, const T &value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}

}  // namespace state_image
