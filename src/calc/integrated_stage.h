// The integrated-intensity observations of a cycle: for every phase with Irf 4 or -4, the
// calculated intensity of each of its reflections, Scale(group) CorrK |F|^2 (CorrK the Lorentz-
// polarisation and multiplicity factor of powder peak clusters, 1 for single-crystal data), with
// its derivatives with respect to the refined parameters, and their share of the normal
// equations (lsq/integrated_agreement.h: clusters closed by their last line, weights by Iwg,
// RMua, RMub, RMuc).
#pragma once

#include <vector>

#include "lsq/integrated_agreement.h"

namespace kestovar {

struct ModelStore;
struct StructureModels;

// The reflections of phase `phase` in reading order: their terms and, when `npar` > 0, a row of
// npar + 1 derivatives each (d Icalc / d parameter at index 1..npar). Sets FsqRaw and CorrK of
// every record.
struct IntegratedTerms {
  std::vector<IntensityTerm> terms;
  std::vector<float> rows;
  size_t stride = 1;
};
void integrated_terms(ModelStore& store, StructureModels& models, int phase, int npar,
                      IntegratedTerms& out);

// The weighting of the observations of `phase`.
IntensityWeighting integrated_weighting(const ModelStore& store, int phase);

// Adds the observations of every integrated-intensity phase to store.job->normal (sized for the
// cycle's parameters).
void accumulate_integrated_intensities(ModelStore& store, StructureModels& models);

}  // namespace kestovar
