#include "modelica/strings/simple_strings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/model_errors.h"

namespace {
char simpleStrings[kSimpleStringStackSize];
char *stringmark = simpleStrings;
char *const Endsimplestring = simpleStrings + kSimpleStringStackSize;

// Pointers into different objects are compared as addresses.
uintptr_t address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// A heap block of the overflow: its texts follow the header, bump-allocated.
struct OverflowBlock {
  OverflowBlock *next;
  size_t size;  // bytes after the header
  size_t used;
};
// Blocks are as large as the stack unless one text needs more, so a reader of a
// large file takes few of them.
constexpr size_t kOverflowBlockSize = kSimpleStringStackSize;
OverflowBlock *overflow = nullptr;  // the newest block first

char *textsOf(OverflowBlock *block) { return reinterpret_cast<char *>(block + 1); }

void releaseOverflow() {
  while (overflow != nullptr) {
    OverflowBlock *next = overflow->next;
    free(overflow);
    overflow = next;
  }
}

// The library may be unloaded between evaluations, with texts of the last one held.
__attribute__((destructor)) void releaseOverflowAtUnload() { releaseOverflow(); }
}  // namespace

bool simpleStringFits(size_t len) {
  // Compared as room left, so a huge len cannot wrap around.
  size_t room = static_cast<size_t>(Endsimplestring - stringmark);
  return len < room && len + 1 < room;
}

char *AllocateSimpleString(size_t len) {
  modelAssert(simpleStringFits(len), "stringmark+len+1<Endsimplestring", "Room to allocate string");
  char *result = stringmark;
  stringmark += len + 1;
  return result;
}

char *AllocateEvaluationString(size_t len) {
  if (simpleStringFits(len)) return AllocateSimpleString(len);
  if (overflow == nullptr || overflow->size - overflow->used <= len) {
    const bool sizable = len < SIZE_MAX - sizeof(OverflowBlock) - 1;
    const size_t size = len < kOverflowBlockSize ? kOverflowBlockSize : len + 1;
    auto *block = static_cast<OverflowBlock *>(sizable ? malloc(sizeof(OverflowBlock) + size) : nullptr);
    modelAssert(block != nullptr, "overflow+len+1<Endoverflow", "Room to allocate string");
    *block = OverflowBlock{overflow, size, 0};
    overflow = block;
  }
  char *result = textsOf(overflow) + overflow->used;
  overflow->used += len + 1;
  return result;
}

const char *evaluationStringEnd(const char *text) {
  if (onSimpleStringStack(text)) return Endsimplestring;
  for (OverflowBlock *block = overflow; block != nullptr; block = block->next) {
    const char *start = textsOf(block);
    if (address(text) >= address(start) && address(text) < address(start + block->used))
      return start + block->used;
  }
  return nullptr;
}

char *GetStringMark() { return stringmark; }

void SetStringMark(char *mark) {
  if (onSimpleStringStack(mark)) stringmark = mark;
}

const char *simpleStringEnd() { return Endsimplestring; }

bool onSimpleStringStack(const char *text) {
  return address(text) >= address(simpleStrings) && address(text) < address(Endsimplestring);
}

const char *KeepStringAboveMark(const char *str, char *saved) {
  if (address(saved) < address(simpleStrings) || address(saved) > address(stringmark)) return str;
  if (address(str) >= address(saved) && address(str) < address(stringmark)) {
    // Bounded by the end of the stack: a text without its NUL below the top runs
    // past the top and is left where it is.
    size_t len = strnlen(str, static_cast<size_t>(Endsimplestring - str)) + 1;
    if (len > static_cast<size_t>(stringmark - str)) return str;
    memmove(saved, str, len);  // saved is never above str
    stringmark = saved + len;
    return saved;
  }
  stringmark = saved;
  return str;
}

char *releaseSimpleStrings() {
  releaseOverflow();
  stringmark = simpleStrings;
  return simpleStrings;
}
