// A fresh instance made current for one test, with a message function that keeps
// every text it receives, and the declared tarvane model (or a fixture model).
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "model/model_data.h"
#include "model/tarvane_model.h"
#include "runtime/declaration_store.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/instance.h"
#include "runtime/typed_storage.h"

struct LoggedMessage {
  int32_t level;
  std::string text;
};

class FreshInstance {
 public:
  explicit FreshInstance(const ModelInterface *model = modelInterfaceGet()) {
    resetModelData();
    record_ = static_cast<dsInstance *>(std::calloc(1, sizeof(dsInstance)));
    currentInstance = record_;
    dsInstanceDefaults(1);
    record_->messageFunction = &FreshInstance::capture;
    record_->model = *model;
    messages().clear();
  }
  ~FreshInstance() {
    release();
    currentInstance = nullptr;
    std::free(record_);
    resetModelData();
  }
  FreshInstance(const FreshInstance &) = delete;
  FreshInstance &operator=(const FreshInstance &) = delete;

  // Runs the hook-up; the result is its IERR.
  int32_t hookUp(int32_t mode = kDsuseStoreForward) {
    const int32_t block = 1;
    ierr = 0;
    DSUSE(&block, &mode, info, dim, &t0, &x0, &xd0, &scale, reals, ints, &gxd, &kxd, &ierr);
    return ierr;
  }

  dsInstance *record() const { return record_; }
  double *x() const { return dsRealStorage(x0); }
  double *xd() const { return dsRealStorage(xd0); }
  double *dp() const { return dsRealStorage(record_->blockVectors[0]); }
  double *realWork() const { return dsRealStorage(record_->blockVectors[3]); }
  int32_t *intWork() const { return dsIntegerStorage(record_->blockVectors[4]); }

  static std::vector<LoggedMessage> &messages() {
    static std::vector<LoggedMessage> log;
    return log;
  }
  // All texts received so far, joined.
  static std::string joined() {
    std::string all;
    for (const LoggedMessage &m : messages()) all += m.text;
    return all;
  }

  int32_t info[3] = {};
  int32_t dim[20] = {};
  double t0 = 0;
  dsIndex x0 = 0, xd0 = 0, scale = 0;
  double reals[8] = {};
  int32_t ints[6] = {};
  int32_t gxd = 0, kxd = 0, ierr = 0;

 private:
  static int capture(int32_t level, const char *text) {
    messages().push_back({level, text != nullptr ? text : ""});
    return 0;
  }
  static void resetModelData() {
    modelDataInit(&globalModelData);
    globalModelData = ModelData{};
  }
  void release() {
    const int32_t three = 3;
    const int32_t one = 1;
    int32_t length = 0;
    dsIndex states[3] = {x0, xd0, scale};
    if (x0 != 0) dsstofree_(states, &length, &three, &three);
    const int32_t types[6] = {3, 1, 1, 3, 1, 4};
    dsuseFreeParameters();
    dsuseFreeSignals();
    for (int k = 3; k < 6; ++k) {
      dsIndex &index = record_->blockVectors[k];
      if (dsHasStorage(index)) dsstofree_(&index, &length, &one, &types[k]);
    }
    declareSignalsFree();
    initialRowsFree();
  }
  dsInstance *record_;
};
