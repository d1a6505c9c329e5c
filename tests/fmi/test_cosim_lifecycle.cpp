// Instance life cycle of the co-simulation interface.
#include <cstring>

#include "fmi/binding_support.h"
#include "fmi/cosim_internal.h"
#include "runtime/error_recovery.h"
#include "runtime/resources.h"
#include "support/cosim_instance.h"
#include "support/heap_counter.h"

TEST_F(CosimInstance, InstantiationEquipsAnEmbeddedInstance) {
  EXPECT_EQ(instance->embedded, 1);
  EXPECT_EQ(instance->input.experiment.Algorithm, 8);
  EXPECT_EQ(instance->cosim.savedOutputCount, 2);
  ASSERT_NE(instance->cosim.savedOutputs, nullptr);
  EXPECT_EQ(instance->declarations.initialized, 0);
  EXPECT_EQ(instance->settings.out.lres, 0);  // no result file in an FMU
  EXPECT_EQ(instance->input.ni, 8);           // _dummy, _derdummy and the six variables
  EXPECT_STREQ(dsCurrentRecord()->output.programName, "?????");  // the default record is current
}

TEST_F(CosimInstance, InitializationRunsOnceAndClearsTheCurrentInstance) {
  ASSERT_EQ(initialize(), 1);
  std::string start = MessageCapture::take();
  EXPECT_EQ(start,
            "\nIntegration started at T = 0 using integration method DASSL\n"
            "(DAE multi-step solver (dassl/dasslrt of Petzold modified by Brennick))\n");
  EXPECT_EQ(fmuInitialize(instance), 1);
  EXPECT_EQ(MessageCapture::take(), "");  // no second start message
  EXPECT_EQ(fmuInitialize(nullptr), 0);
}

TEST_F(CosimInstance, FailedInitializationLeavesTheInstanceUninitialized) {
  ExperimentRecord e;
  fmuGetExperiment(&e, instance);
  e.Tolerance = -1.0;  // refused by the parameter checks
  e.StopTime = 1.0;
  fmuSetExperiment(instance, &e);
  EXPECT_EQ(fmuInitialize(instance), 0);
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(instance->declarations.initialized, 0);
  EXPECT_NE(MessageCapture::take(), "");  // the check reported itself
  e.Tolerance = 1e-4;
  fmuSetExperiment(instance, &e);
  EXPECT_EQ(fmuInitialize(instance), 1);
}

TEST_F(CosimInstance, ResetRestoresStartRowsAndKeepsTheInstance) {
  set(kU, 3.0);
  ASSERT_EQ(initialize(), 1);
  ASSERT_NE(instance->driver.vec.DUM, 0);
  EXPECT_EQ(fmuReset(instance, 0), 1);
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(instance->declarations.initialized, 0);
  // The method's work arrays went with the run, as a fresh instance has none.
  const DriverState &d = instance->driver;
  EXPECT_EQ(d.vec.DUM, 0);
  EXPECT_EQ(d.vec.IDUM, 0);
  EXPECT_EQ(d.LDUM, 0);
  EXPECT_EQ(d.LIDUM, 0);
  EXPECT_EQ(row(kCategoryInput)->value, 0.0);  // the model's start value again
  EXPECT_EQ(fmuReset(instance, 0), 1);         // never initialized since: no terminal section
  MessageCapture::take();
  ASSERT_EQ(initialize(), 1);
  EXPECT_EQ(get(kGainY), 0.0);
  EXPECT_EQ(fmuReset(nullptr, 0), 0);
}

TEST_F(CosimInstance, AChangeBeforeAResetDoesNotStartTheNextRun) {
  ASSERT_EQ(initialize(), 1);
  ASSERT_EQ(set(kU, 4.0), kFmuCallOk);  // waits for its event update
  ASSERT_EQ(fmuReset(instance, 0), 1);
  double y = -1.0;
  const uint32_t reference = kGainY;
  EXPECT_EQ(fmuGetReals(instance, &reference, 1, &y), kFmuCallOk);
  EXPECT_EQ(instance->declarations.initialized, 0) << "a read does not initialize";
  // The next run starts from the experiment given after the reset.
  ExperimentRecord e;
  fmuGetExperiment(&e, instance);
  e.StartTime = 2.0;
  e.StopTime = 3.0;
  fmuSetExperiment(instance, &e);
  ASSERT_EQ(fmuInitialize(instance), 1);
  EXPECT_EQ(get(kTime), 2.0);
}

TEST_F(CosimInstance, FreeReportsHowTheRunEnded) {
  EXPECT_EQ(fmuFreeInstance(nullptr, 1, nullptr, 0), 2);
  ASSERT_EQ(initialize(), 1);
  MessageCapture::take();
  EXPECT_EQ(fmuFreeInstance(instance, 0, nullptr, 0), 0);
  instance = nullptr;
  std::string end = MessageCapture::take();
  EXPECT_EQ(end.rfind("\nIntegration terminated before reaching \"StopTime\" at T = 0\n", 0), 0u)
      << end;
  EXPECT_EQ(end.find("SUCCESSFUL"), std::string::npos);  // no summary from an embedded instance
}

// Instances come and go in one process (importers re-instantiate): the heap in use
// returns to where it was, whether or not the instance was initialized, and also
// when the free reports a steady state that the run was asked for and missed.
TEST(CosimLifecycle, InstantiateAndFreeLeaveNoHeapBehind) {
  ScopedTempDir directory;
  struct Case {
    const char *what;
    bool initialize, steadyStateAsked;
    int32_t freed;
  };
  auto cycle = [](const Case &c) {
    dsInstance *instance = fmuInstantiate(modelInterfaceGet(), nullptr, nullptr, "tarvane", nullptr,
                                          nullptr, MessageCapture::receive, 1, "", 1, 8);
    ASSERT_NE(instance, nullptr);
    if (c.initialize) {
      ExperimentRecord e;
      fmuGetExperiment(&e, instance);
      e.StopTime = 1.0;
      fmuSetExperiment(instance, &e);
      ASSERT_EQ(fmuInitialize(instance), 1);
    }
    if (c.steadyStateAsked) instance->settings.gridBitFlags[0] = 1;
    ASSERT_EQ(fmuFreeInstance(instance, 0, nullptr, 0), c.freed);
    MessageCapture::calls().clear();
    MessageCapture::calls().shrink_to_fit();
  };
  for (const Case &c : {Case{"instantiated only", false, false, 0}, Case{"initialized", true, false, 0},
                        Case{"steady state missed", true, true, 3}}) {
    cycle(c);  // first-use allocations of the process (locale, caches)
    const HeapCalls before = heapCalls();
    for (int k = 0; k < 20; ++k) cycle(c);
    const HeapCalls after = heapCalls();
    EXPECT_GT(after.allocations, before.allocations);
    EXPECT_EQ(after.allocations - before.allocations, after.releases - before.releases) << c.what;
  }
}

TEST(CosimStringBuffers, AllOrNothing) {
  // Two string parameters, their slots pointing at start texts.
  static const char *kStarts[2] = {"first", "second"};
  void *slots[2] = {const_cast<char *>(kStarts[0]), const_cast<char *>(kStarts[1])};
  dsInstance record{};
  record.declarations.stringCount = 2;
  record.dsuse.links.stringVector = slots;
  record.dsuse.links.stringVectorSize = 2;
  currentInstance = &record;

  static int allowed = 0;
  cosim::stringBufferAllocator = [](size_t count, size_t size) -> void * {
    return allowed-- > 0 ? std::calloc(count, size) : nullptr;
  };
  allowed = 2;  // the pointer array and the first buffer
  EXPECT_EQ(stringBuffersAlloc(), -2);
  EXPECT_EQ(record.cosim.stringBuffers, nullptr);
  EXPECT_EQ(slots[0], kStarts[0]);  // the slots still name their start texts
  EXPECT_EQ(slots[1], kStarts[1]);

  allowed = 3;
  EXPECT_EQ(stringBuffersAlloc(), 0);
  cosim::stringBufferAllocator = std::calloc;
  EXPECT_EQ(stringBuffersAlloc(), -1);
  EXPECT_STREQ(fmuGetString(&record, kCategoryStringParameter, 1), "second");
  EXPECT_EQ(slots[1], record.cosim.stringBuffers[1]);
  std::string longText(600, 'x');
  EXPECT_EQ(fmuSetString(&record, kCategoryStringParameter, 0, longText.c_str()), 1);
  EXPECT_EQ(std::strlen(fmuGetString(&record, kCategoryStringParameter, 0)), 500u);
  EXPECT_EQ(fmuSetString(&record, kCategoryStringParameter, 2, "x"), 0);
  EXPECT_EQ(fmuSetString(&record, kCategoryParameter, 0, "x"), 0);
  EXPECT_EQ(fmuGetString(&record, kCategoryStringParameter, 2), nullptr);
  EXPECT_EQ(currentInstance, nullptr);  // fmuSetString makes its instance current for its run
  cosim::CurrentInstanceScope current(&record);
  stringBuffersFree();
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(record.cosim.stringBuffers, nullptr);
}

TEST(BindingResources, PlainDirectoriesAndFileLocationsGiveTheSameDirectory) {
  for (const char *location :
       {"/tmp/x/resources/", "file:///tmp/x/resources/", "/tmp/x/resources"}) {
    fmiSetResourceLocation(location);
    EXPECT_STREQ(resourcesDirectory(nullptr), "/tmp/x/resources/") << location;
  }
  // Refused locations change nothing, as if none had been given.
  for (const char *location : {"file://host/share/res", "/tmp/%00", "file:///tmp/a%0Ab/"}) {
    fmiSetResourceLocation(location);
    EXPECT_STREQ(resourcesDirectory(nullptr), "/tmp/x/resources/") << location;
  }
}

namespace {
// A model option lookup that ends the evaluation context no one established: the
// unwinding then heads for the exported function's border.
double throwingRealOption(int32_t) { throw RecoveryUnwind{kUnwindToBorder, 1}; }
}  // namespace

TEST_F(CosimInstance, NothingThrownLeavesTheInterface) {
  ModelRealOptionEntry original = instance->model.realOption;
  instance->model.realOption = throwingRealOption;
  EXPECT_EQ(fmuInitialize(instance), 3);
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(*jumpStackDepth(), 0);
  instance->model.realOption = original;
  EXPECT_EQ(initialize(), 1);
}
