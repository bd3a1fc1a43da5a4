/*
 * Turns the codewords of the global, phase, atom and propagation-vector slots into parameter
 * numbers, reads the limits of refined parameters, derives imaginary moment components that a
 * constraint fixes, and checks that the numbers in use run from 1 to NPAR. check_parameter_numbers
 * reads the ParNo values the decode functions set and the limits read_hard_limits stores,
 * renumbering both when a parameter lost all its codewords to a symmetry constraint listed in
 * reader.Released, which it then empties. A fault stops the job with a boxed message or the line
 * report.
 */
#include "controlfile/parameters.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/numeric.h"
#include "controlfile/line_reader.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

void decode_checked(Report& report, ParamSlot& slot) {
  // decode_slot sets ParNo from the codeword; a number beyond MSZ stops the job here.
  decode_slot(slot);
  if (slot.ParNo > MSZ) {
    show_value(report, "                        Error in a code: ", 0, slot.code, 2);
    show_value(report, "    The maximum number of parameters is: ", MSZ, 0, 1);
    stop_box(report, " Error in a code ");
  }
}

}  // namespace

void decode_global_codewords(ModelStore& store) {
  RunSettings& s = store.settings();
  for (int k = 1; k <= NGL; ++k) decode_checked(store, s.Global[k]);
}

void decode_phase_codewords(ModelStore& store, int n) {
  Phase& ph = store.phase(n);
  for (int k = 1; k <= MPAR; ++k) decode_checked(store, ph.slot[k]);
  // Only |Nvk| propagation vectors are decoded, and at most NEQV of them.
  for (int v = 1; v <= std::min(std::abs(ph.Nvk), NEQV); ++v)
    for (ParamSlot& c : ph.kvec[v]) decode_checked(store, c);
}

void complete_imaginary_moments(ModelStore& store, int n) {
  Phase& ph = store.phase(n);
  // Only with Hel 1 are the imaginary components tied to the real ones; the derived component
  // loses its parameter number, multiplier and codeword, so it is no longer refined.
  if (ph.Hel != 1) return;
  const float ca = std::cos(ph.DirectCell[3] * DEG_TO_RAD);
  const float cb = std::cos(ph.DirectCell[4] * DEG_TO_RAD);
  const float cg = std::cos(ph.DirectCell[5] * DEG_TO_RAD);
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    auto& sl = store.job->atoms[a].slot;
    namespace as = atom_slot;
    if (ph.Jbt == 1 && sl[as::RZ].ParNo != 0) {
      const float rx = sl[as::RX].value, ry = sl[as::RY].value, rz = sl[as::RZ].value;
      const float ix = sl[as::IX].value, iy = sl[as::IY].value;
      const float den = rz + rx * cb + ry * ca;
      // Without a solution (the real part has no component that can absorb the product)
      // the control-file value is kept.
      if (std::fabs(den) > 1.0e-12f) {
        ParamSlot& iz = sl[as::IZ];
        // IZ is solved so that the real and imaginary vectors are orthogonal, their scalar product
        // taken with the cosines of the cell angles and unit axis lengths: rx ix + ry iy + rz iz +
        // (rx iy + ry ix) cg + (rx iz + rz ix) cb + (ry iz + rz iy) ca = 0.
        iz.value = -(rx * ix + ry * iy + (ry * ix + rx * iy) * cg + rz * (ix * cb + iy * ca)) / den;
        iz.ParNo = 0;
        iz.Mult = 0.0f;
        iz.code = 0.0f;
      }
    } else if (ph.Jbt == -1 && sl[as::RPHI].ParNo != 0) {
      const float rphi = sl[as::RPHI].value, rtheta = sl[as::RTHETA].value,
                  itheta = sl[as::ITHETA].value;
      ParamSlot& iphi = sl[as::IPHI];
      // IPHI is chosen so the two directions are perpendicular, cos(IPHI - RPHI) = -1/(tan RTHETA
      // tan ITHETA): with both thetas at 60 degrees, prod = -1/3 and IPHI = RPHI + 109.47. A zero
      // tangent gives prod 2, and with any |prod| above 1 IPHI keeps its value.
      if (std::fabs(rtheta - itheta) <= 90.0f) {
        const float tr = std::tan(rtheta * DEG_TO_RAD), ti = std::tan(itheta * DEG_TO_RAD);
        const float prod = (tr != 0.0f && ti != 0.0f) ? -1.0f / (tr * ti) : 2.0f;
        if (std::fabs(prod) <= 1.0f) iphi.value = rphi + std::acos(prod) * RAD_TO_DEG;
      } else {
        // With thetas more than 90 degrees apart, equal phi and ITHETA 90 degrees above RTHETA
        // make the directions perpendicular in one plane.
        iphi.value = rphi;
        sl[as::ITHETA].value = rtheta + 90.0f;
      }
      iphi.ParNo = 0;
      iphi.Mult = 0.0f;
      iphi.code = 0.0f;
    }
  }
}

void decode_atom_codewords(ModelStore& store, int n) {
  Phase& ph = store.phase(n);
  // Pattern-matching phases keep their atom codewords undecoded and AtomExtras unchanged.
  if (is_pattern_matching_job(ph.Jbt)) return;
  ph.AtomExtras = 0;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    AtomSite& at = store.job->atoms[a];
    // AtomExtras follows the last atom that sets it: N_t 2 or 3 gives 1, N_t 4 gives 3 and a
    // nonzero imaginary value gives 2, so a later atom with N_t 2 turns an earlier 3 back to 1;
    // |Jbt| 4 ends it at 1 whatever the atoms.
    if (at.N_t == 2 || at.N_t == 3) ph.AtomExtras = 1;
    if (at.N_t == 4) ph.AtomExtras = 3;
    for (int k = 1; k <= NAT_P; ++k) {
      decode_checked(store, at.slot[k]);
      const bool imaginary = k >= atom_slot::IMAG_FIRST && k < atom_slot::IMAG_FIRST + 3;
      if (imaginary && at.slot[k].value != 0.0f) ph.AtomExtras = 2;
    }
  }
  // Runs after decoding because it tests the ParNo of the real components.
  complete_imaginary_moments(store, n);
  if (std::abs(ph.Jbt) == 4) ph.AtomExtras = 1;
}

void read_hard_limits(ModelStore& store) {
  RunSettings& s = store.settings();
  ParameterLimits& lim = store.job->limits;
  // Limits of 1..NPAR are cleared first, so a parameter with no limits line has none.
  for (int k = 1; k <= std::min(s.NPAR, MSZ); ++k) {
    lim.HasLimits[k] = 0;
    lim.Low[k] = lim.High[k] = 0.0f;
  }
  write_unit(store, unit::OUT, "");
  write_unit(store, unit::OUT, " => The following parameter limits have been read:");
  write_unit(store, unit::OUT, "");
  int largest = 0;
  for (int i = 1; i <= s.Nre; ++i) {
    const LineValues f = read_line_values(store, "IFF");
    const int k = f.i(0);
    const float lo = f.r(1);
    const float hi = f.r(2);
    // A number outside 1..MSZ stops with the line report; a number repeated on a later line
    // replaces the earlier limits.
    if (k < 1 || k > MSZ) {
      show_value(store, " => Illegal parameter number in a limits line: ", k, 0, 1);
      report_line_error(store, 2, store.job->reader.PcrLineBuf, 1, store.job->reader.PcrLine);
    }
    lim.HasLimits[k] = 1;
    lim.Low[k] = lo;
    lim.High[k] = hi;
    largest = std::max(largest, k);
    write_unit(store, unit::OUT,
               "  -> Parameter no.: " + text::fmt_i(k, 4) + " Limits: " + text::fmt_f(lo, 10, 4) +
                   text::fmt_f(hi, 10, 4));
  }
  // For a search job NPAR becomes the largest number given a limit, 0 when Nre is 0.
  if (is_search_job(s)) s.NPAR = largest;
}

namespace {

// A codeword whose parameter number is above NPAR would leave its quantity unrefined without a
// word: every such codeword is reported with both numbers, then the job stops.
void check_parameters_within_count(ModelStore& store) {
  const RunSettings& s = store.settings();
  const JobRecords& job = *store.job;
  int found = 0;
  auto check = [&](const ParamSlot& p, const std::string& where) {
    // Numbers up to NPAR, including 0 for an unrefined value, pass, and numbers above MSZ are
    // skipped here.
    if (p.ParNo <= s.NPAR || p.ParNo > MSZ) return;
    // Every offending codeword is counted but only the first ten are listed; the rest appear as
    // one count.
    if (++found > 10) return;
    const std::string line = " => Codeword " + text::trim(text::fmt_f(p.code, 10, 2)) + " (" +
                             where + ") uses parameter " + std::to_string(p.ParNo) +
                             ", but the control file refines " + std::to_string(s.NPAR) +
                             " parameters";
    show_message(store, line);
    write_unit(store, unit::OUT, line);
  };
  for (int k = 1; k <= NGL; ++k) check(s.Global[k], "global value " + std::to_string(k));
  for (int n = 1; n <= s.Nph; ++n) {
    const Phase& ph = job.phases[n];
    const std::string phase = "phase " + std::to_string(n);
    for (int k = 1; k <= MPAR; ++k) check(ph.slot[k], phase + ", value " + std::to_string(k));
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (int k = 1; k <= NAT_P; ++k)
        check(job.atoms[a].slot[k], "atom " + text::trim(job.atoms[a].Label) + " of " + phase +
                                        ", value " + std::to_string(k));
    for (int v = 1; v <= std::min(std::abs(ph.Nvk), NEQV); ++v)
      for (const ParamSlot& c : ph.kvec[v])
        check(c, "propagation vector " + std::to_string(v) + " of " + phase);
  }
  if (found == 0) return;
  if (found > 10)
    show_message(store, " => ... and " + std::to_string(found - 10) + " more such codewords");
  stop_box(store, " Codewords beyond the number of refined parameters ");
}

// Every decoded codeword of the job.
template <typename F>
void for_each_codeword(ModelStore& store, F f) {
  RunSettings& s = store.settings();
  JobRecords& job = *store.job;
  for (int k = 1; k <= NGL; ++k) f(s.Global[k]);
  for (int n = 1; n <= s.Nph; ++n) {
    Phase& ph = job.phases[n];
    for (int k = 1; k <= MPAR; ++k) f(ph.slot[k]);
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (int k = 1; k <= NAT_P; ++k) f(job.atoms[a].slot[k]);
    for (int v = 1; v <= std::min(std::abs(ph.Nvk), NEQV); ++v)
      for (ParamSlot& c : ph.kvec[v]) f(c);
  }
}

// A parameter whose only codewords a symmetry constraint took away (a coordinate its site
// fixes, a cell angle its Laue class fixes) would be a hole: the parameters above it move down
// by one, with their limits, and NPAR with them. The user's own holes still stop the job.
void close_released_parameters(ModelStore& store) {
  RunSettings& s = store.settings();
  std::vector<int> released = store.job->reader.Released;
  std::sort(released.begin(), released.end());
  // Duplicates are dropped so that a number is closed once.
  released.erase(std::unique(released.begin(), released.end()), released.end());
  std::vector<char> used(static_cast<size_t>(MSZ) + 2, 0);
  for_each_codeword(store, [&](const ParamSlot& p) {
    if (p.ParNo >= 1 && p.ParNo <= MSZ) used[static_cast<size_t>(p.ParNo)] = 1;
  });
  ParameterLimits& lim = store.job->limits;
  // Released numbers are taken from the highest down: closing one only moves the numbers above it,
  // so the lower ones still waiting keep their meaning and their used flags. Example: NPAR 5,
  // released 2 and 4, neither used: 4 goes first, 5 becomes 4 with its limits and NPAR becomes 4;
  // then 2 goes, 3 and 4 become 2 and 3 and NPAR becomes 3.
  for (auto it = released.rbegin(); it != released.rend(); ++it) {
    const int p = *it;
    // A released number still used by another codeword, or outside 1..NPAR, is left as it is.
    if (p < 1 || p > std::min(s.NPAR, MSZ) || used[static_cast<size_t>(p)]) continue;
    for_each_codeword(store, [&](ParamSlot& q) {
      if (q.ParNo > p && q.ParNo <= MSZ) --q.ParNo;
    });
    // Limits move down with their parameters, and the freed top entry is cleared.
    for (int k = p; k < s.NPAR; ++k) {
      lim.HasLimits[k] = lim.HasLimits[k + 1];
      lim.Low[k] = lim.Low[k + 1];
      lim.High[k] = lim.High[k + 1];
    }
    lim.HasLimits[s.NPAR] = 0;
    lim.Low[s.NPAR] = lim.High[s.NPAR] = 0.0f;
    --s.NPAR;
    const std::string line = " => Parameter " + std::to_string(p) +
                             " moves no value under the constraints of symmetry: the parameters "
                             "above it are numbered one lower";
    show_message(store, line);
    write_unit(store, unit::OUT, line);
  }
  store.job->reader.Released.clear();
}

}  // namespace

void check_parameter_numbers(ModelStore& store) {
  RunSettings& s = store.settings();
  // Only jobs with |Job| below 2 that are not searches are checked.
  if (std::abs(s.Job) >= 2 || is_search_job(s)) return;
  // The count check runs before the renumbering, so its messages quote the numbers the user wrote.
  check_parameters_within_count(store);
  const int declared = s.NPAR;
  close_released_parameters(store);
  if (s.NPAR != declared) {
    const std::string line =
        " => Number of Least-Squares parameters varied, with the constraints "
        "of symmetry: " +
        text::fmt_i(s.NPAR, 5);
    show_message(store, line);
    write_unit(store, unit::OUT, line);
  }
  JobRecords& job = *store.job;
  std::vector<char> used(static_cast<size_t>(MSZ) + 2, 0);
  auto mark = [&](int p) {
    if (p >= 1 && p <= MSZ) used[static_cast<size_t>(p)] = 1;
  };
  for (int k = 1; k <= NGL; ++k) mark(s.Global[k].ParNo);
  for (int n = 1; n <= s.Nph; ++n) {
    const Phase& ph = job.phases[n];
    for (int k = 1; k <= MPAR; ++k) mark(ph.slot[k].ParNo);
    // Parameters that drive atoms of the phase, each counted once however many values
    // it ties together.
    int atomic = 0;
    std::vector<char> in_atoms(static_cast<size_t>(MSZ) + 2, 0);
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (int k = 1; k <= NAT_P; ++k) {
        const int p = job.atoms[a].slot[k].ParNo;
        // Example: two atoms whose x codewords both use parameter 11 add 1 to AtomicRefined, not
        // 2; numbers above NPAR are marked but not counted.
        if (p >= 1 && p <= std::min(s.NPAR, MSZ) && !in_atoms[static_cast<size_t>(p)]) {
          in_atoms[static_cast<size_t>(p)] = 1;
          ++atomic;
        }
        mark(p);
      }
    job.phases[n].AtomicRefined = atomic;
    for (int v = 1; v <= std::min(std::abs(ph.Nvk), NEQV); ++v)
      for (const ParamSlot& c : ph.kvec[v]) mark(c.ParNo);
  }
  bool hole = false;
  // Every number in 1..NPAR that no codeword uses is reported before the single stop, so the
  // listing names all holes at once.
  for (int p = 1; p <= std::min(s.NPAR, MSZ); ++p) {
    if (used[static_cast<size_t>(p)]) continue;
    hole = true;
    show_value(store, " => Hole in the matrix!, missing element:", p, 0, 1);
    write_unit(store, unit::OUT,
               " => Hole in the matrix!, element " + text::fmt_i(p, 3) +
                   "in the Normal matrix is missing");
    const std::string why = " => No codeword refers to parameter " + std::to_string(p) +
                            " of the " + std::to_string(s.NPAR) +
                            " declared: number the codewords from 1 to NPAR without gaps";
    show_message(store, why);
    write_unit(store, unit::OUT, why);
  }
  if (hole) stop_box(store, " Hole(s) in the Normal Matrix ");
}

void read_search_line(ModelStore& store) {
  RunSettings& s = store.settings();
  const LineValues f = read_line_values(store, "IIII");
  s.Nconfg = f.i(0);
  s.Nsolu = f.i(1);
  s.Num_Ref = f.i(2);
  s.Nscalef = f.i(3);
  write_out_sum(store, "  => A number of " + text::fmt_i(s.Nconfg, 7) +
                           " random configurations will be tested on " + text::fmt_i(s.Num_Ref, 4) +
                           " observations");
  write_out_sum(store, "     The best " + text::fmt_i(s.Nsolu, 3) + " solutions will be printed");
  // Any nonzero Nscalef selects the automatic scale factor.
  if (s.Nscalef != 0)
    write_out_sum(store, "     The scale factor will be calculated automatically");
}

}  // namespace kestovar
