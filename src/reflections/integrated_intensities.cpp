/*
 * Reads a phase's file of integrated intensities in order: a title, a Fortran-style format, a line
 * with the wavelength, F flag and data type, a monochromator line for powder data with Jtyp 0, the
 * propagation vectors checked against the phase's own, and reflection lines up to an all-zero
 * terminator. read_intensity_file parses and sums without touching the store, taking lines from a
 * callback and returning the records, a summary and the first failure with its line.
 * store_integrated writes those records into the shared reflection list.
 * read_integrated_intensities joins the two with the run file, the listing and the stop messages.
 */
#include "reflections/integrated_intensities.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/record_reader.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "reflections/equivalents.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

// Title and format lines are padded to this width; the title keeps its padding, while the format
// is trimmed after padding.
constexpr size_t TEXT_LEN = 60;  // title and format lines

// The reader of the lines with their count.
class Lines {
 public:
  // Holds a reference to the callback, so the function object passed in must outlive this reader.
  explicit Lines(const std::function<bool(std::string&)>& next) : next_(next) {}
  bool next(std::string& s) {
    if (!next_(s)) return false;
    // Only lines actually read are counted, so failures give count()+1 for a line that could not
    // be read and count() for one that could not be parsed.
    ++count_;
    return true;
  }
  int count() const { return count_; }

 private:
  const std::function<bool(std::string&)>& next_;
  int count_ = 0;
};

// At least `n` numbers of a free-format line.
bool numbers(const std::string& line, size_t n, std::vector<double>& v) {
  // Both a line that list_numbers rejects and one with fewer than n numbers give false; any extra
  // numbers stay in v.
  try {
    v = text::list_numbers(line, n);
  } catch (const text::FormatError&) {
    return false;
  }
  return v.size() >= n;
}

// Accepts values within 1e-6 of a whole number and at most 1e6 in size, so the later lround fits
// an int; 3.0000004 passes, while 2.5 and 2e7 fail.
bool is_integer(double x) {
  return std::fabs(x) <= 1.0e6 && std::fabs(x - std::round(x)) <= 1.0e-6;
}

// The sums of an observed value v with its sigma: true when it counts as an observation.
bool observed(float v, float sigma, float RMub) {
  // Negative values never count; otherwise the value must reach RMub sigmas. For example, v 5,
  // sigma 2 and RMub 3 give 5 < 6, so it is not observed.
  return v >= 0.0f && v >= RMub * sigma;
}

}  // namespace

IntensityFileResult read_intensity_file(const IntensityFileInput& in,
                                        const std::function<bool(std::string&)>& next_line) {
  IntensityFileResult r;
  Lines lines(next_line);
  // Every error path records its kind and line and returns what was read so far, including header
  // values and records, so the caller can still list the header.
  auto fail = [&](IntensityFileFailure f, int line) {
    r.failure = f;
    r.error_line = line;
    return r;
  };
  IntegratedPhase& sum = r.summary;
  std::string s;

  // Title and format.
  if (!lines.next(s)) return fail(IntensityFileFailure::Read, lines.count() + 1);
  r.title = text::pad(text::trim_right(s), TEXT_LEN);
  if (!lines.next(s)) return fail(IntensityFileFailure::Read, lines.count() + 1);
  r.format = text::trim(text::pad(s, TEXT_LEN));
  try {
    // The format is checked once by applying it to an empty line, before any reflection line
    // depends on it.
    text::read_formatted(r.format, "");
  } catch (const text::FormatError&) {
    return fail(IntensityFileFailure::Read, lines.count());
  }

  // Wavelength, F flag, data type.
  std::vector<double> v;
  if (!lines.next(s)) return fail(IntensityFileFailure::Read, lines.count() + 1);
  // The flag and data type must be whole numbers; the wavelength may be any number.
  if (!numbers(s, 3, v) || !is_integer(v[1]) || !is_integer(v[2]))
    return fail(IntensityFileFailure::Read, lines.count());
  sum.IntLambda = static_cast<float>(v[0]);
  sum.FFlag = static_cast<int>(std::lround(v[1]));
  sum.IntDataType = static_cast<int>(std::lround(v[2]));
  r.header_lines = 3;
  // Data types above 1 are powder data, which turns on the monochromator line and the
  // Lorentz-polarisation factor below.
  const bool powder = sum.IntDataType > 1;
  if (powder) {
    // Powder intensities are always given as intensities.
    sum.FFlag = 0;
    if (in.Jtyp == 0) {
      if (!lines.next(s)) return fail(IntensityFileFailure::Read, lines.count() + 1);
      if (!numbers(s, 2, v)) return fail(IntensityFileFailure::Read, lines.count());
      sum.MonoCos2 = static_cast<float>(v[0]);
      sum.PolarK = static_cast<float>(v[1]);
      r.header_lines = 4;
    }
  }

  // Propagation vectors.
  const int nvk = static_cast<int>(in.kvec.size());
  if (nvk > 0) {
    if (!lines.next(s)) return fail(IntensityFileFailure::Read, lines.count() + 1);
    if (!numbers(s, 1, v) || !is_integer(v[0]))
      return fail(IntensityFileFailure::Read, lines.count());
    // The file must declare exactly as many vectors as the phase has; component differences of
    // 1e-4 or more are only collected by vector number, not treated as errors.
    if (std::lround(v[0]) != nvk) return fail(IntensityFileFailure::VectorCount, lines.count());
    for (int j = 1; j <= nvk; ++j) {
      if (!lines.next(s)) return fail(IntensityFileFailure::Read, lines.count() + 1);
      if (!numbers(s, 4, v) || !is_integer(v[0]))
        return fail(IntensityFileFailure::Read, lines.count());
      bool differs = false;
      for (size_t i = 0; i < 3; ++i)
        differs = differs || std::fabs(static_cast<float>(v[i + 1]) -
                                       in.kvec[static_cast<size_t>(j - 1)][i]) >= 1.0e-4f;
      if (differs) r.vector_differences.push_back(static_cast<int>(std::lround(v[0])));
    }
  }

  // The reflections.
  const ReciprocalMetric& m = in.metric;
  const float lambda2 = sum.IntLambda * sum.IntLambda;
  while (lines.next(s)) {
    std::vector<text::Field> f;
    try {
      f = text::read_formatted(r.format, s);
    } catch (const text::FormatError&) {
      return fail(IntensityFileFailure::Read, lines.count());
    }
    size_t at = 0;
    const int h = text::field_int(f, at++), k = text::field_int(f, at++),
              l = text::field_int(f, at++);
    // The ivk field is present only when the phase has propagation vectors, and the fields are
    // taken in the order of the format line.
    const int ivk = nvk > 0 ? text::field_int(f, at++) : 0;
    const float F2obs = text::field_real(f, at++);
    const float SigF2 = text::field_real(f, at++);
    const int code = text::field_int(f, at++);
    const float E1 = text::field_real(f, at++), E2 = text::field_real(f, at++),
                E3 = text::field_real(f, at++);
    // Zero indices with ivk 0 end the list, and no later line is read.
    if (h == 0 && k == 0 && l == 0 && ivk == 0) break;
    if (std::abs(h) > MAX_PACKED_INDEX || std::abs(k) > MAX_PACKED_INDEX ||
        std::abs(l) > MAX_PACKED_INDEX || ivk < 0 || ivk > nvk || !std::isfinite(F2obs) ||
        !std::isfinite(SigF2))
      return fail(IntensityFileFailure::Read, lines.count());
    // The slot the next record would take counts down from IRS past the integrated records of
    // earlier phases and those already read. It must stay above the count of earlier phases'
    // profile reflections, or reading stops with TooMany.
    const int record = IRS - in.stored_before - static_cast<int>(r.records.size());
    if (record <= in.profile_before) return fail(IntensityFileFailure::TooMany, lines.count());

    Reflection x;
    // Codes outside 1..6 fall back to scale group 1.
    x.ScaleGroup = (code <= 0 || code > 6) ? 1 : code;
    x.Code = pack_reflection_code(in.phase, 1, h, k, l);
    x.Ivk = ivk;
    x.F2obs = F2obs;
    // A sigma below 1e-8 becomes 0.001, so F2obs/SigF2 below stays finite.
    x.SigF2 = SigF2 < 1.0e-8f ? 0.001f : SigF2;
    if (observed(x.F2obs, x.SigF2, in.RMub)) {
      sum.SumF2 += x.F2obs;
      sum.SumF2w += (x.F2obs / x.SigF2) * (x.F2obs / x.SigF2);
      ++sum.Nobserv;
    }
    float hr[3] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
    if (ivk > 0)
      for (size_t i = 0; i < 3; ++i) hr[i] += in.kvec[static_cast<size_t>(ivk - 1)][i];
    // Q is 1/d^2 from the reciprocal metric, with the propagation vector added for satellites;
    // SinThL = sqrt(Q/4) is sin(theta)/lambda = 1/(2d).
    x.Q = m.A * hr[0] * hr[0] + m.B * hr[1] * hr[1] + m.C * hr[2] * hr[2] + m.D * hr[1] * hr[2] +
          m.E * hr[0] * hr[2] + m.F * hr[0] * hr[1];
    const float s2 = 0.25f * x.Q;
    x.SinThL = std::sqrt(std::fabs(s2));
    if (in.Irf == -4) {
      x.Apart = E1;
      x.Bpart = E2;
    }
    // Single-crystal lines keep the three extra fields as read, as half-width, Tk and LpMult, with
    // multiplicity 1.
    if (!powder) {
      x.FileValue = {E1, E2, E3};
      x.Hfwhm = E1;
      x.Tk = E2;
      x.LpMult = E3;
      x.Mult = 1;
    } else {
      // With propagation vectors, the code field gives the multiplicity of powder lines and the
      // scale group is reset to 1.
      if (nvk > 0) {
        x.Mult = x.ScaleGroup;
        x.ScaleGroup = 1;
      } else {
        x.Mult = laue_multiplicity(in.Laue, in.UniqueAxis, h, k, l);
      }
      // Lorentz factor of a powder peak at the file's wavelength, with the polarisation of an
      // X-ray beam after a monochromator.
      const float sin2 = s2 * lambda2;
      // sin^2(theta) at the file's wavelength must be positive, and also below 1 when there are no
      // vectors; the cos check below also catches sin^2 of exactly 1.
      if (!(sin2 > 0.0f) || (nvk == 0 && !(sin2 < 1.0f)))
        return fail(IntensityFileFailure::BeyondLimit, lines.count());
      const float cos_t = std::sqrt(std::fabs(1.0f - sin2));
      if (!(cos_t > 0.0f)) return fail(IntensityFileFailure::BeyondLimit, lines.count());
      // L = 1/(2 sin^2 cos) = 1/(sin theta sin 2theta). Since 1 - 2 sin^2 = cos 2theta, c2 is
      // cos^2(2theta), weighted by PolarK when positive and otherwise by the monochromator term.
      // Example: sin2 0.25 gives cos 0.866, L 2.309 and c2 0.25.
      float L = 1.0f / (2.0f * sin2 * cos_t);
      if (in.Jtyp == 0) {
        const float c2 = (1.0f - 2.0f * sin2) * (1.0f - 2.0f * sin2);
        L *= sum.PolarK > 0.0f ? sum.PolarK * c2 + (1.0f - sum.PolarK) : 1.0f + sum.MonoCos2 * c2;
      }
      x.CorrFactor = static_cast<float>(in.IntensityFactor) * static_cast<float>(x.Mult) * L;
    }
    r.records.push_back(x);
  }

  // F and sigma(F) become F^2 and its sigma; the sums are formed again on the squares.
  if (sum.FFlag == 1) {
    // The sum taken while reading was over the F values themselves, so it becomes SumF, and SumF2
    // and SumF2w are rebuilt from the squares; Nobserv keeps its count from the F values.
    sum.SumF = sum.SumF2;
    sum.SumF2 = 0.0f;
    sum.SumF2w = 0.0f;
    for (Reflection& x : r.records) {
      if (x.F2obs < 0.0f) continue;
      // Sigma follows from d(F^2) = 2F dF, so it must use F before squaring. Example: F 10 with
      // sigma 0.5 gives F^2 100 and sigma 10; with Iwg 0 the variance is 100 and SumF2w gains 100.
      x.SigF2 = 2.0f * x.F2obs * x.SigF2;
      x.F2obs = x.F2obs * x.F2obs;
      if (!observed(x.F2obs, x.SigF2, in.RMub)) continue;
      // The variance follows the weighting scheme: sigma^2 for Iwg 0, F^2 for Iwg 1, otherwise 1.
      // An RMuc above 0.9 scales it by Chi2Intens.
      float var = in.Iwg == 0 ? x.SigF2 * x.SigF2 : (in.Iwg == 1 ? x.F2obs : 1.0f);
      if (in.RMuc > 0.9f) var *= sum.Chi2Intens;
      sum.SumF2 += x.F2obs;
      if (var > 0.0f) sum.SumF2w += x.F2obs * x.F2obs / var;
    }
  } else {
    // For F^2 data, SumF is built from the square roots of the observed values.
    for (const Reflection& x : r.records)
      if (observed(x.F2obs, x.SigF2, in.RMub)) sum.SumF += std::sqrt(x.F2obs);
  }
  return r;
}

void store_integrated(ReflectionList& list, int phase, const IntensityFileResult& r) {
  // Records are written from the phase's first integrated slot downwards, in file order.
  int record = list.first_integrated(phase);
  for (const Reflection& x : r.records) list.refl[static_cast<size_t>(record--)] = x;
  list.NrefInt[static_cast<size_t>(phase)] = static_cast<int>(r.records.size());
  list.integrated[static_cast<size_t>(phase)] = r.summary;
}

void read_integrated_intensities(ModelStore& store, int phase) {
  const Phase& ph = store.job->phases[static_cast<size_t>(phase)];
  const SpaceGroup& g = store.job->groups[static_cast<size_t>(phase)];
  const RunSettings& s = store.job->settings;
  ReflectionList& list = store.job->reflections;
  auto listing = [&](const std::string& line) { write_unit(store, unit::OUT, line); };

  IntensityFileInput in;
  in.phase = phase;
  in.Irf = ph.Irf;
  in.Jtyp = ph.Jtyp;
  in.Laue = g.Laue;
  in.UniqueAxis = g.UniqueAxis;
  in.IntensityFactor = g.IntensityFactor;
  in.metric = phase_metric(ph);
  // Vectors are stored from index 1, and at most NEQV are passed on.
  for (int j = 1; j <= std::min(ph.Nvk, NEQV); ++j)
    in.kvec.push_back({ph.kvec[static_cast<size_t>(j)][0].value,
                       ph.kvec[static_cast<size_t>(j)][1].value,
                       ph.kvec[static_cast<size_t>(j)][2].value});
  in.RMub = ph.RMub;
  in.RMuc = ph.RMuc;
  in.Iwg = s.Iwg;
  // The counts of earlier phases feed the slot check in read_intensity_file.
  for (int p = 1; p < phase; ++p) {
    in.stored_before += list.NrefInt[static_cast<size_t>(p)];
    in.profile_before += list.Nref[static_cast<size_t>(p)];
  }
  list.Friedel = friedel_factor(g.Laue);

  open_run_file(store, 6, 1, phase);
  RecordReader file(store.files, unit::HKL_IN);
  const IntensityFileResult r =
      read_intensity_file(in, [&](std::string& line) { return file.next(line); });
  // The file is closed before any report or stop.
  store.files.close(unit::HKL_IN);

  const IntegratedPhase& sum = r.summary;
  // The header is listed once the three-number line has been read, even when a later line failed.
  if (r.header_lines >= 3) {
    listing(" => Header of the Integrated Intensity file:");
    listing(" -> Title: " + r.title);
    listing(" -> Format of data: " + r.format);
    listing(" -> Wavelength : " + fmt_f(sum.IntLambda, 8, 4));
    if (r.header_lines == 4) {
      listing(" -> X-ray Powder data:");
      listing("                     cos2(2theta_monok)=" + fmt_f(sum.MonoCos2, 8, 4));
      listing("                  Polarization constant=" + fmt_f(sum.PolarK, 8, 4));
    }
    // Data type 2 is labelled by its type; all other data are labelled by the F flag, which powder
    // data has set to 0.
    const char* type = sum.IntDataType == 2 ? " Powder integrated intensities of peak-clusters"
                       : sum.FFlag == 1     ? " F and Sig(F) have been converted to F2, Sig(F2)"
                                            : " F2 and Sig(F2) have been input";
    listing(std::string(" -> Type of data: ") + type);
  }
  for (int number : r.vector_differences)
    show_value(store, " Difference between read and supplied K-vectors: ", number, 0.0f, 1);

  // Each failure is listed with its line or limit and ends with stop_box.
  switch (r.failure) {
    case IntensityFileFailure::None:
      break;
    case IntensityFileFailure::VectorCount:
      stop_box(store, " Wrong number of k-vectors!! ");
    case IntensityFileFailure::TooMany:
      listing(" -> Too many reflections!!!:" + fmt_i(IRS, 4));
      show_value(store, " Too many reflections", IRS, 0.0f, 1);
      stop_box(store, " Too many reflections ");
    case IntensityFileFailure::BeyondLimit:
      show_value(store, " => No Lorentz factor (sin(theta) not below 1) at line:", r.error_line,
                 0.0f, 1);
      stop_box(store, " Error reading the integrated-intensity file");
    case IntensityFileFailure::Read:
      show_value(store, " Error reading the integrated-intensity file at line:", r.error_line, 0.0f,
                 1);
      stop_box(store, " Error reading the integrated-intensity file");
  }

  store_integrated(list, phase, r);
  // The listed sums are those after any F-to-F^2 conversion.
  listing(" -> Reflections included only when F2>" + fmt_f(ph.RMub, 4, 1) + "* sF2");
  listing(" -> Nobserv (I>n*sigma): " + fmt_i(sum.Nobserv, 6));
  listing(" -> SumF:" + fmt_f(sum.SumF, 12, 1) + " SumF2:" + fmt_f(sum.SumF2, 12, 1) +
          " SumF2w:" + fmt_f(sum.SumF2w, 12, 1));
  listing("");
}

}  // namespace kestovar
