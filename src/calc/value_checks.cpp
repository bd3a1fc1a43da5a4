/*
 * Checks that the values feeding the calculated pattern are finite and stops the job at the first
 * one that is not. check_reflection_values tests every value of one reflection in a single
 * conjunction, so the usual all-finite case returns at once. Only on a failure does it build the
 * reflection's description and test the values again one by one in a fixed order, so the first
 * non-finite quantity in that order is the one reported. check_point_value does the same for the
 * background and calculated intensity of one point. Every report goes through stop_not_finite,
 * which writes each line to the output unit and the text window before the stop box.
 */
#include "calc/value_checks.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "calc/reflection_stage.h"
#include "model/model_store.h"
#include "model/reflection.h"
#include "profile/phase_profile.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

// Exponent form, width 12 with four decimals, trimmed of its padding; used for the reported value
// and for values too large or too small for slot_text's plain form.
std::string value_text(double v) {
  return text::trim(text::fmt_e(v, 12, 4));
}

// Uni 1 is time of flight and 2 is energy; any other value labels the abscissa as an angle in the
// messages.
std::string abscissa_name(const RunSettings& s) {
  return s.Uni == 1 ? "T.O.F." : s.Uni == 2 ? "Energy" : "2theta";
}

// Shows the account in the output listing and the text window, then stops with it.
[[noreturn]] void stop_not_finite(ModelStore& store, const std::string& what,
                                  const std::string& where, double value,
                                  const std::string& model) {
  // The first line always names the quantity, the place and the value. A non-empty `model` adds a
  // second line with the parameters that feed the quantity. The stop box shows only the first
  // line.
  std::vector<std::string> lines = {" => " + what + " " + where +
                                    " is not a finite number: " + value_text(value)};
  if (!model.empty()) lines.push_back(" => " + model);
  for (const std::string& line : lines) {
    write_unit(store, unit::OUT, line);
    show_message(store, line);
  }
  stop_box(store, lines.front());
}

// k indexes the reflection list directly. The packed Code gives h, k, l and the phase, each index
// in three columns and the position as F9.3, for example "(  0  0  4) of phase 1 at 2theta =
// 35.120".
std::string reflection_where(const ModelStore& store, int k, float position) {
  const Reflection& r = store.job->reflections.refl[static_cast<size_t>(k)];
  const ReflectionCode c = unpack_reflection_code(r.Code);
  return "of reflection (" + fmt_i(c.h, 3) + fmt_i(c.k, 3) + fmt_i(c.l, 3) + ") of phase " +
         std::to_string(c.phase) + " at " + abscissa_name(store.job->settings) + " =" +
         fmt_f(position, 9, 3);
}

// "name = value", the value with four decimals, or in exponent form when it is large or small.
std::string slot_text(const char* name, float v) {
  // Zero stays plain so it does not print in exponent form. For example, 123.4 gives "123.4000",
  // while 0.0005 (below 1e-3) and 2.0e6 go to exponent form.
  const bool plain = v == 0.0f || (std::fabs(v) >= 1.0e-3f && std::fabs(v) < 1.0e6f);
  return std::string(name) + " = " + (plain ? text::trim(fmt_f(v, 12, 4)) : value_text(v));
}

bool finite(float v) {
  return std::isfinite(v);
}

}  // namespace

void check_reflection_values(ModelStore& store, int k, const PhaseProfile& p,
                             const ReflectionGeometry& g, const IntensityTerms& it,
                             const PeakData& pd, std::span<const float> derivatives) {
  const Corrections& c = it.corr;
  // The common case costs one test per value.
  // The height of the peak, as the point stage forms its contributions.
  const float height = pd.H > 0.0f ? pd.J * pd.Lp / pd.H : pd.J * pd.Lp;
  bool all = finite(g.P) && finite(g.widths.H) && finite(pd.eta) && finite(it.FsqRaw) &&
             finite(c.P) && finite(c.R) && finite(c.A) && finite(c.E) && finite(it.CorrK) &&
             finite(pd.Lp) && finite(pd.J) && finite(height);
  // An empty span adds nothing to the test.
  for (float d : derivatives) all = all && finite(d);
  if (all) return;

  const RunSettings& s = store.settings();
  // When the position itself is not finite, Tk is shown in its place so the location still reads
  // as a number.
  const std::string where = reflection_where(store, k, finite(g.P) ? g.P : g.Tk);
  // The order of these tests sets which quantity is reported when several fail. stop_not_finite
  // does not return, so the first failing test ends the job.
  if (!finite(g.P)) stop_not_finite(store, "Peak position", where, g.P, "");
  if (!finite(g.widths.H)) stop_not_finite(store, "Peak width (FWHM)", where, g.widths.H, "");
  if (!finite(pd.eta)) stop_not_finite(store, "Peak shape parameter", where, pd.eta, "");
  if (!finite(it.FsqRaw))
    stop_not_finite(
        store, "Squared structure factor", where, it.FsqRaw,
        "check the displacement parameters and occupancies of phase " + std::to_string(p.phase));
  if (!finite(c.P))
    stop_not_finite(store, "Preferred orientation factor", where, c.P,
                    slot_text("Pref1", p.Pref1) + ", " + slot_text("Pref2", p.Pref2) + ", Nor" +
                        fmt_i(s.Nor, 2));
  if (!finite(c.R)) stop_not_finite(store, "Surface roughness factor", where, c.R, "");
  if (!finite(c.A)) stop_not_finite(store, "Absorption factor", where, c.A, "");
  if (!finite(c.E)) stop_not_finite(store, "Extinction factor", where, c.E, "");
  if (!finite(it.CorrK))
    stop_not_finite(store, "Overall temperature factor exp(-2 Bov s^2)", where, it.CorrK,
                    slot_text("Bov", it.Bov));
  if (!finite(pd.Lp))
    stop_not_finite(store, "Lorentz-polarisation and absorption factor", where, pd.Lp,
                    slot_text("muR", s.muR));
  // Built only once Lp is known to be finite; it lists the factors of the intensity so the one out
  // of range can be seen beside J or the height.
  const std::string factors = slot_text("Scale", it.Scale) + ", " + slot_text("|F|^2", it.FsqRaw) +
                              ", " + slot_text("CorrK", it.CorrK) + " (" + slot_text("P", c.P) +
                              "), " + slot_text("LpMult", pd.Lp);
  if (!finite(pd.J)) stop_not_finite(store, "Integrated intensity", where, pd.J, factors);
  if (!finite(height))
    stop_not_finite(store, "Peak height", where, height, factors + ", " + slot_text("FWHM", pd.H));
  // Starts at 1 because index 0 is unused; n is reported as the parameter number.
  for (size_t n = 1; n < derivatives.size(); ++n)
    if (!finite(derivatives[n]))
      stop_not_finite(store,
                      "Derivative of the squared structure factor by parameter no." +
                          fmt_i(static_cast<int>(n), 4),
                      where, derivatives[n], "");
}

// i indexes Ycalc, Backg and X directly.
void check_point_value(ModelStore& store, int i) {
  const Pattern& p = store.pattern();
  const size_t u = static_cast<size_t>(i);
  if (finite(p.Ycalc[u]) && finite(p.Backg[u])) return;
  const std::string where = "at point" + fmt_i(i, 6) + ", " + abscissa_name(store.settings()) +
                            " =" + fmt_f(p.X[u], 9, 3);
  // The background is reported first when it fails. Otherwise the early return above leaves the
  // calculated intensity as the value that is not finite, so it is reported without another test.
  if (!finite(p.Backg[u])) stop_not_finite(store, "Background", where, p.Backg[u], "");
  stop_not_finite(store, "Calculated intensity", where, p.Ycalc[u], "");
}

}  // namespace kestovar
