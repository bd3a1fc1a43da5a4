/*
 * Gathers from the model store everything the refinement analysis needs into one AnalysisInput,
 * then runs the analysis and writes its lines. analysis_input copies run settings, picks a
 * reliability set by the background kind, works out the step, and collects the excluded ranges and
 * spans over the 1-based point arrays. It also adds one entry per reflection with the contribution
 * range at its position, the per-phase agreement, and the places of the refined parameters.
 * write_refinement_analysis is the only caller here; it sends the lines to the summary and, with
 * Rpa above 0, to the RPA unit.
 */
#include "output/analysis_writer.h"

#include <algorithm>
#include <cstdlib>

#include "base/messages.h"
#include "calc/contribution_index.h"
#include "controlfile/instrument_values.h"
#include "lsq/parameter_map.h"
#include "lsq/parameter_names.h"
#include "model/model_store.h"
#include "output/counting_noise.h"
#include "output/reflection_listing.h"

namespace kestovar {

namespace {

// The places of the refined parameters from the parameter map.
std::vector<ParameterPlace> parameter_places(ModelStore& store, bool& preferred_orientation) {
  // Slots 12 and 13 of a phase are taken as preferred-orientation parameters: they are classed as
  // intensity places, every other phase slot as a profile place.
  constexpr int PREF1_SLOT = 12, PREF2_SLOT = 13;
  const ParameterMap map = build_parameter_map(store);
  std::vector<ParameterPlace> places;
  // Reset first, so the flag is false when no such slot is refined.
  preferred_orientation = false;
  for (const Quantity& q : map.quantities) {
    ParameterPlace pl;
    pl.ParNo = q.ParNo;
    pl.phase = q.phase;
    pl.name = quantity_name(store, q);
    switch (q.owner) {
      case SlotOwner::Global:
        pl.kind = PlaceClass::Global;
        pl.rank = place_rank(SlotGroup::Globals, 0);
        break;
      case SlotOwner::Phase: {
        const bool pref = q.number == PREF1_SLOT || q.number == PREF2_SLOT;
        const int irf = store.job->phases[static_cast<size_t>(q.phase)].Irf;
        // A preferred-orientation slot of a phase whose |Irf| is 4 is still classed as intensity
        // but does not set the flag.
        if (pref && std::abs(irf) != 4) preferred_orientation = true;
        pl.kind = pref ? PlaceClass::Intensity : PlaceClass::Profile;
        pl.rank = place_rank(SlotGroup::ProfileSlots, q.phase);
        break;
      }
      case SlotOwner::PropagationVector:
        pl.kind = PlaceClass::Profile;
        pl.rank = place_rank(SlotGroup::PropagationVectors, q.phase);
        break;
      case SlotOwner::Atom:
        pl.kind = PlaceClass::Intensity;
        pl.rank = place_rank(SlotGroup::Atoms, q.phase);
        break;
    }
    places.push_back(std::move(pl));
  }
  return places;
}

}  // namespace

AnalysisInput analysis_input(ModelStore& store, std::span<const PhaseIntensitySums> sums) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  const Pattern& pat = job.pattern;
  const InstrumentValues place = instrument_values(s);
  AnalysisInput in;
  in.Uni = s.Uni;
  in.Lambda1 = s.Lambda1;
  in.Dtt1 = place.Dtt1;
  in.Job = s.Job;
  in.npar = std::clamp(s.NPAR, 0, MSZ);
  // The points with Bragg contributions, except for the backgrounds that do not follow the
  // pattern (a polynomial, a background read from a file).
  const int nba = std::abs(s.Nba) * (s.NbaSign < 0 ? -1 : 1);
  in.bragg_only = nba != 0 && nba != 1;
  const ReliabilityFactors& set =
      in.bragg_only ? job.reliability.sets.bragg : job.reliability.sets.all;
  in.Rp = set.Rp;
  in.cRp = set.cRp;
  in.SumYobs = set.SumYobs;
  in.SumYnet = set.SumYnet;
  in.Chi2B = job.reliability.sets.bragg.Chi2;
  in.ResidualB = job.reliability.sets.bragg.Residual;
  in.NBragg = job.reliability.sets.bragg.N;
  in.Scor = job.reliability.Scor;
  // Without a constant step the mean spacing of the 1-based abscissae is used, for example X[1] =
  // 10 and X[101] = 30 with NPTS 101 give 0.2; fewer than two points fall back to the stored step
  // and avoid dividing by zero.
  in.Step = pat.ConstantStep != 0 || pat.NPTS < 2
                ? pat.Step
                : (pat.X[static_cast<size_t>(pat.NPTS)] - pat.X[1]) / (pat.NPTS - 1);
  // Exclusion regions are stored 1-based, and their count is held within 0..IEXCL.
  for (int r = 1; r <= std::clamp(s.Nex, 0, IEXCL); ++r)
    in.excluded.push_back({s.ExclLow[static_cast<size_t>(r)], s.ExclHigh[static_cast<size_t>(r)]});
  in.widen = s.Dum == 3;
  in.Wdt = s.Wdt;

  // Point arrays are 1-based, so each span holds npts + 1 elements with index 0 unused; npts is
  // held within 0..IDSZ.
  const size_t npts = static_cast<size_t>(std::clamp(pat.NPTS, 0, IDSZ));
  in.points.npts = static_cast<int>(npts);
  in.points.yobs = std::span<const float>(pat.Yobs.data(), npts + 1);
  in.points.ycalc = std::span<const float>(pat.Ycalc.data(), npts + 1);
  in.points.variance = std::span<const float>(pat.Variance.data(), npts + 1);
  in.points.contrib = std::span<const int>(pat.Contrib.data(), npts + 1);

  const PointGrid grid = point_grid(pat);
  const ReflectionList& list = job.reflections;
  const int n = list.profile_total();
  in.reflections.reserve(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    const ReflectionCode code = unpack_reflection_code(r.Code);
    AnalysisReflection a;
    a.phase = code.phase;
    a.wavelength = code.wavelength;
    a.Tk = r.Tk;
    a.position = observed_position(place, r.Tk);
    a.Hfwhm = r.Hfwhm;
    if (npts > 0) {
      // The point nearest the observed position is held inside 1..npts; at an excluded point first
      // and last keep their defaults.
      const int i = std::clamp(point_number(grid, a.position), 1, static_cast<int>(npts));
      const int c = pat.Contrib[static_cast<size_t>(i)];
      if (c != CONTRIB_EXCLUDED) {
        const ContribRange range = unpack_contrib(c);
        a.first = range.first;
        a.last = range.last;
      }
    }
    in.reflections.push_back(a);
  }

  // Phases beyond the end of sums keep the default agreement values but still get Nop and the cell
  // volume.
  const int nph = std::clamp(s.Nph, 1, NPHT);
  for (int p = 1; p <= nph; ++p) {
    AnalysisPhase ph;
    if (static_cast<size_t>(p) < sums.size()) {
      const PhaseIntensitySums& ps = sums[static_cast<size_t>(p)];
      ph.SumIobs = ps.SumIobs;
      ph.RBragg = ps.RBragg();
      ph.RF = ps.RF();
      ph.Chi2 = ps.Chi2;
    }
    ph.Nop = job.groups[static_cast<size_t>(p)].Nop;
    ph.Volume = job.phases[static_cast<size_t>(p)].CellVolume;
    in.phases.push_back(ph);
  }
  in.places = parameter_places(store, in.preferred_orientation_refined);
  // A fixed seed makes repeated analyses of one job draw the same sequence.
  in.seed = PoissonGenerator::DEFAULT_SEED;
  return in;
}

void write_refinement_analysis(ModelStore& store, std::span<const PhaseIntensitySums> sums) {
  const RunSettings& s = store.settings();
  // Nothing is gathered when the analysis is off, nothing is refined, or |Job| is 2 or more.
  if (s.Ana == 0 || s.NPAR <= 0 || std::abs(s.Job) >= 2) return;
  const AnalysisInput in = analysis_input(store, sums);
  const RefinementAnalysis a = analyse_refinement(in);
  for (const std::string& l : analysis_lines(in, a)) write_summary(store, l);
  if (s.Rpa > 0)
    for (const std::string& l : analysis_rpa_lines(a)) write_unit(store, unit::RPA, l);
}

}  // namespace kestovar
