#include "output/final_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/interrupt.h"
#include "base/messages.h"
#include "calc/apportion.h"
#include "calc/pattern_calculation.h"
#include "calc/pattern_work.h"
#include "calc/reflection_stage.h"
#include "controlfile/control_file_writer.h"
#include "controlfile/line_reader.h"
#include "controlfile/phase_lines.h"
#include "lsq/solution.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "output/analysis_writer.h"
#include "output/counting_noise.h"
#include "output/drawing_files.h"
#include "output/instruction_file.h"
#include "output/integrated_listing.h"
#include "output/job_report.h"
#include "output/pattern_files.h"
#include "output/records.h"
#include "output/reflection_files.h"
#include "output/structure_cif.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using records::num;
using records::str;

int phase_count(const RunSettings& s) {
  return std::clamp(s.Nph, 1, NPHT);
}

// The next line of the control file that is not a comment and holds numbers; false at its end.
// The plot scales and the angular window have at most nine digits: a larger value, or one that is
// not finite, is an input error at its line, before it is converted.
bool next_value_line(ModelStore& store, std::vector<double>& values) {
  std::string line;
  while (read_text_line(store, line)) {
    try {
      values = text::list_numbers(line);
    } catch (const text::FormatError&) {
      values.clear();
    }
    if (values.empty()) continue;
    for (double x : values)
      if (!(std::fabs(x) <= static_cast<double>(MAX_LINE_INTEGER)))
        report_line_fault(store, " => Value out of range (at most 9 digits)", line, 1,
                          store.job->reader.PcrLine);
    return true;
  }
  return false;
}

// The field after `label` in the run's date line ("    Date: dd/mm/yyyy  Time: hh:mm:ss.sss").
std::string date_field(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return std::string(10, ' ');
  return text::pad(text.substr(at + label.size(), 10), 10);
}

float parameter_sigma(const ModelStore& store, const ParamSlot& slot) {
  if (slot.ParNo < 1 || slot.ParNo > MSZ) return 0.0f;
  return store.job->refined.Sigma[static_cast<size_t>(slot.ParNo)] * std::fabs(slot.Mult);
}

// The agreement block of a phase, to the output listing and the summary. A value too large for
// its field (the deviation of the fraction of a phase that the data hardly see) takes the columns
// it needs.
void write_agreement(ModelStore& store, int phase, const PhaseIntensitySums& sums,
                     const PhaseFraction& f) {
  const Phase& ph = store.phase(phase);
  const int jbt = std::abs(ph.Jbt);
  std::vector<std::string> lines;
  if (jbt == 1 || jbt == 5) {
    lines = text::format_records(
        "(A,I3,A,E9.3)",
        {str(" => Phase:"), num(phase), str(" => Magnetic R-factor: "), num(sums.RBragg())},
        text::Overflow::Widen);
  } else {
    lines = text::format_records(
        "(A,I3,A,E9.3,A,F9.3,A,F6.3,A,F7.2,A,F5.2,A)",
        {str(" => Phase:"), num(phase), str(" => Bragg R-factor: "), num(sums.RBragg()),
         str("   Vol:"), num(f.Volume), str("("), num(f.sVolume), str(")  Fract(%): "),
         num(f.Fract), str("("), num(f.sFract), str(")")},
        text::Overflow::Widen);
    for (const std::string& l :
         text::format_records("(A,E9.3,A,F9.3,A,F7.4)",
                              {str(" => Rf-factor="), num(sums.RF()), str("         ATZ:"),
                               num(ph.ATZ), str("          Brindley: "), num(ph.Brind)},
                              text::Overflow::Widen))
      lines.push_back(l);
  }
  for (const std::string& l : lines) write_out_sum(store, l);
}

// The standard deviations of the direct cell of every phase from the last results pass.
void connect_cell_sigmas(ModelStore& store) {
  for (int p = 1; p <= NPHT; ++p)
    store.phase(p).DirectCellSigma = store.job->results.cell[static_cast<size_t>(p)].sigma;
}

// The agreement factors of the CIF: the profile factors of the last cycle over all non-excluded
// points and the Bragg factors of the final listing.
AgreementFactors agreement_factors(const ModelStore& store, const FinalOutputRecord& out) {
  const ReliabilityFactors& r = store.job->reliability.sets.all;
  AgreementFactors f;
  f.Rp = static_cast<float>(r.Rp);
  f.Rwp = static_cast<float>(r.Rwp);
  f.Rexp = static_cast<float>(r.Rexp);
  f.Chi2 = static_cast<float>(r.Chi2);
  for (size_t p = 1; p < out.sums.size() && p <= NPHT; ++p) {
    f.RBragg[p] = out.sums[p].RBragg();
    f.RF[p] = out.sums[p].RF();
  }
  return f;
}

}  // namespace

std::vector<PhaseFraction> weight_fractions(const std::vector<FractionInput>& phases) {
  const size_t n = phases.size();
  std::vector<double> W(n, 0.0), s(n, 0.0);
  double total = 0.0;
  for (size_t p = 0; p < n; ++p) {
    const FractionInput& in = phases[p];
    const double atz = in.magnetic ? 0.0 : in.ATZ;
    const double brind = in.Brindley < 1.0e-4f ? 1.0 : in.Brindley;
    W[p] = static_cast<double>(in.Scale) * in.Volume * atz / brind;
    if (in.Scale != 0.0f && in.Volume != 0.0f)
      s[p] = std::pow(in.sScale / in.Scale, 2.0) + std::pow(in.sVolume / in.Volume, 2.0);
    total += W[p];
  }
  if (total < 1.0e-11) total = 1.0;
  // With f_p = W_p / T and independent W_q: var(f_p) = f_p^2 (s_p (1 - 2 f_p) + sum_q f_q^2 s_q).
  // The term -2 f_p s_p is the dependence of T on W_p itself; without it a phase alone would get
  // a deviation for a fraction that is 100 % by definition.
  double spread = 0.0;
  for (size_t q = 0; q < n; ++q) spread += W[q] * W[q] * s[q] / (total * total);
  std::vector<PhaseFraction> out(n);
  for (size_t p = 0; p < n; ++p) {
    const double f = W[p] / total;
    out[p].Fract = static_cast<float>(100.0 * f);
    out[p].sFract =
        static_cast<float>(100.0 * f * std::sqrt(std::fabs(spread + s[p] * (1.0 - 2.0 * f))));
    out[p].Volume = phases[p].Volume;
    out[p].sVolume = phases[p].sVolume;
  }
  return out;
}

void read_final_lines(ModelStore& store) {
  RunSettings& s = store.settings();
  std::vector<double> v;
  if (s.Ppl == 1 && next_value_line(store, v)) {
    s.Iscale = static_cast<int>(v[0]);
    if (v.size() > 1) s.Idif = static_cast<int>(v[1]);
  }
  if (s.Rpa == 2 && next_value_line(store, v)) {
    s.Th1 = static_cast<float>(v[0]);
    if (v.size() > 1) s.Th2 = static_cast<float>(v[1]);
  }
}

void final_intensities(ModelStore& store, PatternWork& work, FinalOutputRecord& out) {
  const RunSettings& s = store.settings();
  if (!pattern_calculated(work))
    calculate_pattern(store, work, {.cycle = 1, .normal_equations = false});
  const int n = store.job->reflections.profile_total();
  out.intensities.assign(static_cast<size_t>(n) + 1, ReflectionIntensity{});
  if (std::abs(s.Job) >= 2) {
    out.apportion.assign(static_cast<size_t>(n) + 1, ApportionSums{1.0, 1.0, 0.0});
    for (int ph = 1; ph <= phase_count(s); ++ph)
      fill_simulated_intensities(store, ph, out.intensities);
  } else {
    apportion_sums(store, work, out.apportion);
    for (int k = 1; k <= n; ++k) {
      const ApportionedIntensity a = apportioned_intensity(out.apportion[static_cast<size_t>(k)],
                                                           reflection_intensity(work, k));
      ReflectionIntensity& in = out.intensities[static_cast<size_t>(k)];
      in.Icalc = a.Icalc;
      in.Iobs = a.Iobs;
      in.Sigma = a.Sigma;
    }
  }
  for (int k = 1; k <= n; ++k) {
    const PeakData& pd = work.peaks[static_cast<size_t>(k)];
    out.intensities[static_cast<size_t>(k)].Eta = pd.eta;
    out.intensities[static_cast<size_t>(k)].EtaR = pd.etaR;
  }
  // The agreement of every phase, known before the control file is written so that it carries
  // the Bragg R-factors of this job.
  out.sums.assign(static_cast<size_t>(phase_count(s)) + 1, PhaseIntensitySums{});
  for (int p = 1; p <= phase_count(s); ++p) {
    Phase& ph = store.phase(p);
    if (std::abs(ph.Irf) == 4) continue;
    PhaseIntensitySums& sums = out.sums[static_cast<size_t>(p)];
    sums = phase_intensity_sums(store, p, out.intensities);
    ph.RBragg = sums.RBragg();
  }
  connect_cell_sigmas(store);
}

void write_refined_control_file(ModelStore& store) {
  const RunSettings& s = store.settings();
  if (s.Pcr != 0) write_control_file(store, s.Iscale, s.Idif, s.Th1, s.Th2);
  store.files.close(unit::PCR);
  // The covariance matrix exists once the normal equations have been solved.
  if (store.job->normal.Condition > 0.0) write_correlation_matrix(store);
}

void finish_pattern(ModelStore& store, FinalOutputRecord& out) {
  const RunSettings& s = store.settings();
  out.extremes = finish_final_pattern(store.pattern(), s.Job);
  if (s.Ppl >= 2 && s.Ppl <= 4) write_background_file(store, s.Ppl);
}

void phase_fractions(ModelStore& store, FinalOutputRecord& out) {
  const RunSettings& s = store.settings();
  std::vector<FractionInput> in(static_cast<size_t>(phase_count(s)));
  for (int p = 1; p <= phase_count(s); ++p) {
    const Phase& ph = store.phase(p);
    FractionInput& f = in[static_cast<size_t>(p - 1)];
    f.Scale = ph.slot[phase_slot::SCALE].value;
    f.sScale = parameter_sigma(store, ph.slot[phase_slot::SCALE]);
    f.Volume = ph.CellVolume;
    f.sVolume = store.job->results.cell[static_cast<size_t>(p)].VolumeSigma;
    f.ATZ = ph.ATZ;
    f.Brindley = ph.Brind;
    f.magnetic = std::abs(ph.Jbt) == 1 || std::abs(ph.Jbt) == 5;
    // The scales of a phase of integrated intensities do not measure its share of the sample.
    if (std::abs(ph.Irf) == 4) f.Scale = f.sScale = 0.0f;
  }
  for (int p = 1; p <= phase_count(s); ++p)
    if (store.phase(p).More != 0) write_drawing_file(store, p);
  const std::vector<PhaseFraction> f = weight_fractions(in);
  out.fractions.assign(1, PhaseFraction{});
  out.fractions.insert(out.fractions.end(), f.begin(), f.end());
}

// A phase of integrated intensities: its agreement factors and the comparison of its observations
// with the final structure (with Prf set also in CODE<n>.foc).
void write_integrated_phase(ModelStore& store, int p) {
  const IntegratedPhase& set = store.job->reflections.integrated[static_cast<size_t>(p)];
  report_intensity_factors(store, p, store.job->reliability.intensity[static_cast<size_t>(p)], 1,
                           set.IntDataType < 2);
  write_integrated_listing(store, p, store.settings().Prf != 0);
}

void write_phase_reflections(ModelStore& store, FinalOutputRecord& out) {
  const RunSettings& s = store.settings();
  const Pattern& pat = store.pattern();
  ReflectionList& list = store.job->reflections;
  // Step 5: the reflection files of all phases, the instruction file (|Fou| 2) or the Fourier
  // template (|Fou| 3 or 4).
  if (s.Fou != 0) open_run_file(store, 7);
  if (s.Hkl != 0) open_run_file(store, 8);
  write_structure_input_file(store);
  if (s.Rpa == 2) {
    open_run_file(store, 9);
    write_unit(store, unit::SAV, text::trim_right(s.Title));
    write_records(store, unit::SAV, "(2I8,F8.2)", {num(s.Nph), num(pat.Numor), num(pat.Tsample)});
  }
  if (out.sums.size() < static_cast<size_t>(phase_count(s)) + 1)
    out.sums.resize(static_cast<size_t>(phase_count(s)) + 1);
  // Step 6, phase by phase.
  for (int p = 1; p <= phase_count(s); ++p) {
    Phase& ph = store.phase(p);
    const bool matching = std::abs(ph.Jbt) == 2;
    write_phase_heading(store, p);
    if (std::abs(ph.Irf) == 4) {
      write_integrated_phase(store, p);
      continue;
    }
    if (s.Hkl != 0) write_hkl_phase(store, p, out.intensities);
    if (s.Fou != 0) write_fourier_phase(store, p, out.intensities, out.apportion);
    std::vector<GroupEntry> groups;
    if (matching) groups = write_matching_phase(store, p, out.intensities, out.apportion);
    if (s.Rpa == 2) write_sav_phase(store, p, out.intensities);
    write_reflection_listing(store, p, out.intensities);
    PhaseIntensitySums& sums = out.sums[static_cast<size_t>(p)];
    if (std::fabs(sums.SumIobs) < 1.0e-6) {
      warning_box(store, "Sum(Iobs)=0: have you really reflections?");
      sums.SumIobs = 1.0;
    }
    ph.RBragg = sums.RBragg();
    // The observed squared structure factor of every reflection, for the merged reflection
    // files (Iobs / (scale LpMult CorrK)).
    for (int k = 1; k <= list.profile_total(); ++k) {
      Reflection& r = list.refl[static_cast<size_t>(k)];
      if (unpack_reflection_code(r.Code).phase != p) continue;
      const float d = ph.slot[phase_slot::SCALE].value * r.LpMult * r.CorrK;
      r.F2obs = d != 0.0f ? out.intensities[static_cast<size_t>(k)].Iobs / d : 0.0f;
    }
    write_agreement(store, p, sums, out.fractions[static_cast<size_t>(p)]);
    if (matching && ph.Jvi == 11) write_regrouped_intensities(store, p, std::move(groups));
  }
  if (s.Hkl != 0) close_run_file(store, unit::HKL_OUT);
  if (s.Fou != 0) close_run_file(store, unit::FOU);
  // Step 8.
  if (s.Rpa > 0) {
    for (int p = 1; p <= phase_count(s); ++p) {
      const Phase& ph = store.phase(p);
      const PhaseIntensitySums& sums = out.sums[static_cast<size_t>(p)];
      const PhaseFraction& f = out.fractions[static_cast<size_t>(p)];
      write_records(store, unit::RPA, "(A,I1,2F9.3,4F12.3)",
                    {str("BRAG"), num(p), num(sums.RBragg()), num(sums.RF()), num(f.Volume),
                     num(f.Fract), num(ph.ATZ), num(ph.Brind)});
    }
  }
  if (s.Rpa == 2) {
    write_records(store, unit::SAV, "(I4)", {num(0)});
    close_run_file(store, unit::SAV);
  }
}

void write_simulation(ModelStore& store) {
  const RunSettings& s = store.settings();
  if (s.Dum != 0 && std::abs(s.Job) >= 2)
    write_simulated_pattern(store, PoissonGenerator::DEFAULT_SEED);
}

void write_pattern_files(ModelStore& store, PatternWork& work, const FinalOutputRecord& out) {
  const RunSettings& s = store.settings();
  PlotRunInfo info;
  info.date = date_field(store.run.DateTimeText, "Date: ");
  info.time = date_field(store.run.DateTimeText, "Time: ");
  info.Chi2 = out.Chi2;
  write_plot_file(store, out.extremes, info);
  write_refinement_analysis(store, out.sums);
  if (s.Ipr == 1) {
    write_point_listing(store);
  } else if (s.Ipr > 1) {
    std::vector<float> c;
    for (int p = 1; p <= phase_count(s); ++p) {
      phase_contribution(store, work, p, c);
      write_phase_contribution(store, p, c);
    }
  }
  if (s.Ppl == 1) write_line_printer_plot(store);
}

void write_merged_reflections(ModelStore& store) {
  const RunSettings& s = store.settings();
  for (int p = 1; p <= phase_count(s); ++p) {
    const Phase& ph = store.phase(p);
    // A profile-matching phase has written its extracted intensities to the same file.
    if (ph.Isy != 0 && ph.Irf < 1 && ph.Irf != -4 && std::abs(ph.Jbt) != 2)
      write_merged_factors(store, p);
  }
  if (s.Rpa > 0) write_unit(store, unit::RPA, std::string(80, '-'));
}

void final_output(ModelStore& store, PatternWork& work) {
  const RunSettings& s = store.settings();
  const bool pattern = s.Cry == 0;
  const bool refinement = std::abs(s.Job) < 2;
  FinalOutputRecord out;
  if (refinement) out.Chi2 = static_cast<float>(store.job->reliability.sets.all.Chi2);
  read_final_lines(store);
  if (pattern) {
    final_intensities(store, work, out);
  } else {
    connect_cell_sigmas(store);
  }
  check_interrupt(store);
  write_refined_control_file(store);
  if (!pattern) {
    for (int p = 1; p <= phase_count(s); ++p) {
      if (std::abs(store.phase(p).Irf) != 4) continue;
      write_phase_heading(store, p);
      write_integrated_phase(store, p);
    }
  }
  if (pattern) {
    finish_pattern(store, out);
    phase_fractions(store, out);
    write_phase_reflections(store, out);
    check_interrupt(store);
    write_simulation(store);
    write_pattern_files(store, work, out);
    write_merged_reflections(store);
  }
  check_interrupt(store);
  if (store.run.WriteCif) {
    if (pattern && refinement) {
      AgreementFactors f = agreement_factors(store, out);
      write_structure_cif(store, &f);
    } else {
      write_structure_cif(store);
    }
  }
  if (pattern) write_job_report(store, work, ReportStage::Final);
  print_dimensions(store, unit::OUT);
}

}  // namespace kestovar
