/*
 * Evaluates the background of every point for the model selected by Nba and its sign.
 * background_model copies the instrument values into a BackgroundModel and lists the refined
 * global slots, those with a positive ParNo. compute_background and background_value then evaluate
 * the polynomial, Debye-like and file forms. background_slot_derivatives gives derivatives per
 * global slot, which add_background_derivatives maps to parameter numbers through the term list.
 * Interpolated and Fourier backgrounds live only in Backg: initialise_background fills them once,
 * and the per-cycle prepare_background leaves them untouched.
 */
#include "calc/background.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/numeric.h"
#include "controlfile/instrument_values.h"
#include "data/spline.h"
#include "model/model_store.h"
#include "model/run_settings.h"

namespace kestovar {

namespace {

namespace slot = global_slot;

constexpr float FOUR_PI = 12.56637f;

// Where the transformed abscissa of point i falls in the file background: the segment j (the
// values j and j+1), the fraction r - j, and dr/dx' (the change of the fractional index with the
// transformed abscissa).
struct FileSegment {
  int j = 1;
  float frac = 0.0f;
  float drdx = 0.0f;
};

// r is a 1-based fractional index into BackRead at the transformed abscissa x'. For example, Thmin
// 10, Step 0.02 and x' 10.05 give r 3.5, so j 3 and frac 0.5. Without a constant step, the mean
// step up to point i stands in for Step. At i 1 or x not above Thmin, r stays 1 and drdx 0.
FileSegment file_segment(const BackgroundModel& m, const Pattern& p, int i) {
  const float x = p.X[i];
  const float xp = x * (1.0f + m.FileXScale) + m.FileXShift;
  float r = 1.0f, drdx = 0.0f;
  if (p.ConstantStep) {
    drdx = 1.0f / p.Step;
    r = (xp - p.Thmin) * drdx + 1.0f;
  } else if (i > 1 && x > p.Thmin) {
    drdx = static_cast<float>(i - 1) / (x - p.Thmin);
    r = 1.0f + (xp - p.Thmin) * drdx;
  }
  // j is clamped to 1..NPTS-1 so that j+1 is a valid index. frac may then fall below 0 or above 1,
  // and the value is extrapolated linearly from the end segments. For example, r 0.4 gives j 1 and
  // frac -0.6.
  const int j = std::clamp(clamped_int(r), 1, std::max(p.NPTS - 1, 1));
  return {j, r - static_cast<float>(j), drdx};
}

// The polynomial variable and the Debye-like scattering vector of an abscissa.
float poly_t(const BackgroundModel& m, float x) {
  return x / m.Bkpos - 1.0f;
}
float debye_q(const BackgroundModel& m, float x) {
  // The abscissa is 2theta in degrees, so half of it is theta.
  return FOUR_PI * std::sin(0.5f * x * DEG_TO_RAD) / m.Lambda1;
}

void add_term(BackgroundModel& m, const RunSettings& s, int k) {
  // Only refined slots (ParNo above 0) become terms, and at most MAX_BACKGROUND_TERMS of them. The
  // stored Mult later scales the slot derivative.
  if (s.Global[k].ParNo <= 0 || m.Nterms >= MAX_BACKGROUND_TERMS) return;
  m.terms[static_cast<size_t>(m.Nterms++)] = {k, s.Global[k].ParNo, s.Global[k].Mult};
}

// Global slots used by a model, in order.
void model_slots(BackgroundKind kind, std::array<int, MAX_BACKGROUND_TERMS>& slots, int& n) {
  // The Fourier, Spline and Linear kinds list no slots, so their models have no terms and
  // contribute no derivatives.
  n = 0;
  auto range = [&](int first, int count) {
    for (int k = 0; k < count; ++k) slots[static_cast<size_t>(n++)] = first + k;
  };
  switch (kind) {
    case BackgroundKind::Polynomial:
      range(slot::B0, slot::BACKGROUND_BLOCK);
      break;
    case BackgroundKind::PolynomialDebye:
      range(slot::B0, slot::BACKGROUND_BLOCK);
      range(slot::AMPLITUDE, slot::BACKGROUND_BLOCK);
      range(slot::DISTANCE, slot::BACKGROUND_BLOCK);
      break;
    case BackgroundKind::Polynomial12:
      range(slot::B0, slot::BACKGROUND_BLOCK);
      range(slot::B6, slot::BACKGROUND_BLOCK);
      break;
    case BackgroundKind::File:
      // The file slots run from FILE_SCALE through FILE_XSHIFT, which are taken as consecutive
      // slot numbers.
      range(slot::FILE_SCALE, slot::FILE_XSHIFT - slot::FILE_SCALE + 1);
      break;
    default:
      break;
  }
}

}  // namespace

BackgroundKind background_kind(int Nba, int NbaSign) {
  // The magnitude comes from Nba and the sign from NbaSign, where 0 counts as positive. For
  // example, Nba 5 gives Spline with NbaSign -1 and Linear with NbaSign 1.
  const int nba = std::abs(Nba) * (NbaSign < 0 ? -1 : 1);
  if (nba == 0) return BackgroundKind::Polynomial;
  if (nba == -1) return BackgroundKind::PolynomialDebye;
  if (nba == -2) return BackgroundKind::Fourier;
  if (nba == -3) return BackgroundKind::Polynomial12;
  if (nba < -3) return BackgroundKind::Spline;
  if (nba == 1) return BackgroundKind::File;
  return BackgroundKind::Linear;
}

bool reads_background_file(const RunSettings& s) {
  const int nba = s.Nba * s.NbaSign;
  // The Fourier case reads the file only when the absolute value of Job is below 2.
  return nba == 1 || (nba == -2 && std::abs(s.Job) < 2);
}

BackgroundModel background_model(const RunSettings& s) {
  BackgroundModel m;
  const InstrumentValues v = instrument_values(s);
  m.kind = background_kind(s.Nba, s.NbaSign);
  m.Bkpos = v.Bkpos;
  m.Lambda1 = v.Lambda1;
  // Twelve coefficients are copied only for the twelve-term model. Otherwise B6..B11 stay zero, so
  // polynomial_background can always sum all twelve.
  const size_t terms = m.kind == BackgroundKind::Polynomial12 ? 12 : 6;
  std::copy_n(v.Polynomial.begin(), terms, m.B.begin());
  if (m.kind == BackgroundKind::PolynomialDebye) {
    m.A = v.DebyeAmplitude;
    m.R = v.DebyeDistance;
  }
  // The file coefficients are copied for every kind but are read only by the file model.
  m.FileScale = v.FileScale;
  m.FileAdd = v.FileAdditive;
  m.FileXScale = v.FileAbscissaScale;
  m.FileXShift = v.FileAbscissaShift;
  std::array<int, MAX_BACKGROUND_TERMS> slots{};
  int n = 0;
  model_slots(m.kind, slots, n);
  // The terms follow the order of model_slots.
  for (int k = 0; k < n; ++k) add_term(m, s, slots[static_cast<size_t>(k)]);
  return m;
}

float polynomial_background(const BackgroundModel& m, float x) {
  const float t = poly_t(m, x);
  float v = 0.0f;
  // Horner's rule from B11 down. Zero upper coefficients leave the six-term value unchanged; for
  // example, B0 1, B1 2 and t 0.5 give 2.
  for (int k = 11; k >= 0; --k) v = v * t + m.B[static_cast<size_t>(k)];
  return v;
}

float debye_background(const BackgroundModel& m, float x) {
  const float q = debye_q(m, x);
  // The test fails for Q zero, negative or NaN, so no sine ratio is formed there.
  if (!(q > 0.0f)) return 0.0f;
  float v = 0.0f;
  for (size_t n = 0; n < 6; ++n) {
    const float qr = q * m.R[n];
    v += m.A[n] * std::sin(qr) / qr;
  }
  return v;
}

float file_background(const BackgroundModel& m, const Pattern& p, int i) {
  // With a single point there is no segment, so the first value read is used.
  if (p.NPTS < 2) return m.FileScale * p.BackRead[1] + m.FileAdd;
  const FileSegment s = file_segment(m, p, i);
  const float b = p.BackRead[s.j] + (p.BackRead[s.j + 1] - p.BackRead[s.j]) * s.frac;
  return m.FileScale * b + m.FileAdd;
}

float background_value(const BackgroundModel& m, const Pattern& p, int i) {
  switch (m.kind) {
    case BackgroundKind::Polynomial:
    case BackgroundKind::Polynomial12:
      return polynomial_background(m, p.X[i]);
    case BackgroundKind::PolynomialDebye:
      return polynomial_background(m, p.X[i]) + debye_background(m, p.X[i]);
    case BackgroundKind::File:
      return file_background(m, p, i);
    // Fourier, Spline and Linear return what Backg already holds.
    default:
      return p.Backg[i];
  }
}

void background_slot_derivatives(const BackgroundModel& m, const Pattern& p, int i,
                                 std::span<float> d) {
  const float x = p.X[i];
  switch (m.kind) {
    case BackgroundKind::Polynomial:
    case BackgroundKind::PolynomialDebye:
    case BackgroundKind::Polynomial12: {
      const float t = poly_t(m, x);
      float tk = 1.0f;
      // tk keeps running after this loop, so the second block of the twelve-term model gets the
      // powers that follow the first block.
      for (int k = 0; k < slot::BACKGROUND_BLOCK; ++k, tk *= t)
        d[static_cast<size_t>(slot::B0 + k)] = tk;
      if (m.kind == BackgroundKind::Polynomial12)
        for (int k = 0; k < slot::BACKGROUND_BLOCK; ++k, tk *= t)
          d[static_cast<size_t>(slot::B6 + k)] = tk;
      if (m.kind != BackgroundKind::PolynomialDebye) return;
      // d/dA = sin(QR)/(QR); d/dR = A (QR cos(QR) - sin(QR)) / (R QR).
      const float q = debye_q(m, x);
      for (size_t n = 0; n < 6; ++n) {
        float da = 0.0f, dr = 0.0f;
        // Where Q is not positive the derivatives stay 0, matching the zero value of
        // debye_background.
        if (q > 0.0f) {
          const float qr = q * m.R[n];
          const float sn = std::sin(qr), cs = std::cos(qr);
          da = sn / qr;
          dr = m.A[n] * (cs * qr - sn) / (m.R[n] * qr);
        }
        d[slot::AMPLITUDE + n] = da;
        d[slot::DISTANCE + n] = dr;
      }
      return;
    }
    case BackgroundKind::File: {
      // The value here is FileScale BackRead[1] + FileAdd, so the abscissa coefficients have no
      // effect.
      if (p.NPTS < 2) {
        d[slot::FILE_SCALE] = p.BackRead[1];
        d[slot::FILE_ADD] = 1.0f;
        d[slot::FILE_XSCALE] = d[slot::FILE_XSHIFT] = 0.0f;
        return;
      }
      // value = f b(r(x')) + c with x' = x (1 + s) + shift and b linear in r on segment j.
      const FileSegment s = file_segment(m, p, i);
      const float slope = p.BackRead[s.j + 1] - p.BackRead[s.j];
      // Chain rule: d(value)/dx' = FileScale slope drdx, with dx'/dFileXShift 1 and
      // dx'/dFileXScale x. For example, FileScale 2, slope 10 and Step 0.02 (drdx 50) give 1000.
      const float dshift = m.FileScale * slope * s.drdx;
      d[slot::FILE_SCALE] = p.BackRead[s.j] + slope * s.frac;
      d[slot::FILE_ADD] = 1.0f;
      d[slot::FILE_XSCALE] = dshift * x;
      d[slot::FILE_XSHIFT] = dshift;
      return;
    }
    default:
      return;
  }
}

void add_background_derivatives(const BackgroundModel& m, const Pattern& p, int i,
                                std::span<float> D) {
  if (m.Nterms == 0) return;
  std::array<float, NGL + 1> d;  // only the model's slots are written and read
  background_slot_derivatives(m, p, i, d);
  for (int k = 0; k < m.Nterms; ++k) {
    const BackgroundTerm& t = m.terms[static_cast<size_t>(k)];
    // Several slots may share one parameter number, and += adds their shares.
    D[static_cast<size_t>(t.ParNo)] += t.Mult * d[static_cast<size_t>(t.slot)];
  }
}

// Linear, Spline and Fourier keep their Backg, which only initialise_background fills.
void compute_background(const BackgroundModel& m, Pattern& p) {
  switch (m.kind) {
    case BackgroundKind::Polynomial:
    case BackgroundKind::Polynomial12:
      for (int i = 1; i <= p.NPTS; ++i) p.Backg[i] = polynomial_background(m, p.X[i]);
      return;
    case BackgroundKind::PolynomialDebye:
      for (int i = 1; i <= p.NPTS; ++i)
        p.Backg[i] = polynomial_background(m, p.X[i]) + debye_background(m, p.X[i]);
      return;
    case BackgroundKind::File:
      for (int i = 1; i <= p.NPTS; ++i) p.Backg[i] = file_background(m, p, i);
      return;
    default:
      return;
  }
}

void interpolate_background_points(Report& report, std::span<const float> pos,
                                   std::span<const float> inten, int n, bool spline, Pattern& p) {
  // Without background points or pattern points, Backg is left as it is.
  if (n < 1 || p.NPTS < 1) return;
  // Entries 0..n are copied because the lists are 1-based with entry 0 unused.
  std::vector<float> x(pos.begin(), pos.begin() + n + 1), y(inten.begin(), inten.begin() + n + 1);
  // For example, a last point at 80 with Thmax 90 appends (90, y_n), so points past 80 get the
  // flat y_n.
  if (x[static_cast<size_t>(n)] < p.Thmax) {
    x.push_back(p.Thmax);
    y.push_back(y[static_cast<size_t>(n)]);
    ++n;
  }
  if (spline) {
    std::vector<float> y2(x.size(), 0.0f);
    spline_setup(report, x, y, n, SPLINE_NATURAL, SPLINE_NATURAL, y2);
    for (int i = 1; i <= p.NPTS; ++i)
      p.Backg[i] = p.X[i] < x[1] ? y[1] : spline_value(report, x, y, y2, n, p.X[i]);
    return;
  }
  // Between the first background point beyond the abscissa and the one before it; the abscissas
  // increase, so that point only moves forward.
  int k = 2;
  for (int i = 1; i <= p.NPTS; ++i) {
    const float xi = p.X[i];
    if (xi < x[1]) {
      p.Backg[i] = y[1];
      continue;
    }
    while (k <= n && !(x[static_cast<size_t>(k)] > xi)) ++k;
    // This case arises only when the abscissa is not below the last background point.
    if (k > n) {
      p.Backg[i] = y[static_cast<size_t>(n)];
      continue;
    }
    const size_t a = static_cast<size_t>(k - 1), b = static_cast<size_t>(k);
    p.Backg[i] = y[a] + (y[b] - y[a]) * (xi - x[a]) / (x[b] - x[a]);
  }
  // The last point takes the value of the point before it.
  if (p.NPTS > 1) p.Backg[static_cast<size_t>(p.NPTS)] = p.Backg[static_cast<size_t>(p.NPTS - 1)];
}

void initialise_background(ModelStore& store) {
  const RunSettings& s = store.settings();
  Pattern& p = store.pattern();
  const BackgroundModel m = background_model(s);
  switch (m.kind) {
    case BackgroundKind::Linear:
    case BackgroundKind::Spline:
      // Nba serves as the number of background points, capped at IBACP.
      interpolate_background_points(store, s.BackPos, s.BackInt, std::min(s.Nba, IBACP),
                                    m.kind == BackgroundKind::Spline, p);
      return;
    case BackgroundKind::Fourier:
      // The starting background is the one read from the file, when the job read one.
      std::copy(p.BackRead.begin(), p.BackRead.end(), p.Backg.begin());
      return;
    default:
      compute_background(m, p);
      return;
  }
}

BackgroundModel prepare_background(ModelStore& store) {
  // For Linear, Spline and Fourier, Backg is untouched here and the returned model carries no
  // terms.
  const BackgroundModel m = background_model(store.settings());
  compute_background(m, store.pattern());
  return m;
}

}  // namespace kestovar
