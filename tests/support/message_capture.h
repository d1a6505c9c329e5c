// Makes a fresh embedded instance current whose message function records every
// call, as an importer's logger would see them; restores the previous state.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/instance.h"

class MessageCapture {
 public:
  struct Call {
    int32_t level;
    std::string text;
  };

  MessageCapture() {
    previous_ = currentInstance;
    record_ = new dsInstance();
    currentInstance = record_;
    dsInstanceDefaults(1);
    record_->messageFunction = &MessageCapture::record;
    calls().clear();
  }
  ~MessageCapture() {
    currentInstance = previous_;
    delete record_;
  }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;

  dsInstance *instance() { return record_; }
  static std::vector<Call> &calls() {
    static std::vector<Call> all;
    return all;
  }
  // Every text received, concatenated.
  static std::string all() {
    std::string text;
    for (const Call &c : calls()) text += c.text;
    return text;
  }

 private:
  static int record(int32_t level, const char *text) {
    calls().push_back({level, text});
    return 0;
  }
  dsInstance *previous_;
  dsInstance *record_;
};
