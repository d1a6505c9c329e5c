// DSUSE option store, block information, DSblock lookup and short names.
#include <cstring>

#include "runtime/c_locale.h"
#include "runtime/dsuse.h"
#include "runtime/dsuse_text.h"
#include "runtime/instance.h"
#include "runtime/message_printers.h"
#include "runtime/messages.h"
#include "runtime/numbered_messages.h"
#include "runtime/typed_storage.h"

using namespace dsuse_text;

namespace {

DsuseOptionStore &options() { return dsCurrentRecord()->dsuse.options; }

void helpText(int32_t kind, const char *file, int32_t fileLength, const DsuseMarker &marker,
              char *TEXT, ftnlen length) {
  fint markerLength = 0;
  if (kind == 1)
    setField(TEXT, length, file, fileLength);
  else if (kind == 2)
    dsmark_(&marker.flag, TEXT, &markerLength, length);
  else
    blankField(TEXT, length);
}

}  // namespace

void dsuseInit() {
  DsuseOptionStore &o = options();
  o = DsuseOptionStore{};
  const double simReals[5] = {0, 0, 0, 1e-10, 1e-4};
  const double blockReals[8] = {0, 0, 0, 0, 0, 1e-4, 0, 0};
  const int32_t simIntegers[4] = {2, 100, 20, 0};
  const int32_t blockIntegers[6] = {0, 0, 0, 3, 2, 0};
  std::memcpy(o.simReals, simReals, sizeof simReals);
  std::memcpy(o.blockReals, blockReals, sizeof blockReals);
  std::memcpy(o.simIntegers, simIntegers, sizeof simIntegers);
  std::memcpy(o.blockIntegers, blockIntegers, sizeof blockIntegers);
  o.expectedXScaleLength = -1;
  o.gu = 1;
  for (DsuseMarker &m : o.markers) blankField(m.text, kDsuseMarkerLength);
  blankField(o.blockDescription, kDsuseDescriptionLength);
  blankField(o.blockVersion, kDsuseVersionLength);
  blankField(o.blockHelpFile, kDsuseHelpFileLength);
  blankField(o.modelDescription, kDsuseDescriptionLength);
  blankField(o.modelVersion, kDsuseVersionLength);
  blankField(o.modelHelpFile, kDsuseHelpFileLength);
  blankField(o.modelName, kDsuseModelNameLength);
}

void dsuseSetXScaleSlot(const fint *N, const dsIndex *INDEX) {
  options().expectedXScaleLength = *N;
  options().xScaleIndex = *INDEX;
}

void dsuseGetOptions(double *DVAL, fint *IVAL, fint *GXD, fint *KXD) {
  const DsuseOptionStore &o = options();
  std::memcpy(DVAL, o.blockReals, sizeof o.blockReals);
  std::memcpy(IVAL, o.blockIntegers, sizeof o.blockIntegers);
  *GXD = o.gxd;
  *KXD = o.kxd;
}

void dsuseGetInputOptions(fint *GU, fint *FLAG) {
  *GU = options().gu;
  *FLAG = options().inputFlag;
}

void dsuseSetSimInfo(const double *DVAL, const fint *IVAL) {
  std::memcpy(options().simReals, DVAL, sizeof options().simReals);
  std::memcpy(options().simIntegers, IVAL, sizeof options().simIntegers);
}

void dsuseSetBlockTexts(const char *DESC, const char *VERSION, ftnlen descLength,
                        ftnlen versionLength) {
  setField(options().blockDescription, kDsuseDescriptionLength, DESC, descLength);
  setField(options().blockVersion, kDsuseVersionLength, VERSION, versionLength);
}

void dsuseSetBlockHelp(const char *FILE, ftnlen length) {
  setField(options().blockHelpFile, kDsuseHelpFileLength, FILE, length);
  options().blockHelpKind = 1;
}

void dsuseSetModelTexts(const char *DESC, const char *VERSION, ftnlen descLength,
                        ftnlen versionLength) {
  setField(options().modelDescription, kDsuseDescriptionLength, DESC, descLength);
  setField(options().modelVersion, kDsuseVersionLength, VERSION, versionLength);
}

void dsuseSetModelHelp(const char *FILE, ftnlen length) {
  setField(options().modelHelpFile, kDsuseHelpFileLength, FILE, length);
  options().modelHelpKind = 1;
}

fint BLO3DD(const fint *TYPE, const double *DVAL) {
  fint type = *TYPE;
  if (type < 1 || type > 8) {
    report(kMessageWarning, 1015, {type, 8});
    return 0;
  }
  if (type >= 2 && *DVAL < 0.0) {
    report(kMessageWarning, 1016, {type}, {*DVAL});
    return 0;
  }
  options().blockReals[type - 1] = *DVAL;
  return 0;
}

fint BLO3DE(const fint *TYPE, const fint *N, const double *XSCALE) {
  DsuseOptionStore &o = options();
  if (o.expectedXScaleLength == -1) {
    report(kMessageWarning, 1017, {});
    return 0;
  }
  if (*TYPE != 1) {
    report(kMessageWarning, 1019, {*TYPE});
    return 0;
  }
  if (*N != o.expectedXScaleLength) {
    report(kMessageWarning, 1018, {*N, o.expectedXScaleLength});
    return 0;
  }
  if (*N > 0) std::memcpy(dsRealStorage(o.xScaleIndex), XSCALE, sizeof(double) * *N);
  return 0;
}

fint BLO3DI(const fint *TYPE, const fint *IVAL) {
  fint type = *TYPE;
  fint value = *IVAL;
  if (type < 1 || type > 6) {
    report(kMessageWarning, 1021, {type, value});
    return 0;
  }
  int32_t message = 0;
  switch (type) {
    case 1: message = value > 0 ? 0 : 1022; break;
    case 3: message = value == 0 || value == 1 ? 0 : 1024; break;
    case 4: message = value >= 1 && value <= 3 ? 0 : 1025; break;
    case 5: message = value == 2 || value == 3 ? 0 : 1026; break;
    default: message = value >= 0 ? 0 : 1023; break;
  }
  if (message != 0) {
    report(kMessageWarning, message, {type, value});
    return 0;
  }
  options().blockIntegers[type - 1] = value;
  return 0;
}

void dsuseSetFlaggedReal(const double *DVAL) {
  options().flaggedReal = *DVAL;
  options().flaggedRealSet = 1;
}

void dsuseGetFlaggedReal(fint *FLAG, double *DVAL) {
  *FLAG = options().flaggedRealSet;
  *DVAL = options().flaggedReal;
}

fint BLO3UX(const fint *GU, const fint *GXD, const fint *KXD) {
  DsuseOptionStore &o = options();
  if (*GU < 0 || *GU > 2) {
    report(kMessageWarning, 1031, {*GU});
    o.gu = 1;
  } else {
    o.gu = *GU == 2 ? 1 : *GU;
  }
  if (*GXD < 0 || *GXD > 1) {
    report(kMessageWarning, 1032, {*GXD});
    o.gxd = 1;
  } else {
    o.gxd = *GXD;
  }
  if (*KXD < 0 || *KXD > 1) {
    report(kMessageWarning, 1033, {*KXD});
    o.kxd = 1;
  } else {
    o.kxd = *KXD;
  }
  return 0;
}

fint BLO3SID(const fint *TYPE, double *DVAL, fint *IERR) {
  *IERR = 0;
  if (*TYPE < 1 || *TYPE > 5) {
    report(kMessageWarning, 1034, {*TYPE});
    *DVAL = 0.0;
    *IERR = 1;
    return 0;
  }
  *DVAL = options().simReals[*TYPE - 1];
  return 0;
}

fint BLO3SII(const fint *TYPE, fint *IVAL, fint *IERR) {
  *IERR = 0;
  if (*TYPE < 1 || *TYPE > 4) {
    report(kMessageWarning, 1035, {*TYPE});
    *IVAL = 0;
    *IERR = 1;
    return 0;
  }
  *IVAL = options().simIntegers[*TYPE - 1];
  return 0;
}

void dsuseGetBlockTexts(char *DESC, char *VERSION, ftnlen descLength, ftnlen versionLength) {
  setField(DESC, descLength, options().blockDescription, kDsuseDescriptionLength);
  setField(VERSION, versionLength, options().blockVersion, kDsuseVersionLength);
}

void dsuseGetModelTexts(char *DESC, char *VERSION, ftnlen descLength, ftnlen versionLength) {
  setField(DESC, descLength, options().modelDescription, kDsuseDescriptionLength);
  setField(VERSION, versionLength, options().modelVersion, kDsuseVersionLength);
}

void dsuseGetBlockHelp(char *TEXT, ftnlen length) {
  const DsuseOptionStore &o = options();
  helpText(o.blockHelpKind, o.blockHelpFile, kDsuseHelpFileLength, o.markers[0], TEXT, length);
}

void dsuseGetModelHelp(char *TEXT, ftnlen length) {
  const DsuseOptionStore &o = options();
  helpText(o.modelHelpKind, o.modelHelpFile, kDsuseHelpFileLength, o.markers[1], TEXT, length);
}

void dsuseGetModelName(char *TEXT, fint *KIND, fint *LENGTH, ftnlen length) {
  const DsuseOptionStore &o = options();
  int32_t n = trimmedLength(o.modelName, kDsuseModelNameLength);
  if (n > 0) {
    setField(TEXT, length, o.modelName, kDsuseModelNameLength);
    *KIND = 1;
    *LENGTH = n < length ? n : length;
  } else if (o.markers[2].flag != 0) {
    dsmark_(&o.markers[2].flag, TEXT, LENGTH, length);
    *KIND = 2;
  } else {
    blankField(TEXT, length);
    *KIND = 0;
    *LENGTH = 1;
  }
}

// --- Block information ---

void dsuseSetBlockInfo(const char *NAME, const fint *INSTTYPE, const fint *MODELTYPE,
                       const fint *STEPEVENTS, const fint *JACOBIAN, const fint *SIG,
                       const fint *DIM, ftnlen nameLength) {
  DsblockInformation &b = dsCurrentRecord()->dsuse.block;
  setField(b.name, kDsblockNameLength, NAME, nameLength);
  b.instantiationType = *INSTTYPE;
  b.modelType = *MODELTYPE;
  b.stepEvents = *STEPEVENTS;
  b.analyticJacobian = *JACOBIAN;
  std::memcpy(b.SIG, SIG, sizeof b.SIG);
  std::memcpy(b.DIM, DIM, sizeof b.DIM);
}

// --- DSblock lookup ---

void dsblockFind(const char *NAME, fint *IDBLO, const char *NAMES, const fint *NBLOCK, fint *IERR,
                 ftnlen nameLength) {
  *IERR = 0;
  int32_t n = trimmedLength(NAME, nameLength);
  if (n == 0) {
    *IDBLO = *NBLOCK;
    return;
  }
  for (fint i = 0; i < *NBLOCK; ++i) {
    const char *entry = NAMES + static_cast<size_t>(i) * kDsblockNameLength;
    if (trimmedLength(entry, kDsblockNameLength) == n && std::memcmp(entry, NAME, n) == 0) {
      *IDBLO = i + 1;
      return;
    }
  }
  char name[kDsblockNameLength + 1];
  fieldText(name, sizeof name, NAME, nameLength < kDsblockNameLength ? nameLength : kDsblockNameLength);
  *IERR = 1;
  report(kMessageError, 1011, {}, {}, {name});
}

void dsblockCheckId(const fint *IDBLO, char *NAME, const char *NAMES, const fint *NBLOCK,
                    fint *IERR, ftnlen nameLength) {
  *IERR = 0;
  if (*IDBLO < 1 || *IDBLO > *NBLOCK) {
    *IERR = 1;
    report(kMessageError, 1010, {*IDBLO, *NBLOCK});
    return;
  }
  setField(NAME, nameLength, NAMES + static_cast<size_t>(*IDBLO - 1) * kDsblockNameLength,
           kDsblockNameLength);
}

// --- Short names ---

void dsuseShortName(const char *NAME, const fint *COUNT, const char *LIST, char *SHORT, fint *IERR,
                    ftnlen nameLength) {
  constexpr int kShort = kDsblockNameLength;
  blankField(SHORT, kShort);
  *IERR = 0;
  int taken = 0;
  for (ftnlen i = 0; i < nameLength && NAME[i] != ' ' && NAME[i] != '\0' && taken < kShort; ++i) {
    if (NAME[i] == '_') continue;
    SHORT[taken++] = static_cast<char>(locToUpper(static_cast<unsigned char>(NAME[i])));
  }
  if (taken == 0) {
    *IERR = 2;
    return;
  }
  // Clashes get a counter: behind at most four taken characters, else in place of
  // characters 5 to 8, so the name never grows past its 8 characters.
  const int counterAt = taken <= 4 ? taken : 4;
  for (int counter = 0; counter <= 9999; ++counter) {
    if (counter > 0) {
      char digits[8];
      locSprintf(digits, "%-*d", 4, counter);
      std::memcpy(SHORT + counterAt, digits, 4);
    }
    bool clash = false;
    for (fint k = 0; k < *COUNT && !clash; ++k)
      clash = std::memcmp(LIST + static_cast<size_t>(k) * kShort, SHORT, kShort) == 0;
    if (!clash) break;
  }
  int32_t shortLength = trimmedLength(SHORT, kShort);
  int32_t fullLength = trimmedLength(NAME, nameLength);
  bool same = shortLength == fullLength && std::memcmp(SHORT, NAME, shortLength) == 0;
  *IERR = same ? 0 : 1;
}

// --- Block-information print ---

namespace {

void printLine(int32_t emptyLines, const char *text) {
  const fint flag = 1;
  const fint n = emptyLines;
  fint out = 0;
  dswrif_(&flag, &n, text, &out, static_cast<ftnlen>(std::strlen(text)));
}

// "label" followed by a field, wrapped at 80 columns with continuations in column 30.
void printWrapped(const char *label, const char *field, int32_t fieldLength) {
  char value[300];
  fieldText(value, sizeof value, field, fieldLength);
  char line[400];
  locSprintf(line, "%s%s", label, value);
  const fint flag = 1;
  const fint n = 0;
  const fint indent = 30;
  fint out = 0;
  dswrwrap_(&flag, &n, line, &indent, &out, static_cast<ftnlen>(std::strlen(line)));
}

void printCount(const char *label, int32_t value) {
  char line[80];
  locSprintf(line, "   %-24s: %-*d", label, 8, value);
  printLine(0, line);
}

}  // namespace

fint dsusePrintBlockInfo(fint *OUT) {
  const dsInstance *instance = dsCurrentRecord();
  const DsblockInformation &b = instance->dsuse.block;
  const DsuseOptionStore &o = instance->dsuse.options;
  char text[300];
  *OUT = 0;

  char name[kDsblockNameLength + 1];
  fieldText(name, sizeof name, b.name, kDsblockNameLength);
  locSprintf(text, "DSblock                    : %s", name);
  printLine(1, text);
  printWrapped("   Description text        : ", o.blockDescription, kDsuseDescriptionLength);
  printWrapped("   Version                 : ", o.blockVersion, kDsuseVersionLength);
  dsuseGetBlockHelp(text, kDsuseHelpFileLength);
  printWrapped("   Help text               : ", text, kDsuseHelpFileLength);
  printWrapped("   Instantiation type      : ",
               b.instantiationType == 0
                   ? "Only one model of DSblock possible"
                   : "Several models of DSblock can be present at the same time",
               200);

  fint kind = 0;
  fint length = 0;
  dsuseGetModelName(text, &kind, &length, kDsuseModelNameLength);
  char modelName[kDsuseModelNameLength + 1];
  fieldText(modelName, sizeof modelName, text, kDsuseModelNameLength);
  locSprintf(text, "Model                      : %s", modelName);
  printLine(1, text);
  printWrapped("   Description text        : ", o.modelDescription, kDsuseDescriptionLength);
  printWrapped("   Version                 : ", o.modelVersion, kDsuseVersionLength);
  dsuseGetModelHelp(text, kDsuseHelpFileLength);
  printWrapped("   Help text               : ", text, kDsuseHelpFileLength);
  static const char *const kModelTypes[3] = {
      "explicit Ordinary Differential Equation (ODE)", "Differential Algebraic Equation (DAE)",
      "Higher index Differential Algebraic Equation (HDAE)"};
  const char *type = b.modelType >= 0 && b.modelType <= 2 ? kModelTypes[b.modelType] : "? ? ? ? ?";
  printWrapped("   Model type              : ", type, 200);
  printWrapped("   Step events             : ", b.stepEvents != 0 ? "yes" : "no", 3);
  printWrapped("   Analytic Jacobian       : ", b.analyticJacobian != 0 ? "yes" : "no", 3);

  static const char *const kSignalLabels[6] = {"State/descriptor", "Input",     "Output",
                                               "Indicator",        "Auxiliary", "Parameter"};
  printLine(1, "Number of signals");
  for (int i = 0; i < 6; ++i) printCount(kSignalLabels[i], b.SIG[i]);
  static const char *const kDimLabels[16] = {
      "State/descriptor   X",     "Input              U",     "Output             Y",
      "Indicator          Z",     "Auxiliary          W",     "Double  parameter  DP",
      "Integer parameter  IP",    "Logical parameter  LP",    "Double  work array DUSER",
      "Integer work array IUSER", "Logical work array LUSER", "HDAE right hand side F_1",
      "HDAE right hand side F_2", "HDAE right hand side F_3", "HDAE right hand side F_4",
      "HDAE right hand side F_5"};
  printLine(1, "Dimensions of vectors");
  for (int i = 0; i < 16; ++i) printCount(kDimLabels[i], b.DIM[i]);

  bool anySignal = false;
  for (int i = 0; i < 5; ++i) anySignal = anySignal || b.SIG[i] > 0;
  if (anySignal) {
    printLine(1, "Signal definitions:");
    dsuseSignalSummary();
  }
  if (b.SIG[5] > 0) {
    printLine(1, "Model parameters:");
    dsusePrintParameters();
  }
  return 0;
}
