// Field-by-field comparison of two model stores after the reading of a control file: the
// name of the first field that differs, with both values, or "".
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar::test {

// Keeps only the first mismatch. Once first_ is set, every later check returns at once, so the
// result names the earliest differing field in the order the compare functions visit them.
class StoreDiff {
 public:
  const std::string& first() const { return first_; }

  template <class T>
  void eq(const std::string& name, const T& a, const T& b) {
    if (!first_.empty() || a == b) return;
    std::ostringstream s;
    s << name << ": " << a << " != " << b;
    first_ = s.str();
  }
  void eq(const std::string& name, float a, float b) {
    // Two NaNs count as equal, because == alone is false for NaN.
    if (!first_.empty() || a == b || (std::isnan(a) && std::isnan(b))) return;
    std::ostringstream s;
    // Nine significant digits are enough to tell any two distinct floats apart in the printed
    // message.
    s.precision(9);
    s << name << ": " << a << " != " << b;
    first_ = s.str();
  }
  void text(const std::string& name, const std::string& a, const std::string& b) {
    // Both strings go through text::trim_right before comparing, so strings that differ only in
    // what it strips compare equal.
    eq(name, text::trim_right(a), text::trim_right(b));
  }
  void slot(const std::string& name, const ParamSlot& a, const ParamSlot& b) {
    // The four fields are checked in this order, so a differing value is reported before its
    // codeword.
    eq(name + ".value", a.value, b.value);
    eq(name + ".code", a.code, b.code);
    eq(name + ".ParNo", a.ParNo, b.ParNo);
    eq(name + ".Mult", a.Mult, b.Mult);
  }
  template <class A>
  void floats(const std::string& name, const A& a, const A& b, size_t from, size_t to) {
    // Both bounds are inclusive, and the range is clipped to the size of a. When to < from, as
    // with a count of 0 and from 1, nothing is compared.
    for (size_t i = from; i <= to && i < a.size(); ++i)
      eq(name + "[" + std::to_string(i) + "]", a[i], b[i]);
  }

 private:
  std::string first_;
};

// Relies on locals named d, p, a and b. #field serves both as the reported name after prefix p and
// as the member compared.
#define KV_EQ(field) d.eq(p + #field, a.field, b.field)

inline void compare_settings(StoreDiff& d, const RunSettings& a, const RunSettings& b) {
  const std::string p = "settings.";
  d.text(p + "Title", a.Title, b.Title);
  KV_EQ(Job);
  KV_EQ(Npr);
  KV_EQ(Nph);
  KV_EQ(Nba);
  KV_EQ(Nex);
  KV_EQ(Nsc);
  KV_EQ(Nor);
  KV_EQ(Dum);
  KV_EQ(Iwg);
  KV_EQ(Ilo);
  KV_EQ(Ias);
  KV_EQ(Res);
  KV_EQ(Ste);
  KV_EQ(Nre);
  KV_EQ(Cry);
  KV_EQ(Uni);
  KV_EQ(Cor);
  KV_EQ(NbaSign);
  KV_EQ(AsyMode);
  KV_EQ(DumFactor);
  KV_EQ(Ipr);
  KV_EQ(Ppl);
  KV_EQ(Ioc);
  KV_EQ(Mat);
  KV_EQ(Pcr);
  KV_EQ(Ls1);
  KV_EQ(Ls2);
  KV_EQ(Ls3);
  KV_EQ(Syo);
  KV_EQ(Prf);
  KV_EQ(Ins);
  KV_EQ(Rpa);
  KV_EQ(Sym);
  KV_EQ(Hkl);
  KV_EQ(Fou);
  KV_EQ(Sho);
  KV_EQ(Ana);
  KV_EQ(Lambda1);
  KV_EQ(Lambda2);
  KV_EQ(Ratio);
  KV_EQ(Bkpos);
  KV_EQ(Wdt);
  KV_EQ(Cthm);
  KV_EQ(muR);
  KV_EQ(AsyLim);
  KV_EQ(Rpolarz);
  KV_EQ(RatioNegative);
  KV_EQ(Iabscor);
  KV_EQ(NCY);
  KV_EQ(Eps);
  KV_EQ(R_at);
  KV_EQ(R_an);
  KV_EQ(R_pr);
  KV_EQ(R_gl);
  KV_EQ(Thmin);
  KV_EQ(Step);
  KV_EQ(Thmax);
  KV_EQ(PSD);
  KV_EQ(Sent0);
  KV_EQ(NPAR);
  KV_EQ(ResolutionFile);
  // Counts are taken from a. If a's and b's counts differ, that field (Nba here) was already
  // recorded above, so comparing by a's count cannot hide the first difference.
  d.floats(p + "BackPos", a.BackPos, b.BackPos, 1, static_cast<size_t>(a.Nba));
  d.floats(p + "BackInt", a.BackInt, b.BackInt, 1, static_cast<size_t>(a.Nba));
  d.floats(p + "ExclLow", a.ExclLow, b.ExclLow, 1, static_cast<size_t>(a.Nex));
  d.floats(p + "ExclHigh", a.ExclHigh, b.ExclHigh, 1, static_cast<size_t>(a.Nex));
  // std::abs lets a negative Nsc still compare its entries. The loop stops at N_SPE whatever the
  // count says.
  for (int e = 1; e <= std::abs(a.Nsc) && e <= N_SPE; ++e) {
    const ScatteringEntry &x = a.Scatter[static_cast<size_t>(e)],
                          &y = b.Scatter[static_cast<size_t>(e)];
    const std::string q = p + "Scatter[" + std::to_string(e) + "].";
    d.text(q + "label", x.label, y.label);
    d.eq(q + "v1", x.v1, y.v1);
    d.eq(q + "v2", x.v2, y.v2);
    d.eq(q + "kind", x.kind, y.kind);
    d.eq(q + "npoints", x.npoints, y.npoints);
    d.floats(q + "s", x.s, y.s, 1, static_cast<size_t>(x.npoints));
    d.floats(q + "f", x.f, y.f, 1, static_cast<size_t>(x.npoints));
    d.floats(q + "coeff", x.coeff, y.coeff, 1, 9);
    d.eq(q + "has_coefficients", x.has_coefficients, y.has_coefficients);
  }
  // Every global slot from 1 to NGL is compared, used or not.
  for (int k = 1; k <= NGL; ++k)
    d.slot(p + "Global[" + std::to_string(k) + "]", a.Global[static_cast<size_t>(k)],
           b.Global[static_cast<size_t>(k)]);
  KV_EQ(More);
  KV_EQ(FourierWindow);
  KV_EQ(CorKind);
  KV_EQ(CorFunc);
  KV_EQ(NCor);
  d.floats(p + "CorA", a.CorA, b.CorA, 1, static_cast<size_t>(a.NCor));
  d.floats(p + "CorB", a.CorB, b.CorB, 1, static_cast<size_t>(a.NCor));
  KV_EQ(NpNum);
  KV_EQ(NtNum);
  KV_EQ(Nconfg);
  KV_EQ(Nsolu);
  KV_EQ(Num_Ref);
  KV_EQ(Nscalef);
  KV_EQ(IntegratedIntensities);
  KV_EQ(HasRestraints);
}

inline void compare_phase(StoreDiff& d, int n, const Phase& a, const Phase& b) {
  const std::string p = "phases[" + std::to_string(n) + "].";
  d.text(p + "PhaseName", a.PhaseName, b.PhaseName);
  KV_EQ(SpaceGroupSymbol);
  KV_EQ(MagneticGroup);
  KV_EQ(Nat);
  KV_EQ(FirstAtom);
  KV_EQ(Dis);
  KV_EQ(Mom);
  KV_EQ(Pr1);
  KV_EQ(Pr2);
  KV_EQ(Pr3);
  KV_EQ(Jbt);
  KV_EQ(Irf);
  KV_EQ(Isy);
  KV_EQ(Str);
  KV_EQ(Furth);
  KV_EQ(ATZ);
  KV_EQ(Nvk);
  KV_EQ(KvecAugmented);
  KV_EQ(PhaseNpr);
  KV_EQ(More);
  KV_EQ(Jvi);
  KV_EQ(Jdi);
  KV_EQ(Hel);
  KV_EQ(Sol);
  KV_EQ(Mom2);
  KV_EQ(Ter);
  KV_EQ(Brind);
  KV_EQ(RMua);
  KV_EQ(RMub);
  KV_EQ(RMuc);
  KV_EQ(Jtyp);
  KV_EQ(AtomExtras);
  KV_EQ(AtomicRefined);
  KV_EQ(CellVolume);
  KV_EQ(FurtherBase);
  KV_EQ(StrainModel);
  KV_EQ(SizeModel);
  KV_EQ(ModA);
  KV_EQ(ModS);
  KV_EQ(NObjects);
  // All MPAR phase slots are compared, regardless of which ones the phase uses.
  for (int k = 1; k <= MPAR; ++k)
    d.slot(p + "slot[" + std::to_string(k) + "]", a.slot[static_cast<size_t>(k)],
           b.slot[static_cast<size_t>(k)]);
  // Propagation vectors are compared only up to a's Nvk, capped at NEQV; each has three
  // components.
  for (int v = 1; v <= a.Nvk && v <= NEQV; ++v) {
    for (size_t c = 0; c < 3; ++c)
      d.slot(p + "kvec[" + std::to_string(v) + "][" + std::to_string(c) + "]",
             a.kvec[static_cast<size_t>(v)][c], b.kvec[static_cast<size_t>(v)][c]);
    d.eq(p + "KvecEquivalent[" + std::to_string(v) + "]", a.KvecEquivalent[static_cast<size_t>(v)],
         b.KvecEquivalent[static_cast<size_t>(v)]);
  }
  // These arrays are indexed from 0, unlike the 1-based ones around them.
  d.floats(p + "DirectCell", a.DirectCell, b.DirectCell, 0, 5);
  d.floats(p + "SizeAxis", a.SizeAxis, b.SizeAxis, 0, 2);
  d.floats(p + "StrainAxis", a.StrainAxis, b.StrainAxis, 0, 2);
  d.floats(p + "ShiftAxis", a.ShiftAxis, b.ShiftAxis, 0, 2);
  // Labels from 1 to a's Furth, with no upper cap here.
  for (int j = 1; j <= a.Furth; ++j)
    d.text(p + "FurthLabel[" + std::to_string(j) + "]", a.FurthLabel[static_cast<size_t>(j)],
           b.FurthLabel[static_cast<size_t>(j)]);
  // Distance restraints follow a's Dis and moment restraints a's Mom, both capped at NCONST.
  for (int k = 1; k <= a.Dis && k <= NCONST; ++k) {
    const DistanceRestraint &x = a.Distance[static_cast<size_t>(k)],
                            &y = b.Distance[static_cast<size_t>(k)];
    const std::string q = p + "Distance[" + std::to_string(k) + "].";
    d.eq(q + "Label1", x.Label1, y.Label1);
    d.eq(q + "Label2", x.Label2, y.Label2);
    d.eq(q + "Op", x.Op, y.Op);
    d.floats(q + "Trans", x.Trans, y.Trans, 0, 2);
    d.eq(q + "Dist", x.Dist, y.Dist);
    d.eq(q + "Sigma", x.Sigma, y.Sigma);
  }
  for (int k = 1; k <= a.Mom && k <= NCONST; ++k) {
    const MomentRestraint &x = a.Moment[static_cast<size_t>(k)],
                          &y = b.Moment[static_cast<size_t>(k)];
    const std::string q = p + "Moment[" + std::to_string(k) + "].";
    d.eq(q + "Prefix", x.Prefix, y.Prefix);
    d.eq(q + "Moment", x.Moment, y.Moment);
    d.eq(q + "Sigma", x.Sigma, y.Sigma);
  }
}

inline void compare_atom(StoreDiff& d, int i, const AtomSite& a, const AtomSite& b) {
  const std::string p = "atoms[" + std::to_string(i) + "].";
  KV_EQ(Label);
  KV_EQ(Type);
  KV_EQ(phase);
  KV_EQ(N_t);
  KV_EQ(In);
  KV_EQ(Fin);
  KV_EQ(MagType);
  KV_EQ(Vek);
  KV_EQ(Species);
  KV_EQ(MagSpecies);
  d.slot(p + "MagPh", a.MagPh, b.MagPh);
  // All NAT_P slots of the atom are compared after its magnetic phase slot.
  for (int k = 1; k <= NAT_P; ++k)
    d.slot(p + "slot[" + std::to_string(k) + "]", a.slot[static_cast<size_t>(k)],
           b.slot[static_cast<size_t>(k)]);
}

inline void compare_group(StoreDiff& d, int n, const SpaceGroup& a, const SpaceGroup& b) {
  const std::string p = "groups[" + std::to_string(n) + "].";
  KV_EQ(symbol);
  KV_EQ(Isy);
  KV_EQ(Laue);
  KV_EQ(UniqueAxis);
  KV_EQ(NumGenerators);
  KV_EQ(LaueFromSymbol);
  KV_EQ(Cen);
  KV_EQ(MagMat);
  KV_EQ(lattice.letter);
  KV_EQ(lattice.code);
  KV_EQ(lattice.count);
  KV_EQ(Multiplicity);
  KV_EQ(Nop);
  KV_EQ(IntensityFactor);
  KV_EQ(Hexagonal);
  KV_EQ(MagInversionSign);
  KV_EQ(LaueRead);
  // Every generator slot up to MAX_GENERATORS is compared.
  for (int k = 1; k <= MAX_GENERATORS; ++k)
    d.eq(p + "Generator[" + std::to_string(k) + "]", a.Generator[static_cast<size_t>(k)],
         b.Generator[static_cast<size_t>(k)]);
  // Operators up to a's Nop, and for each of them the magnetic matrices up to a's MagMat, capped
  // at NMAGM.
  for (int k = 1; k <= a.Nop && k <= NEQV; ++k) {
    const std::string q = p + "op[" + std::to_string(k) + "]";
    d.eq(q + ".rotation", a.op[static_cast<size_t>(k)].rotation,
         b.op[static_cast<size_t>(k)].rotation);
    d.floats(q + ".t", a.op[static_cast<size_t>(k)].t, b.op[static_cast<size_t>(k)].t, 0, 2);
    for (int m = 1; m <= a.MagMat && m <= NMAGM; ++m) {
      const MagneticMatrix &x = a.mag[static_cast<size_t>(k)][static_cast<size_t>(m)],
                           &y = b.mag[static_cast<size_t>(k)][static_cast<size_t>(m)];
      d.eq(q + ".mag[" + std::to_string(m) + "].rotation", x.rotation, y.rotation);
      d.eq(q + ".mag[" + std::to_string(m) + "].phase", x.phase, y.phase);
    }
  }
  // The counts are compared first. The lines loop then covers only the common prefix, so a longer
  // list is reported by its size.
  d.eq(p + "OperatorLines.size", a.OperatorLines.size(), b.OperatorLines.size());
  for (size_t k = 0; k < a.OperatorLines.size() && k < b.OperatorLines.size(); ++k)
    d.text(p + "OperatorLines[" + std::to_string(k) + "]", a.OperatorLines[k], b.OperatorLines[k]);
}

// The first field in which the jobs read into `a` and `b` differ, or "".
inline std::string first_difference(const ModelStore& sa, const ModelStore& sb) {
  // Both stores are compared through their job records. Settings come first, so a settings
  // difference wins over every later one.
  const JobRecords &a = *sa.job, &b = *sb.job;
  StoreDiff d;
  compare_settings(d, a.settings, b.settings);
  d.eq("NatTotal", a.NatTotal, b.NatTotal);
  // Phases and their groups are compared in pairs up to a's Nph, capped at NPHT.
  for (int n = 1; n <= a.settings.Nph && n <= NPHT; ++n) {
    compare_phase(d, n, a.phases[static_cast<size_t>(n)], b.phases[static_cast<size_t>(n)]);
    compare_group(d, n, a.groups[static_cast<size_t>(n)], b.groups[static_cast<size_t>(n)]);
  }
  // Atoms are compared up to a's NatTotal, capped at NATS.
  for (int i = 1; i <= a.NatTotal && i <= NATS; ++i)
    compare_atom(d, i, a.atoms[static_cast<size_t>(i)], b.atoms[static_cast<size_t>(i)]);
  // Limits are compared for every index from 1 to MSZ.
  for (int k = 1; k <= MSZ; ++k) {
    const std::string q = "limits[" + std::to_string(k) + "]";
    d.eq(q + ".HasLimits", a.limits.HasLimits[static_cast<size_t>(k)],
         b.limits.HasLimits[static_cast<size_t>(k)]);
    d.eq(q + ".Low", a.limits.Low[static_cast<size_t>(k)], b.limits.Low[static_cast<size_t>(k)]);
    d.eq(q + ".High", a.limits.High[static_cast<size_t>(k)], b.limits.High[static_cast<size_t>(k)]);
  }
  d.eq("species.N", a.species.N, b.species.N);
  // For species, only the count and the names are compared.
  for (int k = 1; k <= a.species.N && k <= N_SPE; ++k)
    d.eq("species[" + std::to_string(k) + "].Name", a.species.entry[static_cast<size_t>(k)].Name,
         b.species.entry[static_cast<size_t>(k)].Name);
  const Pattern &pa = a.pattern, &pb = b.pattern;
  d.eq("pattern.NPTS", pa.NPTS, pb.NPTS);
  // Pattern arrays are compared from 1 to a's NPTS.
  d.floats("pattern.X", pa.X, pb.X, 1, static_cast<size_t>(pa.NPTS));
  d.floats("pattern.Yobs", pa.Yobs, pb.Yobs, 1, static_cast<size_t>(pa.NPTS));
  d.floats("pattern.BackRead", pa.BackRead, pb.BackRead, 1, static_cast<size_t>(pa.NPTS));
  const ReflectionList &ra = a.reflections, &rb = b.reflections;
  // The reflection count is compared for every phase slot up to NPHT, not only the phases read.
  for (int n = 1; n <= NPHT; ++n) {
    d.eq("reflections.Nref[" + std::to_string(n) + "]", ra.Nref[static_cast<size_t>(n)],
         rb.Nref[static_cast<size_t>(n)]);
  }
  // Reflection entries are compared up to a's profile_total(), on five fields each.
  for (int k = 1; k <= ra.profile_total(); ++k) {
    const Reflection &x = ra.refl[static_cast<size_t>(k)], &y = rb.refl[static_cast<size_t>(k)];
    const std::string q = "reflections[" + std::to_string(k) + "].";
    d.eq(q + "Code", x.Code, y.Code);
    d.eq(q + "Ivk", x.Ivk, y.Ivk);
    d.eq(q + "Mult", x.Mult, y.Mult);
    d.eq(q + "Tk", x.Tk, y.Tk);
    d.eq(q + "LpMult", x.LpMult, y.LpMult);
  }
  // "" when no checked field differed.
  return d.first();
}

#undef KV_EQ

}  // namespace kestovar::test
