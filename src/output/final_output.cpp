#include "output/final_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "calc/apportion.h"
#include "calc/pattern_calculation.h"
#include "calc/reflection_stage.h"
#include "output/counting_noise.h"
#include "output/pattern_files.h"
#include "output/records.h"
#include "run/messages.h"
#include "run/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using records::num;
using records::str;

int phase_count(const RunSettings& s) {
  return std::clamp(s.Nph, 1, NPHT);
}

// The next line of the control file that is not a comment; false at its end.
bool next_value_line(ModelStore& store, std::vector<double>& values) {
  std::string line;
  while (store.files.read_line(unit::PCR, line)) {
    if (!line.empty() && line[0] == '!') continue;
    try {
      values = text::list_numbers(line);
    } catch (const text::FormatError&) {
      values.clear();
    }
    if (!values.empty()) return true;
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

// The agreement block of a phase, to the output listing and the summary.
void write_agreement(ModelStore& store, int phase, const PhaseIntensitySums& sums,
                     const PhaseFraction& f) {
  const Phase& ph = store.phase(phase);
  const int jbt = std::abs(ph.Jbt);
  std::vector<std::string> lines;
  if (jbt == 1 || jbt == 5) {
    lines = text::format_records(
        "(A,I3,A,E9.3)",
        {str(" => Phase:"), num(phase), str(" => Magnetic R-factor: "), num(sums.RBragg())});
  } else {
    lines = text::format_records(
        "(A,I3,A,E9.3,A,F9.3,A,F6.3,A,F7.2,A,F5.2,A)",
        {str(" => Phase:"), num(phase), str(" => Bragg R-factor: "), num(sums.RBragg()),
         str("   Vol:"), num(f.Volume), str("("), num(f.sVolume), str(")  Fract(%): "),
         num(f.Fract), str("("), num(f.sFract), str(")")});
    for (const std::string& l : text::format_records(
             "(A,E9.3,A,F9.3,A,F7.4)", {str(" => Rf-factor="), num(sums.RF()), str("         ATZ:"),
                                        num(ph.ATZ), str("          Brindley: "), num(ph.Brind)}))
      lines.push_back(l);
  }
  for (const std::string& l : lines) write_out_sum(store, l);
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
  double spread = 0.0;
  for (size_t q = 0; q < n; ++q) spread += W[q] * W[q] * s[q] / (total * total);
  std::vector<PhaseFraction> out(n);
  for (size_t p = 0; p < n; ++p) {
    out[p].Fract = static_cast<float>(100.0 * W[p] / total);
    out[p].sFract = static_cast<float>(out[p].Fract * std::sqrt(std::fabs(spread + s[p])));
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

void finish_pattern(ModelStore& store, FinalOutput& out) {
  const RunSettings& s = store.settings();
  if (!pattern_calculated(store)) calculate_pattern(store, {.cycle = 1, .normal_equations = false});
  const int n = store.job->reflections.profile_total();
  out.intensities.assign(static_cast<size_t>(n) + 1, ReflectionIntensity{});
  if (std::abs(s.Job) >= 2) {
    for (int ph = 1; ph <= phase_count(s); ++ph)
      fill_simulated_intensities(store, ph, out.intensities);
  } else {
    std::vector<ApportionSums> sums;
    apportion_sums(store, sums);
    for (int k = 1; k <= n; ++k) {
      const ApportionedIntensity a =
          apportioned_intensity(sums[static_cast<size_t>(k)], reflection_intensity(store, k));
      ReflectionIntensity& in = out.intensities[static_cast<size_t>(k)];
      in.Icalc = a.Icalc;
      in.Iobs = a.Iobs;
      in.Sigma = a.Sigma;
    }
  }
  const PatternWork& w = store.job->calc;
  for (int k = 1; k <= n; ++k) {
    const PeakData& pd = w.peaks[static_cast<size_t>(k)];
    out.intensities[static_cast<size_t>(k)].Eta = pd.eta;
    out.intensities[static_cast<size_t>(k)].EtaR = pd.etaR;
  }
  out.extremes = finish_final_pattern(store.pattern(), s.Job);
  if (s.Ppl >= 2 && s.Ppl <= 4) write_background_file(store, s.Ppl);
}

void phase_fractions(ModelStore& store, FinalOutput& out) {
  const RunSettings& s = store.settings();
  std::vector<FractionInput> in(static_cast<size_t>(phase_count(s)));
  for (int p = 1; p <= phase_count(s); ++p) {
    const Phase& ph = store.phase(p);
    FractionInput& f = in[static_cast<size_t>(p - 1)];
    f.Scale = ph.slot[1].value;
    f.sScale = parameter_sigma(store, ph.slot[1]);
    f.Volume = ph.CellVolume;
    double rel = 0.0;
    for (size_t j = 0; j < 3; ++j)
      if (ph.DirectCell[j] > 0.0f) rel += std::pow(ph.DirectCellSigma[j] / ph.DirectCell[j], 2.0f);
    f.sVolume = static_cast<float>(ph.CellVolume * std::sqrt(rel));
    f.ATZ = ph.ATZ;
    f.Brindley = ph.Brind;
    f.magnetic = std::abs(ph.Jbt) == 1 || std::abs(ph.Jbt) == 5;
  }
  const std::vector<PhaseFraction> f = weight_fractions(in);
  out.fractions.assign(1, PhaseFraction{});
  out.fractions.insert(out.fractions.end(), f.begin(), f.end());
}

void write_phase_reflections(ModelStore& store, FinalOutput& out) {
  const RunSettings& s = store.settings();
  ReflectionList& list = store.job->reflections;
  if (s.Hkl != 0) open_run_file(store, 8);
  out.sums.assign(static_cast<size_t>(phase_count(s)) + 1, PhaseIntensitySums{});
  for (int p = 1; p <= phase_count(s); ++p) {
    Phase& ph = store.phase(p);
    write_phase_heading(store, p);
    if (std::abs(ph.Irf) == 4) continue;
    write_reflection_listing(store, p, out.intensities);
    if (s.Hkl != 0) write_hkl_phase(store, p, out.intensities);
    PhaseIntensitySums& sums = out.sums[static_cast<size_t>(p)];
    sums = phase_intensity_sums(store, p, out.intensities);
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
      const float d = ph.slot[1].value * r.LpMult * r.CorrK;
      r.F2obs = d != 0.0f ? out.intensities[static_cast<size_t>(k)].Iobs / d : 0.0f;
    }
    write_agreement(store, p, sums, out.fractions[static_cast<size_t>(p)]);
  }
  if (s.Hkl != 0) close_run_file(store, unit::HKL_OUT);
}

void write_simulation(ModelStore& store) {
  const RunSettings& s = store.settings();
  if (s.Dum != 0 && std::abs(s.Job) >= 2)
    write_simulated_pattern(store, PoissonGenerator::DEFAULT_SEED);
}

void write_pattern_files(ModelStore& store, const FinalOutput& out) {
  const RunSettings& s = store.settings();
  PlotRunInfo info;
  info.date = date_field(store.run.DateTimeText, "Date: ");
  info.time = date_field(store.run.DateTimeText, "Time: ");
  info.Chi2 = out.Chi2;
  write_plot_file(store, out.extremes, info);
  if (s.Ipr == 1) {
    write_point_listing(store);
  } else if (s.Ipr > 1) {
    std::vector<float> c;
    for (int p = 1; p <= phase_count(s); ++p) {
      phase_contribution(store, p, c);
      write_phase_contribution(store, p, c);
    }
  }
  if (s.Ppl == 1) write_line_printer_plot(store);
}

void write_pattern_output(ModelStore& store) {
  FinalOutput out;
  if (std::abs(store.settings().Job) < 2)
    out.Chi2 = static_cast<float>(store.job->reliability.sets.all.Chi2);
  read_final_lines(store);
  finish_pattern(store, out);
  phase_fractions(store, out);
  write_phase_reflections(store, out);
  write_simulation(store);
  write_pattern_files(store, out);
}

}  // namespace kestovar
