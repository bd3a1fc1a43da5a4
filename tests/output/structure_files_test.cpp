// Files for other crystallographic programs: the instruction file (lattice codes, the reflection
// instruction after the atoms), the Fourier template, the drawing files (DUPL lines of the
// centring, labels split into element and number), and a refinement of the shipped PbSO4 example
// with the analysis, the instruction file read back by the SHELX-format reader of cctbx (Debian's
// python3-cctbx; skipped when it is absent) and the ellipsoid of an anisotropic atom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "output/drawing_files.h"
#include "output/instruction_file.h"
#include "support/job_harness.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

using test::lines_of;

// Compares whole lines, so a line that keeps trailing spaces does not match the trimmed text given
// here.
bool has(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// The sign carries the centre of symmetry (positive with it, negative without) and the size the
// lattice letter: P 1, I 2, R 3, F 4, A 5, B 6, C 7, as the cases pair them.
TEST(InstructionFile, LatticeCodes) {
  struct Case {
    char lattice;
    bool centro;
    int code;
  };
  const Case cases[] = {{'P', true, 1}, {'P', false, -1}, {'I', true, 2},   {'R', false, -3},
                        {'F', true, 4}, {'A', true, 5},   {'B', false, -6}, {'C', true, 7}};
  for (const Case& c : cases) EXPECT_EQ(instruction_lattice_code(c.lattice, c.centro), c.code);
}

// A C-centred monoclinic cell with one stored operator, two atoms and two scattering entries; the
// Lines test works its expected output from these numbers.
InstructionInput small_structure() {
  InstructionInput in;
  in.title = "Test structure";
  in.wavelength = 1.5406f;
  in.cell = {5.0f, 6.0f, 7.0f, 90.0f, 100.0f, 90.0f};
  in.lattice = 'C';
  in.centrosymmetric = true;
  in.multiplicity = 8;
  in.operators = {"-x,y,-z+1/2"};
  // Each atom is label, x, y, z, B and occupancy: Fe1 x = -0.25 enters the cell as 0.75 and is
  // written 10.75, y = 1.1 becomes 0.1, and B = 0.8 gives U = 0.8 / 78.957 = 0.01013, written
  // 10.01013.
  in.atoms = {{"Fe1", -0.25f, 1.1f, 0.5f, 0.8f, 0.5f}, {"O12", 0.1f, 0.2f, 0.3f, 1.6f, 0.99999f}};
  // The O entry has no coefficient list and is written as nine zeros; the two numbers after each
  // list go on the continuation line.
  in.entries = {
      {"FE",
       {11.7695f, 4.7611f, 7.3573f, 0.3072f, 3.5222f, 15.3535f, 2.3045f, 76.8805f, 1.0369f},
       -1.179f,
       3.204f},
      {"O", {}, 0.047f, 0.032f}};
  return in;
}

// Coordinates brought into the cell once and raised by 10 (fixed), occupancies and U = B / 8 pi^2
// raised by 10; UNIT the occupancy times the general multiplicity (7.99992 counts as 8); the
// reflection instruction comes after the atoms, since readers stop at it.
TEST(InstructionFile, Lines) {
  const std::vector<std::string> l = instruction_file_lines(small_structure());
  const std::vector<std::string> expected = {
      "TITL Test structure",
      "CELL   1.5406    5.0000    6.0000    7.0000   90.0000  100.0000   90.0000",
      "ZERR    1    0.0010    0.0010    0.0010    0.0100    0.0100    0.0100",
      "LATT   7",
      "SYMM -x,y,-z+1/2",
      "SFAC FE    11.7695  4.7611  7.3573  0.3072  3.5222 15.3535  2.3045 76.8805  1.0369 =",
      "       -1.1790  3.2040  0.0000  1.2000",
      "SFAC O      0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000 =",
      "        0.0470  0.0320  0.0000  1.2000",
      "UNIT    4   8",
      "OMIT",
      "L.S.  3",
      "WGHT  0.000",
      "FMAP  2  -3  28  60  0",
      "GRID -2  -2  -2   2   2   2",
      "FVAR  1.0",
      "Fe1   1     10.75000    10.10000    10.50000    10.50000    10.01013",
      "O12   2     10.10000    10.20000    10.30000    10.99999    10.02026",
      "HKLF 3",
      "END"};
  // Trailing blanks are cut before comparing; an all-blank line gives npos + 1 = 0 and so becomes
  // empty rather than throwing.
  std::vector<std::string> trimmed;
  for (const std::string& s : l) trimmed.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
  EXPECT_EQ(trimmed, expected);
}

// Fou 3 and -3 give the same A B fo layout and only 4 (by absolute value) gives fo fc phase; the
// file name is the code with the extension fou.
TEST(FourierTemplate, FormatOfTheReflectionFile) {
  FourierTemplateInput in;
  in.title = "Test";
  in.cell = {5, 5, 5, 90, 90, 90};
  in.atoms = {{"Si", 0.125f, 0.125f, 0.125f, 0.5f, 1.0f}};
  in.symbol = "F d 3 m";
  in.code = "si";
  for (int fou : {3, 4, -3}) {
    in.Fou = fou;
    const std::vector<std::string> l = fourier_template_lines(in);
    EXPECT_EQ(l.at(0), "  ! Template file to be used with the program GRIDSYN");
    EXPECT_TRUE(has(l, "Atom  Si       0.12500   0.12500   0.12500"));
    EXPECT_TRUE(has(l, "Spgr F d 3 m"));
    EXPECT_TRUE(has(l, "File  fou si.fou"));
    EXPECT_TRUE(
        has(l, std::abs(fou) == 4 ? "Form    h k l fo fc phase" : "Form    h k l   A  B  fo "));
    EXPECT_EQ(l.back(), "End ");
  }
}

// Element and rest always fill four columns together: the rest is the digits padded on the right
// (Fe1 gives "1 ", C1 gives "1  "), and a label with no digits gets " 1", its letters cut to two
// (Oxy gives Ox).
TEST(DrawingFiles, LabelsSplitIntoElementAndNumber) {
  struct Case {
    const char *label, *element, *rest;
  };
  const Case cases[] = {{"Fe1", "Fe", "1 "}, {"O12", "O", "12 "},  {"Oxy", "Ox", " 1"},
                        {"Ca", "Ca", " 1"},  {"Cu12", "Cu", "12"}, {"C1", "C", "1  "}};
  for (const Case& c : cases) {
    const auto [element, rest] = split_atom_label(c.label);
    EXPECT_EQ(element, c.element) << c.label;
    EXPECT_EQ(rest, c.rest) << c.label;
  }
}

// Builds the drawing input from the group the symbol parses to; a symbol that fails to parse only
// records a failure and goes on with the group as it stands.
DrawingInput drawing_of(const std::string& symbol) {
  SpaceGroup g;
  EXPECT_TRUE(space_group_from_symbol(symbol, g)) << symbol;
  DrawingInput in;
  in.phase = 2;
  in.name = "Phase " + symbol;
  in.symbol = symbol;
  in.cell = {5, 6, 7, 90, 90, 90};
  in.atoms = {{"Fe1", 0.1f, 0.2f, 0.3f, 0.5f, 1.0f},
              {"O12", 0.4f, 0.5f, 0.6f, 0.5f, 1.0f},
              {"Oxy", 0.7f, 0.8f, 0.9f, 0.5f, 1.0f}};
  // Stored operators are numbered from 1 to Nop.
  for (int k = 1; k <= g.Nop; ++k) {
    const SymmetryOperator op = stored_operator(g, k);
    in.operators.emplace_back(op.R, op.t);
  }
  // Cen equal to 2 marks the centrosymmetric groups, which get the extra DUPL line of the
  // inversion.
  in.centrosymmetric = g.Cen == 2;
  // The centring vectors are taken from the second on, one DUPL line each; P groups add none.
  for (int c = 2; c <= g.lattice.count; ++c) in.centring.push_back(g.lattice.vector[c]);
  return in;
}

// The first layout: a DUPL line for the centre of symmetry and one per centring translation.
TEST(DrawingFiles, DuplLinesOfTheCentring) {
  struct Case {
    const char* symbol;
    std::vector<std::string> dupl;
  };
  // F has three centring vectors and R two, each with the inversion line where the group is
  // centrosymmetric; P 21 21 21 has neither and expects no DUPL line.
  const std::vector<Case> cases = {
      {"P 21 21 21", {}},
      {"P n m a", {"DUPL  1-X,1-Y,1-Z"}},
      {"C 1 2/c 1", {"DUPL  1-X,1-Y,1-Z", "DUPL 1/2+X, 1/2+Y, Z"}},
      {"I 41/a m d", {"DUPL  1-X,1-Y,1-Z", "DUPL 1/2+X, 1/2+Y, 1/2+Z"}},
      {"A m a 2", {"DUPL X, 1/2+Y, 1/2+Z"}},
      {"F d d 2", {"DUPL X, 1/2+Y, 1/2+Z", "DUPL 1/2+X, Y, 1/2+Z", "DUPL 1/2+X, 1/2+Y, Z"}},
      {"R -3 m", {"DUPL  1-X,1-Y,1-Z", "DUPL 2/3+X, 1/3+Y, 1/3+Z", "DUPL 1/3+X, 2/3+Y, 2/3+Z"}},
  };
  for (const Case& c : cases) {
    const DrawingInput in = drawing_of(c.symbol);
    const std::vector<std::string> l = drawing_lines_jvi1(in);
    std::vector<std::string> dupl, symm;
    for (const std::string& s : l) {
      if (s.rfind("DUPL", 0) == 0) dupl.push_back(s);
      if (s.rfind("SYMM", 0) == 0) symm.push_back(s);
    }
    // Only the set of DUPL lines is checked, not their order, so both lists are sorted first.
    std::sort(dupl.begin(), dupl.end());
    std::vector<std::string> want = c.dupl;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dupl, want) << c.symbol;
    // One SYMM line per stored operator, whatever the centring.
    EXPECT_EQ(symm.size(), in.operators.size()) << c.symbol;
    // The remark holds the symbol padded with blanks to 20 columns.
    EXPECT_EQ(l.at(1), "Remark: " + std::string(c.symbol) +
                           std::string(20 - std::string(c.symbol).size(), ' '));
    EXPECT_EQ(l.back(), "END");
  }
  // The rows of an operator: translation and the three integers of each row.
  const std::vector<std::string> l = drawing_lines_jvi1(drawing_of("P 21 21 21"));
  // For -x+1/2, -y, z+1/2 each row gives its translation and then its three integers: 0.5 with -1
  // 0 0, 0 with 0 -1 0, 0.5 with 0 0 1.
  EXPECT_TRUE(
      has(l, "SYMM     0.500000  -1   0   0    0.000000   0  -1   0    0.500000   0   0   1"));
  EXPECT_TRUE(has(l, "ATOM Fe1     0.10000   0.20000   0.30000"));
}

TEST(DrawingFiles, SecondLayout) {
  const std::vector<std::string> l = drawing_lines_jvi2(drawing_of("P n m a"));
  // The title is padded to 70 columns and the phase number follows in four; "Phase P n m a" is 13
  // characters long, hence 70 - 13.
  EXPECT_EQ(l.at(0), "TITL Phase P n m a" + std::string(70 - 13, ' ') + "   2");
  EXPECT_EQ(l.at(2), "SPGR P n m a" + std::string(13, ' '));
  EXPECT_TRUE(has(l, "BZRR 3.25 !Put here the correct information"));
  const size_t end = static_cast<size_t>(std::find(l.begin(), l.end(), "END") - l.begin());
  // Exactly three lines follow END, one per atom, with labels split as in split_atom_label.
  ASSERT_EQ(l.size(), end + 4);
  EXPECT_EQ(l[end + 1], "Fe 1    0.10000   0.20000   0.30000");
  EXPECT_EQ(l[end + 2], "O 12    0.40000   0.50000   0.60000");
  EXPECT_EQ(l[end + 3], "Ox  1   0.70000   0.80000   0.90000");
}

// The shipped PbSO4 refinement with the analysis (Ana 1), the instruction file (Fou 2), the
// keyword file (Rpa 1), a drawing file (Jvi 1) and Pb anisotropic with fixed betas.
std::string pbso4_job() {
  std::string pcr = test::example("pbso4_fit.pcr");
  pcr = test::replaced(pcr, "   0   0   1   0   2   0   4   0   0   1   0   0   0   0   0   0   0",
                       "   0   0   1   0   2   0   0   0   0   1   0   1   0   0   2   0   1");
  pcr = test::replaced(pcr, "   0     1213.04   0   5   0\n",
                       "   0     1213.04   0   5   1\n"
                       "   1   0   0   0   0   0  1.0000  0.0000  0.0000  0.0000    0\n");
  // Pb's last flag goes from 0 to 2 and two lines are added after its own: betas 0.004, 0.01 and
  // 0.006 on the diagonal and zero refinement codes, which keep them fixed; the ellipsoid check
  // below uses these betas.
  pcr = test::replaced(
      pcr, "0.50000   0   0   0\n              191.00     0.00   201.00   211.00     0.00\n",
      "0.50000   0   0   2\n              191.00     0.00   201.00   211.00     0.00\n"
      "    0.00400  0.01000  0.00600  0.00000  0.00000  0.00000\n"
      "       0.00     0.00     0.00     0.00     0.00     0.00\n");
  return pcr;
}

TEST(StructureFiles, RefinementWritesTheAnalysisAndTheFiles) {
  const test::JobRun run =
      test::run_job(pbso4_job(), test::example("pbso4_fit.dat"), {.code = "pbso4"});
  ASSERT_EQ(run.status, 0) << run.stop;
  EXPECT_TRUE(run.summarised("       -    ANALYSIS OF THE REFINEMENT    -"));
  EXPECT_TRUE(run.summarised(" => GLOBAL INDICATORS:"));
  EXPECT_TRUE(run.summarised(" => ANALYSIS OF STANDARD DEVIATIONS"));
  const std::string rpa = run.files.at("pbso4.rpa");
  // The REFP line of the keyword file, with its three numbers, must be present.
  EXPECT_NE(rpa.find("\nREFP     7   11   16\n"), std::string::npos);
  EXPECT_NE(rpa.find("\nSCOR1 "), std::string::npos);
  ASSERT_TRUE(run.files.count("pbso41.sch"));
  EXPECT_TRUE(test::has_line(run.files.at("pbso41.sch"), "DUPL  1-X,1-Y,1-Z"));

  // The ellipsoid of Pb: on the orthorhombic cell of the instruction file, U_ii = beta_ii a_i^2
  // / 2 pi^2 along the axes, in increasing order.
  const std::vector<std::string> inp = lines_of(run.files.at("pbso4.inp"));
  ASSERT_GE(inp.size(), 2u);
  // The second line is CELL; the first five characters are skipped, then the wavelength and a, b,
  // c are read.
  std::istringstream cell_line(inp[1].substr(5));
  double lambda = 0, a = 0, b = 0, c = 0;
  cell_line >> lambda >> a >> b >> c;
  const double two_pi2 = 2 * M_PI * M_PI;
  // With fixed diagonal betas on this orthogonal cell, U_ii = beta_ii a_i^2 / 2 pi^2; they are
  // sorted because the eigenvalues are listed in increasing order.
  std::vector<double> u = {0.004 * a * a / two_pi2, 0.01 * b * b / two_pi2,
                           0.006 * c * c / two_pi2};
  std::sort(u.begin(), u.end());
  const std::vector<std::string> out = lines_of(run.out);
  // Searches from the end so that the last ellipsoid printed for Pb is the one checked.
  const auto at = std::find(out.rbegin(), out.rend(), " => Thermal ellipsoid of atom: Pb");
  ASSERT_NE(at, out.rend());
  // rend minus a reverse iterator is the index after the one it points at: a heading at index 10
  // gives k = 11.
  const size_t k = static_cast<size_t>(out.rend() - at);  // the line after the heading
  // The reads below go up to line k + 9 and need the block to be complete.
  ASSERT_LT(k + 12, out.size());
  EXPECT_EQ(out[k + 1], "    U-Eigen Value (A**2) ----      Eigen vector(Orth. syst.)");
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::stod(out[k + 2 + i]), u[i], 6e-6) << i;
  // Column 41 on holds the equivalent B, which is 8 pi^2 / 3 times the sum of the three
  // eigenvalues.
  EXPECT_NEAR(std::stod(out[k + 6].substr(41)), 8 * M_PI * M_PI / 3 * (u[0] + u[1] + u[2]), 1e-4);
  EXPECT_EQ(out[k + 8], "     R.M.S. in ANGSTROMS ------       Angles with A, B, C");
  // The first r.m.s. displacement is the square root of the smallest eigenvalue.
  EXPECT_NEAR(std::stod(out[k + 9]), std::sqrt(u[0]), 6e-6);
  // No ellipsoid for the isotropic atoms.
  EXPECT_EQ(std::count(out.begin(), out.end(), " => Thermal ellipsoid of atom: S"), 0);

  // The instruction file read by cctbx: the cell, the group from LATT and SYMM, the atoms (each
  // on its own scattering entry) and the X-ray coefficients of the entries against the cctbx
  // table of the International Tables (1992).
  if (std::system("/usr/bin/python3 -c 'import iotbx.shelx' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-cctbx is not installed";
  test::ReadJob scratch;
  scratch.write("pbso4.inp", run.files.at("pbso4.inp"));
  // The script prints the cell, the group and its order, then for each SFAC line the largest gap
  // between its nine coefficients and the table's a1 b1 a2 b2 ... c, and for each atom its label,
  // entry number and five numbers less 10.
  scratch.write(
      "read.py",
      "from iotbx import shelx\n"
      "from iotbx.shelx import crystal_symmetry_from_ins\n"
      "from cctbx.eltbx import xray_scattering\n"
      "cs = crystal_symmetry_from_ins.extract_from(file_name='pbso4.inp')\n"
      "print('cell', ' '.join('%.4f' % v for v in cs.unit_cell().parameters()))\n"
      "print('group', cs.space_group().type().lookup_symbol(), "
      "cs.space_group().order_z())\n"
      "sfac = []\n"
      "for command, line in shelx.command_stream(filename='pbso4.inp'):\n"
      "  cmd, args = command[0], command[-1]\n"
      "  if cmd == 'SFAC':\n"
      "    sfac.append(args)\n"
      "    g = xray_scattering.it1992(args[0].capitalize()).fetch()\n"
      "    ref = [x for ab in zip(g.array_of_a(), g.array_of_b()) for x in ab] + [g.c()]\n"
      "    print('sfac', args[0], max(abs(a - b) for a, b in zip(args[1:10], ref)))\n"
      "  if cmd == '__ATOM__':\n"
      "    print('atom', args[0], int(args[1]), ' '.join('%.5f' % (v - 10) for v in "
      "args[2:7]))\n");
  const test::CommandRun py =
      test::run_command("cd '" + scratch.folder().string() + "' && /usr/bin/python3 read.py 2>&1");
  ASSERT_EQ(py.status, 0) << py.output;
  const std::vector<std::string> got = lines_of(py.output);
  // Two header lines, five SFAC lines and five atom lines are needed.
  ASSERT_GE(got.size(), 12u) << py.output;
  char cell[80];
  // The expected cell is built from a, b and c as read back from this same file, with right
  // angles.
  std::snprintf(cell, sizeof cell, "cell %.4f %.4f %.4f 90.0000 90.0000 90.0000", a, b, c);
  EXPECT_EQ(got[0], cell);
  EXPECT_EQ(got[1], "group P n m a 8");
  for (size_t i = 2; i < 7; ++i) {
    std::istringstream s(got[i]);
    std::string word, label;
    // diff starts at 1 so that a line without a number fails the tolerance.
    double diff = 1;
    s >> word >> label >> diff;
    EXPECT_EQ(word, "sfac");
    EXPECT_LT(diff, 1e-4) << got[i];
  }
  const std::vector<std::string> labels = {"Pb", "S", "O1", "O2", "O3"};
  for (size_t i = 0; i < 5; ++i) {
    std::istringstream s(got[7 + i]);
    std::string word, label;
    int entry = 0;
    // The start values lie outside the accepted ranges, so a short line fails.
    double x = -1, y = -1, z = -1, occ = 0;
    s >> word >> label >> entry >> x >> y >> z >> occ;
    EXPECT_EQ(label, text::upper(labels[i]));
    // Each atom is expected on its own entry, in the order of the sites.
    EXPECT_EQ(entry, static_cast<int>(i) + 1);
    for (double v : {x, y, z}) {
      EXPECT_GE(v, -1e-9);
      EXPECT_LT(v, 1.0);
    }
    // The four atoms before O3 carry 0.5 and O3 carries 1.0.
    EXPECT_NEAR(occ, i == 4 ? 1.0 : 0.5, 1e-9);
  }
}

}  // namespace
}  // namespace kestovar
