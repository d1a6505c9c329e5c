// Relations with hysteresis: a real expression becomes a Boolean or a three-valued
// sign, and the offset kept beside it turns the relation into a crossing function
// with a dead band so that the integrator does not chatter around zero.
#include <cmath>
#include <cstring>

#include "driver/event_logging.h"
#include "driver/events.h"
#include "files/diagnostics.h"
#include "runtime/c_locale.h"
#include "runtime/message_printers.h"
#include "runtime/messages.h"
#include "runtime/model_errors.h"

namespace {

// 10 * 2^-52: x this close to a band bound is nudged off it.
constexpr double kBoundNudge = 2.220446049250313e-15;

// The raw relation: d < 0 for less, d > 0 otherwise (NaN is false either way).
bool rawRelation(double d, int32_t less) { return less ? d < 0 : d > 0; }

double signedBy(bool raw, int32_t less, double magnitude) {
  return raw == (less != 0) ? magnitude : -magnitude;
}

const char *textOrEmpty(const char *text) { return text != nullptr ? text : ""; }

void logBecame(const char *expressionText, const char *variableText, bool value, double x) {
  char line[1000];
  locSprintf(line, "Expression %.400s became %s ( %.400s = %g )", textOrEmpty(expressionText),
             value ? "true" : "false", textOrEmpty(variableText), x);
  modelLogText(line);
  dsEventLog(-1, 0.0, 4, expressionText, value ? 1 : 0, 0.0);
}

// The growth rule: the offset grows tenfold up to the limit while |x| stays within
// it, so a relation that keeps switching gets a wider dead band.
double grownOffset(const char *expressionText, double eps, double offset, double limit,
                   int32_t logFlags) {
  double g = std::fmin(std::fmax(eps, limit), std::fmax(eps, 10 * std::fabs(offset)));
  if (g > eps && (flagMagnitude(logFlags) & 6u) != 0) {
    char line[500];
    locSprintf(line, "Warning: Event epsilon of %.400s increased to %g.\n",
               textOrEmpty(expressionText), g);
    dsMessage(0, line);
  }
  return g;
}

// The offset of a decided relation with useOffset set (eventRelationEps step 5).
double offsetWithGrowth(const char *expressionText, bool raw, int32_t less, double eps,
                        double offset, double x, double limit, int32_t grow, int32_t logFlags) {
  if (limit > std::fabs(x) && grow)
    return signedBy(raw, less, grownOffset(expressionText, eps, offset, limit, logFlags));
  return signedBy(raw, less, std::fmax(eps, std::fabs(offset)));
}

void storeRelationName(int32_t logFlags, int32_t index, const char *name, const char *text) {
  if ((flagMagnitude(logFlags) & 2u) != 0) dsIterVarNameStore(index, name, text);
}

// Prints "Expression <name> became <x> ( == 0)." and logs the sign change.
void logSignChange(const char *name, int32_t length, int32_t state, double x) {
  char head[300];
  locSprintf(head, "Expression %.*s became", length, textOrEmpty(name));
  const char *tail = state == 0 ? " ( == 0)." : state > 0 ? " ( > 0)." : " ( < 0).";
  dsprtrs0_(head, &x, tail, static_cast<ftnlen>(strlen(head)), static_cast<ftnlen>(strlen(tail)));
  dsEventLog(-1, 0.0, 4, name, state == 0 ? 3 : state > 0 ? 4 : 5, 0.0);
}

// A band of +-eps, nudged off x when x sits on a bound.
void fixedBand(double eps, double x, double *upper, double *lower) {
  *upper = eps;
  *lower = -eps;
  if (std::fabs(x - *upper) <= kBoundNudge)
    *upper = 0.9 * eps;
  else if (std::fabs(x - *lower) <= kBoundNudge)
    *lower = -0.9 * eps;
}

int32_t signOf(double x, double eps) {
  double b = eps / 1e5;
  if (-b <= x && x <= b) return 0;
  return x > b ? 1 : -1;
}

}  // namespace

void eventRelation(const char *expressionText, const char *variableText, int32_t *state,
                   double *offset, double *signedEps, double eps, double x, int32_t eventMode,
                   int32_t logFlags, int32_t *event, int32_t less, int32_t negate,
                   int32_t useOffset) {
  double d = useOffset ? x - *offset : x;
  bool raw = rawRelation(d, less);
  *signedEps = signedBy(raw, less, eps);
  int32_t value = (negate ? !raw : raw) ? 1 : 0;
  if (value == *state && eventMode == 0) {
    if (!useOffset && eps > std::fabs(x)) *offset = *signedEps;
    *state = value;
    return;
  }
  if (value != *state && eventMode == 0) *event = 1;
  *offset = (100 * eps > std::fabs(x) || useOffset) ? *signedEps : *signedEps * 1e-6;
  if (eventLogOn(logFlags)) logBecame(expressionText, variableText, value != 0, x);
  *state = value;
}

void eventRelationEps(const char *expressionText, const char *variableText, int32_t *state,
                      double *offset, double *signedEps, double eps, double x, int32_t eventMode,
                      int32_t logFlags, int32_t *event, int32_t *changed, int32_t less,
                      int32_t negate, int32_t useOffset, double limit, int32_t grow,
                      int32_t index) {
  storeRelationName(logFlags, index, expressionText, variableText);
  double d = useOffset ? x - *offset : x;
  bool raw = rawRelation(d, less);
  *signedEps = signedBy(raw, less, eps);
  int32_t value = (negate ? !raw : raw) ? 1 : 0;
  bool same = value == *state;
  if (same && eventMode == 0) {
    if (!useOffset) {
      if (eps > std::fabs(x))
        *offset = *signedEps;
      else if (std::fabs(x) > limit && std::fabs(x) > 100 * eps)
        *offset = *signedEps * 1e-6;
    }
    *state = value;
    return;
  }
  if (!same && eventMode == 0) {
    *event = 1;
    if (changed != nullptr) *changed = 1;
  }
  if (!useOffset)
    *offset = 100 * eps > std::fabs(x) ? *signedEps : *signedEps * 1e-6;
  else
    *offset = offsetWithGrowth(expressionText, raw, less, eps, *offset, x, limit, grow, logFlags);
  if (eventLogOn(logFlags) && !(useOffset && same))
    logBecame(expressionText, variableText, value != 0, x);
  *state = value;
}

void eventRelationEpsSimple(const char *expressionText, const char *variableText, int32_t *state,
                            double *offset, double *signedEps, double eps, double x,
                            int32_t eventMode, int32_t logFlags, int32_t *event, int32_t less,
                            int32_t negate, int32_t useOffset, double limit, int32_t grow,
                            int32_t index) {
  eventRelationEps(expressionText, variableText, state, offset, signedEps, eps, x, eventMode,
                   logFlags, event, nullptr, less, negate, useOffset, limit, grow, index);
}

int32_t eventRelationHyst(const char *expressionText, const char *variableText,
                          int32_t *stateWord, double *offset, double *signedEps, double eps,
                          double x, double *distances, int32_t eventMode, int32_t continuous,
                          int32_t kind, int32_t logFlags, int32_t *event, int32_t less,
                          int32_t negate, int32_t *initialized, double limit, int32_t grow,
                          int32_t, int32_t saveState, int32_t index) {
  uint32_t word = static_cast<uint32_t>(*stateWord);
  bool active = continuous != 0 || eventMode != 0;
  double d = (*initialized && active && (word & kHystFar)) ? x - *offset : x;
  bool raw = rawRelation(d, less);
  uint32_t value = (negate ? !raw : raw) ? 1u : 0u;
  storeRelationName(logFlags, index, expressionText, variableText);

  uint32_t saved = 0;
  if (saveState && continuous) {
    if (!*initialized && !eventMode)
      word = (word & ~0x30u) | ((word & 3u) << 4) | static_cast<uint32_t>(kHystSavedMark);
    saved = eventMode ? 0u : (word & 0x70u);
  }
  if (active) *signedEps = signedBy(raw, less, eps);
  bool far = std::fabs(x) > 0.1;

  // Chattering supervision.
  uint32_t counter = word >> kHystCounterShift;
  auto withCounter = [&](uint32_t low) { return (counter << kHystCounterShift) | (low & 0x3FFu); };
  if (word & kHystSupervised) {
    if (kind == 2) {
      if ((word & kHystFrozen) || counter >= 2) {
        if (!(word & kHystFrozen)) {
          word |= kHystFrozen;
          counter = 0;
        }
      }
      counter += 1;
      word = withCounter(word);
    } else if (kind == 4) {
      if (!(word & kHystFrozen)) {
        counter += 1;
        word = withCounter(word);
      } else if (counter > 3) {
        word &= 0x7Fu;
        counter = 0;
      }
    }
  }
  if (kind == 4 && !(word & (kHystFar | kHystPending | kHystSupervised))) {
    if ((word & kHystValue) != value) {
      word |= kHystPending;
    } else if (far) {
      word = value + 2;
      counter = 0;
      *signedEps = signedBy(raw, less, eps);
      *offset = *signedEps;
    }
  }

  bool pending = continuous && ((word & kHystFar) || far) && value != (word & kHystValue);
  if (!pending && !eventMode) {
    if ((word & kHystSavedMark) && ((word & 0x20u) || far) && value != ((word >> 4) & 1u)) {
      if (eventLogOn(logFlags) && (!*initialized || value != (word & kHystValue)))
        logBecame(expressionText, variableText, value != 0, x);
      *event = 1;
      word &= ~0x70u;
      saved = 0;
    }
    if (!*initialized && continuous) {
      if (std::fabs(x) <= 0.1) {
        word &= kHystValue;
        counter = 0;
      }
      if (eps > std::fabs(x))
        *offset = *signedEps;
      else if (std::fabs(x) > limit && std::fabs(x) > 100 * eps)
        *offset = *signedEps * 1e-6;
    }
    if (!(word & kHystFar))
      word = (counter << kHystCounterShift) | (word & (continuous ? 0x380u : 0x384u)) | value;
    word |= saved;
  } else {
    if (!eventMode) *event = 1;
    if (!*initialized)
      *offset = std::fabs(x) < 100 * eps ? *signedEps : *signedEps * 1e-6;
    else
      *offset = offsetWithGrowth(expressionText, raw, less, eps, *offset, x, limit, grow, logFlags);
    if (eventLogOn(logFlags) && (!*initialized || value != (word & kHystValue)))
      logBecame(expressionText, variableText, value != 0, x);
    word = value | (*initialized ? (word & kHystFar) : 0u);
    if (far)
      word |= kHystFar;
    else if (!eventMode)
      word |= kHystNearZero;
  }

  *initialized = 1;
  *stateWord = static_cast<int32_t>(word);
  double distance = 0.1;
  if (word & kHystFar) {
    bool flipped = (word & kHystValue) != static_cast<uint32_t>((less != 0) == (negate != 0));
    distance = flipped ? std::fabs(*offset) - x : std::fabs(*offset) + x;
  }
  if (distances != nullptr) distances[0] = distances[1] = distance;
  return static_cast<int32_t>(word & kHystValue);
}

int32_t eventRelationHystSimple(const char *expressionText, const char *variableText,
                                int32_t *stateWord, double *offset, double *signedEps, double eps,
                                double x, double *distances, int32_t eventMode,
                                int32_t continuous, int32_t kind, int32_t logFlags,
                                int32_t *event, int32_t less, int32_t negate,
                                int32_t *initialized, double limit, int32_t grow, int32_t spare) {
  return eventRelationHyst(expressionText, variableText, stateWord, offset, signedEps, eps, x,
                           distances, eventMode, continuous, kind, logFlags, event, less, negate,
                           initialized, limit, grow, spare, 0, -1);
}

void eventSign(const char *name, int32_t *state, double *upper, double *lower, double x,
               int32_t eventMode, int32_t logFlags, double eps, int32_t, int32_t *event,
               int32_t allowGrowth, double limit, int32_t grow) {
  int32_t n = *state;
  if (eventMode && !allowGrowth) {
    *state = -2;
    n = -2;
  }
  if (allowGrowth && limit > std::fabs(x) && std::fabs(*upper) > eps) {
    // Keep the band while x stays on the side of the current sign.
    if (n == -1 && *upper > x) {
      *upper = *lower = std::fabs(*upper);
      return;
    }
    if (n == 1 && x > *lower) {
      *upper = *lower = -std::fabs(*upper);
      return;
    }
  }
  if (allowGrowth && grow &&
      ((n == -1 && limit > x && x > *upper) || (n == 1 && -limit < x && x < *lower))) {
    double g = std::fmin(std::fmax(eps, limit), 10 * std::fabs(*upper));
    *upper = *lower = n == -1 ? g : -g;
    if (eventLogOn(logFlags)) {
      char head[300];
      locSprintf(head, "Warning: Event epsilon of %.200s increased to", textOrEmpty(name));
      dsprtr0_(head, &g, static_cast<ftnlen>(strlen(head)));
    }
    // Beyond the grown band as well: the sign flips.
    if (n == -1 && x > g) {
      *state = 1;
      *upper = *lower = -g;
    } else if (n == 1 && x < -g) {
      *state = -1;
      *upper = *lower = g;
    }
    return;
  }
  if (allowGrowth && std::fabs(*upper) > eps) {
    *upper = std::fabs(*upper);
    *lower = -std::fabs(*upper);
  } else {
    fixedBand(eps, x, upper, lower);
  }
  *state = signOf(x, eps);
  if (*state != n) {
    if (eventLogOn(logFlags)) logSignChange(name, 200, *state, x);
    if (eventMode == 0) *event = 1;
  }
}

int32_t eventSignFixed(const char *name, int32_t *state, double *upper, double *lower,
                       const double *x, const int32_t *reset, int32_t *logFlags,
                       const double *eps, int32_t, int32_t *event, int32_t nameLength) {
  int32_t flags = *logFlags;
  bool initialization = flags < 0;
  if (initialization) {
    flags = static_cast<int32_t>(flagMagnitude(flags));
    *logFlags = flags;
  }
  fixedBand(*eps, *x, upper, lower);
  if (*reset) *state = -2;
  int32_t sign = signOf(*x, *eps);
  if (sign == *state) return 0;
  *state = sign;
  bool log = (flags & (initialization ? 4 : 2)) != 0;
  int32_t length = nameLength > 0 ? nameLength : 200;
  if (log) logSignChange(name, length, sign, *x);
  if (*reset == 0) *event = 1;
  return 0;
}

void eventRounded(const char *name, RoundFunction roundFunction, double x, double *stored,
                  double *valueOut, double value, double, double, double, int32_t eventMode,
                  int32_t logFlags, int32_t *event, int32_t *changed, int32_t, int32_t, int32_t,
                  int32_t index) {
  storeRelationName(logFlags, index, name, "");
  double f = roundFunction(x);
  *valueOut = value;
  if (f != *stored || std::isnan(f) || std::isnan(*stored)) {
    if (eventMode == 0) {
      *event = 1;
      if (changed != nullptr) *changed = 1;
    }
    if (eventLogOn(logFlags)) {
      char line[600];
      locSprintf(line, "Expression %.400s became %g ( unrounded = %.12g )", textOrEmpty(name), f, x);
      modelLogText(line);
      dsEventLog(-1, 0.0, 4, name, 2, f);
    }
  }
  *stored = f;
}

void eventRoundedSimple(const char *name, RoundFunction roundFunction, double x, double *stored,
                        double *valueOut, double value, double, double, double,
                        int32_t eventMode, int32_t logFlags, int32_t *event, int32_t, int32_t,
                        int32_t, int32_t index) {
  eventRounded(name, roundFunction, x, stored, valueOut, value, 0.0, 0.0, 0.0, eventMode, logFlags,
               event, nullptr, 0, 0, 0, index);
}
