/*
 * Reads the header part of the control file into the store's run settings, one line group per
 * function, and echoes what it read to the listing and summary. The reading steps run in file
 * order: the title with its comment lines, the job line, then the output flags, instrument, cycle,
 * background-point, excluded-region, scattering-factor, parameter-count and global lines.
 * read_job_line must run before the others because they branch on its Cry, Uni, Job, Nsc and on
 * the background count, which it splits into a magnitude Nba and a sign NbaSign. The
 * numerical-profile and intensity-correction auxiliary files are read here too. An input the
 * settings cannot hold ends the job through stop_box, after showing the value and its limit.
 */
#include "controlfile/header_reader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "controlfile/aux_file.h"
#include "controlfile/instrument_values.h"
#include "controlfile/line_reader.h"
#include "controlfile/scattering_entries.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

// The numbers of a line of an auxiliary file: a value that is not a number or lies beyond the
// single-precision range is a read error at that line.
std::vector<double> aux_numbers(AuxFile& in, const std::string& line) {
  // Reads the numbers and then range-checks them. The test is written as !(|x| <= FLT_MAX), so a
  // NaN also fails, because any comparison with NaN is false; 1e39 fails as well, being beyond
  // single precision.
  std::vector<double> v;
  try {
    v = text::list_numbers(line);
  } catch (const text::FormatError&) {
    in.fail_at_line();
  }
  for (double x : v)
    if (!(std::fabs(x) <= FLT_MAX)) in.fail_at_line();
  return v;
}

// A count of an auxiliary file: a whole number that an int holds, else a read error.
int aux_count(AuxFile& in, double x) {
  // The 1e9 bound keeps the cast within int range, and a NaN fails as it does in aux_numbers. The
  // cast truncates toward zero: 3.7 gives 3 and -2.5 gives -2.
  if (!(std::fabs(x) <= 1.0e9)) in.fail_at_line();
  return static_cast<int>(x);
}

// Reads one raw line of the control file, counting it; false at the end of the file.
bool raw_pcr_line(ModelStore& store, std::string& line) {
  // PcrLine is advanced for each line taken, so that error messages name the right control-file
  // line.
  if (!store.files.read_line(unit::PCR, line)) return false;
  store.job->reader.PcrLine += 1;
  return true;
}

}  // namespace

// Maps the Ins flag to its echo text; 4 and -4 share one text. Any other value gives an empty
// string, which echo_io_options reports as an invalid instrument.
std::string instrument_echo(int ins) {
  switch (ins) {
    case 0:
      return " => Data supplied in free format ";
    case 1:
      return " => Data in D1A,D2B (ILL) format ";
    case 2:
      return " => Data in D1B(ILL) format, Step=0.2 in 2theta ";
    case 3:
      return " => Data in D1B,D20 format ";
    case 4:
    case -4:
      return " => Data in BNBL(Synchrotron) format ";
    case 5:
      return " => Data in GENERAL FORMAT for TWO AXIS instrument ";
    case 6:
      return " => Data in D1A,D2B format as prepared by D1A(D2B)SUM ";
    case 7:
      return " => Data in D4,D20L format ";
    case 8:
      return " => Data in DMC format at Wurenlingen ";
    case 9:
      return " => UXD data from Socabim Eva-2 Software ";
    case 10:
      return " => X-Y type of data: 2theta/TOF/E(Kev)  Intens  sigma ";
    case 11:
      return " => Variable time data collection (format as LHPM) ";
    case 12:
      return " => Data read from GSAS file ";
    default:
      return "";
  }
}

// Takes the profile number as it is written in the file, not the internal Npr, which is one
// higher. Case 12 is the pseudo-Voigt text plus the axial-divergence lines. Numbers that are not
// listed give no lines.
std::vector<std::string> profile_description(int file_npr) {
  const std::vector<std::string> pv = {
      " => Pseudo-Voigt function (ETA variable)",
      "                 X-parameter correspond to: ETA=ETA0+X*2theta",
      "                       pV(x)= ETA*L(x)+(1-ETA)*G(x)"};
  switch (file_npr) {
    case 4:
      return {" => Tripled pseudo-Voigt function (ETA unique)",
              "      p4(x) = X*pV(x-D) + (1-X-Y)*pV(x) + Y*pV(x+D)",
              "          D = Shp1*tan(theta)      ", "      pV(x) = ETA*L(x)+(1-ETA)*G(x)"};
    case 5:
      return pv;
    case 6:
      return {" => Normalized Pearson VII (m exponent variable)",
              "                 X and Y parameters correspond to:",
              "                m=m0+100*X/2theta+10000*Y/2theta**2 "};
    case 8:
      return {" => Numerical profile provided by user in file GLOBAL.SHP"};
    case 9:
      return {" => T.O.F Profile Function #1 ",
              "    Decay double Exponential convoluted with pseudo-Voigt:",
              "    Omega(DT) = (1-eta)N {Exp(u).Erfc(y)+ Exp(v).Erfc(z)} +  ",
              "                2N eta/pi{-Im[Exp(p)E1(p)]-Im[Exp(q)E1(q)]}  "};
    case 11:
      return {" => Split pseudo-Voigt function ",
              "    For x<=0 eta and FWHM (H) are different than for x>0 ",
              "     x<=0    pV(x)= {ETAl*L(x,Hl)+(1-ETAl)*G(x,Hl)}/(N/4)",
              "     x>0     pV(x)= {ETAr*L(x,Hr)+(1-ETAr)*G(x,Hr)}/(N/4)",
              "   L(x,H)=1/{1+4*(x/H)^2};  G(x,H)= exp{-4Ln2*(x/H)^2}",
              "   N ={Hl*((pi-a)*ETAl+a)+Hr*((pi-a)*ETAr+a)}; a=sqrt(pi/Ln2)"};
    case 12: {
      std::vector<std::string> r = pv;
      r.push_back("    This function is convoluted with asymmetry due to axial ");
      r.push_back("    divergence as formulated by: ");
      r.push_back("    L.W. Finger, D.E. Cox and A.P. Jephcoat,");
      r.push_back("    J. Appl. Cryst. 27, 892-900 (1994),");
      r.push_back("    after C.J. Howard, J. Appl. Cryst. 15, 615-620 (1982)");
      r.push_back("    with the integration over the divergence of those authors");
      return r;
    }
    default:
      return {};
  }
}

void read_title(ModelStore& store) {
  RunSettings& s = store.settings();
  std::string line;
  if (!store.files.read_line(unit::PCR, line))
    stop_box(store, "  Error reading the *.PCR at the first line");
  // A title that begins with FREE or COMM loses those four characters, and the rest is padded to
  // 66 columns.
  std::string t = text::pad(line, TITLE_LEN);
  if (t.compare(0, 4, "FREE") == 0 || t.compare(0, 4, "COMM") == 0) t = text::pad(t.substr(4), 66);
  s.Title = t;
  store.job->reader.PcrLine = 1;
  // Comment lines after the title ("!" after leading blanks) are counted and skipped.
  for (;;) {
    // At the end of the file the loop returns without backing up, since no line was taken.
    if (!store.files.read_line(unit::PCR, line)) return;
    std::string lead = text::trim(line);
    if (!lead.empty() && lead[0] == '!') {
      store.job->reader.PcrLine += 1;
      continue;
    }
    // The first non-comment line is put back, so the job-line reader sees it as its own first
    // line.
    store.files.backspace(unit::PCR);
    return;
  }
}

void read_job_line(ModelStore& store) {
  RunSettings& s = store.settings();
  const LineValues f = read_line_values(store, "IIIIIIIIIIIIIIIII");
  int* fields[] = {&s.Job, &s.Npr, &s.Nph, &s.Nba, &s.Nex, &s.Nsc, &s.Nor, &s.Dum, &s.Iwg,
                   &s.Ilo, &s.Ias, &s.Res, &s.Ste, &s.Nre, &s.Cry, &s.Uni, &s.Cor};
  // The 17 integers are assigned in file order to the fields listed above.
  for (size_t k = 0; k < 17; ++k) *fields[k] = f.i(k);
  // Single-crystal data uses none of the powder step, resolution, dummy, exclusion, background or
  // profile options, so they are cleared.
  if (s.Cry != 0) s.Ste = s.Res = s.Dum = s.Nex = s.Nba = s.Npr = 0;
  // From here on Nba holds the count and NbaSign the sign; later code rebuilds the signed value as
  // Nba*NbaSign. For example, -4 in the file becomes Nba 4 with NbaSign -1.
  s.NbaSign = s.Nba < 0 ? -1 : 1;
  s.Nba = std::abs(s.Nba);
  // A negative phase count selects the other asymmetry model (AsyMode 1) and is then used as a
  // positive count.
  if (s.Nph < 0) {
    s.Nph = -s.Nph;
    s.AsyMode = 1;
  }
  if (s.Dum == 3) s.DumFactor = 1.0f;
  if (s.Nph == 0) s.Nph = 1;
  write_summary(store, " => Title:" + text::trim_right(s.Title));
  // File value 10 is folded into 9 before the increment, so file values 9 and 10 both become
  // internal 10. File value 5 becomes 6.
  if (s.Npr == 10) s.Npr = 9;
  s.Npr += 1;  // the internal value
}

void read_shape_file(ModelStore& store) {
  RunSettings& s = store.settings();
  open_run_file(store, 20);
  // Opens run file 20 on the SHP unit. The file holds a title record, then the two counts NpNum
  // and NtNum, then NtNum positions, then one record per point holding x followed by NtNum (G, D)
  // pairs.
  AuxFile in{store, unit::SHP, " => File ",
             " => Error reading the numerical profile file " + store.files.name(unit::SHP)};
  std::string line;
  // Values are read list-directed across records.
  std::vector<double> pending;
  // pending holds the unread numbers of the current record in reverse, so pop_back hands them out
  // in file order. When pending is empty, the next record is read; running out of records is a
  // read error. Numbers left over after n have been taken stay in pending until it is cleared.
  auto next_values = [&](size_t n) {
    std::vector<double> v;
    while (v.size() < n) {
      if (pending.empty()) {
        if (!in.next(line)) in.fail_at_end();
        pending = aux_numbers(in, line);
        std::reverse(pending.begin(), pending.end());
        continue;
      }
      v.push_back(pending.back());
      pending.pop_back();
    }
    return v;
  };
  if (!in.next(line)) in.fail_at_end();  // title record
  auto nn = next_values(2);
  s.NpNum = aux_count(in, nn[0]);
  s.NtNum = aux_count(in, nn[1]);
  // NtNum is bounded before the positions are read, because NumT, NumG and NumD are indexed
  // 1..NtNum.
  if (s.NtNum < 0 || s.NtNum > INPR || s.NpNum < 0) in.fail_at_line();
  // Any numbers left on the count record are dropped. For "5 3 7", the 7 is not taken as a
  // position.
  pending.clear();  // the positions start a record
  auto t = next_values(static_cast<size_t>(s.NtNum));
  for (int j = 1; j <= s.NtNum; ++j) s.NumT[j] = static_cast<float>(t[j - 1]);
  // NpNum is only checked against NPR after the positions are read; the unit is closed before the
  // job stops.
  if (s.NpNum > NPR) {
    store.files.close(in.unit());
    stop_box(store, " => Too many points in numerical profile!");
  }
  for (int i = 1; i <= s.NpNum; ++i) {
    pending.clear();  // each point starts a record
    // For NtNum 3 the record gives 7 values: x, G1, D1, G2, D2, G3, D3. G and D are stored in rows
    // of INPR+1 entries, so point i, column j sits at i*(INPR+1)+j.
    auto v = next_values(1 + 2 * static_cast<size_t>(s.NtNum));
    s.NumX[i] = static_cast<float>(v[0]);
    for (int j = 1; j <= s.NtNum; ++j) {
      s.NumG[i * (INPR + 1) + j] = static_cast<float>(v[2 * j - 1]);
      s.NumD[i * (INPR + 1) + j] = static_cast<float>(v[2 * j]);
    }
  }
  store.files.close(in.unit());
}

void read_correction_file(ModelStore& store) {
  RunSettings& s = store.settings();
  // Opens run file 21 on the COR unit. With a Cor value other than 1 or 2, only the title record
  // is read.
  open_run_file(store, 21);
  AuxFile in{store, unit::COR, " => File ",
             " => Error reading the intensity-correction file " + store.files.name(unit::COR)};
  std::string line;
  auto numbers = [&](std::string& l) { return aux_numbers(in, l); };
  if (!in.next(line)) in.fail_at_end();  // title record
  if (s.Cor == 1) {
    // Pairs (CorB, CorA) up to the end of the file.
    s.NCor = 0;
    // Reading stops at NPRC pairs even if lines remain. Blank lines are skipped, and any values
    // after the first two on a line are ignored. The file order is CorB first, then CorA.
    while (s.NCor < NPRC && in.next(line)) {
      if (text::trim(line).empty()) continue;
      auto v = numbers(line);
      if (v.size() < 2) in.fail_at_line();
      ++s.NCor;
      s.CorB[s.NCor] = static_cast<float>(v[0]);
      s.CorA[s.NCor] = static_cast<float>(v[1]);
    }
  } else if (s.Cor == 2) {
    // CorKind, CorFunc, NCor, then NCor values (kind 1) or NCor pairs (kind 2).
    if (!in.next(line)) in.fail_at_end();
    auto head = numbers(line);
    if (head.size() < 3) in.fail_at_line();
    s.CorKind = aux_count(in, head[0]);
    s.CorFunc = aux_count(in, head[1]);
    s.NCor = aux_count(in, head[2]);
    if (s.NCor < 0 || s.NCor > NPRC) in.fail_at_line();
    // Kind 2 takes pairs, kind 1 takes single values, and any other kind takes nothing beyond the
    // header line.
    const size_t per_term = s.CorKind == 2 ? 2 : s.CorKind == 1 ? 1 : 0;
    const size_t want = static_cast<size_t>(s.NCor) * per_term;
    std::vector<double> v;
    // The values may span several records. Extras on the last record are gathered but not used.
    while (v.size() < want) {
      if (!in.next(line)) in.fail_at_end();
      auto more = numbers(line);
      v.insert(v.end(), more.begin(), more.end());
    }
    // For kind 2 the pair order is CorA then CorB, the reverse of Cor 1. With NCor 3, six values
    // are read, and CorA[2]=v[2], CorB[2]=v[3].
    for (int i = 1; i <= s.NCor && per_term > 0; ++i) {
      if (s.CorKind == 2) {
        s.CorA[i] = static_cast<float>(v[2 * (i - 1)]);
        s.CorB[i] = static_cast<float>(v[2 * (i - 1) + 1]);
      } else {
        s.CorA[i] = static_cast<float>(v[i - 1]);
      }
    }
  }
  store.files.close(in.unit());
}

void read_resolution_name(ModelStore& store) {
  RunSettings& s = store.settings();
  std::string line;
  // Only a "!" in column 1 marks a comment here; unlike read_title, leading blanks are not trimmed
  // first. Each line is counted through raw_pcr_line.
  for (;;) {
    if (!raw_pcr_line(store, line)) stop_box(store, " Error reading the name of resolution file");
    if (!line.empty() && line[0] == '!') continue;
    break;
  }
  // At most 255 characters of the line are kept, trimmed of blanks.
  s.ResolutionFile = text::trim(line.substr(0, std::min<size_t>(line.size(), 255)));
}

void check_header_limits(ModelStore& store) {
  const RunSettings& s = store.settings();
  // Nba is already the unsigned count here. This check bounds BackPos and BackInt, which
  // read_background_points fills from 1..Nba, so it must run before that reader.
  if (s.Nba > IBACP) {
    show_value(store, "         Number of backg. points:", s.Nba, 0, 1);
    show_value(store, "  Maximum Number of backg. points:", IBACP, 0, 1);
    stop_box(store, " Too many background points ");
  }
  // This check bounds ExclLow and ExclHigh, which read_excluded_regions fills from 1..Nex.
  if (s.Nex > IEXCL) {
    show_value(store, "          Number of excl. regions: ", s.Nex, 0, 1);
    show_value(store, "  Maximum number of excl. regions: ", IEXCL, 0, 1);
    stop_box(store, " Too many excluded regions ");
  }
  // The store has room for NPHT phases only.
  if (s.Nph > NPHT) {
    show_value(store, "                 Number of phases: ", s.Nph, 0, 1);
    show_value(store, "         Maximum number of phases: ", NPHT, 0, 1);
    stop_box(store, " Too many phases ");
  }
}

void echo_conditions(ModelStore& store) {
  const RunSettings& s = store.settings();
  write_out_sum(store, "");
  write_out_sum(store, " ==> CONDITIONS OF THIS RUN:");
  write_out_sum(store, "");
  // Job 0 is X-ray and |Job| 1 is neutron; a negative Job marks time-of-flight neutron data.
  const int aj = std::abs(s.Job);
  if (s.Job == 0) {
    write_out_sum(store, s.Cry == 0 ? " => Global Refinement of X-ray powder diffraction data"
                                    : " => Refinement of X-ray integrated intensity data");
    if (s.Uni == 2) write_out_sum(store, " => Energy Dispersive X-ray data");
  }
  if (aj == 1) {
    write_out_sum(store, s.Cry == 0 ? " => Global Refinement of neutron powder data "
                                    : " => Refinement of Neutron integrated intensity data");
    if (s.Job < 0) write_out_sum(store, " => Neutron Time-Of-Flight data");
  }
  if (s.Cor != 0) write_out_sum(store, " => Intensities corrections in file *.cor");
  if (s.Cry == 0) {
    if (s.Job == 2) write_listing(store, " => Pattern calculation, X-ray");
    if (is_xray_job(s.Job)) {
      const char* geometry[] = {"    Bragg-Brentano or Debye-Scherrer geometry",
                                "    Flat plate with PSD", "    Transmission Geometry",
                                "    Synchrotron B-B/D-S geometry"};
      // The geometry text is chosen by Ilo and is shown only for Ilo 0..3.
      if (s.Ilo >= 0 && s.Ilo <= 3) write_out_sum(store, geometry[s.Ilo]);
    }
    const char* abscissa[] = {
        "", " => Abcisa variable is T.O.F. in microsecs", " => Abcisa variable is Energy in Kev",
        " => Abcisa variable is Q in recipr. Angstr", " => Abcisa variable is S in recipr. Angstr"};
    // Entry 0 of the abscissa table is empty because Uni 0 prints no abscissa line.
    if (s.Uni >= 1 && s.Uni <= 4) write_out_sum(store, abscissa[s.Uni]);
    if (aj == 3) write_listing(store, " => Pattern calculation, Neutrons");
  }
  // Job values -3..3 pass. A larger |Job| stops the job only after the earlier lines have been
  // written.
  if (aj > 3) stop_box(store, " Invalid JOBTYP ");
  write_listing(store, " => Title:" + text::trim_right(s.Title));
  write_listing(store, "");
  write_listing(store, " => Number of phases: " + fmt_i(s.Nph, 4));
  write_listing(store, " => Number of excluded regions: " + fmt_i(s.Nex, 4));
  write_listing(store, " => Number of scattering factors supplied: " + fmt_i(std::abs(s.Nsc), 4));
  if (s.Nor == 1) write_listing(store, " => March model for preferred orientation");
  if (s.Nor == 2) write_listing(store, " => Pecharskii model for preferred orientation");
  if (s.Iwg == 1) write_listing(store, " => Maximum Likelihood weighting scheme");
  if (s.Iwg == 2) write_listing(store, " => Unit weights will be applied");
  write_listing(store, s.AsyMode == 0
                           ? " => Asymmetry correction as in J.Appl.Cryst. 26,128(1993)"
                           : " => Asymmetry correction as in J.Appl.Cryst. 15,615(1982)");
  // The background text uses the signed value. For example, stored Nba 6 with sign +1 echoes
  // linear interpolation between 6 points, while Nba 6 with sign -1 echoes cubic splines.
  const int nba = s.Nba * s.NbaSign;
  if (nba == 0)
    write_listing(store, " => Background refined by polynomial function");
  else if (nba == 1)
    write_listing(store, " => Background read from file");
  else if (nba == -1)
    write_listing(store, " => Background refined by Debye-like and Polynomial functions");
  else if (nba == -2)
    write_listing(store, " => Background adjusted by Fourier filtering ");
  else if (nba == -3)
    write_listing(store, " => Background adjusted by 12-terms polynomial function ");
  else if (nba <= -4)
    write_listing(store, " => Background interpolated by cubic splines between the " +
                             fmt_i(s.Nba, 4) + " points given");
  else
    write_listing(store, " => Background linearly interpolated between the " + fmt_i(s.Nba, 4) +
                             " points given");
  // The profile number is reported in its file form, so it matches the numbering used by
  // profile_description.
  const int file_npr = npr_file_value(s);
  write_out_sum(store,
                " => The " + fmt_i(file_npr, 4) + "th default profile function was selected");
  for (const std::string& l : profile_description(file_npr)) write_listing(store, l);
  if (is_search_job(s)) {
    write_out_sum(store,
                  " => Montecarlo search for a number of " + fmt_i(s.Nre, 3) + " parameters");
    // A search job reading zero parameters stops, after the count has been echoed.
    if (s.Nre == 0) stop_box(store, "Montecarlo search for 0 parameters???");
  }
}

void read_output_flags(ModelStore& store) {
  RunSettings& s = store.settings();
  const LineValues f = read_line_values(store, "IIIIIIIIIIIIIIIII");
  int* fields[] = {&s.Ipr, &s.Ppl, &s.Ioc, &s.Mat, &s.Pcr, &s.Ls1, &s.Ls2, &s.Ls3, &s.Syo,
                   &s.Prf, &s.Ins, &s.Rpa, &s.Sym, &s.Hkl, &s.Fou, &s.Sho, &s.Ana};
  // The 17 integers are assigned in file order to the fields listed above.
  for (size_t k = 0; k < 17; ++k) *fields[k] = f.i(k);
  // The Fourier-filtered background is written to the background file.
  if (s.Nba * s.NbaSign == -2) s.Ppl = 2;
  // These overrides run after the Fourier rule above, so a search job ends with Ppl 0 and Ioc 1
  // even under Fourier filtering.
  if (is_search_job(s)) {
    s.Hkl = s.Sho = s.Ana = s.Ls3 = s.Ls2 = s.Ls1 = s.Mat = s.Ppl = s.Ipr = 0;
    s.Ioc = 1;
  }
  // Cyclic mode is applied last and so wins over both rules above. It keeps a nonzero Rpa, sets
  // Rpa to 1 when it was 0, turns most outputs off, and keeps Pcr and Sho on.
  if (store.run.CyclicMode == 1) {
    if (s.Rpa == 0) s.Rpa = 1;
    s.Ana = s.Fou = s.Hkl = s.Prf = s.Syo = s.Ls3 = s.Ls2 = s.Ls1 = s.Mat = s.Ioc = s.Ppl = s.Ipr =
        s.Sym = 0;
    s.Pcr = s.Sho = 1;
  }
  // A merged reflection list is printed only when there is more than one phase.
  if (s.Nph == 1) s.Ls3 = 0;
  // Run files 3 and 4 are opened before anything is written to them, and only after the overrides,
  // so the echo and the files follow the final flag values.
  if (s.Sym > 0) open_run_file(store, 3);
  if (s.Rpa > 0) open_run_file(store, 4);
  echo_io_options(store);
  if (s.Sym == 1) {
    write_unit(store, unit::SYM, " " + text::pad(s.Title, TITLE_LEN));
    write_unit(store, unit::SYM, fmt_i(s.Syo, 5) + fmt_f(3.5, 8, 4));
  }
  // The .rpa header is written only when Rpa is exactly 1; other positive Rpa values only open the
  // file.
  if (s.Rpa == 1) write_rpa_header(store);
}

void echo_io_options(ModelStore& store) {
  RunSettings& s = store.settings();
  write_listing(store, "");
  write_listing(store, " ==> INPUT/OUTPUT OPTIONS:");
  write_listing(store, "");
  // The options that apply to powder data are echoed only when Cry is 0; the new-PCR option is
  // echoed for any data type.
  if (s.Cry == 0) {
    if (s.Ipr != 0) write_listing(store, " => Output Obs and Calc intensities on last cycle");
    if (s.Ppl == 1) write_listing(store, " => Generate line printer plot");
    if (s.Ppl == 2) write_listing(store, " => Generate bacground file *.bac");
    if (s.Ppl == 3) write_listing(store, " => Difference curve in file *.bac ");
    if (s.Prf != 0) write_listing(store, " => Generate file *.PRF for plot");
    if (s.Ioc != 0) write_listing(store, " => Output Integrated Intensities");
    if (s.Ls1 != 0) write_listing(store, " => Print reflection list");
  }
  if (s.Pcr != 0) write_listing(store, " => Generate new input file *.PCR");
  if (s.Cry == 0) {
    std::string ins = instrument_echo(s.Ins);
    // An unknown instrument code is reported in the summary, but the job goes on.
    if (ins.empty()) {
      write_summary(store, " => Invalid instr parameter");
    } else {
      write_out_sum(store, "");
      write_out_sum(store, ins);
    }
    if (s.Ls3 != 0) write_listing(store, " => Print merged reflection list");
    if (s.Ls2 == 1) write_listing(store, " => Print corrected data");
    if (s.Ls2 == 2) write_listing(store, " => Pot pattern at each cycle");
    if (s.Ana == 1) write_summary(store, " => Analysis of refinement at the end");
  }
}

void write_rpa_header(ModelStore& store) {
  RunSettings& s = store.settings();
  const RunState& r = store.run;
  auto w = [&](const std::string& l) { write_unit(store, unit::RPA, l); };
  // Each integer is formatted to the given width and followed by gap blanks. With width 5 and gap
  // 3, each value takes 8 columns, and 1 becomes "    1" followed by three blanks.
  auto ints = [](std::initializer_list<int> v, int width, int gap) {
    std::string l;
    for (int x : v) l += fmt_i(x, width) + std::string(static_cast<size_t>(gap), ' ');
    return l;
  };
  w("TITL " + text::pad(s.Title, TITLE_LEN));
  w("FILES => PCR-file : " + text::trim(r.PcrCode));
  w("FILES => DAT-file: " + text::pad(r.DatFile, 255));
  w("DATE & TIME " + r.DateTimeText);
  w("REM      NPHASE      IDUM      IASG      NRELL   ICRYG");
  w("GLB1 " + ints({s.Nph, s.Dum, s.Ias, s.Nre, s.Cry}, 5, 3));
  w("REM    JOBTYP    NPROF     NBCKGD     NEXCRG     NSCAT     NORI     ");
  // Nba is written here as the unsigned count and Npr in its file form.
  w("GLB1 " + ints({s.Job, npr_file_value(s), s.Nba, s.Nex, s.Nsc, s.Nor}, 5, 3));
  w("REM    IWGT     ILOR     IRESO     ISTEP     IXUNIT     ICORR     IASYM     ");
  w("GLB2 " + ints({s.Iwg, s.Ilo, s.Res, s.Ste, s.Uni, s.Cor, s.AsyMode}, 5, 3));
  w("REM   IOT   IPL   IPC   MAT   NXT  lst1  lst2  lst3  IPL1  IPL2");
  w("OUT1 " + ints({s.Ipr, s.Ppl, s.Ioc, s.Mat, s.Pcr, s.Ls1, s.Ls2, s.Ls3, s.Syo, s.Prf}, 4, 2));
  w("REM   instr  JCIL  JSY  jlkh  jfou ISHOR ianaly");
  w("OUT2 " + ints({s.Ins, s.Rpa, s.Sym, s.Hkl, s.Fou, s.Sho, s.Ana}, 4, 2));
  w("REM      MAT    NXT    IPL1     JCIL     JSY     ISHOR");
  w("OUT1 " + ints({s.Mat, s.Pcr, s.Syo, s.Rpa, s.Sym, s.Sho}, 4, 2));
  w("REM      IOT    IPL     IPC     LST1     LST2     LST3     ");
  w("OUT2 " + ints({s.Ipr, s.Ppl, s.Ioc, s.Ls1, s.Ls2, s.Ls3}, 4, 2));
  w("REM      IPL2     INSTR     JLKH     JFOU     IANALY      ");
  w("OUT3 " + ints({s.Prf, s.Ins, s.Hkl, s.Fou, s.Ana}, 4, 2));
}

void read_instrument_line(ModelStore& store) {
  RunSettings& s = store.settings();
  // Single-crystal data has no instrument line, so nothing is read and the wavelength ratio is set
  // to 0.
  if (s.Cry != 0) {
    s.Ratio = 0.0f;
    return;
  }
  if (s.Uni == 0) {
    const LineValues f = read_line_values(store, "FFFFFFFFF");
    float* fields[] = {&s.Lambda1, &s.Lambda2, &s.Ratio,  &s.Bkpos,  &s.Wdt,
                       &s.Cthm,    &s.muR,     &s.AsyLim, &s.Rpolarz};
    // The nine reals are assigned in file order to the fields listed above.
    for (size_t k = 0; k < 9; ++k) *fields[k] = f.r(k);
    // A negative ratio is stored as positive, and RatioNegative keeps the sign. The echo then
    // announces separate U, V, W parameters for the second wavelength.
    if (s.Ratio < 0.0f) {
      s.Ratio = -s.Ratio;
      s.RatioNegative = 1;
    }
    // The reflection limits divide by the wavelengths and scale by their ratio.
    if (s.Lambda1 > 0.0f) check_derived_value(store, 1.0f / s.Lambda1, "1/Lambda1");
    // The second-wavelength values are checked only when instrument_values reports two
    // wavelengths. 1/Lambda1 is checked only for a positive Lambda1.
    if (instrument_values(s).Wavelengths == 2) {
      check_derived_value(store, 1.0f / s.Lambda2, "1/Lambda2");
      check_derived_value(store, s.Lambda1 / s.Lambda2, "Lambda1/Lambda2");
      check_derived_value(store, s.Lambda2 / s.Lambda1, "Lambda2/Lambda1");
    }
  } else {
    const LineValues f = read_line_values(store, "FFI");
    s.Bkpos = f.r(0);
    s.Wdt = f.r(1);
    s.Iabscor = f.i(2);
    // This line carries no wavelengths, so both wavelengths and their ratio are set to 1.
    s.Lambda1 = s.Lambda2 = s.Ratio = 1.0f;
  }
}

void read_cycle_line(ModelStore& store) {
  RunSettings& s = store.settings();
  // NCY is the integer in field 0; the ten reals that follow map to the fields listed below.
  const LineValues f = read_line_values(store, "IFFFFFFFFFF");
  s.NCY = f.i(0);
  float* fields[] = {&s.Eps,   &s.R_at, &s.R_an,  &s.R_pr, &s.R_gl,
                     &s.Thmin, &s.Step, &s.Thmax, &s.PSD,  &s.Sent0};
  for (size_t k = 0; k < 10; ++k) *fields[k] = f.r(k + 1);
  // Searches and pattern calculations (|Job| greater than 1) always run a single cycle, whatever
  // the file says.
  if (is_search_job(s) || std::abs(s.Job) > 1) s.NCY = 1;
  // A pattern calculation builds its points from the range and the step.
  if (s.Cry == 0 && std::abs(s.Job) > 1 && s.Step != 0.0f)
    check_derived_value(store, (s.Thmax - s.Thmin) / s.Step, "(Thmax-Thmin)/Step");
}

void echo_instrument_and_cycles(ModelStore& store) {
  RunSettings& s = store.settings();
  if (s.Cry == 0) {
    if (s.Uni == 0) {
      write_out_sum(store, " => Wavelengths: " + fmt_f(s.Lambda1, 8, 5) + fmt_f(s.Lambda2, 8, 5));
      write_listing(store, " => Alpha2/Alpha1 ratio: " + fmt_f(s.Ratio, 8, 4));
      if (s.RatioNegative)
        write_listing(store, " => Different U,V,W parameters for Lambda(2) will be read");
      std::string cthm = " => Cos(Monochromator angle)= " + fmt_f(s.Cthm, 8, 4);
      // The polarization value is added to the monochromator line only for Ins 4.
      if (s.Ins == 4) cthm += " => Polarization= " + fmt_f(s.Rpolarz, 8, 4);
      write_listing(store, cthm);
      write_listing(store, " => Absorption correction (muR-eff): " + fmt_f(s.muR, 8, 4));
      write_listing(store, " => Asymmetry correction for angles lower than " +
                               fmt_f(s.AsyLim, 8, 3) + " degrees");
    } else {
      write_listing(store, " => Absorption correction type:" + fmt_i(s.Iabscor, 2));
    }
  }
  write_listing(store, " => Base of peaks: 2.0*HW*" + fmt_f(s.Wdt, 8, 2));
  write_listing(store, "");
  write_listing(store, " => Number of cycles: " + fmt_i(s.NCY, 4));
  // Relaxation factors and the convergence EPS are echoed only for jobs that are not searches. The
  // profile and lattice factors are shown only for powder data.
  if (!is_search_job(s)) {
    write_listing(store, " => Relaxation factors ==>");
    write_listing(store, "    for coordinates: " + fmt_f(s.R_at, 5, 2));
    write_listing(store, " => for anisotropic temperature factors: " + fmt_f(s.R_an, 5, 2));
    if (s.Cry == 0) {
      write_listing(store, " => for halfwidth/strain/size parameters: " + fmt_f(s.R_pr, 5, 2));
      write_listing(store,
                    " => for lattice constants and propagation vectors: " + fmt_f(s.R_gl, 5, 2));
    }
    write_listing(store, " => EPS-value for convergence: " + fmt_f(s.Eps, 6, 1));
  }
  write_listing(store, " => Low angle scale factor multiplied by sin(theta)/sin(t0), where t0=" +
                           fmt_f(s.Sent0, 8, 2));
}

void read_background_points(ModelStore& store) {
  RunSettings& s = store.settings();
  const int nba = s.Nba * s.NbaSign;
  // No points are read for single-crystal data, for Nba 0 or 1 (the polynomial, file and
  // Debye-like cases), or for Fourier filtering and the 12-term polynomial. The spline and linear
  // cases read Nba position/intensity lines.
  if (s.Cry != 0 || s.Nba <= 1 || nba == -2 || nba == -3) return;
  write_listing(store, " => Background ==> ");
  write_listing(store, "    Position   Intensity");
  for (int i = 1; i <= s.Nba; ++i) {
    const LineValues f = read_line_values(store, "FF");
    s.BackPos[i] = f.r(0);
    s.BackInt[i] = f.r(1);
    write_listing(store, fmt_f(s.BackPos[i], 12, 2) + fmt_f(s.BackInt[i], 12, 2));
  }
}

void read_excluded_regions(ModelStore& store) {
  RunSettings& s = store.settings();
  // One (low, high) line is read for each of the Nex regions.
  if (s.Cry != 0 || s.Nex <= 0) return;
  write_listing(store, " => Excluded regions");
  write_listing(store, "    From     to");
  for (int i = 1; i <= s.Nex; ++i) {
    const LineValues f = read_line_values(store, "FF");
    s.ExclLow[i] = f.r(0);
    s.ExclHigh[i] = f.r(1);
    write_listing(store, fmt_f(s.ExclLow[i], 12, 4) + fmt_f(s.ExclHigh[i], 12, 4));
  }
}

void read_scattering_entries(ModelStore& store) {
  RunSettings& s = store.settings();
  // The sign of Nsc picks the layout of the form-factor lines; its magnitude is the number of
  // entries.
  const int n = std::abs(s.Nsc);
  if (n == 0) return;
  if (n > N_SPE) {
    show_message(store, " => Maximum number of chemical species: " + fmt_i(N_SPE, 2));
    stop_box(store, " Too many chemical species");
  }
  // Job values 1 and 3 in magnitude count as neutron data here.
  const bool neutron = std::abs(s.Job) == 1 || std::abs(s.Job) == 3;
  for (int e = 1; e <= n; ++e) {
    ScatteringEntry& en = s.Scatter[e];
    const LineValues f = read_line_values(store, "4FFI");
    en.label = f.a(0, LABEL_LEN);
    en.v1 = f.r(1);
    en.v2 = f.r(2);
    en.kind = f.i(3);
    // A kind-0 entry in an X-ray job has its label lower-cased and then goes on to read
    // form-factor lines like the other non-internal kinds.
    if (en.kind == 0 && !neutron) text::lower_case(en.label);
    // A kind-0 neutron entry has only its entry line.
    if (en.kind == 0 && neutron) continue;
    if (en.kind == 2) {
      lookup_internal_xray(store, e);
      continue;
    }
    if (s.Nsc < 0) {
      en.npoints = 0;
      // With Nsc negative, (s, f) pairs are read until s is -100 within 1e-4, or until N_FORM-1
      // points are stored.
      while (en.npoints < N_FORM - 1) {
        const LineValues p = read_line_values(store, "FF");
        const float x = p.r(0);
        if (std::fabs(x + 100.0f) < 0.0001f) break;
        ++en.npoints;
        en.s[en.npoints] = x;
        en.f[en.npoints] = p.r(1);
      }
    } else {
      int points = 0;
      for (;;) {
        const LineValues p = read_line_values(store, "FFFFFFFFF");
        const float first = p.r(0);
        // A -100 in the first field ends the point list, and the points read so far are handed to
        // fit_user_form_factor.
        if (std::fabs(first + 100.0f) < 0.0001f) {
          en.npoints = points;
          fit_user_form_factor(store, e, points);
          break;
        }
        // A line whose third value is nonzero (above 1e-6 in magnitude) is taken as the nine
        // coefficients and ends the entry. Point lines give only s and f, so their third value is
        // 0.
        if (std::fabs(p.r(2)) > 1.0e-6f) {
          for (int k = 1; k <= 9; ++k) en.coeff[k] = p.r(static_cast<size_t>(k - 1));
          en.has_coefficients = true;
          break;
        }
        ++points;
        en.s[points] = first;
        en.f[points] = p.r(1);
        // Reaching N_FORM points stops the job.
        if (points >= N_FORM) {
          write_listing(store, " => Too many scattering factor entries");
          stop_box(store, " Too many scattering factor entries ");
        }
      }
    }
  }
}

void read_npar(ModelStore& store) {
  RunSettings& s = store.settings();
  const LineValues f = read_line_values(store, "I");
  s.NPAR = f.i(0);
  // Only refinements (|Job| up to 1) vary parameters; for other jobs the count is forced to 0.
  if (std::abs(s.Job) > 1) s.NPAR = 0;
  write_listing(store, " => Number of Least-Squares parameters varied: " + fmt_i(s.NPAR, 5));
  // The count is echoed before it is checked. A negative count or one above MSZ stops the job.
  if (s.NPAR < 0 || s.NPAR > MSZ) {
    show_value(store, " => Number of Least-Squares parameters varied: ", s.NPAR, 0, 1);
    show_value(store, "    The maximum number of parameters is: ", MSZ, 0, 1);
    stop_box(store, " Too many refined parameters ");
  }
}

namespace {

// Reads a line of six values and a line of their six codewords into consecutive slots.
void read_six_slots(ModelStore& store, int first_slot) {
  RunSettings& s = store.settings();
  // The first line holds the six values and the second their six codewords. They fill slots
  // first_slot..first_slot+5 of Global.
  const LineValues v = read_line_values(store, "FFFFFF");
  const LineValues c = read_line_values(store, "FFFFFF");
  for (int k = 0; k < 6; ++k) {
    s.Global[first_slot + k].value = v.r(static_cast<size_t>(k));
    s.Global[first_slot + k].code = c.r(static_cast<size_t>(k));
  }
}

}  // namespace

void read_global_lines(ModelStore& store) {
  RunSettings& s = store.settings();
  // The transform of a background read from a file is the identity unless read.
  s.Global[global_slot::FILE_SCALE].value = 1.0f;
  if (s.Cry != 0) return;
  // Time of flight may add, after the codeword and MORE fields, the coefficient of a position
  // term in 1/d with its codeword; a line without them leaves the term at 0.
  const LineValues f = read_line_values(store, s.Uni == 1 ? "FFFFFFFFIFF" : "FFFFFFFFI");
  const int slots[] = {global_slot::ZERO, global_slot::SHIFT1, global_slot::SHIFT2,
                       global_slot::LAMBDA};
  for (int k = 0; k < 4; ++k) {
    // Values sit at even fields and codewords at odd fields: ZERO takes fields 0 and 1, and LAMBDA
    // takes fields 6 and 7.
    s.Global[slots[k]].value = f.r(static_cast<size_t>(2 * k));
    s.Global[slots[k]].code = f.r(static_cast<size_t>(2 * k + 1));
  }
  s.More = f.i(8);
  if (s.Uni == 1) {
    s.Global[global_slot::DTT_INV].value = f.r(9);
    s.Global[global_slot::DTT_INV].code = f.r(10);
  }
  ParamSlot& lambda = s.Global[global_slot::LAMBDA];
  // When the abscissa is not 2theta, the wavelength codeword is cleared. For 2theta data, a
  // codeword above 0.5 with a value above 0.01 makes both wavelengths the refined value.
  if (s.Uni != 0) {
    lambda.code = 0.0f;
  } else if (lambda.code > 0.5f && lambda.value > 0.01f) {
    s.Lambda1 = s.Lambda2 = lambda.value;
    write_summary(store, " => Wavelength is refined");
    write_listing(
        store, " => Refined Wavelength: " + fmt_f(lambda.value, 10, 5) + fmt_f(lambda.code, 10, 2));
  }
  if (s.More != 0) {
    const LineValues m = read_line_values(store, "FFFFFF");
    // P0, CP and TAU are filled as P0+0..P0+2, so the code takes them as consecutive slots.
    for (int k = 0; k < 3; ++k) {
      s.Global[global_slot::P0 + k].value = m.r(static_cast<size_t>(2 * k));
      s.Global[global_slot::P0 + k].code = m.r(static_cast<size_t>(2 * k + 1));
    }
    // The microabsorption values are listed only for Ilo 0 or 3.
    if (s.Ilo == 0 || s.Ilo == 3)
      write_listing(store, " => Microabsorption parameters P0,Cp,Tau: " +
                               fmt_f(s.Global[global_slot::P0].value, 10, 4) +
                               fmt_f(s.Global[global_slot::CP].value, 10, 4) +
                               fmt_f(s.Global[global_slot::TAU].value, 10, 4));
  }
  const int nba = s.Nba * s.NbaSign;
  if (nba == -2) {
    const LineValues w = read_line_values(store, "F");
    s.FourierWindow = w.r(0);
    write_out_sum(store, " => Window for Fourier filtering :" + fmt_f(s.FourierWindow, 8, 2));
  }
  // Each six-slot group is one line of values and one line of codewords. Nba -3 reads four lines:
  // B0..B5 values, their codes, then B6..B11 values and their codes.
  if (nba == 0 || nba == -1 || nba == -3) {
    read_six_slots(store, global_slot::B0);
    if (nba == -3) read_six_slots(store, global_slot::B6);
  }
  if (nba == -1) {
    read_six_slots(store, global_slot::AMPLITUDE);
    read_six_slots(store, global_slot::DISTANCE);
    // Debye-like distances below 1e-5 are replaced by 1.
    for (int k = global_slot::DISTANCE; k < global_slot::DISTANCE + 6; ++k)
      if (s.Global[k].value < 0.00001f) s.Global[k].value = 1.0f;
  }
  // A background read from a file takes four value/code pairs starting at FILE_SCALE.
  if (nba == 1) {
    const LineValues v = read_line_values(store, "FFFF");
    const LineValues c = read_line_values(store, "FFFF");
    for (int k = 0; k < 4; ++k) {
      s.Global[global_slot::FILE_SCALE + k].value = v.r(static_cast<size_t>(k));
      s.Global[global_slot::FILE_SCALE + k].code = c.r(static_cast<size_t>(k));
    }
    ParamSlot& scale = s.Global[global_slot::FILE_SCALE];
    // A scale below 1e-10, 0 included, is reset to 1. Other background modes read no lines here.
    if (scale.value < 1.0e-10f) scale.value = 1.0f;
  }
}

}  // namespace kestovar
