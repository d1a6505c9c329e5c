/*
 * Runs the kept-word sweep. One counted first call is made, then each DUM and IDUM word is tried
 * with each probe value. Every probe continues from a byte copy of the instance and a copy of the
 * call record, with that one word changed, and `fault` judges the end. The model and crossing
 * callbacks go through wrappers that share the file-level `counting` record, which each
 * continuation resets, so a run that would not end hits the limit and returns. Faults are gathered
 * into one text and checked once at the end, so every failing word and value is reported, not just
 * the first.
 */
#include "kept_word_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/numbered_messages.h"

namespace harness {
namespace {

// The problem's own callback behind a counting one: the callbacks carry no
// context, and one sweep runs at a time.
struct Counting {
  DaeResidualFn res = nullptr;
  OdeRhsFn f = nullptr;
  // `evaluations` counts model and crossing calls together since the last reset; `limit` is the
  // sweep's evaluation limit.
  int64_t evaluations = 0, limit = 0;
  CrossingFn g = nullptr;
} counting;

int countedResidual(fint *control, double *t, double *x, double *xd, double *delta, fint *ires,
                    double *rpar, fint *ipar) {
  // The count is raised before the test, so with limit 100000 the 100001st call is the first cut
  // off; `evaluations` then ends at limit + 1, which `fault` reads as a run that did not end.
  if (++counting.evaluations > counting.limit) {
    *ires = -2;  // the evaluation failed entirely: the entry returns 1 at once
    return 1;
  }
  return counting.res(control, t, x, xd, delta, ires, rpar, ipar);
}

int countedRhs(fint *control, double *t, double *x, double *f, double *rpar, fint *ipar) {
  // A failed evaluation ends the call (a termination request would not).
  if (++counting.evaluations > counting.limit) return 1;
  return counting.f(control, t, x, f, rpar, ipar);
}

// Crossing functions count with the model's evaluations: a root search that
// never narrows evaluates them alone. A failed evaluation steers the search, a
// termination request ends the call.
int countedCrossing(fint *control, double *t, double *x, double *g, double *rpar, fint *ipar) {
  if (++counting.evaluations > counting.limit) return -888;
  return counting.g(control, t, x, g, rpar, ipar);
}

bool allFinite(const std::vector<double> &v) {
  for (double e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

// Compares 8 bytes per element, so a NaN matches only the same NaN bits, and 0.0 differs from
// -0.0.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), 8 * a.size()) == 0;
}

// The text of message `number` up to its first value.
std::string messageText(int number) {
  // Only the text before the first '%' is kept, so a message with values still matches by its
  // fixed start; a text without '%' is kept whole.
  const std::string text = kRpderrTexts[number];
  return text.substr(0, text.find('%'));
}

// What a continuation must do with its word: refuse it, take it, or either.
enum class Expect { Either, Refused, Taken };

// What is wrong with one continuation's end, or "" when nothing is. `message`:
// the one a refusal must print (0: any).
std::string fault(const Method &m, const IntegratorCall &before, const IntegratorCall &c,
                  int result, int64_t evaluations, int64_t limit, Expect expect, int message) {
  std::ostringstream s;
  // This is checked first because a run cut off by the counter ends with whatever result its last
  // failed evaluation gave, and its other faults would mislead.
  if (evaluations > limit) {
    s << "did not end within " << limit << " evaluations (T = " << c.t << ")";
    return s.str();
  }
  if (expect == Expect::Refused && result != kEntryFatal) s << "not refused; ";
  if (expect == Expect::Taken && result == kEntryFatal) {
    s << "refused: " << MessageCapture::all();
    return s.str();
  }
  if (result == kEntryFatal) {
    if (message != 0 && MessageCapture::all().find(messageText(message)) == std::string::npos)
      s << "refused without message " << message << ": " << MessageCapture::all() << "; ";
    if (MessageCapture::calls().empty()) s << "result 1 without a message; ";
    if (m.marksFailures && c.info[kInfoStart - 1] != -1) s << "INFO(1) not -1; ";
    // T and X are compared bitwise with the first call's record: the continuation starts from a
    // copy of it, so equal bits mean nothing was integrated.
    if (std::memcmp(&c.t, &before.t, sizeof c.t) != 0 || !sameBits(c.x, before.x))
      s << "refused after integrating (T = " << c.t << "); ";
    if (evaluations != 0) s << "refused after " << evaluations << " evaluations; ";
    return s.str();
  }
  // A result that is neither a refusal nor kEntryReadIdid is reported alone, without looking at
  // IDID.
  if (result != kEntryReadIdid) {
    s << "result " << result;
    return s.str();
  }
  if (!std::isfinite(c.t)) s << "IDID " << c.idid << " with T = " << c.t << "; ";
  if (c.idid > 0) {
    if (!allFinite(c.x)) s << "IDID " << c.idid << " with X not finite; ";
    if (m.dae && !allFinite(c.xd)) s << "IDID " << c.idid << " with XD not finite; ";
  }
  return s.str();
}

}  // namespace

void keptWordsAreRefusedOrBounded(const Method &m, const problems::Problem &p,
                                  const KeptWordSweep &o) {
  SCOPED_TRACE(m.name);
  // A DAE method, or a problem of kind 2, runs with the problem's own model kind; otherwise kind
  // 0.
  const bool ownKind = m.dae || p.modelKind == 2;
  IntegratorInstance instance(m.number, ownKind ? p.modelKind : 0);
  IntegratorCall first(m, p, 1e-6, 1e-6);
  // The limit also guards the first call, which runs with the counters from zero.
  counting = Counting{p.residual, p.rhs, 0, o.evaluationLimit};
  if (m.dae) {
    first.res = countedResidual;
  } else {
    first.f = countedRhs;
  }
  if (o.prepare != nullptr) o.prepare(first);
  // The crossing callback is wrapped only after `prepare`, which may install one, so its
  // evaluations are counted too.
  counting.g = first.g;
  if (first.g != nullptr) first.g = countedCrossing;
  ASSERT_EQ(first.advance(o.firstTout), kEntryReadIdid) << MessageCapture::all();
  ASSERT_GT(first.idid, 0) << "the first call succeeds";
  // Each copy of the record then continues with INFO(1) = 1; the instance image is taken only
  // after the first call, so it holds that call's end state.
  first.info[kInfoStart - 1] = 1;
  std::vector<unsigned char> image(sizeof(dsInstance));
  std::memcpy(image.data(), instance.instance(), image.size());

  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double reals[] = {std::nan(""),
                          kInf,
                          -kInf,
                          0.0,
                          -0.0,
                          -1.0,
                          -7.0,
                          INT32_MAX,
                          1e300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max()};
  const fint integers[] = {0, -1, -7, INT32_MAX};
  auto messageOf = [&](bool integer, fint slot) {
    for (const OwnMessage &own : o.ownMessages)
      if (own.integer == integer && own.slot == slot) return own.message;
    return o.refusalMessage;
  };
  std::string failures;
  int cases = 0;
  auto continueWith = [&](bool integer, fint slot, double value, Expect expect) {
    // Copying the record and restoring the image makes each continuation independent of the ones
    // before it.
    IntegratorCall c = first;
    std::memcpy(instance.instance(), image.data(), image.size());
    if (integer) {
      c.idum[slot - 1] = static_cast<fint>(value);
    } else {
      c.dum[slot - 1] = value;
    }
    MessageCapture::calls().clear();
    // The count is reset here, so a refusal must show zero evaluations of its own.
    counting.evaluations = 0;
    const int result = c.call(o.tout);
    ++cases;
    const std::string what = fault(m, first, c, result, counting.evaluations,
                                   o.evaluationLimit, expect, messageOf(integer, slot));
    if (!what.empty()) {
      std::ostringstream line;
      line.precision(17);
      line << (integer ? "IDUM(" : "DUM(") << slot << ") = " << value << ": " << what << "\n";
      failures += line.str();
    }
  };
  // Slots are 1-based up to the method's own lengths; the general sweep accepts either a refusal
  // or a bounded run.
  for (fint slot = 1; slot <= first.ldum; ++slot)
    for (double v : reals) continueWith(false, slot, v, Expect::Either);
  for (fint slot = 1; slot <= first.lidum; ++slot)
    for (fint v : integers) continueWith(true, slot, v, Expect::Either);
  if (o.ranges != nullptr) {
    for (const KeptRange &r : o.ranges(first)) {
      for (double v : r.inside) continueWith(r.integer, r.slot, v, Expect::Taken);
      for (double v : r.outside) continueWith(r.integer, r.slot, v, Expect::Refused);
    }
  }
  // The instance is left as the first call left it.
  std::memcpy(instance.instance(), image.data(), image.size());
  EXPECT_TRUE(failures.empty()) << "of " << cases << " continuations:\n" << failures;
}

}  // namespace harness
