/*
 * Collects everything the job report shows from the store into a ReportData and hands it to the
 * HTML renderer. job_report_data calls the gatherers in a fixed order: pattern and reflections
 * first. Then, for refinement jobs only, it gathers the agreement factors, the parameters and the
 * cycle history. The end text comes last, because it reads the parameters already gathered to name
 * the largest shift. write_job_report renders that data and replaces CODE.html with it.
 */
#include "output/job_report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/numeric.h"
#include "calc/apportion.h"
#include "calc/pattern_work.h"
#include "controlfile/instrument_values.h"
#include "lsq/parameter_map.h"
#include "lsq/parameter_names.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

void gather_pattern(const ModelStore& store, ReportStage stage, ReportData& d) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  const Pattern& p = job.pattern;
  // The pattern arrays are 1-based, so the copies start at index 1; the count is clamped to
  // 0..IDSZ to stay inside them.
  const size_t n = static_cast<size_t>(std::clamp(p.NPTS, 0, IDSZ));
  d.x.assign(p.X.begin() + 1, p.X.begin() + 1 + n);
  d.yobs.assign(p.Yobs.begin() + 1, p.Yobs.begin() + 1 + n);
  d.background.assign(p.Backg.begin() + 1, p.Backg.begin() + 1 + n);
  d.ycalc.assign(p.Ycalc.begin() + 1, p.Ycalc.begin() + 1 + n);
  if (stage == ReportStage::Cycle)
    for (size_t i = 0; i < n; ++i) d.ycalc[i] += d.background[i];
  for (int k = 1; k <= std::min(s.Nex, IEXCL); ++k)
    d.excluded.emplace_back(s.ExclLow[static_cast<size_t>(k)], s.ExclHigh[static_cast<size_t>(k)]);
  // Other values of Uni leave the abscissa and unit as ReportData has them.
  if (s.Uni == 1) {
    d.abscissa = "TOF";
    d.unit = "\xC2\xB5s";
  } else if (s.Uni == 2) {
    d.abscissa = "E";
    d.unit = "keV";
  }
}

// The reflections of the first wavelength, at the positions of the last pass (the observed
// position of the peak, zero and instrumental shifts included), with the calculated integrated
// intensity of the listings.
void gather_reflections(ModelStore& store, PatternWork& w, ReportData& d) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  const int nph = std::clamp(s.Nph, 1, NPHT);
  d.phases.resize(static_cast<size_t>(nph));
  for (int p = 1; p <= nph; ++p) {
    ReportPhase& rp = d.phases[static_cast<size_t>(p) - 1];
    const Phase& ph = job.phases[static_cast<size_t>(p)];
    rp.name = text::trim(ph.PhaseName);
    // A phase gets agreement factors only in a refinement job and only when it is not a phase of
    // integrated intensities; RF is also left out for a magnetic job.
    if (std::abs(ph.Irf) != 4 && std::abs(s.Job) < 2) {
      const BraggFactors& b = job.reliability.bragg[static_cast<size_t>(p)];
      rp.RBragg = b.RBragg;
      if (!is_magnetic_job(ph.Jbt)) rp.RF = b.RF;
    }
  }
  const ReflectionList& list = job.reflections;
  const int total = list.profile_total();
  std::vector<ApportionSums> sums;
  if (w.passes > 0) apportion_sums(store, w, sums);
  const InstrumentValues v = instrument_values(s);
  for (int k = 1; k <= total; ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    const ReflectionCode code = unpack_reflection_code(r.Code);
    // Only reflections of a reported phase are kept, and any reflection with a wavelength number
    // above 1 is dropped.
    if (code.phase < 1 || code.phase > nph || code.wavelength > 1) continue;
    ReportTick t;
    t.h = code.h;
    t.k = code.k;
    t.l = code.l;
    t.vector = r.Ivk;
    t.d = r.Q > 0.0f ? 1.0f / std::sqrt(r.Q) : 0.0f;
    // A reflection that the last pass computed keeps that pass's position. Any other reflection is
    // placed from its Tk through the instrument values and gets no calculated intensity.
    const bool passed =
        static_cast<size_t>(k) < w.peaks.size() && w.peaks[static_cast<size_t>(k)].active;
    if (passed) {
      t.position = w.peaks[static_cast<size_t>(k)].P;
    } else {
      t.position = peak_position(v, r.Tk);
    }
    if (passed && static_cast<size_t>(k) < sums.size())
      t.Icalc =
          apportioned_intensity(sums[static_cast<size_t>(k)], reflection_intensity(w, k)).Icalc;
    d.phases[static_cast<size_t>(code.phase) - 1].ticks.push_back(t);
  }
  for (ReportPhase& rp : d.phases)
    std::stable_sort(
        rp.ticks.begin(), rp.ticks.end(),
        [](const ReportTick& a, const ReportTick& b) { return a.position < b.position; });
}

// Every refined parameter by its first quantity: the value, the standard deviation of the
// parameter times the quantity's multiplier and the last shift as the quantity took it (times
// its relaxation factor). A cell parameter is given as the direct-cell value it drives, with the
// deviation and the change of the direct cell.
void gather_parameters(ModelStore& store, ReportData& d) {
  JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  const ParameterMap map = build_parameter_map(store);
  const std::vector<std::string> names = parameter_names(store, map);
  const CycleHistory& h = job.reliability.history;
  for (int n = 1; n <= map.npar; ++n) {
    ReportParameter p;
    p.name = names[static_cast<size_t>(n)];
    // The history's shift is used when the history covers this parameter; otherwise the shift
    // stored with the refined values is used.
    const double shift = static_cast<size_t>(n) < h.shift.size()
                             ? h.shift[static_cast<size_t>(n)]
                             : job.refined.Shift[static_cast<size_t>(n)];
    const double sigma = job.refined.Sigma[static_cast<size_t>(n)];
    const int first = map.first[static_cast<size_t>(n)];
    // A parameter that moves no quantity keeps the default value, sigma and shift of
    // ReportParameter.
    if (first < map.first[static_cast<size_t>(n) + 1]) {
      const Quantity& q =
          map.quantities[static_cast<size_t>(map.by_parameter[static_cast<size_t>(first)])];
      // Phase slots 6 to 11 hold the reciprocal metric, so the report gives the direct cell
      // instead. Its change comes from the cell results when no cycle is recorded, and from the
      // history otherwise.
      if (q.owner == SlotOwner::Phase && q.number >= 6 && q.number <= 11) {
        const size_t c = static_cast<size_t>(q.number - 6), ph = static_cast<size_t>(q.phase);
        p.value = job.phases[ph].DirectCell[c];
        p.sigma = job.results.cell[ph].sigma[c];
        p.shift = h.cycles.empty() ? job.results.cell[ph].change[c] : h.cell_change[ph][c];
      } else {
        p.value = q.slot->value;
        p.sigma = sigma * std::fabs(q.Mult);
        p.shift = shift * q.Mult * relaxation_factor(s, q.group);
      }
    }
    d.parameters.push_back(p);
  }
  // The correlations of the last solution.
  const NormalEquations& ne = job.normal;
  // Correlations need a solved system (positive condition) with at least two and at most npar
  // parameters.
  if (ne.Condition > 0.0 && ne.NPAR >= 2 && ne.NPAR <= map.npar) {
    const int m = ne.NPAR;
    d.correlation_names.assign(names.begin() + 1, names.begin() + 1 + m);
    d.correlation.assign(static_cast<size_t>(m) * static_cast<size_t>(m), 0.0f);
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= m; ++j) {
        // Element (i, j) is ne(i,j) divided by the root of |ne(i,i) ne(j,j)|, stored row by row in
        // an m by m array. Diagonals 4 and 9 with an off-diagonal 3 give 3/6 = 0.5; a zero
        // diagonal gives 0.
        const double dd = std::sqrt(std::fabs(ne.at(i, i) * ne.at(j, j)));
        d.correlation[static_cast<size_t>(i - 1) * static_cast<size_t>(m) +
                      static_cast<size_t>(j - 1)] =
            dd > 0.0 ? static_cast<float>(ne.at(i, j) / dd) : 0.0f;
      }
  }
}

// The parameter whose last shift is largest against its standard deviation.
std::string largest_shift(const ReportData& d) {
  double best = -1.0;
  size_t at = 0;
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    const ReportParameter& p = d.parameters[i];
    // The negated comparison also skips a NaN sigma; on ties the first parameter is kept.
    if (!(p.sigma > 0.0)) continue;
    const double r = std::fabs(p.shift) / p.sigma;
    if (r > best) {
      best = r;
      at = i;
    }
  }
  // With no positive sigma the result is an empty string, and the end text carries it as it is.
  if (best < 0.0) return "";
  return "largest |shift|/sigma " + text::trim(text::fmt_f(best, 12, 2)) + " (" +
         d.parameters[at].name + ")";
}

void gather_end(const ModelStore& store, ReportStage stage, ReportData& d) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  const CycleHistory& h = job.reliability.history;
  const std::string eps = text::trim(text::fmt_f(s.Eps, 12, 2));
  const std::string cycles = std::to_string(h.cycles.size());
  // The cases are tested in this order. A calculation job takes precedence over the stage, and a
  // report after a cycle is in progress even when the history already shows convergence.
  if (std::abs(s.Job) >= 2) {
    d.end = ReportEnd::Calculation;
    d.end_text = "The pattern calculated once, without refinement.";
  } else if (stage == ReportStage::Cycle) {
    d.end = ReportEnd::InProgress;
    const int cycle = h.cycles.empty() ? 0 : h.cycles.back().cycle;
    d.end_text = "After cycle " + std::to_string(cycle) + " of at most " + std::to_string(s.NCY) +
                 "; " + largest_shift(d) + ".";
  } else if (h.converged) {
    d.end = ReportEnd::Converged;
    d.end_text = "After " + cycles + (h.cycles.size() == 1 ? " cycle" : " cycles") +
                 ": every shift below Eps = " + eps + " times its standard deviation.";
  } else if (h.cycles.empty()) {
    d.end = ReportEnd::NotConverged;
    d.end_text = "No refinement cycle was run.";
  } else {
    d.end = ReportEnd::NotConverged;
    d.end_text = "The last of " + std::to_string(s.NCY) + " cycles was run without convergence; " +
                 largest_shift(d) + ".";
  }
}

}  // namespace

ReportData job_report_data(ModelStore& store, PatternWork& work, ReportStage stage) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  ReportData d;
  d.code = text::trim(store.run.PcrCode);
  d.title = text::trim(s.Title);
  d.date = text::trim(store.run.DateTimeText);
  gather_pattern(store, stage, d);
  gather_reflections(store, work, d);
  if (std::abs(s.Job) < 2) {
    const ReliabilityFactors& f = job.reliability.sets.all;
    d.factors = ReportFactors{f.Rp, f.Rwp, f.Rexp, f.Chi2};
    gather_parameters(store, d);
    for (const CycleAgreement& c : job.reliability.history.cycles)
      d.cycles.push_back({c.cycle, c.Rp, c.Rwp, c.Chi2});
  }
  // This call comes last because largest_shift reads d.parameters, which are filled above.
  gather_end(store, stage, d);
  return d;
}

void write_job_report(ModelStore& store, PatternWork& work, ReportStage stage) {
  const std::string name = text::trim(store.run.PcrCode) + ".html";
  const std::string page = render_report(job_report_data(store, work, stage));
  AtomicTextFile file = open_replacement(store, name);
  file.write(page);
  commit_replacement(store, file);
  // Only the final report is announced; the report after each cycle is replaced without a message.
  if (stage == ReportStage::Final) show_message(store, " => Report of the job written to " + name);
}

}  // namespace kestovar
