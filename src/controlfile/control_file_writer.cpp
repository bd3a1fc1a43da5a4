/*
 * Writes the model back as a control file that the free-format reader accepts, and also writes
 * atom-coordinate files and the files of search solutions. Each file is first built as a list of
 * lines with Record, which formats fields by Fortran edit descriptors, keeps numbers apart and
 * notes any value that is not finite. checked_lines turns such a value into a stop before the file
 * is opened, and write_lines writes the lines through a replacement that is committed after the
 * last line. prepare_control_file runs first, so the codewords written match the current parameter
 * numbers and multipliers.
 */
#include "controlfile/control_file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// One record built field by field with the edit descriptors of the layout. The reader is
// free-format, so two numbers must never touch: a field that does not fit its width is written
// in the width it needs, and a number that would run into the previous field gets a blank in
// front (a sign is a separator for the reader and needs none).
// A value that is not a finite number cannot be read back: the record that would hold it.
struct NotFiniteValue {
  // The trimmed text of the record, shown in the message.
  std::string record;
};

// Calls chain: the text grows from left to right, and str gives it without trailing blanks.
class Record {
 public:
  // Integers have no finiteness test; a value too wide for w comes back in its shortest form
  // through number.
  Record& i(long long v, int w) { return number(text::fmt_i(v, w), text::fmt_i(v, 0)); }
  Record& f(double v, int w, int d) {
    finite_ = finite_ && std::isfinite(v);
    return number(text::fmt_f(v, w, d), text::fmt_f(v, 0, d));
  }
  // Exponent form passes its own field as the fallback form.
  Record& e(double v, int w, int d) {
    finite_ = finite_ && std::isfinite(v);
    return number(text::fmt_e(v, w, d), text::fmt_e(v, w, d));
  }
  // Fw.d, or, when the value would not read back as the same single-precision number, the
  // fewest further decimals that keep it (at most nine): instrument constants keep the
  // precision they were given.
  Record& exact(float v, int w, int d) {
    // The shortest form with k decimals is read back with strtof. For example, 1.54056f with d 3:
    // "1.541" and "1.5406" read back as other floats, "1.54056" matches, so the field gets five
    // decimals.
    for (int k = d; k < 9; ++k) {
      const std::string t = text::fmt_f(v, 0, k);
      if (std::strtof(t.c_str(), nullptr) == v) return f(v, w, k);
    }
    // When no shorter form reproduces the value, nine decimals are written.
    return f(v, w, 9);
  }
  // A character field of width w, left-aligned (the fixed-length texts of the store).
  Record& a(std::string_view s, int w) {
    s_ += text::pad(s, static_cast<size_t>(w));
    return *this;
  }
  Record& a(std::string_view s) {
    s_ += s;
    return *this;
  }
  Record& x(int n) {
    s_.append(static_cast<size_t>(n), ' ');
    return *this;
  }
  // The record; throws NotFiniteValue when one of its values is not a finite number.
  std::string str() const {
    // The whole chain is built first and tested once here, so a failing record still reaches the
    // message.
    if (!finite_) throw NotFiniteValue{text::trim_right(s_)};
    return text::trim_right(s_);
  }

 private:
  Record& number(std::string field, const std::string& shortest) {
    // A field of asterisks means the value overflowed width w. The shortest form with a leading
    // blank replaces it, for example fmt_i(123456, 4) gives " 123456".
    if (field.find('*') != std::string::npos) field = " " + shortest;
    const char first = field.empty() ? ' ' : field[0];
    // For example, after "2.5000" a field "12.3456" that fills its width gets a blank in front,
    // while "-1.0000" is appended as it is because the sign separates it.
    if (!s_.empty() && s_.back() != ' ' && first != ' ' && first != '-' && first != '+')
      field.insert(field.begin(), ' ');
    s_ += field;
    return *this;
  }
  std::string s_;
  bool finite_ = true;
};

using Lines = std::vector<std::string>;

// The values, or the codewords, of slots `which` as fields Fw.d (or Ew.d).
Record& values(Record& r, const ParamSlot* sl, std::initializer_list<int> which, int w, int d) {
  for (int k : which) r.f(sl[k].value, w, d);
  return r;
}
Record& codes(Record& r, const ParamSlot* sl, std::initializer_list<int> which, int w, int d) {
  for (int k : which) r.f(sl[k].code, w, d);
  return r;
}

// A value line and its codeword line in the same layout (for example 6F8.5 / 6F8.2).
void value_and_code_lines(Lines& out, const ParamSlot* sl, std::initializer_list<int> which, int w,
                          int dv, int wc, int dc, int indent = 0) {
  // Both lines get the same indent so the codes sit under their values.
  Record v, c;
  v.x(indent);
  c.x(indent);
  values(v, sl, which, w, dv);
  codes(c, sl, which, wc, dc);
  out.push_back(v.str());
  out.push_back(c.str());
}

// The background model as the file gives it (its sign restored).
int signed_nba(const RunSettings& s) {
  // NbaSign restores the sign of the background model as it was read.
  return s.Nba * s.NbaSign;
}

// Number of limited parameters: the hard-limit lines that the writer gives back.
int limit_count(const ModelStore& store) {
  int n = 0;
  // Counts the flags of parameters 1 to MSZ; tail_lines writes one line for each of them.
  for (int k = 1; k <= MSZ; ++k) n += store.job->limits.HasLimits[k] != 0;
  return n;
}

// ---------------------------------------------------------------------------------------
// Header and pattern section.

void header_lines(Lines& out, const ModelStore& store) {
  const RunSettings& s = store.job->settings;
  out.push_back(Record().a("COMM").a(s.Title, TITLE_LEN).str());
  out.push_back("! Files => DAT-file: " + text::trim(store.run.DatFile) +
                ",  PCR-file: " + text::trim(store.run.PcrCode));
  out.push_back("!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor");
  // Nre is written as the number of limit lines actually written, so the reader takes exactly
  // those; it is zero when Nre is zero.
  const int nre = s.Nre != 0 ? std::max(limit_count(store), 0) : 0;
  Record job;
  // AsyMode 1 is written back as a negative Nph.
  for (int v :
       {s.Job, npr_file_value(s), s.AsyMode == 1 ? -s.Nph : s.Nph, signed_nba(s), s.Nex, s.Nsc,
        s.Nor, s.Dum, s.Iwg, s.Ilo, s.Ias, s.Res, s.Ste, s.Nre != 0 ? nre : 0, s.Cry, s.Uni, s.Cor})
    job.i(v, 4);
  out.push_back(job.str());
  out.push_back("!");
  if (s.Res != 0) {
    out.push_back("!  Resolution file  ");
    out.push_back(text::trim(s.ResolutionFile));
  }
  out.push_back("!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana");
  Record flags;
  for (int v : {s.Ipr, s.Ppl, s.Ioc, s.Mat, s.Pcr, s.Ls1, s.Ls2, s.Ls3, s.Syo, s.Prf, s.Ins, s.Rpa,
                s.Sym, s.Hkl, s.Fou, s.Sho, s.Ana})
    flags.i(v, 4);
  out.push_back(flags.str());
  out.push_back("!");

  // Only Cry 0 jobs have an instrument line. Uni 0 gets the full line with wavelengths; any other
  // abscissa gets the short one.
  if (s.Cry == 0) {
    if (s.Uni == 0) {
      out.push_back(
          "! lambda1 Lambda2    Ratio   Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz ");
      Record r;
      r.f(s.Lambda1, 9, 6).f(s.Lambda2, 9, 6);
      // The ratio gets its sign back from RatioNegative.
      for (float v : {s.RatioNegative ? -s.Ratio : s.Ratio, s.Bkpos, s.Wdt, s.Cthm, s.muR})
        r.f(v, 8, 4);
      r.f(s.AsyLim, 8, 2).x(1).f(s.Rpolarz, 9, 4);
      out.push_back(r.str());
      out.push_back("!");
    } else {
      // Any other abscissa (time of flight, energy, Q, S) has the short instrument line.
      out.push_back("!  Bkpos      Wdt    Iabscor");
      out.push_back(Record().f(s.Bkpos, 12, 3).f(s.Wdt, 8, 4).i(s.Iabscor, 6).str());
    }
  }

  Record cycle;
  cycle.i(s.NCY, 3).x(1);
  for (float v : {s.Eps, s.R_at, s.R_an, s.R_pr, s.R_gl}) cycle.f(v, 5, 2).x(1);
  // The range fields depend on the abscissa: width 12 for time of flight and 11 otherwise; PSD and
  // Sent0 follow only on the angle line.
  if (s.Uni == 1) {
    out.push_back("!NCY  Eps  R_at  R_an  R_pr  R_gl    TOF-min      <Step>       TOF-max ");
    cycle.f(s.Thmin, 12, 4).f(s.Step, 12, 4).f(s.Thmax, 12, 4);
  } else if (s.Uni == 2) {
    out.push_back("!NCY  Eps  R_at  R_an  R_pr  R_gl      Emin       <Step>       Emax    ");
    cycle.f(s.Thmin, 11, 4).f(s.Step, 11, 4).f(s.Thmax, 11, 4);
  } else {
    out.push_back(
        "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0");
    cycle.f(s.Thmin, 11, 4).f(s.Step, 11, 4).f(s.Thmax, 11, 4).f(s.PSD, 8, 3).f(s.Sent0, 8, 3);
  }
  out.push_back(cycle.str());
  out.push_back("!");

  const int nba = signed_nba(s);
  if (s.Cry == 0) {
    out.push_back("!  2Theta/TOF   Background");
    // Background points are listed only for Nba above 1 and not for models -2 and -3, which
    // global_lines writes as a Fourier window or coefficients.
    if (s.Nba > 1 && nba != -2 && nba != -3)
      for (int i = 1; i <= s.Nba; ++i)
        out.push_back(Record().x(1).f(s.BackPos[i], 12, 3).x(1).f(s.BackInt[i], 12, 3).str());
    out.push_back("! ");
    out.push_back("! Excluded regions (LowT  HighT)");
    for (int i = 1; i <= s.Nex; ++i)
      out.push_back(Record().f(s.ExclLow[i], 12, 2).f(s.ExclHigh[i], 12, 2).str());
    out.push_back("! ");
  }

  const int nsc = std::abs(s.Nsc);
  if (nsc != 0) {
    out.push_back("! Additional scattering factors");
    // Neutron jobs are Job ±1 and ±3. Their kind-0 entries, and every kind-2 entry, end after the
    // first line.
    const bool neutron = std::abs(s.Job) == 1 || std::abs(s.Job) == 3;
    for (int e = 1; e <= nsc; ++e) {
      const ScatteringEntry& en = s.Scatter[e];
      // Four decimals: a scattering length of 0.5803 must come back as it was given.
      out.push_back(
          Record().a(en.label, 4).x(1).f(en.v1, 8, 4).x(1).f(en.v2, 8, 4).i(en.kind, 4).str());
      if ((en.kind == 0 && neutron) || en.kind == 2) continue;
      // With negative Nsc each entry is a table of (s, f) pairs closed by -100.0; with positive
      // Nsc it is nine coefficients on one line.
      if (s.Nsc < 0) {
        for (int p = 1; p <= en.npoints; ++p)
          out.push_back(Record().f(en.s[p], 8, 3).x(1).f(en.f[p], 12, 5).str());
        out.push_back("  -100.0");
      } else {
        Record c;
        for (int k = 1; k <= 9; ++k) {
          c.f(en.coeff[k], 12, 5);
          if (k < 9) c.x(1);
        }
        out.push_back(c.str());
      }
    }
  }

  out.push_back("!");
  out.push_back(Record().i(s.NPAR, 8).a("    !Number of refined parameters").str());
}

void global_lines(Lines& out, const RunSettings& s) {
  // Only Cry 0 jobs have the global lines.
  if (s.Cry != 0) return;
  const ParamSlot* g = s.Global.data();
  out.push_back("!");
  if (s.Uni == 1 || s.Uni == 2) {
    // A time-of-flight position term in 1/d follows MORE, and only when it is in use.
    const ParamSlot& inv = g[global_slot::DTT_INV];
    // The 1/d term exists only for time of flight and is written only when its value or code is
    // nonzero.
    const bool inverse = s.Uni == 1 && (inv.value != 0.0f || inv.code != 0.0f);
    if (inverse)
      out.push_back(
          "!    Zero    Code      Dtt1    Code      Dtt2    Code    2sinTh    Code More "
          "   DttInv    Code");
    else
      out.push_back(s.Uni == 1
                        ? "!    Zero    Code      Dtt1    Code      Dtt2    Code    2sinTh "
                        : "!    Zero    Code      StE1    Code      StE2    Code    2sinTh  ");
    Record r;
    for (int k : {global_slot::ZERO, global_slot::SHIFT1, global_slot::SHIFT2})
      r.exact(g[k].value, 10, 3).f(g[k].code, 8, 2);
    // The lambda value on this line has no codeword field.
    r.exact(g[global_slot::LAMBDA].value, 10, 7);
    // The microabsorption lines follow only when the line carries MORE.
    if (s.More != 0 || inverse) r.f(0.0, 8, 2).i(s.More, 4);
    if (inverse) r.exact(inv.value, 10, 3).f(inv.code, 8, 2);
    out.push_back(r.str());
  } else {
    out.push_back("!  Zero    Code    Sycos    Code   Sysin    Code  Lambda     Code MORE");
    Record r;
    for (int k : {global_slot::ZERO, global_slot::SHIFT1, global_slot::SHIFT2})
      r.f(g[k].value, 8, 4).f(g[k].code, 8, 2);
    r.f(g[global_slot::LAMBDA].value, 9, 6).f(g[global_slot::LAMBDA].code, 8, 2).i(s.More, 4);
    out.push_back(r.str());
  }
  if (s.More != 0) {
    out.push_back("!");
    out.push_back("! Microabsorption coefficients");
    out.push_back("!   P0    Cod_P0    Cp   Cod_Cp     Tau  Cod_Tau");
    Record r;
    for (int k : {global_slot::P0, global_slot::CP, global_slot::TAU})
      r.f(g[k].value, 8, 4).f(g[k].code, 8, 2);
    out.push_back(r.str());
  }
  const int nba = signed_nba(s);
  // Six coefficients as E12.5, and their codes as F12.3 on the next line.
  auto six = [&](int first) {
    Record v, c;
    for (int k = first; k < first + 6; ++k) {
      v.e(g[k].value, 12, 5);
      c.f(g[k].code, 12, 3);
    }
    out.push_back(v.str());
    out.push_back(c.str());
  };
  // Nba -2 writes the Fourier window; 0, -1 and -3 write the six polynomial coefficients (twelve
  // for -3); -1 adds the amplitude and distance sets; 1 writes the transform coefficients of the
  // background file.
  if (nba == -2) {
    out.push_back("!");
    out.push_back(Record().f(s.FourierWindow, 10, 2).a("    !Window for Fourier filtering").str());
  }
  if (nba == 0 || nba == -1 || nba == -3) {
    out.push_back("!   Background coefficients/codes");
    six(global_slot::B0);
    if (nba == -3) six(global_slot::B6);
  }
  if (nba == -1) {
    out.push_back("!  Additional background coefficients/codes");
    six(global_slot::AMPLITUDE);
    out.push_back("!  Additional background coefficients/codes");
    six(global_slot::DISTANCE);
  }
  if (nba == 1) {
    out.push_back("!   Background Tranf_coefficients/codes");
    Record v, c;
    for (int k = global_slot::FILE_SCALE; k <= global_slot::FILE_XSHIFT; ++k) {
      v.f(g[k].value, 14, 5);
      c.f(g[k].code, 14, 5);
    }
    out.push_back(v.str());
    out.push_back(c.str());
  }
}

// ---------------------------------------------------------------------------------------
// Phase block: flags, symmetry, atoms.

void symmetry_lines(Lines& out, const Phase& ph, const SpaceGroup& g) {
  // The text after the symbol tells the reader whether magnetic symmetry follows.
  if (ph.MagneticGroup)
    out.push_back(Record().a(ph.SpaceGroupSymbol, SYMBOL_LEN).a(" Magnetic symmetry below").str());
  else
    out.push_back(
        Record().a(ph.SpaceGroupSymbol, SYMBOL_LEN).a("     <--Space group symbol").str());
  // Pattern-matching phases have no operator lines: the reader does not read them.
  if (is_pattern_matching_job(ph.Jbt)) return;
  if (ph.Isy == 0) {
    if (ph.MagneticGroup && std::abs(ph.Jbt) == 10) {
      out.push_back("! Time Reversal Operations on Crystal Space Group");
      // One line, as the reader takes it (the inversion's sign may make it the 25th value).
      Record r;
      // One sign per operator, -1 where the magnetic rotation is negative. A centrosymmetric group
      // adds MagInversionSign as a last value.
      for (int k = 1; k <= g.Nop; ++k) r.i(g.mag[k][1].rotation < 0 ? -1 : 1, 3);
      if (g.Cen == 2) r.i(g.MagInversionSign, 3);
      out.push_back(r.str());
    }
    return;
  }
  out.push_back("!Nsym Cen Laue MagMat");
  // Negative Isy gives the operators as their stored text lines, counted by the multiplicity.
  // Positive Isy gives Nop rows of matrix and translation, each followed by its MagMat magnetic
  // matrices.
  const int nsym = ph.Isy < 0 ? g.Multiplicity : g.Nop;
  out.push_back(Record().i(nsym, 4).i(g.Cen, 4).i(g.LaueRead, 4).i(g.MagMat, 4).str());
  if (ph.Isy < 0) {
    out.push_back("!");
    for (const std::string& line : g.OperatorLines) out.push_back(text::trim_right(line));
    out.push_back("!");
    return;
  }
  out.push_back("!S11 S12 S13     T1        S21 S22 S23     T2    S31 S32 S33       T3");
  if (g.MagMat > 0) out.push_back("!M11 M12 M13  M21 M22 M23  M31 M32 M33     Ph");
  for (int k = 1; k <= g.Nop; ++k) {
    const IntMatrix3 R = rotation_matrix(g.op[k].rotation);
    Record r;
    // Each row of the operator is three integers and a translation.
    for (int i = 0; i < 3; ++i) r.i(R[i][0], 4).i(R[i][1], 4).i(R[i][2], 4).f(g.op[k].t[i], 12, 6);
    out.push_back(r.str());
    for (int m = 1; m <= g.MagMat; ++m) {
      const IntMatrix3 M = rotation_matrix(g.mag[k][m].rotation);
      Record mr;
      for (int i = 0; i < 3; ++i) mr.i(M[i][0], 4).i(M[i][1], 4).i(M[i][2], 4);
      mr.f(g.mag[k][m].phase, 12, 6);
      out.push_back(mr.str());
    }
  }
}

void crystal_atom_lines(Lines& out, const Phase& ph, const AtomSite* atoms) {
  out.push_back("!Atom Typ       X        Y        Z     Biso       Occ     In Fin N_t  /Codes");
  if (ph.AtomExtras != 0)
    out.push_back("!    beta11   beta22   beta33   beta12   beta13   beta23  /Codes");
  for (int a = 0; a < ph.Nat; ++a) {
    const AtomSite& at = atoms[a];
    const ParamSlot* sl = at.slot.data();
    Record r;
    r.a(at.Label, 4).x(1).a(at.Type, 4).x(2);
    // Slots 1 to 5 are X, Y, Z, Biso and Occ, followed by In, Fin and N_t.
    values(r, sl, {1, 2, 3, 4, 5}, 9, 5).i(at.In, 4).i(at.Fin, 4).i(at.N_t, 4);
    out.push_back(r.str());
    Record c;
    // 11 is the width of the label (4), blank (1), type (4) and two blanks, so the codes sit under
    // their values.
    c.x(11);
    out.push_back(codes(c, sl, {1, 2, 3, 4, 5}, 9, 2).str());
    // N_t ±2 adds the six anisotropic slots 13 to 18, and N_t ±4 adds the form-factor slots 19 to
    // 32 in two lines of seven.
    if (std::abs(at.N_t) == 2)
      value_and_code_lines(out, sl, {13, 14, 15, 16, 17, 18}, 9, 5, 9, 2, 2);
    if (std::abs(at.N_t) == 4) {
      out.push_back("! Form-factor refinable parameters");
      value_and_code_lines(out, sl, {19, 20, 21, 22, 23, 24, 25}, 9, 5, 9, 2, 2);
      value_and_code_lines(out, sl, {26, 27, 28, 29, 30, 31, 32}, 9, 5, 9, 2, 2);
    }
  }
}

void user_model_atom_lines(Lines& out, const Phase& ph, const AtomSite* atoms) {
  out.push_back("!Atom Typ      p1       p2       p3      p4      p5      p6     p7     p8");
  out.push_back("!     p9        p10     p11      p12       p13      p14      p15     p16");
  for (int a = 0; a < ph.Nat; ++a) {
    const AtomSite& at = atoms[a];
    const ParamSlot* sl = at.slot.data();
    Record r;
    // Values 1 to 5 as F9.5 and 6 to 8 as F8.3, then p9 to p16 on a second value line.
    r.a(at.Label, 4).x(1).a(at.Type, 4).x(2);
    values(r, sl, {1, 2, 3, 4, 5}, 9, 5);
    values(r, sl, {6, 7, 8}, 8, 3);
    out.push_back(r.str());
    Record c;
    c.x(11);
    codes(c, sl, {1, 2, 3, 4, 5}, 9, 2);
    codes(c, sl, {6, 7, 8}, 8, 2);
    out.push_back(c.str());
    Record v2, c2;
    v2.x(2);
    c2.x(2);
    out.push_back(values(v2, sl, {9, 10, 11, 12, 13, 14, 15, 16}, 9, 5).str());
    out.push_back(codes(c2, sl, {9, 10, 11, 12, 13, 14, 15}, 9, 2).str());
  }
}

void crystal_magnetic_atom_lines(Lines& out, const Phase& ph, const AtomSite* atoms) {
  out.push_back("!Atom Typ    Mag Vek      X         Y         Z       Biso      Occ    N_type");
  out.push_back("!Line below:Codes");
  out.push_back(ph.Jbt > 0
                    ? "!     Rx       Ry        Rz        Ix        Iy        Iz      MagPh"
                    : "!     Rm      Rphi   Rtheta        Im       Rphi     Rtheta      MagPh");
  out.push_back("!Line below:Codes or...");
  out.push_back("!    beta11   beta22   beta33   beta12   beta13   beta23  /Line below:Codes");
  for (int a = 0; a < ph.Nat; ++a) {
    const AtomSite& at = atoms[a];
    const ParamSlot* sl = at.slot.data();
    Record r;
    // The prefix is 4+1+4+3+4+1+2+1 = 20 columns, matching the indent of the code line below.
    r.a(at.Label, 4).x(1).a(at.Type, 4).x(3).i(at.MagType, 4).x(1).i(at.Vek, 2).x(1);
    values(r, sl, {1, 2, 3, 4, 5}, 10, 5).i(at.N_t, 5);
    out.push_back(r.str());
    Record c;
    c.x(20);
    out.push_back(codes(c, sl, {1, 2, 3, 4, 5}, 10, 2).str());
    // N_t 1 or 3 adds the magnetic slots 6 to 12; N_t 2 or 3 adds the betas 13 to 18, so N_t 3
    // writes both.
    if (at.N_t == 1 || at.N_t == 3) {
      Record m;
      values(m, sl, {6, 7, 8, 9, 10, 11, 12}, 10, 5).a(" <-MagPar");
      out.push_back(m.str());
      Record mc;
      out.push_back(codes(mc, sl, {6, 7, 8, 9, 10, 11, 12}, 10, 2).str());
    }
    if (at.N_t == 2 || at.N_t == 3) {
      Record b;
      values(b, sl, {13, 14, 15, 16, 17, 18}, 10, 5).a("  <-Betas");
      out.push_back(b.str());
      Record bc;
      out.push_back(codes(bc, sl, {13, 14, 15, 16, 17, 18}, 10, 2).str());
    }
  }
}

void magnetic_atom_lines(Lines& out, const Phase& ph, const AtomSite* atoms) {
  const std::string head = "!Atom Typ  Mag Vek    X      Y      Z       Biso   Occ    ";
  if (std::abs(ph.Jbt) == 5) {
    out.push_back(head + "  Mom     beta   Phase");
    out.push_back("!   Phi & Theta  of Cone-axis + unused params");
  } else if (ph.Jbt > 0) {
    out.push_back(head + "  Rx      Ry      Rz");
    out.push_back("!     Ix     Iy     Iz    beta11  beta22  beta33   MagPh");
  } else {
    out.push_back(head + "  Rm    Rphi  Rtheta");
    out.push_back("!     Im   Iphi Itheta    beta11  beta22  beta33   MagPh");
  }
  for (int a = 0; a < ph.Nat; ++a) {
    const AtomSite& at = atoms[a];
    const ParamSlot* sl = at.slot.data();
    Record r;
    // The prefix is 4+1+4+3+1+2+1 = 16 columns, matching the code indent below.
    r.a(at.Label, 4).x(1).a(at.Type, 4).i(at.MagType, 3).x(1).i(at.Vek, 2).x(1);
    values(r, sl, {1, 2, 3, 4, 5}, 8, 5);
    values(r, sl, {6, 7, 8}, 8, 3);
    out.push_back(r.str());
    Record c;
    c.x(16);
    out.push_back(codes(c, sl, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 2).str());
    Record v2;
    // The second line carries slots 9 to 11 and 13 to 15, then MagPh, which is kept outside the
    // slot array.
    values(v2, sl, {9, 10, 11, 13, 14, 15}, 8, 3).f(at.MagPh.value, 8, 5);
    out.push_back(v2.str());
    Record c2;
    // The codeword of MagPh is kept as read: it is never decoded.
    codes(c2, sl, {9, 10, 11, 13, 14, 15}, 8, 2).f(at.MagPh.code, 8, 2);
    out.push_back(c2.str());
  }
}

void atom_lines(Lines& out, const ModelStore& store, const Phase& ph) {
  if (is_pattern_matching_job(ph.Jbt) || ph.Nat <= 0) return;
  const AtomSite* atoms = &store.job->atoms[static_cast<size_t>(ph.FirstAtom)];
  // |Jbt| 1 and 5 use the magnetic layout, 4 the user model, 10 crystal plus magnetic; every other
  // value uses the crystal layout.
  switch (std::abs(ph.Jbt)) {
    case 1:
    case 5:
      magnetic_atom_lines(out, ph, atoms);
      break;
    case 4:
      user_model_atom_lines(out, ph, atoms);
      break;
    case 10:
      crystal_magnetic_atom_lines(out, ph, atoms);
      break;
    default:
      crystal_atom_lines(out, ph, atoms);
      break;
  }
}

// Steps up to the atoms: the dashes with the phase number and the R value, name, flag lines,
// symmetry and atoms. `r_text` is what follows the phase number.
void phase_block_lines(Lines& out, const ModelStore& store, int n, const std::string& r_text) {
  const Phase& ph = store.job->phases[static_cast<size_t>(n)];
  // A line of 80 characters.
  const std::string dashes = "!" + std::string(79, '-');
  out.push_back(dashes);
  out.push_back(Record().a("!  Data for PHASE number: ").i(n, 3).a(r_text).str());
  out.push_back(dashes);
  out.push_back(text::trim_right(ph.PhaseName));
  out.push_back("!");
  out.push_back("!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More");
  // With augmented vectors, half the stored count is written with a minus sign, for example 4
  // stored gives -2.
  const int nvk = ph.KvecAugmented ? -(ph.Nvk / 2) : ph.Nvk;
  Record f;
  f.i(ph.Nat, 4).i(ph.Dis, 4).i(ph.Mom, 4).f(ph.Pr1, 4, 1).f(ph.Pr2, 4, 1).f(ph.Pr3, 4, 1);
  f.i(ph.Jbt, 4).i(ph.Irf, 4).i(ph.Isy, 4).i(ph.Str, 4).i(ph.Furth, 4).f(ph.ATZ, 12, 2);
  f.i(nvk, 4).i(npr_file_value(ph), 4).i(ph.More, 4);
  out.push_back(f.str());
  out.push_back("!");
  if (ph.More != 0) {
    out.push_back("!Jvi Jdi Hel Sol Mom Ter  Brind   RMua    RMub    RMuc   Jtyp");
    Record m;
    for (int v : {ph.Jvi, ph.Jdi, ph.Hel, ph.Sol, ph.Mom2, ph.Ter}) m.i(v, 4);
    for (float v : {ph.Brind, ph.RMua, ph.RMub, ph.RMuc}) m.f(v, 8, 4);
    m.i(ph.Jtyp, 4);
    out.push_back(m.str());
    out.push_back("!");
  }
  symmetry_lines(out, ph, store.job->groups[static_cast<size_t>(n)]);
  atom_lines(out, store, ph);
}

// ---------------------------------------------------------------------------------------
// Profile, cell and the conditional lines of a phase.

void axis_line(Lines& out, const std::array<float, 3>& axis, const char* note) {
  out.push_back(Record().f(axis[0], 8, 4).f(axis[1], 8, 4).f(axis[2], 8, 4).x(12).a(note).str());
}

void profile_lines(Lines& out, const RunSettings& s, const Phase& ph) {
  const ParamSlot* sl = ph.slot.data();
  // Irf ±4 phases give scale factors (slots 1 to 5 and 12) and extinction (13 to 19) instead of
  // the profile lines.
  const bool integrated = std::abs(ph.Irf) == 4;
  const bool tof = s.Uni == 1;
  const int file_npr = npr_file_value(ph);
  // NPROF 11 is the split profile, with the right-side widths in slots 46 to 50.
  const bool split = file_npr == 11;
  out.push_back("!-------> Profile Parameters");
  if (integrated) {
    out.push_back("!  Scale Factors ");
    Record v, c;
    for (int k : {1, 2, 3, 4, 5, 12}) {
      v.e(sl[k].value, 11, 4);
      c.f(sl[k].code, 10, 2);
    }
    out.push_back(v.str());
    out.push_back(c.str());
    out.push_back("!  Extinction Parameters ");
    out.push_back("!    Ext1      Ext2      Ext3      Ext4      Ext5      Ext6      Ext7");
    value_and_code_lines(out, sl, {13, 14, 15, 16, 17, 18, 19}, 10, 4, 10, 2);
  } else {
    out.push_back(
        tof ? "!  Scale       Extinc      Bov     Str1     Str2     Str3    Strain-Model"
            : "!  Scale       Shape1      Bov     Str1     Str2     Str3    Strain-Model");
    // The strain values stay on this line in every strain model: with Str 2 they are the
    // generalized strain parameters themselves, and later lines that carry the same slots
    // give the same values again.
    Record v;
    v.e(sl[1].value, 12, 5);
    values(v, sl, {17, 2, 18, 19, 20}, 9, 4).i(ph.StrainModel, 8);
    out.push_back(v.str());
    Record c;
    c.f(sl[1].code, 12, 5);
    out.push_back(codes(c, sl, {17, 2, 18, 19, 20}, 9, 2).str());
    if (tof) {
      out.push_back(
          "!    Sig-2     Sig-1     Sig-0       Xt        Yt        Z1        Z0    Size-Model");
      Record h;
      // Time-of-flight widths are instrument constants and keep their given precision through
      // exact.
      for (int k : {3, 4, 5, 15, 16, 28, 29}) h.exact(sl[k].value, 10, 3);
      out.push_back(h.i(ph.SizeModel, 4).str());
      Record hc;
      out.push_back(codes(hc, sl, {3, 4, 5, 15, 16, 28, 29}, 10, 2).str());
      out.push_back("!    Gam-2     Gam-1     Gam-0     LStr       LSiz  ");
      Record gv, gc;
      for (int k : {46, 47, 48, 49, 50}) gv.exact(sl[k].value, 10, 3);
      out.push_back(gv.str());
      out.push_back(codes(gc, sl, {46, 47, 48, 49, 50}, 10, 2).str());
    } else {
      out.push_back(
          split
              ? "!      Ul       Vl        Wl         Xl        Y       GauSiz   LorSiz Size-Model"
              : "!      U        V         W          X         Y       GauSiz   LorSiz "
                "Size-Model");
      Record h;
      values(h, sl, {3, 4, 5, 15, 16, 28, 29}, 10, 5).i(ph.SizeModel, 4);
      out.push_back(h.str());
      Record hc;
      out.push_back(codes(hc, sl, {3, 4, 5, 15, 16, 28, 29}, 10, 2).str());
      if (split) {
        out.push_back("!      Ur       Vr        Wr       Etar0       Xr   ");
        value_and_code_lines(out, sl, {46, 47, 48, 49, 50}, 10, 5, 10, 2);
      }
    }
  }

  // The direct cell; slots 6-11 keep the reciprocal metric that the refinement works on.
  out.push_back("!     a          b         c        alpha      beta       gamma");
  Record cell, cellc;
  // Values come from DirectCell, codes from slots 6 to 11.
  for (int k = 0; k < 6; ++k) {
    cell.f(ph.DirectCell[static_cast<size_t>(k)], 11, 6);
    cellc.f(sl[6 + k].code, 11, 5);
  }
  out.push_back(cell.str());
  out.push_back(cellc.str());
  if (integrated) {
    out.push_back("!  Not yet used parameters");
    value_and_code_lines(out, sl, {35, 36, 37, 38, 39}, 8, 5, 8, 2);
  } else {
    out.push_back(tof ? "!  Pref1  Pref2   alph0    beta0   alph1   beta1"
                      : "!  Pref1  Pref2   Asy1    Asy2    Asy3     Asy4");
    if (tof) {
      // The exponential rise and decay are instrument constants too.
      Record v, c;
      values(v, sl, {12, 13}, 8, 5);
      for (int k : {14, 35, 36, 37}) v.exact(sl[k].value, 8, 5);
      out.push_back(v.str());
      out.push_back(codes(c, sl, {12, 13, 14, 35, 36, 37}, 8, 2).str());
    } else {
      value_and_code_lines(out, sl, {12, 13, 14, 35, 36, 37}, 8, 5, 8, 2);
    }
  }

  // A negative ratio adds U, V and W for the second wavelength, slots 43 to 45.
  if (s.RatioNegative != 0) {
    out.push_back("!  Additional U,V,W parameters for Lambda(2)");
    Record v;
    values(v, sl, {43, 44, 45}, 10, 5).a("   <--  U2,V2,W2 for lambda(2) ");
    out.push_back(v.str());
    Record c;
    out.push_back(codes(c, sl, {43, 44, 45}, 10, 5).str());
  }

  // NPROF 4 or 8 and above adds the two shape slots 41 and 42.
  if (file_npr == 4 || file_npr >= 8) {
    out.push_back(tof ? "!Absorption correction parameters" : "!Additional Shape parameters");
    out.push_back(Record()
                      .f(sl[41].value, 10, 5)
                      .f(sl[41].code, 8, 2)
                      .f(sl[42].value, 10, 5)
                      .f(sl[42].code, 8, 2)
                      .a("            SHAPE: SHP1 CSHP1 & SHP2 CSHP2")
                      .str());
  }

  // The reader takes this line for Sol 1 only.
  if (ph.Sol == 1) {
    out.push_back("!     AsyP    Shift1    Shift2  ModA ModS");
    Record v;
    values(v, sl, {38, 39, 40}, 10, 5).i(ph.ModA, 5).i(ph.ModS, 5);
    out.push_back(v.str());
    Record c;
    out.push_back(codes(c, sl, {38, 39, 40}, 10, 2).str());
    if (std::abs(ph.ModS) == 1) axis_line(out, ph.ShiftAxis, " Shift-cos(1) or Shift-sin(-1) axis");
  }

  const int size_model = std::abs(ph.SizeModel);
  if (size_model == 1) axis_line(out, ph.SizeAxis, " Platelet-Needle vector (Size)");
  // Size models above 14 give spherical-harmonic slots 51 to 59; model 16 has its own set of
  // labels.
  if (size_model > 14) {
    out.push_back(ph.SizeModel == 16
                      ? "!    Y00        Y20         Y40        Y43-        Y60       Y63"
                      : "!    Y00        Y22+        Y22-       Y20         Y44+      Y44-");
    value_and_code_lines(out, sl, {51, 52, 53, 54, 55, 56}, 11, 6, 11, 6);
    out.push_back(ph.SizeModel == 16 ? "!   Y66+ " : "!   Y42+       Y42-        Y40");
    value_and_code_lines(out, sl, {57, 58, 59}, 11, 6, 11, 6);
  }
  if (ph.StrainModel == 7) axis_line(out, ph.StrainAxis, " Axial vector for microstrains");
  if (ph.StrainModel > 8) {
    out.push_back("! 5 additional strain parameters (Istrainmodel>8)");
    value_and_code_lines(out, sl, {21, 22, 23, 24, 25}, 14, 5, 14, 5);
  }

  if (ph.Nvk != 0) {
    out.push_back("! Propagation vectors: ");
    // With augmented vectors only the first half is written.
    const int written = ph.KvecAugmented ? ph.Nvk / 2 : ph.Nvk;
    for (int v = 1; v <= written; ++v) {
      const auto& k = ph.kvec[static_cast<size_t>(v)];
      out.push_back(Record()
                        .f(k[0].value, 12, 7)
                        .f(k[1].value, 12, 7)
                        .f(k[2].value, 12, 7)
                        .x(10)
                        .a("Propagation Vector ")
                        .i(v, 2)
                        .str());
      out.push_back(Record().f(k[0].code, 12, 6).f(k[1].code, 12, 6).f(k[2].code, 12, 6).str());
    }
  }

  if (ph.Furth > 0) {
    out.push_back("! Further parameters: ");
    for (int j = 1; j <= ph.Furth; ++j) {
      // FurtherBase offsets the further parameters within the phase slots, j counting from 1.
      const ParamSlot& p = sl[ph.FurtherBase + j];
      out.push_back(Record()
                        .a(ph.FurthLabel[static_cast<size_t>(j)], 4)
                        .f(p.value, 14, 6)
                        .f(p.code, 14, 6)
                        .str());
    }
  }

  auto generalized = [&](std::initializer_list<int> which, int w, int d, bool exponent) {
    Record v, c;
    for (int k : which) {
      if (exponent)
        v.e(sl[k].value, w, d);
      else
        v.f(sl[k].value, w, d);
      c.f(sl[k].code, w, d);
    }
    out.push_back(v.str());
    out.push_back(c.str());
  };
  // Str other than 0 and 2 writes strain slots 18 to 27; Str above 1 writes slots 29 to 34, so Str
  // 3 writes both.
  if (ph.Str != 0 && ph.Str != 2) {
    out.push_back("! Additional strain parameters:");
    generalized({18, 19, 20, 21, 22}, 14, 5, true);
    generalized({23, 24, 25, 26, 27}, 14, 5, true);
  }
  if (ph.Str > 1) {
    out.push_back(ph.Str == 2 ? "! Generalized size parameters:"
                              : "! Generalized strain+size parameters:");
    generalized({29, 30, 31, 32, 33, 34}, 12, 4, true);
  }
}

void restraint_lines(Lines& out, const Phase& ph) {
  if (ph.Dis > 0) {
    out.push_back("! Soft distance constraints:");
    for (int k = 1; k <= ph.Dis; ++k) {
      const DistanceRestraint& d = ph.Distance[static_cast<size_t>(k)];
      Record r;
      r.a(d.Label1, 4).x(1).a(d.Label2, 4).x(1).i(d.Op, 3);
      for (float v : {d.Trans[0], d.Trans[1], d.Trans[2], d.Dist, d.Sigma}) r.x(1).f(v, 10, 5);
      out.push_back(r.str());
    }
  }
  if (ph.Mom > 0) {
    out.push_back("! Soft moment constraints:");
    for (int k = 1; k <= ph.Mom; ++k) {
      const MomentRestraint& m = ph.Moment[static_cast<size_t>(k)];
      out.push_back(Record().a(m.Prefix, 2).f(m.Moment, 8, 3).f(m.Sigma, 8, 5).str());
    }
  }
}

void tail_lines(Lines& out, const ModelStore& store, const ControlFileTail& tail) {
  const RunSettings& s = store.job->settings;
  const ParameterLimits& lim = store.job->limits;
  if (s.Nre != 0) {
    // One line per flagged parameter, the same count that limit_count gave the job line.
    out.push_back("! Hard limits for selected parameters:");
    for (int k = 1; k <= MSZ; ++k)
      if (lim.HasLimits[k])
        out.push_back(Record().i(k, 4).f(lim.Low[k], 12, 4).f(lim.High[k], 12, 4).str());
  }
  if (is_search_job(s)) {
    out.push_back("! Nconfg   Nsolu  Num_Ref  Nscalef");
    out.push_back(Record().i(s.Nconfg, 8).i(s.Nsolu, 8).i(s.Num_Ref, 8).i(s.Nscalef, 8).str());
  }
  // Ppl 1 adds the Iscale/Idif line and Rpa 2 the angular range, taken from the tail the caller
  // passes.
  if (s.Ppl == 1) {
    out.push_back("! Iscale    Idif  ");
    out.push_back(Record().i(tail.Iscale, 8).i(tail.Idif, 8).str());
  }
  if (s.Rpa == 2) {
    out.push_back("!  2Th1    2Th2  ");
    out.push_back(Record().f(tail.Th1, 8, 2).f(tail.Th2, 8, 2).str());
  }
}

// The lines that `make` builds for the file `name`. A file that the reader would refuse is not
// written, and the old one stays: a value that is not a finite number stops the job.
template <typename Make>
Lines checked_lines(Report& report, const std::string& name, Make make) {
  // The lines are built before write_lines is called, so a stop here leaves the file on disk
  // untouched. The message shows the record and the stop box shows the file name.
  try {
    return make();
  } catch (const NotFiniteValue& v) {
    show_message(report, " => A value to be written is not a finite number: " + v.record);
    stop_box(report, " => " + name + " is not written: a value is not a finite number");
  }
}

void write_lines(Report& report, const std::string& name, const Lines& lines) {
  // The lines go to a replacement file, which commit installs after the last line is written.
  AtomicTextFile file = open_replacement(report, name);
  for (const std::string& line : lines) file.write_line(line);
  commit_replacement(report, file);
}

// ---------------------------------------------------------------------------------------
// Atom-coordinate file.

struct Position {
  Vec3 x{};
};

// Brings a coordinate into [0, 1) by one whole translation at most, as the file expects;
// returns the translation applied.
float into_cell(float& c) {
  // Moves a coordinate by one translation only: -0.25 becomes 0.75 and returns +1; 1.3 becomes 0.3
  // and returns -1; -1.5 becomes -0.5 and stays outside.
  if (c < 0.0f) {
    c += 1.0f;
    return 1.0f;
  }
  if (c >= 1.0f) {
    c -= 1.0f;
    return -1.0f;
  }
  return 0.0f;
}

// Two positions are one when they differ by whole lattice translations and, when
// `centring` is given, by one of its vectors, within 0.0002 in every coordinate.
bool same_position(const Vec3& a, const Vec3& b, const LatticeCentring* centring) {
  // Without centring, one pass with no shift is made; with centring, each of its vectors 1 to
  // count is tried in turn.
  const int count = centring ? centring->count : 1;
  for (int c = 1; c <= count; ++c) {
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
      float d = a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)];
      if (centring) d -= centring->vector[static_cast<size_t>(c)][static_cast<size_t>(i)];
      // Rounding removes whole translations: 0.9999 against 0.0 gives d = -0.0001, which counts as
      // the same.
      d -= std::round(d);
      same = std::fabs(d) < 0.0002f;
    }
    if (same) return true;
  }
  return false;
}

Vec3 transform_position(const SymmetryOperator& op, const Vec3& x) {
  Vec3 r{};
  for (size_t i = 0; i < 3; ++i)
    r[i] = static_cast<float>(op.R[i][0]) * x[0] + static_cast<float>(op.R[i][1]) * x[1] +
           static_cast<float>(op.R[i][2]) * x[2] + op.t[i];
  return r;
}

Vec3 apply_matrix(const IntMatrix3& M, const Vec3& v) {
  Vec3 r{};
  for (size_t i = 0; i < 3; ++i)
    r[i] = static_cast<float>(M[i][0]) * v[0] + static_cast<float>(M[i][1]) * v[1] +
           static_cast<float>(M[i][2]) * v[2];
  return r;
}

// Spherical moment (modulus, phi, theta in degrees) as components along the cell axes: x
// along a, y in the a-b plane.
Vec3 spherical_to_cell(float m, float phi, float theta, float gamma) {
  const float st = std::sin(theta * DEG_TO_RAD), ct = std::cos(theta * DEG_TO_RAD);
  const float mx = m * st * std::cos(phi * DEG_TO_RAD);
  const float my = m * st * std::sin(phi * DEG_TO_RAD);
  const float sg = std::sin(gamma * DEG_TO_RAD), cg = std::cos(gamma * DEG_TO_RAD);
  // The b component is my/sin(gamma), and the a component removes the part of my that lies along
  // a. At gamma 90 this gives (mx, my, m cos theta); at 120 it gives (mx + 0.577 my, 1.155 my, m
  // cos theta).
  return {mx - cg * my / sg, my / sg, m * ct};
}

std::string numbered_label(const std::string& label, int number) {
  // For example, "Fe1 " and 3 give "Fe1_3".
  return text::trim(label) + "_" + std::to_string(number);
}

}  // namespace

// ---------------------------------------------------------------------------------------

void prepare_control_file(ModelStore& store) {
  JobRecords& job = *store.job;
  // Codes are rebuilt from ParNo and Mult for the global slots, phase slots, propagation vectors
  // (at most NEQV) and, outside pattern matching, the atom slots.
  auto encode = [](ParamSlot& p) { p.code = encode_codeword(p.ParNo, p.Mult); };
  for (int k = 1; k <= NGL; ++k) encode(job.settings.Global[static_cast<size_t>(k)]);
  for (int n = 1; n <= job.settings.Nph; ++n) {
    Phase& ph = job.phases[static_cast<size_t>(n)];
    for (int k = 1; k <= MPAR; ++k) encode(ph.slot[static_cast<size_t>(k)]);
    for (int v = 1; v <= std::min(ph.Nvk, NEQV); ++v)
      for (ParamSlot& c : ph.kvec[static_cast<size_t>(v)]) encode(c);
    // Pattern-matching atoms keep the codewords they were read with: they are never decoded.
    if (!is_pattern_matching_job(ph.Jbt))
      for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
        for (int k = 1; k <= NAT_P; ++k) encode(job.atoms[static_cast<size_t>(a)].slot[k]);
    // A phase with |Jbt| 2 is always written with Irf 2.
    if (std::abs(ph.Jbt) == 2 && ph.Irf != 2) ph.Irf = 2;
  }
}

std::vector<std::string> control_file_lines(const ModelStore& store, const ControlFileTail& tail) {
  const RunSettings& s = store.job->settings;
  Lines out;
  header_lines(out, store);
  global_lines(out, s);
  for (int n = 1; n <= s.Nph; ++n) {
    const Phase& ph = store.job->phases[static_cast<size_t>(n)];
    // Each phase header carries its current R_Bragg.
    phase_block_lines(out, store, n, Record().a("  ==> Current R_Bragg:").f(ph.RBragg, 8, 2).str());
    profile_lines(out, s, ph);
    restraint_lines(out, ph);
  }
  tail_lines(out, store, tail);
  // Without WriteComments the "!" lines that name the fields are left out.
  if (s.WriteComments == 0)
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const std::string& l) { return !l.empty() && l[0] == '!'; }),
              out.end());
  return out;
}

void write_control_file(ModelStore& store, int Iscale, int Idif, float Th1, float Th2) {
  prepare_control_file(store);
  const RunSettings& s = store.settings();
  // Pcr 1 writes file kind 1, any other value kind 16; the name is the first that run_file_names
  // gives.
  const int kind = s.Pcr == 1 ? 1 : 16;
  const std::string name = run_file_names(store, kind, 1, 1).front();
  write_lines(store, name, checked_lines(store, name, [&] {
                return control_file_lines(store, ControlFileTail{Iscale, Idif, Th1, Th2});
              }));
  // Each phase with a nonzero Jdi gets its coordinate file after the control file.
  for (int n = 1; n <= s.Nph; ++n)
    if (store.phase(n).Jdi != 0) write_atom_coordinate_file(store, n);
}

std::vector<std::string> atom_coordinate_lines(const ModelStore& store, int n) {
  const Phase& ph = store.job->phases[static_cast<size_t>(n)];
  const SpaceGroup& g = store.job->groups[static_cast<size_t>(n)];
  const int ajbt = std::abs(ph.Jbt);
  const bool magnetic = is_magnetic_job(ph.Jbt);
  Lines out;
  out.push_back(Record().a("TITLE  Atom coordinates of phase no:").i(n, 3).str());
  Record cell;
  cell.a("CELL ");
  for (float v : ph.DirectCell) cell.f(v, 11, 6);
  out.push_back(cell.str());
  out.push_back(Record().a("SPGR ").a(ph.SpaceGroupSymbol, SYMBOL_LEN).str());

  const int independent = ph.KvecAugmented ? ph.Nvk / 2 : ph.Nvk;
  if (magnetic) {
    out.push_back(Record().a("JBTV ").i(ph.Jbt, 3).str());
    // The conical model (|Jbt| 5) adds a zero vector after the independent ones.
    out.push_back(Record().a("VECK ").i(independent + (ajbt == 5 ? 1 : 0), 3).str());
    auto vector_line = [&](int number, const Vec3& k) {
      out.push_back(Record()
                        .a("Vk_")
                        .a(std::to_string(number % 10))
                        .a(" ")
                        .f(k[0], 9, 5)
                        .f(k[1], 9, 5)
                        .f(k[2], 9, 5)
                        .str());
    };
    for (int v = 1; v <= independent; ++v) {
      const auto& k = ph.kvec[static_cast<size_t>(v)];
      vector_line(v, {k[0].value, k[1].value, k[2].value});
    }
    if (ajbt == 5) vector_line(independent + 1, {0.0f, 0.0f, 0.0f});
  }

  // The operators of the reduced list (a single identity when there are none, and for the
  // conical model).
  std::vector<SymmetryOperator> ops;
  std::vector<int> op_number;
  // The identity alone is used when the group has no operators and for the conical model.
  // op_number 0 marks that it has no stored operator.
  if (g.Nop < 1 || ajbt == 5) {
    SymmetryOperator identity;
    identity.R = rotation_matrix(1);
    ops.push_back(identity);
    op_number.push_back(0);
  } else {
    for (int k = 1; k <= g.Nop; ++k) {
      ops.push_back(stored_operator(g, k));
      op_number.push_back(k);
    }
  }

  const LatticeCentring* centring = g.lattice.count > 1 ? &g.lattice : nullptr;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = store.job->atoms[static_cast<size_t>(a)];
    if (is_pattern_matching_job(ph.Jbt)) break;
    // For |Jbt| 10 with |Jdi| 1, only atoms with N_t 1 are written.
    if (ajbt == 10 && std::abs(ph.Jdi) == 1 && at.N_t != 1) continue;
    const ParamSlot* sl = at.slot.data();
    namespace as = atom_slot;
    Vec3 x0 = {sl[as::X].value, sl[as::Y].value, sl[as::Z].value};
    Vec3 t0{};
    // t0 keeps the translation that moved each coordinate, for the magnetic phase below.
    for (size_t i = 0; i < 3; ++i) t0[i] = into_cell(x0[i]);

    // The magnetic quantities of the atom: moments along the cell axes, its vector and phase.
    Vec3 real{}, imag{}, k{};
    float mag_phase = 0.0f;
    int vector_number = 0;
    if (magnetic) {
      const float gamma = ph.DirectCell[5];
      // Negative Jbt, except the conical model, stores spherical moments, which are converted with
      // gamma; otherwise the stored components are used as they are.
      if (ph.Jbt < 0 && ajbt != 5) {
        real = spherical_to_cell(sl[as::RM].value, sl[as::RPHI].value, sl[as::RTHETA].value, gamma);
        imag = spherical_to_cell(sl[as::IM].value, sl[as::IPHI].value, sl[as::ITHETA].value, gamma);
      } else {
        real = {sl[as::RX].value, sl[as::RY].value, sl[as::RZ].value};
        imag = {sl[as::IX].value, sl[as::IY].value, sl[as::IZ].value};
      }
      // Vek 0 means vector 1. With augmented vectors a negative Vek points into the second half:
      // Nvk 4 and Vek -1 give vector 3.
      vector_number = at.Vek == 0 ? 1 : std::abs(at.Vek);
      if (at.Vek < 0 && ph.KvecAugmented) vector_number = std::abs(at.Vek) + ph.Nvk / 2;
      // A vector number out of range leaves k at zero, so the phase gets no translation terms.
      if (vector_number >= 1 && vector_number <= std::min(ph.Nvk, NEQV)) {
        const auto& kv = ph.kvec[static_cast<size_t>(vector_number)];
        k = {kv[0].value, kv[1].value, kv[2].value};
      }
      // The phase follows the translation that brought the atom into the cell; the store keeps
      // its own values.
      mag_phase = (ajbt == 10 ? sl[as::MAGPH].value : at.MagPh.value) + k[0] * t0[0] +
                  k[1] * t0[1] + k[2] * t0[2];
    }

    // Operators of this atom.
    std::vector<size_t> use;
    // A non-magnetic atom with In and Fin uses operators In to Fin, clamped to 1..Nop, with
    // operator 1 put in front when the range starts later: In 3 and Fin 5 give indices 0, 2, 3 and
    // 4.
    if (!magnetic && at.In > 0 && at.Fin > 0 && ajbt != 5 && g.Nop >= 1) {
      const int first = std::clamp(at.In, 1, g.Nop), last = std::clamp(at.Fin, 1, g.Nop);
      if (first > 1) use.push_back(0);
      for (int q = first; q <= last; ++q) use.push_back(static_cast<size_t>(q - 1));
    } else {
      for (size_t q = 0; q < ops.size(); ++q) use.push_back(q);
    }

    std::vector<Vec3> written;
    auto is_new = [&](const Vec3& p, const LatticeCentring* c) {
      for (const Vec3& w : written)
        if (same_position(p, w, c)) return false;
      return true;
    };
    for (size_t q : use) {
      Vec3 xp = transform_position(ops[q], x0);
      Vec3 tp{};
      for (size_t i = 0; i < 3; ++i) tp[i] = into_cell(xp[i]);
      // Positions equal under a lattice translation or centring vector to one already written are
      // skipped. The number in the label counts written positions only.
      if (!is_new(xp, centring)) continue;
      written.push_back(xp);
      const int number = static_cast<int>(written.size());
      if (!magnetic) {
        out.push_back(Record()
                          .a(numbered_label(at.Label, number), 8)
                          .x(1)
                          .f(xp[0], 8, 5)
                          .f(xp[1], 8, 5)
                          .f(xp[2], 8, 5)
                          .str());
        continue;
      }
      // The magnetic matrix of this operator for the atom's set; without magnetic matrices the
      // moment turns as an axial vector (the proper part of the rotation).
      IntMatrix3 M = rotation_matrix(1);
      float matrix_phase = 0.0f;
      const int k_op = op_number[q];
      if (k_op > 0 && g.MagMat > 0) {
        // A MagType outside 1..MagMat uses set 1.
        const int set = (at.MagType >= 1 && at.MagType <= g.MagMat) ? at.MagType : 1;
        M = rotation_matrix(g.mag[static_cast<size_t>(k_op)][static_cast<size_t>(set)].rotation);
        matrix_phase = g.mag[static_cast<size_t>(k_op)][static_cast<size_t>(set)].phase;
      } else if (k_op > 0) {
        M = rotation_matrix(std::abs(g.op[static_cast<size_t>(k_op)].rotation));
      }
      const Vec3 mr = apply_matrix(M, real), mi = apply_matrix(M, imag);
      // The phase of this copy adds k times its own translation into the cell and the matrix
      // phase.
      const float phi = mag_phase + k[0] * tp[0] + k[1] * tp[1] + k[2] * tp[2] + matrix_phase;
      // Negative Jdi writes an ATOM line only when |Vek| is 0 or 1, and an MK_P line for every
      // position, with vector number at least 1.
      if (ph.Jdi < 0) {
        if (std::abs(at.Vek) < 2)
          out.push_back(Record()
                            .a("ATOM ")
                            .a(at.Label, 4)
                            .a(" ")
                            .f(xp[0], 9, 5)
                            .f(xp[1], 9, 5)
                            .f(xp[2], 9, 5)
                            .f(sl[as::BISO].value, 9, 5)
                            .f(1.0, 9, 5)
                            .str());
        Record m;
        m.a("MK_P ").i(std::max(std::abs(at.Vek), 1), 3).a(" ");
        for (float v : {mr[0], mr[1], mr[2], mi[0], mi[1], mi[2]}) m.f(v, 9, 3);
        out.push_back(m.f(phi, 9, 5).str());
      } else {
        // Otherwise the magnetic-atom layout of the control file is used, with the transformed
        // position and moments and the atom's own codes.
        Record r;
        r.a(at.Label, 4).a(" ").a(at.Type, 4).i(at.MagType, 3).a(" ").i(at.Vek, 2).a(" ");
        for (float v : {xp[0], xp[1], xp[2], sl[as::BISO].value, 1.0f}) r.f(v, 8, 5);
        for (float v : {mr[0], mr[1], mr[2]}) r.f(v, 8, 3);
        out.push_back(r.str());
        Record c;
        c.x(16);
        out.push_back(codes(c, sl, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 2).str());
        Record v2;
        for (float v : {mi[0], mi[1], mi[2], sl[as::BETA_FIRST].value, sl[as::BETA_FIRST + 1].value,
                        sl[as::BETA_FIRST + 2].value})
          v2.f(v, 8, 3);
        out.push_back(v2.f(phi, 8, 5).str());
        Record c2;
        codes(c2, sl, {9, 10, 11, 13, 14, 15}, 8, 2);
        out.push_back(c2.f(ajbt == 10 ? sl[as::MAGPH].code : at.MagPh.code, 8, 2).str());
      }
    }

    // All positions of the cell: the inverses in a centrosymmetric group, then the centring
    // copies of everything written so far.
    if (!magnetic && std::abs(ph.Jdi) == 2) {
      auto add = [&](Vec3 p) {
        for (float& c : p) {
          c -= std::floor(c);
          // A tiny negative c makes c - floor(c) round to 1.0f in float, so this second step is
          // needed to stay below 1.
          if (c >= 1.0f) c -= 1.0f;
        }
        // Compared without centring, since the centring copies are to be listed here.
        if (!is_new(p, nullptr)) return;
        written.push_back(p);
        out.push_back(Record()
                          .a(numbered_label(at.Label, static_cast<int>(written.size())), 8)
                          .x(1)
                          .f(p[0], 8, 5)
                          .f(p[1], 8, 5)
                          .f(p[2], 8, 5)
                          .str());
      };
      if (g.Cen == 2) {
        // The count is taken before adding, so only the positions already written are inverted.
        // The count below includes the inverses, so they get centring copies too.
        const size_t count = written.size();
        for (size_t w = 0; w < count; ++w) add({-written[w][0], -written[w][1], -written[w][2]});
      }
      const size_t count = written.size();
      for (int c = 2; c <= g.lattice.count; ++c)
        for (size_t w = 0; w < count; ++w) {
          const Vec3& v = g.lattice.vector[static_cast<size_t>(c)];
          add({written[w][0] + v[0], written[w][1] + v[1], written[w][2] + v[2]});
        }
    }
  }
  return out;
}

void write_atom_coordinate_file(ModelStore& store, int n) {
  const std::string name = run_file_names(store, 18, 1, n).front();
  write_lines(store, name,
              checked_lines(store, name, [&] { return atom_coordinate_lines(store, n); }));
}

void write_solution_files(ModelStore& store, const std::vector<SearchSolution>& solutions) {
  JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  for (int n = 1; n <= s.Nph; ++n) {
    const Phase& ph = job.phases[static_cast<size_t>(n)];
    if (is_pattern_matching_job(ph.Jbt)) continue;
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (int k = 1; k <= NAT_P; ++k) {
        ParamSlot& p = job.atoms[static_cast<size_t>(a)].slot[k];
        // The atom codes are rebuilt first, as in prepare_control_file, since only the phase
        // blocks are written.
        p.code = encode_codeword(p.ParNo, p.Mult);
      }
  }
  // At most nine files, named .so1 to .so9. They are written from the last down to the first, so
  // the store ends with the values of solution 1.
  const int count = std::min({s.Nsolu, static_cast<int>(solutions.size()), 9});
  for (int k = count; k >= 1; --k) {
    const SearchSolution& sol = solutions[static_cast<size_t>(k - 1)];
    const std::string name = text::trim(store.run.PcrCode) + ".so" + std::to_string(k);
    Lines out;
    for (int n = 1; n <= s.Nph; ++n) {
      const Phase& ph = job.phases[static_cast<size_t>(n)];
      // The atoms take the solution: the first slot of a limited parameter its value, every
      // further slot of that parameter the same change times its own factor.
      std::map<int, float> change;
      for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat && !is_pattern_matching_job(ph.Jbt); ++a)
        for (int q = 1; q <= NAT_P; ++q) {
          ParamSlot& p = job.atoms[static_cast<size_t>(a)].slot[q];
          const int par = p.ParNo;
          if (par < 1 || par > MSZ || !job.limits.HasLimits[static_cast<size_t>(par)]) continue;
          auto found = change.find(par);
          if (found == change.end()) {
            const float value = static_cast<size_t>(par) < sol.value.size()
                                    ? sol.value[static_cast<size_t>(par)]
                                    : p.value;
            change[par] = value - p.value;
            p.value = value;
          } else {
            p.value += found->second * p.Mult;
          }
        }
      // The phase's own RF2 is used when the solution has one; otherwise the overall RF2.
      const float rf2 = static_cast<size_t>(n) < sol.phase_RF2.size()
                            ? sol.phase_RF2[static_cast<size_t>(n)]
                            : sol.RF2;
      // Each phase adds its block (header, flags, symmetry and atoms) to `out` in place; a value
      // that is not finite stops the job.
      checked_lines(store, name, [&] {
        phase_block_lines(out, store, n, "  ==> Current R_Bragg: " + text::fmt_f(rf2, 8, 2));
        return out;
      });
    }
    write_lines(store, name, out);
  }
}

}  // namespace kestovar
