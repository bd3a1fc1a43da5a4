// The phase name, flag lines, space-group line and atom lines of a phase.
#include <gtest/gtest.h>

#include "phase_test_support.h"

namespace kestovar::phase_test {
namespace {

// Expected state after one phase header is read; every field from Jtyp to HasRestraints is
// compared after the read. The `lines` and `absent` vectors hold exact listing lines that must or
// must not appear.
struct AdjustCase {
  const char* what;
  Flags flags;
  std::string second;
  int job;
  int Jtyp;
  float Brind;
  int PhaseNpr;
  int Nvk;
  bool augmented;
  int Fou;
  int HasRestraints;
  std::vector<std::string> lines;   // in the listing
  std::vector<std::string> absent;  // not in the listing
};

// Each case reads only the flag line and the optional second line. The expected values show how
// the header rewrites the phase and run settings. For example, in the first case the phase takes
// Jtyp 2 from Job 2, and the orientation vector 0 0 0 is listed as 0 0 1.
TEST_F(PhaseTest, FlagLineAdjustments) {
  // Listed when the phase's diffraction type differs from the run's. It appears in the neutron and
  // magnetic cases and must not appear when Jtyp equals Job.
  const std::string different = " => Different job for phase:  1";
  // The second line is supplied only in the cases that set More 1. Its first field picks the
  // structure-file output, and its fourth field is Sol.
  const AdjustCase cases[] = {
      {"More 0 takes Jtyp from Job; zero orientation becomes 0 0 1; default profile",
       Flags{.Pr3 = 0},
       "",
       2,
       2,
       1.0f,
       6,
       0,
       false,
       1,
       0,
       {" => Preferred orientation vector:   0.0000  0.0000  1.0000",
        " => Number of propagation vectors [K] =   0"},
       {different}},
      {"a neutron phase with its own profile in an X-ray job",
       Flags{.Npr = 7, .More = 1},
       "0 0 0 0 0 0 0.5 0 0 0 1",
       2,
       1,
       0.5f,
       8,
       0,
       false,
       1,
       0,
       {different, "    Neutron diffraction data",
        " => The    7th profile function was selected for phase no.  1"},
       {}},
      {"a magnetic phase is given neutrons",
       Flags{.Jbt = 1},
       "",
       0,
       1,
       1.0f,
       6,
       0,
       false,
       1,
       0,
       {different, "    Neutron diffraction data"},
       {}},
      {"so is a crystal and magnetic phase of an X-ray pattern calculation",
       Flags{.Jbt = 10},
       "",
       2,
       1,
       1.0f,
       6,
       0,
       false,
       1,
       0,
       {different, "    Neutron diffraction data"},
       {}},
      {"Nvk -2 is augmented with -k",
       Flags{.Nvk = -2},
       "",
       2,
       2,
       1.0f,
       6,
       2,
       true,
       1,
       0,
       {" => The list of [K] vectors has been augmented with [-K]",
        " => Number of propagation vectors [K]+[-K] =   4"},
       {}},
      {"Schakal file; a zero Brindley coefficient becomes 1",
       Flags{.More = 1},
       "1 0 0 0 0 0 0 0 0 0 0",
       2,
       2,
       1.0f,
       6,
       0,
       false,
       1,
       0,
       {" => Schakal File (*.sch) is output for phase: 1"},
       {different}},
      {"Sol 1 with Irf 1 switches the Fourier file off",
       Flags{.Irf = 1, .More = 1},
       "0 0 0 1 0 0 0 0 0 0 0",
       2,
       2,
       1.0f,
       6,
       0,
       false,
       0,
       0,
       {},
       {}},
      {"restraints mark the run",
       Flags{.Dis = 1, .Mom = 2},
       "",
       2,
       2,
       1.0f,
       6,
       0,
       false,
       1,
       1,
       {" => Number   of   distance    constraints:    1",
        " => Number of magnetic moment constraints:    2"},
       {}},
  };
  // reset() runs before each case, so no phase, listing or setting carries over from the previous
  // case.
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    // Fou is forced to 1 before reading. A case that expects Fou 0, such as the Sol 1 with Irf 1
    // case, therefore shows that the header switched the Fourier file off.
    job->settings().Job = c.job;
    job->settings().Fou = 1;
    PhaseLines p;
    p.flags = c.flags;
    p.second = c.second;
    // read_header returns the stop message, so an empty string means the header was read without
    // stopping.
    ASSERT_EQ(read_header(p), "");
    // Requires that every supplied line was consumed. A case giving a second line the code does
    // not read, or omitting one it does read, fails here.
    EXPECT_TRUE(at_end());
    EXPECT_EQ(ph().Jtyp, c.Jtyp);
    EXPECT_FLOAT_EQ(ph().Brind, c.Brind);
    EXPECT_EQ(ph().PhaseNpr, c.PhaseNpr);
    // With Nvk -2 the phase ends with Nvk 2 and the augmented flag set. The listing counts
    // [K]+[-K] as 4.
    EXPECT_EQ(ph().Nvk, c.Nvk);
    EXPECT_EQ(ph().KvecAugmented, c.augmented);
    EXPECT_EQ(job->settings().Fou, c.Fou);
    EXPECT_EQ(job->settings().HasRestraints, c.HasRestraints);
    // The absolute sum of the orientation components must equal the flag's Pr3. The exception is
    // Pr3 0, which must give 1, matching the listed 0 0 1 of the first case.
    EXPECT_FLOAT_EQ(std::fabs(ph().Pr1) + std::fabs(ph().Pr2) + std::fabs(ph().Pr3),
                    c.flags.Pr3 == 0 ? 1.0f : c.flags.Pr3);
    // Listing lines are matched whole, so spacing and field widths are part of what is checked.
    for (const std::string& line : c.lines) EXPECT_TRUE(listed(line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(listed(line)) << line;
    // Whatever the case, the phase number and indented name are always listed.
    EXPECT_TRUE(listed(" => Phase  No. 1"));
    EXPECT_TRUE(listed("      Test phase"));
  }
}

TEST_F(PhaseTest, NameAndHeaderLinesSkipComments) {
  open("! a comment\nPbSO4 at 295 K\n! another\n" + Flags{.Jbt = 2}.line() +
       "\n!\n!  symbol below\nP n m a                 <--Space group symbol\n");
  ASSERT_EQ(run([&] { read_phase_header(*job, 1); }), "");
  EXPECT_EQ(text::trim(ph().PhaseName), "PbSO4 at 295 K");
  // The name is stored padded to 70 characters, so only its trimmed form equals the text read.
  EXPECT_EQ(ph().PhaseName.size(), 70u);
  // Only a fixed-width prefix of the symbol line is kept, trailing blanks included. This drops the
  // `<--Space group symbol` remark.
  EXPECT_EQ(ph().SpaceGroupSymbol, "P n m a             ");
  EXPECT_EQ(job->job->reader.PcrLine, 7);
  // A rule of 80 dashes, led by one space, is listed with the header.
  EXPECT_TRUE(listed(" " + std::string(80, '-')));
}

// Jbt, Irf and Hel for one phase, with the listing lines they must produce. The first line is also
// the text expected in the summary.
struct EchoCase {
  int Jbt, Irf, Hel;
  std::vector<std::string> lines;
};

// Each Jbt value produces its own description line, and Irf separates fixed from variable scale
// for pattern matching. Hel, the third field of the second line, adds the Fourier-coefficient
// lines for magnetic phases.
TEST_F(PhaseTest, JobEchoes) {
  const std::string fourier = " => Fourier coefficients: S=1/2 (m1 u+ i m2 v), with u.v=0";
  const EchoCase cases[] = {
      {0, 0, 0, {" => Crystal Structure Refinement"}},
      {1,
       0,
       1,
       {" => Magnetic Structure Refinement", fourier,
        "    ( -> M3(imag) or Phi(imag) is calculated to satisfy u.v=0 )"}},
      {-1, 0, 0, {" => Magnetic Structure Refinement (Spherical)"}},
      {2, 0, 0, {" => Pattern Matching (fixed scale)", " => Input data: Integrated Intensities"}},
      {-2, 0, 0, {" => Pattern Matching (fixed scale)", " => Input data: F(H)^2"}},
      {-3, 2, 0, {" => Pattern Matching (variable scale)", " => Input data: F(H)^2"}},
      {4, 0, 0, {" => Structural model provided by user"}},
      {5, 0, 0, {" => Magnetic model provided by user"}},
      {10, 0, 1, {" => Crystal+Magnetic Structure Refinement", fourier}},
      {-10, 0, 0, {" => Crystal+Magnetic(Spherical) Structure Refinement"}},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.Jbt);
    reset();
    PhaseLines p;
    // More 1 makes the header read the second line, which is where Hel is placed.
    p.flags = Flags{.Jbt = c.Jbt, .Irf = c.Irf, .More = 1};
    p.second = "0 0 " + std::to_string(c.Hel) + " 0 0 0 0 0 0 0 0";
    ASSERT_EQ(read_header(p), "");
    for (const std::string& line : c.lines) EXPECT_TRUE(listed(line)) << line;
    // The summary carries the first echo line followed by " for phase: 1".
    EXPECT_TRUE(summarised(c.lines[0] + " for phase: 1"));
    // The Fourier line is checked for absence only when Hel is 0, so Hel must be nonzero for it to
    // appear.
    if (c.Hel == 0) {
      EXPECT_FALSE(listed(fourier));
    }
  }
}

// One control-file text that should stop the header read with `stop`. An empty `stop` means the
// read succeeds.
struct StopCase {
  const char* what;
  std::string text;  // the control-file lines
  std::string stop;
  // Compared in full with the message window, but only when non-empty; the cases with an empty
  // window skip this check.
  std::vector<std::string> window;  // lines of the message window, in order
};

TEST_F(PhaseTest, FaultyHeaders) {
  const std::string name = "Faulty\n";
  const StopCase cases[] = {
      {"no phase name", "! only a comment\n", " Error reading the phase name in *.PCR", {}},
      {"no space-group line",
       name + Flags{}.line() + "\n! comment\n",
       "  Error reading the space group symbol",
       {" => Please check your *.PCR file at line:       4"}},
      {"Jbt 3 without Irf 2",
       name + Flags{.Jbt = 3, .Irf = 0}.line() + "\nP 1\n",
       " Illegal JBT and IRF",
       {" =>  Illegal JBT and IRF for phase:       1", " =>  If ABS(JBT)=3 then IRF must be = 2"}},
      {"Irf outside the table: refused later, with the reflections",
       name + Flags{.Irf = 5}.line() + "\nP 1\n",
       "",
       {}},
      {"Jbt 3 with an Irf outside the table",
       name + Flags{.Jbt = 3, .Irf = 5}.line() + "\nP 1\n",
       " Illegal JBT and IRF",
       {" =>  Illegal JBT and IRF for phase:       1", " =>  If ABS(JBT)=3 then IRF must be = 2"}},
      {"the output file is announced before a missing space-group line",
       name + Flags{.More = 1}.line() + "\n2 0 0 0 0 0 0 0 0 0 0\n",
       "  Error reading the space group symbol",
       {" => Please check your *.PCR file at line:       4"}},
      {"more atoms than the table holds",
       name + Flags{.Nat = 531}.line() + "\nP 1\n",
       " Too many atoms",
       {" =>         Number of atoms:     531", " =>  Maximum number of atoms:     530"}},
      {"more distance restraints than a phase holds",
       name + Flags{.Dis = 65}.line() + "\nP 1\n",
       " Too many distance constraints",
       {}},
      {"Nvk -25 gives 50 vectors",
       name + Flags{.Nvk = -25}.line() + "\nP 1\n",
       " Too many propagation vectors",
       {}},
      {"too many further parameters",
       name + Flags{.Furth = 92}.line() + "\nP 1\n",
       " Too many further parameters",
       {}},
      {"too many magnetic matrices",
       name + Flags{.Jbt = 1, .Isy = -1}.line() + "\nP 1\n   1   1   1   9\nSYMM x,y,z\n",
       " Too many magnetic rotation matrices",
       {}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    open(c.text);
    // Stops raised while reading come back from run() as the message text.
    EXPECT_EQ(run([&] { read_phase_header(*job, 1); }), c.stop);
    if (!c.window.empty()) {
      EXPECT_EQ(job.screen(), c.window);
    }
    // When More is set, the structure-file line is listed before the read stops. With first field
    // 2 on the second line, the STRUPLO line is expected rather than the Schakal line that field 1
    // gives.
    if (ph().More != 0) {
      EXPECT_TRUE(listed(" => STRUPLO File (*.sch) is output for phase: 1"));
    }
  }
}

// The magnetic-group word is honoured only for Jbt 10, and only in the column used by the first
// case. In that case one time-reversal line follows the symbol, and at_end() proves it was read.
// The other two cases supply no such line and must not read one.
TEST_F(PhaseTest, MagneticGroupNeedsMagAfterTheSymbol) {
  struct Case {
    int Jbt;
    std::string line;      // the space-group line
    std::string reversal;  // the time-reversal line that a magnetic group reads
    bool magnetic;
  };
  const Case cases[] = {
      {10, "P 1                  Magnetic symmetry below", "   1", true},
      {10, "P 1                         Mag", "", false},  // "Mag" at position 9
      {0, "P 1                  Magnetic symmetry below", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    reset();
    PhaseLines p;
    p.flags = Flags{.Jbt = c.Jbt};
    p.symmetry = c.line + (c.reversal.empty() ? "" : "\n" + c.reversal);
    ASSERT_EQ(read_header(p), "");
    EXPECT_EQ(ph().MagneticGroup, c.magnetic);
    EXPECT_TRUE(at_end());
  }
}

// Values and codewords with which the atom-format cases fill their lines: slot k holds
// k/100 and the codeword 10k+1 (parameter k).
float value_of(int k) {
  return 0.01f * static_cast<float>(k);
}
float code_of(int k) {
  return 10.0f * static_cast<float>(k) + 1.0f;
}
// Joins the values or codewords of the given slots in order, each led by a space. For example,
// row({1, 2}, true) carries 11 and 21.
std::string row(std::initializer_list<int> slots, bool codes) {
  std::string r;
  for (int k : slots) r += " " + text::fmt_f(codes ? code_of(k) : value_of(k), 0, 2);
  return r;
}

// One atom written in one format. `values` and `codes` list the slots that must hold value_of(k)
// and code_of(k); every other slot up to NAT_P must stay 0.
struct AtomCase {
  const char* what;
  int Jbt;
  std::string lines;
  int N_t;
  std::vector<int> values;  // slots that carry a value
  std::vector<int> codes;   // slots that carry a codeword
};

// The atom-line layout depends on |Jbt| and on the N_t or N_type field. Each case checks that
// exactly the slots it writes are filled.
TEST_F(PhaseTest, AtomFormatsFillTheirSlots) {
  // Six anisotropic values for slots 13 to 18, then their six codewords.
  const std::string betas =
      row({13, 14, 15, 16, 17, 18}, false) + "\n" + row({13, 14, 15, 16, 17, 18}, true) + "\n";
  const std::string basic = row({1, 2, 3, 4, 5}, false);
  const std::string basic_codes = row({1, 2, 3, 4, 5}, true) + "\n";
  const std::vector<int> s1_5 = {1, 2, 3, 4, 5};
  auto plus = [](std::vector<int> a, std::initializer_list<int> b) {
    a.insert(a.end(), b);
    return a;
  };
  // The user model gives 16 values but only 15 codewords. Slot 16 keeps its value while its
  // codeword stays 0.
  const std::string user = "U1   TU  " + row({1, 2, 3, 4, 5, 6, 7, 8}, false) + "\n" +
                           row({1, 2, 3, 4, 5, 6, 7, 8}, true) + "\n" +
                           row({9, 10, 11, 12, 13, 14, 15, 16}, false) + "\n" +
                           row({9, 10, 11, 12, 13, 14, 15}, true) + "\n";
  const std::vector<int> p1_16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<int> p1_15 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The magnetic format skips slot 12. Its last line ends with the pair 0.77 and 771, which is
  // expected in MagPh rather than in a slot.
  const std::string magnetic = "M1   MT     2  1 " + row({1, 2, 3, 4, 5, 6, 7, 8}, false) + "\n" +
                               row({1, 2, 3, 4, 5, 6, 7, 8}, true) + "\n" +
                               row({9, 10, 11, 13, 14, 15}, false) + " 0.77\n" +
                               row({9, 10, 11, 13, 14, 15}, true) + " 771\n";
  const std::vector<int> mag_slots = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};
  // The crystal-and-magnetic head carries MagType 2 and Vek 1. It is followed by the five basic
  // values, the N_type field, and one codeword line.
  auto both = [&](const std::string& head, int n_type) {
    return head + basic + " " + std::to_string(n_type) + "\n" + basic_codes;
  };
  // Slots 6 to 12 with their codewords; in these cases they are read for N_type 1 and 3.
  const std::string moments =
      row({6, 7, 8, 9, 10, 11, 12}, false) + "\n" + row({6, 7, 8, 9, 10, 11, 12}, true) + "\n";
  // In the isotropic line the three fields after the values are In 1, Fin 4 and N_t 0, as the
  // |Jbt| 0 checks below require.
  const AtomCase cases[] = {
      {"isotropic", 0, "A1   TY1 " + basic + " 1 4 0\n" + basic_codes, 0, s1_5, s1_5},
      {"anisotropic", 0, "A1   TY1 " + basic + " 1 4 2\n" + basic_codes + betas, 2,
       plus(s1_5, {13, 14, 15, 16, 17, 18}), plus(s1_5, {13, 14, 15, 16, 17, 18})},
      {"N_t -2 reads the betas too", 0, "A1   TY1 " + basic + " 1 4 -2\n" + basic_codes + betas, -2,
       plus(s1_5, {13, 14, 15, 16, 17, 18}), plus(s1_5, {13, 14, 15, 16, 17, 18})},
      {"form factors", 0,
       "A1   TY1 " + basic + " 1 4 4\n" + basic_codes + row({19, 20, 21, 22, 23, 24, 25}, false) +
           "\n" + row({19, 20, 21, 22, 23, 24, 25}, true) + "\n" +
           row({26, 27, 28, 29, 30, 31, 32}, false) + "\n" +
           row({26, 27, 28, 29, 30, 31, 32}, true) + "\n",
       4, plus(s1_5, {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}),
       plus(s1_5, {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32})},
      {"user model", 4, user, 0, p1_16, p1_15},
      {"user model, negative Jbt", -4, user, 0, p1_16, p1_15},
      {"crystal and magnetic, N_type 0", 10, both("M1   MT     2  1 ", 0), 0, s1_5, s1_5},
      {"crystal and magnetic, N_type 1", 10, both("M1   MT     2  1 ", 1) + moments, 1,
       plus(s1_5, {6, 7, 8, 9, 10, 11, 12}), plus(s1_5, {6, 7, 8, 9, 10, 11, 12})},
      {"crystal and magnetic, N_type 2", 10, both("M1   MT     2  1 ", 2) + betas, 2,
       plus(s1_5, {13, 14, 15, 16, 17, 18}), plus(s1_5, {13, 14, 15, 16, 17, 18})},
      {"crystal and magnetic, N_type 3", -10, both("M1   MT     2  1 ", 3) + moments + betas, 3,
       plus(s1_5, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
       plus(s1_5, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})},
      {"magnetic", 1, magnetic, 1, mag_slots, mag_slots},
      {"magnetic, spherical", -1, magnetic, 1, mag_slots, mag_slots},
      {"magnetic user model", 5, magnetic, 1, mag_slots, mag_slots},
  };
  for (const AtomCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    PhaseLines p;
    // Operators 1 to 4 for In and Fin, a propagation vector for Vek.
    p.flags = Flags{.Nat = 1, .Jbt = c.Jbt, .Nvk = 1};
    p.symmetry = "P 2 2 2";
    p.atoms = c.lines;
    ASSERT_EQ(read_header(p), "");
    EXPECT_TRUE(at_end());
    const AtomSite& at = atom(1);
    EXPECT_EQ(at.N_t, c.N_t);
    EXPECT_EQ(at.phase, 1);
    // Labels are stored padded to four characters, so "A1" becomes "A1  ".
    EXPECT_EQ(at.Label.size(), 4u);
    // Every slot is checked, so a value landing one slot off fails both where it appears and where
    // it was expected.
    for (int k = 1; k <= NAT_P; ++k) {
      const bool v = std::find(c.values.begin(), c.values.end(), k) != c.values.end();
      const bool cd = std::find(c.codes.begin(), c.codes.end(), k) != c.codes.end();
      EXPECT_FLOAT_EQ(at.slot[k].value, v ? value_of(k) : 0.0f) << "slot " << k;
      EXPECT_FLOAT_EQ(at.slot[k].code, cd ? code_of(k) : 0.0f) << "slot " << k;
    }
    const int aj = std::abs(c.Jbt);
    if (aj == 0) {
      EXPECT_EQ(at.Label, "A1  ");
      EXPECT_EQ(at.Type, "TY1 ");
      EXPECT_EQ(at.In, 1);
      EXPECT_EQ(at.Fin, 4);
    }
    // MagType and Vek come from the "2  1" fields of the magnetic head line.
    if (aj == 1 || aj == 5 || aj == 10) {
      EXPECT_EQ(at.MagType, 2);
      EXPECT_EQ(at.Vek, 1);
    }
    // MagPh is read only for |Jbt| 1 and 5; all other formats leave both its value and codeword at
    // 0.
    EXPECT_FLOAT_EQ(at.MagPh.value, aj == 1 || aj == 5 ? 0.77f : 0.0f);
    EXPECT_FLOAT_EQ(at.MagPh.code, aj == 1 || aj == 5 ? 771.0f : 0.0f);
    EXPECT_TRUE(listed(" => Initial parameters ==>"));
  }
}

// Pb is isotropic (N_t 0) and gets one codeword line. O3 has N_t 2, so a beta line and a beta
// codeword line follow. The echoed block must match character for character.
TEST_F(PhaseTest, CrystalAtomEcho) {
  PhaseLines p;
  p.flags = Flags{.Nat = 2};
  p.symmetry = "P 2 2 2";  // operators 1 to 4
  p.atoms =
      "Pb   PB     0.18790  0.25000  0.16700  1.40000  0.50000   1   4   0\n"
      "   11.00 0.00 0.00 21.00 0.00\n"
      "O3   O      0.08110  0.02720  0.80860  1.30000  1.00000   0   0   2\n"
      "   0 0 0 0 0\n"
      "  0.00400  0.01000  0.00600  0.00100  0.00000 -0.00200\n"
      "  31 0 0 0 0 0\n";
  ASSERT_EQ(read_header(p), "");
  const std::string expected =
      " => Initial parameters ==>\n"
      " Atom  Ntyp                  X         Y         Z         B         occ.      Op.in.  "
      "Op.fin.\n"
      "                           B11       B22       B33       B12       B13       B23\n"
      " Pb   PB                 0.18790   0.25000   0.16700   1.40000   0.50000           1    4\n"
      "               Codes:   11.00000   0.00000   0.00000  21.00000   0.00000\n"
      " O3   O                  0.08110   0.02720   0.80860   1.30000   1.00000           0    0\n"
      "               Codes:    0.00000   0.00000   0.00000   0.00000   0.00000\n"
      "               Betas:    0.00400   0.01000   0.00600   0.00100   0.00000  -0.00200\n"
      "               Codes:   31.00000   0.00000   0.00000   0.00000   0.00000   0.00000\n";
  EXPECT_NE(listing().find(expected), std::string::npos) << listing();
  // The phase's atoms begin at index 1 of the shared table, and NatTotal counts both atoms.
  EXPECT_EQ(ph().FirstAtom, 1);
  EXPECT_EQ(job->job->NatTotal, 2);
}

// Three phases are read in file order. The middle pattern-matching phase declares Nat 3 but ends
// with Nat 0, so phase 3's atoms start at index 3. B1 and B2 fill indices 3 and 4, and NatTotal
// becomes 4.
TEST_F(PhaseTest, AtomsOfLaterPhasesFollowInTheSharedTable) {
  PhaseLines first;
  first.flags = Flags{.Nat = 2};
  first.atoms = "A1 X 0 0 0 0 1 0 0 0\n0 0 0 0 0\nA2 X 0 0 0 0 1 0 0 0\n0 0 0 0 0";
  PhaseLines second = first;
  second.atoms = "B1 Y 0.5 0 0 0 1 0 0 0\n0 0 0 0 0\nB2 Y 0.5 0 0 0 1 0 0 0\n0 0 0 0 0";
  // A pattern-matching phase between them has no atom lines and takes no room.
  PhaseLines matching;
  matching.flags = Flags{.Nat = 3, .Jbt = 2};
  open(first.text() + matching.text() + second.text());
  ASSERT_EQ(run([&] {
              // For each phase the calls follow the order of the file: header, atoms, phase
              // parameters, restraints. Reading phase n+1 relies on phase n's lines having been
              // consumed.
              for (int n = 1; n <= 3; ++n) {
                read_phase_header(*job, n);
                read_atoms(*job, n);
                read_phase_parameters(*job, n);
                read_restraints(*job, n);
              }
            }),
            "");
  EXPECT_TRUE(at_end());
  EXPECT_EQ(job->phase(2).Nat, 0);
  EXPECT_EQ(job->phase(3).FirstAtom, 3);
  EXPECT_EQ(job->job->NatTotal, 4);
  EXPECT_EQ(job->job->atoms[3].Label, "B1  ");
  EXPECT_EQ(job->job->atoms[3].phase, 3);
  // Index 4 is B2, whose first value 0.5 lands in slot 1.
  EXPECT_FLOAT_EQ(job->job->atoms[4].slot[1].value, 0.5f);
}

// Isy -1 reads operators as text and Isy 1 reads them as number rows. Both follow the count line
// "2 1 1 1" and give Nop 2 and MagMat 1. The phase 0.5 of the second magnetic operator comes from
// the last field of its line.
TEST_F(PhaseTest, ExplicitOperatorsComeBeforeTheAtoms) {
  struct Case {
    const char* what;
    int Isy;
    std::string lines;  // after the space-group line
  };
  const Case cases[] = {
      {"text operators", -1,
       "   2   1   1   1\nSYMM x,y,z\nMSYM u,v,w,0.0\n! comment\nSYMM -x,-y,-z\nMSYM u,v,w,0.5"},
      {"integer matrices", 1,
       "   2   1   1   1\n 1 0 0 0.0  0 1 0 0.0  0 0 1 0.0\n 1 0 0 0 1 0 0 0 1 0.0\n"
       "-1 0 0 0.0  0 -1 0 0.0  0 0 -1 0.0\n 1 0 0 0 1 0 0 0 1 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    PhaseLines p;
    p.flags = Flags{.Nat = 1, .Jbt = 1, .Irf = 1, .Isy = c.Isy};
    p.symmetry = "P -1\n" + c.lines;
    p.atoms = "Ni MNI2 1 0 0 0 0 0.3 1 1.5 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0";
    ASSERT_EQ(read_header(p), "");
    EXPECT_TRUE(at_end());
    const SpaceGroup& g = job->job->groups[1];
    EXPECT_EQ(g.Nop, 2);
    EXPECT_EQ(g.MagMat, 1);
    EXPECT_FLOAT_EQ(g.mag[2][1].phase, 0.5f);
    // The atom after the operators still gets slot 6 = 1.5, showing that every operator line was
    // consumed before the atoms were read.
    EXPECT_FLOAT_EQ(atom(1).slot[6].value, 1.5f);
  }
}

TEST_F(PhaseTest, MalformedLinesNameTheirPhysicalLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string line;  // the physical line number reported
  };
  // Dis 1 makes the reader continue to the restraint line, so the last case reaches it.
  const std::string flags = Flags{.Nat = 1, .Dis = 1}.line();
  const std::string atom = "Pb PB 0.1 0.2 0.3 0.5 1.0 0 0 0\n";
  const std::string profile = PhaseLines{}.scale + "\n" + PhaseLines{}.halfwidth + "\n";
  const std::string cell = PhaseLines{}.cell + "\n" + PhaseLines{}.orientation + "\n";
  const Case cases[] = {
      {"an atom line after comments and blank lines",
       "Name\n!\n" + flags + "\n!\nP 1\n\n!\n   \nPb PB 0.1.2 0.2 0.3 0.5 1.0 0 0 0\n", "   9"},
      {"a codeword line", "Name\n" + flags + "\nP 1\n" + atom + "!\n\n 0 0 x 0 0\n", "   7"},
      {"the cell line",
       "Name\n" + flags + "\nP 1\n" + atom + "0 0 0 0 0\n" + profile +
           "!  cell\n\n   5.0 6.0 7..0 90 90 90\n",
       "  12"},
      {"a restraint line",
       "Name\n" + flags + "\nP 1\n" + atom + "0 0 0 0 0\n" + profile + cell +
           "!\n\nPb Pb 1.5 0 0 0 2 0.1\n",
       "  16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    EXPECT_EQ(read_text(c.text), "  => Please check your input file at line: " + c.line + " !");
  }
}

}  // namespace
}  // namespace kestovar::phase_test
