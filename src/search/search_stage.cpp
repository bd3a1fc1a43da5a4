#include "search/search_stage.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/messages.h"
#include "controlfile/control_file_writer.h"
#include "lsq/shifts.h"
#include "model/model_store.h"
#include "search/search_listing.h"
#include "structure/structure_model.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The phase slots of the scales of the groups 1..6 and of the reciprocal metric A..F.
constexpr int SCALE_SLOTS[7] = {0, 1, 2, 3, 4, 5, 12};
constexpr int METRIC_SLOT = 6;

// What phase slot k is for the score.
void phase_slot_target(int k, SearchQuantity& q) {
  for (int g = 1; g <= 6; ++g)
    if (SCALE_SLOTS[g] == k) {
      q.target = SearchTarget::Scale;
      q.index = g;
      return;
    }
  if (k >= METRIC_SLOT && k < METRIC_SLOT + 6) {
    q.target = SearchTarget::Metric;
    q.index = k - METRIC_SLOT;
  }
}

// What value `param` of an atom is for the score; a user structural model places its atoms
// from the centre, angles and internal coordinates of their groups.
void atom_slot_target(int Jbt, AtomParam param, SearchQuantity& q) {
  const bool rigid = std::abs(Jbt) == 4;
  if (rigid && param >= AP_X && param <= AP_Z) {
    q.target = SearchTarget::RigidCentre;
    q.index = param - AP_X;
  } else if (rigid && param >= AP_ROT1 && param <= AP_ROT3) {
    q.target = SearchTarget::RigidAngles;
    q.index = param - AP_ROT1;
  } else if (rigid && param >= AP_U1 && param <= AP_U3) {
    q.target = SearchTarget::RigidInternal;
    q.index = param - AP_U1;
  } else {
    q.target = SearchTarget::Atom;
    q.index = param;
  }
}

void set_rigid_value(RigidAtomValues& r, AtomParam param, float v) {
  if (param >= AP_X && param <= AP_Z) r.centre[static_cast<size_t>(param - AP_X)] = v;
  if (param >= AP_ROT1 && param <= AP_ROT3) r.angles[static_cast<size_t>(param - AP_ROT1)] = v;
  if (param >= AP_U1 && param <= AP_U3) r.internal[static_cast<size_t>(param - AP_U1)] = v;
}

// Adds the quantity of `slot` when its parameter has limits; `known` maps parameter numbers to
// their index in problem.parameters (-1: not met yet).
void add_quantity(const ParameterLimits& lim, ParamSlot& slot, SearchQuantity q,
                  std::vector<int>& known, PhaseSearch& out) {
  const int n = slot.ParNo;
  if (n < 1 || n > MSZ || !lim.HasLimits[static_cast<size_t>(n)]) return;
  int& index = known[static_cast<size_t>(n)];
  if (index < 0) {
    index = static_cast<int>(out.problem.parameters.size());
    out.problem.parameters.push_back(
        {n, lim.Low[static_cast<size_t>(n)], lim.High[static_cast<size_t>(n)], slot.value});
    q.first = true;
  }
  q.parameter = index;
  q.Mult = slot.Mult;
  q.start = slot.value;
  out.problem.quantities.push_back(q);
  out.slots.push_back(&slot);
}

// Tells the user how the search goes: the improvements as the text window lines of the search,
// and a status line with the configurations tried, the best RF2 and the rate, at most four times
// a second where it is redrawn in place, every five seconds where every status line stays.
class ScreenObserver : public SearchObserver {
 public:
  ScreenObserver(ModelStore& store, long long nconfg, const std::string& heading)
      : store_(store),
        nconfg_(nconfg),
        heading_(heading),
        start_(std::chrono::steady_clock::now()),
        last_(start_),
        interval_(store.ui->live_status() ? 0.25 : 5.0) {}

  void inserted(long long trial, int rank, float RF2, int insertion) override {
    if (nconfg_ < 2) {
      message(final_solution_line(RF2));
      return;
    }
    if (insertion % 4 == 1) message(heading_);
    message(improvement_line(rank, RF2));
    if (trial != 1) message(configuration_line(trial));
  }

  void progress(long long tried, long long total, float best) override {
    const auto now = std::chrono::steady_clock::now();
    const bool done = tried >= total;
    if (!done && seconds(last_, now) < interval_) return;
    if (done && !store_.ui->live_status()) return;
    last_ = now;
    store_.ui->status_line(progress_line(tried, total, best, rate(tried, now)));
  }

  // Ends the status line and reports the rate.
  void finish(long long tried) {
    const auto now = std::chrono::steady_clock::now();
    store_.ui->end_status();
    message(" => " + std::to_string(tried) + " configurations scored in " +
            text::trim(text::fmt_f(seconds(start_, now), 12, 2)) + " s (" +
            std::to_string(static_cast<long long>(rate(tried, now))) + " per second)");
  }

 private:
  static double seconds(std::chrono::steady_clock::time_point a,
                        std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  }
  double rate(long long tried, std::chrono::steady_clock::time_point now) const {
    const double s = seconds(start_, now);
    return s > 0.0 ? static_cast<double>(tried) / s : 0.0;
  }
  // A line of the search as it is, through the unit that takes the messages.
  void message(const std::string& line) { write_unit(store_, store_.MessageUnit, line); }

  ModelStore& store_;
  long long nconfg_;
  std::string heading_;
  std::chrono::steady_clock::time_point start_, last_;
  double interval_;
};

int thread_count(const ModelStore& store) {
  if (store.run.Threads > 0) return store.run.Threads;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The values of the first slot of every limited parameter in the atoms of the phases, by
// parameter number (the solution files start from them).
std::vector<float> limited_values(const ModelStore& store) {
  std::vector<float> v(static_cast<size_t>(MSZ) + 1, 0.0f);
  std::vector<char> seen(static_cast<size_t>(MSZ) + 1, 0);
  const JobRecords& job = *store.job;
  for (int n = 1; n <= std::clamp(job.settings.Nph, 0, NPHT); ++n) {
    const Phase& ph = job.phases[static_cast<size_t>(n)];
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (int k = 1; k <= NAT_P; ++k) {
        const ParamSlot& s = job.atoms[static_cast<size_t>(a)].slot[static_cast<size_t>(k)];
        if (s.ParNo < 1 || s.ParNo > MSZ || seen[static_cast<size_t>(s.ParNo)]) continue;
        seen[static_cast<size_t>(s.ParNo)] = 1;
        v[static_cast<size_t>(s.ParNo)] = s.value;
      }
  }
  return v;
}

// Sets the quantities of the phase to the configuration `values`, as the search did; with an
// overall scale other than 1 the scales of the phase take it; a moved metric gives the direct
// cell again.
void apply_best(ModelStore& store, int n, const PhaseSearch& ps, const std::vector<float>& values,
                float overall_scale) {
  const SearchProblem& p = ps.problem;
  bool metric = false;
  for (size_t i = 0; i < p.quantities.size(); ++i) {
    const SearchQuantity& q = p.quantities[i];
    const float v = values[static_cast<size_t>(q.parameter)];
    ps.slots[i]->value =
        q.first ? v : q.start + q.Mult * (v - p.parameters[static_cast<size_t>(q.parameter)].start);
    if (q.target == SearchTarget::Metric) metric = true;
  }
  Phase& ph = store.phase(n);
  if (overall_scale != 1.0f)
    for (int g = 1; g <= 6; ++g)
      ph.slot[static_cast<size_t>(SCALE_SLOTS[g])].value *= overall_scale;
  if (!metric) return;
  std::array<double, 6> coeff{};
  for (size_t k = 0; k < 6; ++k) coeff[k] = ph.slot[static_cast<size_t>(METRIC_SLOT) + k].value;
  const DirectCellResult r = direct_cell_from_metric(coeff, Covariance6{}, {false, false, false});
  if (!r.ok) stop_box(store, "Bad cell parameters!");
  for (size_t k = 0; k < 6; ++k) ph.DirectCell[k] = static_cast<float>(r.cell[k]);
  ph.CellVolume = static_cast<float>(r.volume);
}

}  // namespace

PhaseSearch read_phase_search(ModelStore& store, int n) {
  JobRecords& job = *store.job;
  Phase& ph = job.phases[static_cast<size_t>(n)];
  PhaseSearch out;
  SearchProblem& p = out.problem;
  PhaseStructure ps;
  read_phase_structure(store, job, n, ps);
  p.Jbt = ph.Jbt;
  p.phase = ps.model;
  p.atoms = ps.atoms;
  const bool rigid = std::abs(ph.Jbt) == 4;
  if (rigid) p.rigid.assign(p.atoms.size(), RigidAtomValues{});
  for (int g = 1; g <= 6; ++g)
    p.scale[static_cast<size_t>(g)] = ph.slot[static_cast<size_t>(SCALE_SLOTS[g])].value;
  for (size_t k = 0; k < 6; ++k) p.metric[k] = ph.slot[static_cast<size_t>(METRIC_SLOT) + k].value;
  p.RMub = ph.RMub;

  // The quantities: the atoms' slots, then the phase's slots.
  std::vector<int> known(static_cast<size_t>(MSZ) + 1, -1);
  for (int i = 0; i < ph.Nat; ++i) {
    AtomSite& at = job.atoms[static_cast<size_t>(ph.FirstAtom + i)];
    for (int k = 1; k <= NAT_P; ++k) {
      ParamSlot& slot = at.slot[static_cast<size_t>(k)];
      AtomParam param = AP_X;
      const bool read =
          atom_slot_value(ph.Jbt, k, param) && static_cast<size_t>(i) < p.atoms.size();
      if (read && rigid) set_rigid_value(p.rigid[static_cast<size_t>(i)], param, slot.value);
      SearchQuantity q;
      q.atom = i;
      if (read) atom_slot_target(ph.Jbt, param, q);
      add_quantity(job.limits, slot, q, known, out);
    }
  }
  for (int k = 1; k <= MPAR; ++k) {
    SearchQuantity q;
    phase_slot_target(k, q);
    add_quantity(job.limits, ph.slot[static_cast<size_t>(k)], q, known, out);
  }

  // The observations in stored order.
  ReflectionList& list = job.reflections;
  const IntegratedPhase& set = list.integrated[static_cast<size_t>(n)];
  const int count = list.NrefInt[static_cast<size_t>(n)];
  const int first = list.first_integrated(n);
  p.observations.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int j = 0; j < count; ++j) {
    const Reflection& r = list.refl[static_cast<size_t>(first - j)];
    SearchObservation o;
    o.point = reflection_point(ph, r);
    o.F2obs = r.F2obs;
    o.SigF2 = r.SigF2;
    o.CorrK = set.IntDataType == 2 ? r.CorrFactor : 1.0f;
    o.ScaleGroup = std::clamp(r.ScaleGroup, 1, 6);
    p.observations.push_back(o);
  }
  return out;
}

void run_starting_search(ModelStore& store) {
  RunSettings& s = store.settings();
  const std::string heading = search_heading(s.Cry);
  write_unit(store, store.MessageUnit, heading);
  write_out_sum(store, "");
  write_out_sum(store, heading);
  write_out_sum(store, " => Seed of the random configurations: " + std::to_string(store.run.Seed));
  const int threads = thread_count(store);
  write_unit(store, store.MessageUnit,
             " => Configurations scored by " + std::to_string(threads) +
                 (threads == 1 ? " thread" : " threads"));

  const int nph = std::clamp(s.Nph, 0, NPHT);
  std::vector<SearchResult> results(static_cast<size_t>(nph) + 1);
  std::vector<PhaseSearch> searches(static_cast<size_t>(nph) + 1);
  std::vector<int> searched;
  for (int n = 1; n <= nph; ++n) {
    Phase& ph = store.phase(n);
    if (std::abs(ph.Irf) != 4) continue;
    searched.push_back(n);
    PhaseSearch& ps = searches[static_cast<size_t>(n)];
    ps = read_phase_search(store, n);
    SearchOptions options;
    options.Nconfg = s.Nconfg;
    options.Nsolu = s.Nsolu;
    options.Num_Ref = s.Num_Ref;
    options.compute_scale = s.Nscalef != 0;
    options.seed = store.run.Seed;
    options.threads = threads;
    ScreenObserver observer(store, s.Nconfg, heading);
    SearchResult& r = results[static_cast<size_t>(n)];
    r = search_starting_configuration(ps.problem, options, &observer);
    observer.finish(r.tried);
    if (r.ranked.empty()) continue;
    apply_best(store, n, ps, r.ranked.front().value, r.final_scale);
    ph.RBragg = r.final_RF2;
    const std::string final_line = final_solution_line(r.final_RF2);
    write_unit(store, store.MessageUnit, final_line);
    write_out_sum(store, final_line);
    for (const std::string& line : ranking_lines(heading, n, ps.problem, r)) {
      write_unit(store, store.MessageUnit, line);
      write_out_sum(store, line);
    }
  }

  // The solution files: solution k of every phase searched, the best written last.
  size_t count = searched.empty() ? 0 : static_cast<size_t>(MSZ);
  for (int n : searched) count = std::min(count, results[static_cast<size_t>(n)].ranked.size());
  std::vector<SearchSolution> solutions(count);
  const std::vector<float> start = limited_values(store);
  for (size_t k = 0; k < count; ++k) {
    SearchSolution& sol = solutions[k];
    sol.value = start;
    sol.phase_RF2.assign(static_cast<size_t>(nph) + 1, 0.0f);
    for (int n : searched) {
      const RankedSolution& r = results[static_cast<size_t>(n)].ranked[k];
      const SearchProblem& p = searches[static_cast<size_t>(n)].problem;
      for (size_t j = 0; j < p.parameters.size(); ++j)
        sol.value[static_cast<size_t>(p.parameters[j].ParNo)] = r.value[j];
      sol.phase_RF2[static_cast<size_t>(n)] = r.RF2;
      if (n == searched.front()) sol.RF2 = r.RF2;
    }
  }
  if (!solutions.empty()) write_solution_files(store, solutions);
}

}  // namespace kestovar
