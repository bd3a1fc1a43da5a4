/*
 * Searches for starting configurations by scoring random trials. Each trial draws every parameter
 * between its limits from a generator built from the seed and the trial number alone. apply then
 * sets the model quantities in a per-thread Workspace, and the trial's RF2 is computed against the
 * first Num_Ref observations. A Plan, built once, can hold per-reflection sums of the atoms that
 * no quantity moves. Trials run in blocks of 256: threads fill disjoint slots of the shared value
 * and score buffers, then the calling thread merges the block into the Ranking in trial order. The
 * best configuration is finally rescored over all observations.
 */
#include "search/starting_search.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <exception>
#include <thread>

#include "base/capacities.h"

namespace kestovar {

namespace {

// Configurations scored between two mergings of the scores into the ranking.
constexpr long long BLOCK = 256;
// An RF2 that enters no list (the starting value of every rank).
constexpr float NO_SOLUTION = 1.0e25f;

// Returns a reference into the atom for a parameter code. Any code not matched by a case falls to
// the object parameters, with its offset from AP_OBJECT clamped into 0..N_OBJECT_PARAMS-1.
float& atom_value(AtomModel& a, int param) {
  switch (param) {
    case AP_X:
    case AP_Y:
    case AP_Z:
      return a.x[static_cast<size_t>(param - AP_X)];
    case AP_BISO:
      return a.Biso;
    case AP_OCC:
      return a.Occ;
    case AP_B11:
    case AP_B22:
    case AP_B33:
    case AP_B12:
    case AP_B13:
    case AP_B23:
      return a.beta[static_cast<size_t>(param - AP_B11)];
    case AP_R1:
    case AP_R2:
    case AP_R3:
      return a.R[static_cast<size_t>(param - AP_R1)];
    case AP_I1:
    case AP_I2:
    case AP_I3:
      return a.I[static_cast<size_t>(param - AP_I1)];
    case AP_MAGPH:
      return a.MagPh;
    case AP_CONE_MOMENT:
      return a.cone_moment;
    case AP_CONE_ANGLE:
      return a.cone_angle;
    case AP_CONE_PHASE:
      return a.cone_phase;
    case AP_AXIS_PHI:
      return a.axis_phi;
    case AP_AXIS_THETA:
      return a.axis_theta;
    default:
      return a.object[static_cast<size_t>(std::clamp(param - AP_OBJECT, 0, N_OBJECT_PARAMS - 1))];
  }
}

// Includes the three rigid targets, so make_plan counts an atom moved through its group as moving.
bool atom_target(SearchTarget t) {
  return t == SearchTarget::Atom || t == SearchTarget::RigidCentre ||
         t == SearchTarget::RigidAngles || t == SearchTarget::RigidInternal;
}

bool rigid_target(SearchTarget t) {
  return t == SearchTarget::RigidCentre || t == SearchTarget::RigidAngles ||
         t == SearchTarget::RigidInternal;
}

// What the scoring of the trials can prepare once: in a nuclear phase whose metric does not
// move, the sums of the atoms that no parameter moves, per reflection.
struct Plan {
  int nref = 0;
  double observed_sum = 0.0;
  bool metric_moves = false;
  bool rigid_moves = false;
  bool split = false;
  std::vector<int> moving;           // atoms that some quantity moves (split)
  std::vector<NuclearResult> fixed;  // per reflection: the sums of the other atoms (split)
  PhaseModel moving_phase;           // the phase without the partial structure factor (split)
};

// The working values of one thread: the model as the configuration sets it and the sums.
struct Workspace {
  std::vector<AtomModel> atoms;
  std::vector<RigidAtomValues> rigid;
  std::vector<AtomModel> moving;  // the moving atoms (split)
  std::array<float, 7> scale{};
  std::array<float, 6> metric{};
  std::vector<float> cluster;  // per reflection: the calculated sum of the cluster it closes
};

// For example, F2obs 100 with SigF2 5 and RMub 3 enters the sum (15 <= 100), but with SigF2 40 it
// does not (120 > 100). A zero or negative F2obs never enters.
double observed_sum(const SearchProblem& p, int nref) {
  double sum = 0.0;
  for (int j = 0; j < nref; ++j) {
    const SearchObservation& o = p.observations[static_cast<size_t>(j)];
    if (o.F2obs > 0.0f && o.SigF2 * p.RMub <= o.F2obs) sum += o.F2obs;
  }
  return sum;
}

Plan make_plan(const SearchProblem& p, int nref, bool split_allowed) {
  Plan plan;
  plan.nref = nref;
  plan.observed_sum = observed_sum(p, nref);
  std::vector<char> moves(p.atoms.size(), 0);
  for (const SearchQuantity& q : p.quantities) {
    if (q.target == SearchTarget::Metric) plan.metric_moves = true;
    if (rigid_target(q.target)) plan.rigid_moves = true;
    if (atom_target(q.target) && q.atom >= 0 && static_cast<size_t>(q.atom) < moves.size())
      moves[static_cast<size_t>(q.atom)] = 1;
  }
  for (size_t i = 0; i < moves.size(); ++i)
    if (moves[i]) plan.moving.push_back(static_cast<int>(i));
  // Splitting needs split_allowed, Jbt 0 (which rules out the rigid case 4 or -4) and a fixed
  // metric, since the fixed sums are taken at the stored reflection points. It also needs at least
  // one atom left fixed.
  plan.split =
      split_allowed && p.Jbt == 0 && !plan.metric_moves && plan.moving.size() < p.atoms.size();
  if (!plan.split) return plan;
  std::vector<AtomModel> fixed_atoms;
  for (size_t i = 0; i < moves.size(); ++i)
    if (!moves[i]) fixed_atoms.push_back(p.atoms[i]);
  plan.fixed.resize(static_cast<size_t>(nref));
  for (int j = 0; j < nref; ++j)
    plan.fixed[static_cast<size_t>(j)] =
        nuclear_fsq(p.phase, fixed_atoms, p.observations[static_cast<size_t>(j)].point, nullptr);
  plan.moving_phase = p.phase;
  // The moving atoms are scored without partials, so the partial structure factor counts once,
  // through the fixed sums taken with p.phase.
  plan.moving_phase.partials = false;
  return plan;
}

// Copies the starting model. Every value a quantity sets is written again by apply on each trial,
// so an earlier trial leaves nothing behind in the workspace.
void prepare(const SearchProblem& p, const Plan& plan, Workspace& ws) {
  ws.atoms = p.atoms;
  ws.rigid = p.rigid;
  ws.moving.resize(plan.moving.size());
  ws.scale = p.scale;
  ws.metric = p.metric;
  ws.cluster.assign(static_cast<size_t>(plan.nref), 0.0f);
}

// Sets every quantity from the values of the parameters: the first quantity of a parameter
// takes its value, the others move by their multiplier times the change of the first.
void apply(const SearchProblem& p, const Plan& plan, std::span<const float> values, Workspace& ws) {
  for (const SearchQuantity& q : p.quantities) {
    const SearchParameter& par = p.parameters[static_cast<size_t>(q.parameter)];
    const float v = values[static_cast<size_t>(q.parameter)];
    // For example, parameter start 0.25, quantity start 0.75, Mult -1 and a drawn v of 0.30 give
    // 0.75 - 0.05 = 0.70.
    const float x = q.first ? v : q.start + q.Mult * (v - par.start);
    const size_t a = static_cast<size_t>(q.atom);
    const size_t c = static_cast<size_t>(std::clamp(q.index, 0, 2));
    switch (q.target) {
      case SearchTarget::Atom:
        atom_value(ws.atoms[a], q.index) = x;
        break;
      case SearchTarget::RigidCentre:
        ws.rigid[a].centre[c] = x;
        break;
      case SearchTarget::RigidAngles:
        ws.rigid[a].angles[c] = x;
        break;
      case SearchTarget::RigidInternal:
        ws.rigid[a].internal[c] = x;
        break;
      case SearchTarget::Scale:
        ws.scale[static_cast<size_t>(std::clamp(q.index, 1, 6))] = x;
        break;
      case SearchTarget::Metric:
        ws.metric[static_cast<size_t>(std::clamp(q.index, 0, 5))] = x;
        break;
      case SearchTarget::None:
        break;
    }
  }
  // Every atom with rigid values is placed again from its centre, angles and internal values.
  if (plan.rigid_moves)
    for (size_t i = 0; i < ws.rigid.size() && i < ws.atoms.size(); ++i)
      ws.atoms[i].x = place_rigid_atom(p.phase.cell, ws.rigid[i], nullptr);
  if (plan.split)
    for (size_t k = 0; k < plan.moving.size(); ++k)
      ws.moving[k] = ws.atoms[static_cast<size_t>(plan.moving[k])];
}

// |F|^2 of reflection j of the configuration set in `ws`.
float reflection_fsq(const SearchProblem& p, const Plan& plan, const Workspace& ws, int j) {
  const SearchObservation& o = p.observations[static_cast<size_t>(j)];
  if (plan.split) {
    const NuclearResult& f = plan.fixed[static_cast<size_t>(j)];
    const NuclearResult m = nuclear_fsq(plan.moving_phase, ws.moving, o.point, nullptr);
    // Structure-factor parts add linearly, so the fixed and moving sums are combined before
    // squaring; their squares could not simply be added.
    const float A = f.A + m.A, B = f.B + m.B, App = f.App + m.App, Bpp = f.Bpp + m.Bpp;
    float fsq = A * A + B * B + App * App + Bpp * Bpp;
    if (p.phase.friedel_unaveraged) fsq += 2.0f * (App * B - Bpp * A);
    return fsq;
  }
  if (!plan.metric_moves) return model_fsq(p.Jbt, p.phase, ws.atoms, o.point);
  ReflectionPoint pt = o.point;
  const auto& m = ws.metric;
  const Vec3& h = pt.h;
  // Q is the quadratic form of the current metric in h, with terms 3..5 for kl, hl and hk. s2 is
  // Q/4, so Q 0.16 gives 0.04.
  const float Q = m[0] * h[0] * h[0] + m[1] * h[1] * h[1] + m[2] * h[2] * h[2] +
                  m[3] * h[1] * h[2] + m[4] * h[0] * h[2] + m[5] * h[0] * h[1];
  pt.s2 = 0.25f * Q;
  return model_fsq(p.Jbt, p.phase, ws.atoms, pt);
}

ConfigurationScore score(const SearchProblem& p, const Plan& plan, Workspace& ws,
                         bool compute_scale) {
  double total = 0.0;
  float cluster = 0.0f;
  for (int j = 0; j < plan.nref; ++j) {
    const SearchObservation& o = p.observations[static_cast<size_t>(j)];
    const float ic =
        ws.scale[static_cast<size_t>(o.ScaleGroup)] * o.CorrK * reflection_fsq(p, plan, ws, j);
    total += ic;
    cluster += ic;
    // A negative F2obs leaves its calculated intensity in the running cluster, and the next
    // non-negative observation closes that cluster. For example, ic 10, 20, 30 with F2obs -1, -1,
    // 50 stores 0, 0, 60.
    if (o.F2obs < 0.0f) {
      ws.cluster[static_cast<size_t>(j)] = 0.0f;
      continue;
    }
    ws.cluster[static_cast<size_t>(j)] = cluster;
    cluster = 0.0f;
  }
  ConfigurationScore r;
  // The scale brings the calculated total onto observed_sum. Without compute_scale, or with a zero
  // total, r.scale keeps its default.
  if (compute_scale && total > 0.0) r.scale = static_cast<float>(plan.observed_sum / total);
  double terms = 0.0;
  for (int j = 0; j < plan.nref; ++j) {
    const SearchObservation& o = p.observations[static_cast<size_t>(j)];
    if (o.F2obs < 0.0f || !(o.SigF2 * p.RMub <= o.F2obs)) continue;
    terms += std::fabs(static_cast<double>(o.F2obs) -
                       static_cast<double>(r.scale) * ws.cluster[static_cast<size_t>(j)]);
  }
  // For example, observed_sum 200 with terms |100 - 90| + |100 - 110| = 20 gives RF2 10. A zero
  // observed_sum gives 0.
  r.RF2 = plan.observed_sum > 0.0 ? static_cast<float>(100.0 * terms / plan.observed_sum) : 0.0f;
  return r;
}

int used_reflections(const SearchProblem& p, int Num_Ref) {
  const int n = static_cast<int>(p.observations.size());
  // With 500 observations, a Num_Ref of 0 or 900 uses all 500, and 300 uses the first 300.
  return Num_Ref <= 0 || Num_Ref > n ? n : Num_Ref;
}

// The ranking of the trials, fed in their order.
struct Ranking {
  size_t capacity = 1;
  std::vector<RankedSolution> ranked;
  int insertions = 0;

  // The rank (0-based) that a score enters, or -1.
  int rank_of(float RF2) const {
    for (size_t k = 0; k < ranked.size(); ++k)
      if (ranked[k].RF2 > RF2) return static_cast<int>(k);
    if (ranked.size() < capacity && NO_SOLUTION > RF2) return static_cast<int>(ranked.size());
    return -1;
  }
};

}  // namespace

void draw_configuration(const SearchProblem& problem, std::uint64_t seed, long long trial,
                        std::span<float> values) {
  UniformRandom random(seed, static_cast<std::uint64_t>(trial));
  for (size_t j = 0; j < problem.parameters.size() && j < values.size(); ++j) {
    const SearchParameter& par = problem.parameters[j];
    const double r = random.uniform();
    // For example, Low 0.1, High 0.3 and a draw of 0.5 give 0.2. Trials are numbered from 1.
    values[j] = static_cast<float>(par.Low + (static_cast<double>(par.High) - par.Low) * r);
  }
}

ConfigurationScore score_configuration(const SearchProblem& problem, std::span<const float> values,
                                       int nref, bool compute_scale) {
  // Builds a Plan without splitting and a fresh Workspace for a single score; nref is clamped to
  // the observations available.
  const Plan plan =
      make_plan(problem, std::clamp(nref, 0, static_cast<int>(problem.observations.size())), false);
  Workspace ws;
  prepare(problem, plan, ws);
  apply(problem, plan, values, ws);
  return score(problem, plan, ws, compute_scale);
}

SearchResult search_starting_configuration(const SearchProblem& problem,
                                           const SearchOptions& options, SearchObserver* observer) {
  SearchResult result;
  result.Num_Ref = used_reflections(problem, options.Num_Ref);
  // An Nconfg of 0 or below still scores one trial.
  const long long trials = std::max(options.Nconfg, 1LL);
  const size_t np = problem.parameters.size();
  const Plan plan = make_plan(problem, result.Num_Ref, true);
  const int threads =
      static_cast<int>(std::clamp<long long>(options.threads, 1, std::min<long long>(64, BLOCK)));

  Ranking ranking;
  ranking.capacity = static_cast<size_t>(std::clamp(options.Nsolu, 1, MSZ));
  // Trial i of a block owns np floats starting at i*np; the max keeps the buffer non-empty when
  // there are no parameters.
  std::vector<float> values(static_cast<size_t>(BLOCK) * std::max<size_t>(np, 1));
  std::vector<ConfigurationScore> scores(static_cast<size_t>(BLOCK));
  std::vector<Workspace> spaces(static_cast<size_t>(threads));
  for (Workspace& ws : spaces) prepare(problem, plan, ws);

  const long long blocks = (trials + BLOCK - 1) / BLOCK;
  // Scores the share of thread t of block b: trials b BLOCK + 1 + i for i in [lo, hi).
  auto score_share = [&](int t, long long b) {
    const long long first = b * BLOCK;
    const long long count = std::min(BLOCK, trials - first);
    // For example, 232 trials and 6 threads give per 39, so thread 5 takes trials 195..231. With
    // 10 trials and 8 threads, thread 5 starts at 10 and scores nothing.
    const long long per = (count + threads - 1) / threads;
    const long long lo = std::min(count, t * per), hi = std::min(count, lo + per);
    Workspace& ws = spaces[static_cast<size_t>(t)];
    for (long long i = lo; i < hi; ++i) {
      const std::span<float> v(values.data() + static_cast<size_t>(i) * np, np);
      draw_configuration(problem, options.seed, first + i + 1, v);
      apply(problem, plan, v, ws);
      scores[static_cast<size_t>(i)] = score(problem, plan, ws, options.compute_scale);
    }
  };
  // Takes the scores of block b into the ranking in the order of the trials.
  auto merge = [&](long long b) {
    const long long first = b * BLOCK;
    const long long count = std::min(BLOCK, trials - first);
    // The merge goes in trial order, whichever thread scored each trial, so ties and insertions
    // come out the same for any thread count.
    for (long long i = 0; i < count; ++i) {
      const ConfigurationScore& s = scores[static_cast<size_t>(i)];
      const int k = ranking.rank_of(s.RF2);
      if (k < 0) continue;
      RankedSolution sol;
      sol.RF2 = s.RF2;
      sol.trial = first + i + 1;
      sol.scale = s.scale;
      // The values are copied out, since the next block overwrites the buffer.
      sol.value.assign(
          values.begin() + static_cast<std::ptrdiff_t>(i * static_cast<long long>(np)),
          values.begin() + static_cast<std::ptrdiff_t>((i + 1) * static_cast<long long>(np)));
      ranking.ranked.insert(ranking.ranked.begin() + k, std::move(sol));
      if (ranking.ranked.size() > ranking.capacity) ranking.ranked.pop_back();
      ++ranking.insertions;
      if (observer) observer->inserted(first + i + 1, k + 1, s.RF2, ranking.insertions);
    }
    result.tried = first + count;
    if (observer)
      observer->progress(result.tried, trials,
                         ranking.ranked.empty() ? NO_SOLUTION : ranking.ranked.front().RF2);
  };

  if (threads == 1) {
    for (long long b = 0; b < blocks; ++b) {
      score_share(0, b);
      merge(b);
    }
  } else {
    // Every thread scores its share of a block; at the barrier the calling thread merges the
    // block; at the next one the buffers are free again. A failure of the merging (in the
    // observer) ends every thread at the same block and is passed on.
    std::barrier sync(threads);
    bool cancelled = false;
    std::exception_ptr failure;
    auto run = [&](int t) {
      for (long long b = 0; b < blocks; ++b) {
        score_share(t, b);
        // No merge reads a score before every thread has written its share.
        sync.arrive_and_wait();
        if (t == 0) {
          try {
            merge(b);
          } catch (...) {
            failure = std::current_exception();
            cancelled = true;
          }
        }
        // No thread overwrites the buffers for the next block before the merge is done. Every
        // thread reads cancelled after this same barrier, so all of them stop at the same block.
        sync.arrive_and_wait();
        if (cancelled) return;
      }
    };
    {
      // Leaving this scope joins the workers, so the failure is rethrown only after every thread
      // has stopped; thread 0 is the calling thread.
      std::vector<std::jthread> workers;
      for (int t = 1; t < threads; ++t) workers.emplace_back(run, t);
      run(0);
    }
    if (failure) std::rethrow_exception(failure);
  }

  result.ranked = std::move(ranking.ranked);
  if (!result.ranked.empty()) {
    // The ranking saw only the first Num_Ref observations, so the best configuration is rescored
    // over all of them, without splitting.
    const ConfigurationScore f =
        score_configuration(problem, result.ranked.front().value,
                            static_cast<int>(problem.observations.size()), options.compute_scale);
    result.final_RF2 = f.RF2;
    result.final_scale = f.scale;
  }
  return result;
}

}  // namespace kestovar
