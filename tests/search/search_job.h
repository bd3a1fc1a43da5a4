// Control files of the starting-configuration search tests: PbSO4 observed by the squared
// neutron structure factors of fixtures/pbso4_noisy.hkl (gemmi, 3 % noise; fixtures/
// pbso4_noisy.py), with Pb and S free within limits and the oxygens at their true positions.
#pragma once

#include <string>
#include <vector>

#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar::search_test {

// The true values of the parameters 1-4: x and z of Pb, x and z of S.
inline constexpr double TRUTH[4] = {0.18790, 0.16700, 0.06540, 0.68430};
// The weighted least-squares optimum of the same parameters against the noisy observations and
// its RF2, from fixtures/pbso4_optimum.py (gemmi structure factors, Gauss-Newton).
inline constexpr double OPTIMUM[4] = {0.18777, 0.16687, 0.06569, 0.68428};
inline constexpr double OPTIMUM_RF2 = 3.1982;

inline std::string fixture() {
  return test::test_file("search/fixtures/pbso4_noisy.hkl");
}

// The RF2 of the true structure that the fixture's title carries.
inline double truth_rf2() {
  const std::string title = fixture().substr(0, fixture().find('\n'));
  return std::stod(title.substr(title.rfind(':') + 1));
}

struct SearchJob {
  int cry = 2;
  // Hard-limit lines: number, lower and upper limit.
  std::vector<std::string> limits = {"   1    0.1000    0.3000", "   2    0.0000    0.3500",
                                     "   3    0.0000    0.2000", "   4    0.5000    0.8500"};
  std::string pb_codes = "   11.00    0.00   21.00    0.00    0.00";
  std::string s_codes = "   31.00    0.00   41.00    0.00    0.00";
  long long Nconfg = 20000;
  int Nsolu = 3, Num_Ref = 0, Nscalef = 1;
  bool search_line = true;
  // The atom lines of Pb and S (the starting values), the cycles, the number of refined
  // parameters and the codeword of the scale.
  std::string pb_line = "Pb   PB     0.25000  0.25000  0.50000  1.40000  0.50000   0   0   0";
  std::string s_line = "S    S      0.10000  0.25000  0.60000  0.70000  0.50000   0   0   0";
  int ncy = 1, npar = 4;
  std::string scale_code = "0.00";
};

// The phase section after the atoms: scale (codeword `scale_code`), extinction, cell.
inline std::string profile_lines(const std::string& scale_code = "0.00") {
  return "  0.2000E+01 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00\n"
         "  " +
         scale_code +
         "      0.00      0.00      0.00      0.00      0.00\n"
         "    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000\n"
         "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n"
         "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000\n"
         "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
         " 0.00000 0.00000 0.00000 0.00000 0.00000\n"
         "    0.00    0.00    0.00    0.00    0.00\n";
}

// The title, flags and cycle line of a job on integrated intensities with `npar` parameters.
inline std::string header(int cry, int nre, int ncy, int npar) {
  return "COMM PbSO4 integrated intensities\n"
         "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
         "   1   5   1   0   0   0   0   0   0   0   0   0   0" +
         text::fmt_i(nre, 4) + text::fmt_i(cry, 4) +
         "   0   0\n"
         "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
         "   0   0   1   0   2   0   0   0   0   0   0   0   0   0   0   0   0\n"
         "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n" +
         text::fmt_i(ncy, 3) +
         "  0.01  1.00  1.00  1.00  1.00    10.0000     0.0500    20.0000   0.000   0.000\n" +
         text::fmt_i(npar, 8) + "    !Number of refined parameters\n";
}

inline std::string control_file(const SearchJob& j) {
  const int nre = static_cast<int>(j.limits.size());
  std::string s = header(j.cry, nre, j.ncy, j.npar) + "PbSO4\n" +
                  "   5   0   0 0.0 0.0 1.0   0   4   0   0   0       0.00   0   0   0\n" +
                  "P n m a\n" + j.pb_line + "\n            " + j.pb_codes + "\n" + j.s_line +
                  "\n            " + j.s_codes + "\n" +
                  "O1   O     -0.09180  0.25000  0.59540  1.60000  0.50000   0   0   0\n"
                  "                0.00     0.00     0.00     0.00     0.00\n"
                  "O2   O      0.19350  0.25000  0.54320  1.40000  0.50000   0   0   0\n"
                  "                0.00     0.00     0.00     0.00     0.00\n"
                  "O3   O      0.08110  0.02720  0.80860  1.30000  1.00000   0   0   0\n"
                  "                0.00     0.00     0.00     0.00     0.00\n" +
                  profile_lines(j.scale_code);
  for (const std::string& l : j.limits) s += l + "\n";
  if (j.search_line)
    s += "! Nconfg   Nsolu  Num_Ref  Nscalef\n" + text::fmt_i(j.Nconfg, 8) +
         text::fmt_i(j.Nsolu, 8) + text::fmt_i(j.Num_Ref, 8) + text::fmt_i(j.Nscalef, 8) + "\n";
  return s;
}

// The options of a job of code `code` with the observations as its CODE1.hkl.
inline test::JobOptions options(const std::string& code = "job") {
  test::JobOptions o;
  o.code = code;
  o.files = {{code + "1.hkl", fixture()}};
  return o;
}

}  // namespace kestovar::search_test
