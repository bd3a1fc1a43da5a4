/*
 * Builds the observed pattern of a job in the store. A job with |Job| below 2 reads the intensity
 * file and then may divide it by a correction curve, change the profile mode, set unit weights and
 * note step reduction. Any other job builds equally spaced abscissas from the run settings' range
 * and step. Both paths then check the point count against IDSZ and echo the range in the units
 * that Uni selects. repair_zero_counts runs separately on the filled pattern, and every array is
 * indexed from 1.
 */
#include "data/pattern_data.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "data/intensity_data.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

using text::fmt_f;
using text::fmt_i;

// For each point this computes a correction c and a variance term v at abscissa x. With CorFunc 1
// they come from polynomials: c is the sum of CorA[k]·x^(k-1) and v is the sum of
// (CorB[k]·x^(k-1))². For example, NCor 2, CorA {1, 0.5} and x 2 give c = 1 + 1 = 2. Any other
// CorFunc uses an exponential term plus Gaussian terms.
void apply_intensity_corrections(ModelStore& store) {
  RunSettings& s = store.settings();
  Pattern& p = store.pattern();
  for (int i = 1; i <= p.NPTS; ++i) {
    const float x = p.X[i];
    float c = 0.0f, v = 0.0f;
    if (s.CorFunc == 1) {
      float xp = 1.0f;
      for (int k = 1; k <= s.NCor; ++k) {
        c += s.CorA[k] * xp;
        v += s.CorB[k] * s.CorB[k] * xp * xp;
        xp *= x;
      }
    } else {
      const float x2 = x * x;
      const float e = std::exp(-s.CorA[3] / x2) / (x2 * x2 * x);
      c = s.CorA[1] + s.CorA[2] * e;
      v = s.CorB[1] * s.CorB[1] +
          (s.CorB[2] * s.CorB[2] - s.CorB[3] * s.CorB[3] * s.CorA[2] * s.CorA[2] / x2) * e * e;
      // Gaussian terms come in (height, width) pairs from index 4, and the loop runs only while
      // both members exist. NCor 7 uses pairs (4,5) and (6,7), while NCor 8 leaves CorA[8] unused.
      for (int k = 4; k + 1 <= s.NCor; k += 2) {
        const float g = std::exp(-s.CorA[k + 1] * x2);
        c += s.CorA[k] * g;
        v += (s.CorB[k] * s.CorB[k] - (x * s.CorA[k]) * (x * s.CorA[k])) * g * g;
      }
    }
    // A zero correction would divide by zero, so the point keeps its intensity and variance.
    if (c == 0.0f) continue;  // no correction defined at this point
    const float y_old = p.Yobs[i];
    p.Yobs[i] = y_old / c;
    // The new variance is v/y plus the old variance divided by c². A zero count drops the first
    // term.
    p.Variance[i] = (y_old != 0.0f ? v / y_old : 0.0f) + p.Variance[i] / (c * c);
  }
}

void read_pattern_data(ModelStore& store) {
  RunSettings& s = store.settings();
  Pattern& p = store.pattern();
  // A job on integrated intensities alone has no pattern.
  if (s.Cry != 0) return;
  // Of the branches here, only the data-reading one can leave the step uneven, which is why Prf 1
  // is switched to -3 below when ConstantStep is false.
  if (std::abs(s.Job) < 2) {
    show_message(store, " => Reading intensity file *.DAT...");
    read_intensity_data(store);
    if (s.Cor == 2 && s.CorKind == 2) apply_intensity_corrections(store);
    if (s.Prf == 1 && !p.ConstantStep) s.Prf = -3;
    if (s.Iwg == 2)
      for (int i = 1; i <= p.NPTS; ++i) p.Variance[i] = 1.0f;
    if (s.Ste > 1) {
      write_out_sum(store, " => The number of data points has been reduced");
      write_out_sum(store, "    by a factor of " + fmt_i(s.Ste, 2));
    }
  } else {
    // A pattern calculation builds its abscissas with a constant step.
    const double n = s.Step != 0.0f ? (s.Thmax - s.Thmin) / s.Step + 1.5 : 0.0;
    // A range without a single point (zero step, end before start) is refused.
    if (!(n >= 1.0) || n > 1.0e9) {
      // The negated test also catches a NaN count, and the upper bound keeps the count convertible
      // to int.
      stop_box(store, " => Invalid range or step of the calculated pattern ");
    }
    // The added 1.5 counts both ends and rounds. Thmin 10, Thmax 20 and Step 0.5 give 20 + 1.5 =
    // 21.5, which truncates to 21 points from 10 to 20.
    const int npts = static_cast<int>(n);
    if (npts > IDSZ) {
      write_listing(store, " => Program can handle only" + fmt_i(IDSZ, 6) + " points");
      write_listing(store, fmt_i(npts, 8) + " points were input");
      show_message(store, " Too many data points NPTS>IDSZ!");
      stop_box(store, " Too many data points ");
    }
    p.NPTS = npts;
    p.Thmin = s.Thmin;
    p.Step = s.Step;
    p.ConstantStep = true;
    // One abscissa past the last point is filled as well.
    for (int i = 1; i <= npts + 1; ++i) p.X[i] = s.Thmin + static_cast<float>(i - 1) * s.Step;
    p.Thmax = npts > 0 ? p.X[npts] : s.Thmin;
    for (int i = 1; i <= npts; ++i) {
      p.Variance[i] = 1.0f;
      p.Ncount[i] = 1;
    }
  }
  // For a calculation this repeats the check above, but for read data it is the only limit check.
  if (p.NPTS > IDSZ) {
    write_listing(store, " => Program can handle only" + fmt_i(IDSZ, 6) + " points");
    write_listing(store, fmt_i(p.NPTS, 8) + " points were input");
    show_message(store, " Too many data points NPTS>IDSZ!");
    stop_box(store, " Too many data points ");
  }
  if (s.Uni == 1) {
    write_out_sum(store, " ==> T.O.F. range, and number of points:");
    write_out_sum(store,
                  "    TOFmin: " + fmt_f(p.Thmin, 10, 3) + "  TOFmax: " + fmt_f(p.Thmax, 10, 3));
    write_out_sum(store, "    No. of points: " + fmt_i(p.NPTS, 6));
  } else if (s.Uni == 2) {
    write_out_sum(store, " ==> Energy range, and number of points:");
    write_out_sum(store, "   Emin: " + fmt_f(p.Thmin, 10, 3) + "  Emax: " + fmt_f(p.Thmax, 10, 3));
    write_out_sum(store, "    No. of points: " + fmt_i(p.NPTS, 6));
  } else {
    write_out_sum(store, " ==> Angular range, step and number of points:");
    write_out_sum(store,
                  "     2Thmin: " + fmt_f(p.Thmin, 8, 4) + "  2Thmax: " + fmt_f(p.Thmax, 8, 4) +
                      "  Step: " + fmt_f(p.Step, 8, 4) + "  No. of points: " + fmt_i(p.NPTS, 6));
  }
}

// Any variance below 1e-6 counts as zero counts. Such a point is reported and then given intensity
// 1 and variance 1e6, so it keeps a tiny weight.
void repair_zero_counts(ModelStore& store) {
  Pattern& p = store.pattern();
  for (int i = 1; i <= p.NPTS; ++i) {
    if (p.Variance[i] < 1.0e-6f) {
      write_listing(store, " => Zero counts at step no." + fmt_i(i, 7) +
                               " at 2theta/TOF/E(KeV): " + fmt_f(p.X[i], 8, 4));
      show_value(store, " Zero counts al point no. ", i, 0, 1);
      show_message(store, " Program fix intensity at 1.0 and Variance at 1E6");
      p.Yobs[i] = 1.0f;
      p.Variance[i] = 1.0e6f;
    }
  }
}

}  // namespace kestovar
