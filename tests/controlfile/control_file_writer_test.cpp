// The control-file writer: a written file reads back into the same model store, its layout,
// the replacement of the control file and the .new file, the atom-coordinate files and the
// solution files of the starting-configuration search.
#include "controlfile/control_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/stop.h"
#include "controlfile/starting_template.h"
#include "controlfile/store_compare.h"
#include "support/job_harness.h"
#include "support/printed_number.h"
#include "support/test_support.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(KESTOVAR_TEST_DIR) / "controlfile/fixtures";

std::string fixture(const std::string& name) {
  return test::TempDir::read_file(kFixtures / name);
}

// Free-format data: the range 10 to 20 degrees in steps of 0.05 and 201 counts.
std::string free_format_data() {
  std::string d = "Test pattern\n10.0 0.05 20.0\n";
  for (int i = 1; i <= 201; ++i) d += std::to_string(200 + (i * 37) % 101) + (i % 10 ? " " : "\n");
  return d + "\n";
}

// Writes the control file of the store; "" or the text of the stop.
std::string write(ModelStore& store, const ControlFileTail& tail = {}) {
  try {
    write_control_file(store, tail.Iscale, tail.Idif, tail.Th1, tail.Th2);
  } catch (const StopError& e) {
    return e.text();
  }
  return "";
}

struct RoundTrip {
  std::string name;   // fixture under controlfile/fixtures
  std::string files;  // further files the job needs: "data", "res", "bac"
  test::ReadStage reflections = test::ReadStage::ControlFile;
};

// Every conditional line of the control file, read, written and read again, gives the same
// store; written again it gives the same text.
TEST(ControlFileWriter, WrittenFileReadsBackIntoTheSameStore) {
  const std::vector<RoundTrip> cases = {
      {"../../../examples/pbso4_calc.pcr", ""},
      // Explicit operators as text lines.
      {"pbso4_symm.pcr", ""},
      // Neutron and X-ray phases and a crystal and magnetic phase in one job.
      {"pbso4_mixed.pcr", ""},
      // The split profile with its right-side line and the additional shape line.
      {"split_pv.pcr", ""},
      // A magnetic phase with a propagation vector.
      {"mno_magnetic.pcr", ""},
      // Negative Nph, Nba and Ratio, scattering tables, excluded regions, microabsorption, the
      // further-options line, betas and form-factor parameters, distance restraints, hard
      // limits, the tail lines of Ppl 1 and Rpa 2.
      {"writer/xray_features.pcr", ""},
      // Crystal and magnetic, spherical and conical magnetic phases, matrix operators, a
      // magnetic group, an augmented propagation vector, moment restraints, the transformed
      // background of a file.
      {"writer/magnetic_features.pcr", "bac"},
      // The user structural model of a rigid group.
      {"writer/user_model.pcr", ""},
      {"writer/tof.pcr", ""},
      {"writer/energy.pcr", ""},
      // A resolution file, a spline background, refined parameters.
      {"writer/refine.pcr", "data res"},
      // The starting-configuration search on integrated intensities.
      {"writer/search.pcr", "data", test::ReadStage::Phases},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write("job.pcr", fixture(c.name));
    if (c.files.find("data") != std::string::npos) dir.write("job.dat", free_format_data());
    if (c.files.find("res") != std::string::npos)
      dir.write(
          "job.irf",
          "Instrument X\n 0.0 0.0 0.0004 0.01 5.0 0.02\n 0.001 0.002 0.003 0.004 0.005 0.006\n");
    if (c.files.find("bac") != std::string::npos) {
      std::string bac = "Background\n";
      for (int i = 0; i < 21; ++i) bac += std::to_string(50 + i) + " ";
      dir.write("job.bac", bac + "\n");
    }
    test::TestStore first;
    ASSERT_EQ(test::read_pcr(*first, "job", c.reflections), "");
    ASSERT_EQ(write(*first), "");
    const bool in_place = first->settings().Pcr == 1;
    if (!in_place) fs::copy_file("job.new", "job.pcr", fs::copy_options::overwrite_existing);
    const std::string written = dir.read("job.pcr");

    test::TestStore second;
    ASSERT_EQ(test::read_pcr(*second, "job", c.reflections), "") << written;
    EXPECT_EQ(test::first_difference(*first, *second), "") << written;
    ASSERT_EQ(write(*second), "");
    if (!in_place) fs::copy_file("job.new", "job.pcr", fs::copy_options::overwrite_existing);
    EXPECT_EQ(dir.read("job.pcr"), written);
  }
}

// The layout of every line, checked by hand in the golden files: the X-ray features (with the
// tail lines of Ppl 1 and Rpa 2 from the final output) and the magnetic phase.
TEST(ControlFileWriter, LayoutOfTheWrittenFile) {
  struct Case {
    std::string fixture, golden;
  };
  for (const Case& c : {Case{"writer/xray_features.pcr", "controlfile/golden/writer_xray.pcr"},
                        Case{"mno_magnetic.pcr", "controlfile/golden/writer_mno.new"}}) {
    SCOPED_TRACE(c.fixture);
    test::TempDir dir;
    dir.write("job.pcr", fixture(c.fixture));
    test::TestStore ts;
    ASSERT_EQ(test::read_pcr(*ts, "job"), "");
    ASSERT_EQ(write(*ts, ControlFileTail{120, 30, 12.5f, 80.25f}), "");
    test::expect_golden(dir.read(ts->settings().Pcr == 1 ? "job.pcr" : "job.new"), c.golden);
  }
}

// Without WriteComments the file has no "!" lines and still reads back into the same store.
TEST(ControlFileWriter, WithoutCommentLines) {
  test::TempDir dir;
  dir.write("job.pcr", fixture("writer/xray_features.pcr"));
  test::TestStore first;
  ASSERT_EQ(test::read_pcr(*first, "job"), "");
  first->settings().WriteComments = 0;
  ASSERT_EQ(write(*first), "");
  const std::string written = dir.read("job.pcr");
  EXPECT_EQ(written.find("\n!"), std::string::npos) << written;
  test::TestStore second;
  ASSERT_EQ(test::read_pcr(*second, "job"), "") << written;
  second->settings().WriteComments = 0;
  EXPECT_EQ(test::first_difference(*first, *second), "");
}

// The PbSO4 calculation with the flag Pcr set to `pcr`.
std::string pbso4_with_pcr(int pcr) {
  std::string t = fixture("../../../examples/pbso4_calc.pcr");
  // The output-flag line follows its heading; Pcr is its fifth field.
  const std::string heading =
      "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n";
  const size_t at = t.find(heading);
  EXPECT_NE(at, std::string::npos);
  t.replace(at + heading.size() + 16, 4, text::fmt_i(pcr, 4));
  return t;
}

std::vector<std::string> folder_entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Pcr 1 replaces the control file itself, any other value writes CODE.new beside it; a write
// that fails leaves every file as it was and stops the job with the name of the file.
TEST(ControlFileWriter, ReplacesTheControlFileOrWritesNew) {
  struct Case {
    const char* name;
    int pcr;
    WriteFaults faults;
    const char* stop;
  };
  const std::vector<Case> cases = {
      {"Pcr 1", 1, {}, ""},
      {"Pcr 2", 2, {}, ""},
      {"Pcr 1, full disk",
       1,
       {200, false},
       " => Error writing file: job.pcr (No space left on device)"},
      {"Pcr 1, rename refused",
       1,
       {-1, true},
       " => Error writing file: job.pcr (Input/output error)"},
      {"Pcr 2, full disk",
       2,
       {0, false},
       " => Error writing file: job.new (No space left on device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string original = pbso4_with_pcr(c.pcr);
    dir.write("job.pcr", original);
    dir.write("job.new", "an older .new\n");
    test::TestStore ts;
    ASSERT_EQ(test::read_pcr(*ts, "job"), "");
    ts->files.write_faults = c.faults;
    EXPECT_EQ(write(*ts), c.stop);
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{"job.new", "job.out", "job.pcr", "job.sum"}));
    const bool failed = *c.stop != 0;
    const std::string pcr = dir.read("job.pcr"), made = dir.read("job.new");
    if (failed || c.pcr != 1) {
      EXPECT_EQ(pcr, original);
    }
    if (failed || c.pcr == 1) {
      EXPECT_EQ(made, "an older .new\n");
    }
    const std::string& written = c.pcr == 1 ? pcr : made;
    if (!failed) {
      EXPECT_EQ(written.rfind("COMM PbSO4", 0), 0u) << written;
    }
  }
}

// A pattern-matching phase with fixed scale takes its reflections from the file that the job
// writes for it: it is written with Irf 2, in the store as well, and without atom lines.
TEST(ControlFileWriter, FixedScalePatternMatchingIsWrittenWithIrf2) {
  std::string t = pbso4_with_pcr(1);
  const std::string flags = "   5   0   0 0.0 0.0 0.0   0   0";
  t.replace(t.find(flags), flags.size(), "   5   0   0 0.0 0.0 0.0   2   0");
  t.erase(t.find("!Atom Typ"), t.find("!-------> Profile") - t.find("!Atom Typ"));
  test::TempDir dir;
  dir.write("job.pcr", t);
  test::TestStore ts;
  ASSERT_EQ(test::read_pcr(*ts, "job"), "");
  ASSERT_EQ(write(*ts), "");
  EXPECT_EQ(ts->phase(1).Irf, 2);
  const std::string written = dir.read("job.pcr");
  EXPECT_NE(
      written.find("\n   0   0   0 0.0 0.0 1.0   2   2   0   0   0        0.00   0   5   0\n"),
      std::string::npos)
      << written;
  EXPECT_EQ(written.find("!Atom"), std::string::npos);
}

// Lines of an atom-coordinate file that begin with `prefix`.
std::vector<std::string> lines_with(const std::vector<std::string>& lines,
                                    const std::string& prefix) {
  std::vector<std::string> r;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) r.push_back(l);
  return r;
}

// Positions of the atom-coordinate file: the reduced list counts positions that a centring
// vector relates as one; with Jdi 2 the inverses and the centring copies complete the cell.
TEST(ControlFileWriter, AtomCoordinatesOfACentredCentrosymmetricCell) {
  struct Case {
    int jdi;
    size_t ce, o;
  };
  for (const Case& c : {Case{1, 1, 2}, Case{2, 4, 8}}) {
    SCOPED_TRACE(c.jdi);
    test::TempDir dir;
    test::TestStore ts;
    ts->run.PcrCode = "job";
    fill_template(*ts, TemplateKind::Xray);
    ts->phase(1).More = 1;
    ts->phase(1).Jdi = c.jdi;
    ASSERT_EQ(write(*ts), "");
    test::TestStore again;
    ASSERT_EQ(test::read_pcr(*again, "job"), "");
    const std::vector<std::string> atm = atom_coordinate_lines(*again, 1);
    ASSERT_EQ(write(*again), "");
    EXPECT_EQ(dir.read("job1.atm"), [&] {
      std::string all;
      for (const std::string& l : atm) all += l + "\n";
      return all;
    }());
    EXPECT_EQ(atm[0], "TITLE  Atom coordinates of phase no:  1");
    EXPECT_EQ(atm[1], "CELL    5.411000   5.411000   5.411000  90.000000  90.000000  90.000000");
    EXPECT_EQ(atm[2], "SPGR F m 3 m");
    EXPECT_EQ(lines_with(atm, "Ce_").size(), c.ce);
    const std::vector<std::string> o = lines_with(atm, "O_");
    ASSERT_EQ(o.size(), c.o);
    for (const std::string& l : o) {
      // Every oxygen sits at a quarter or three quarters of each axis, all different.
      for (size_t at : {9u, 17u, 25u})
        EXPECT_TRUE(l.substr(at, 8) == " 0.25000" || l.substr(at, 8) == " 0.75000") << l;
    }
    std::vector<std::string> positions;
    for (const std::string& l : o) positions.push_back(l.substr(8));
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(std::unique(positions.begin(), positions.end()), positions.end());
  }
}

// Magnetic phases: the moments turned by the magnetic matrices, spherical moments along the
// cell axes, the phase advanced by k.t of the translation into the cell, checked by hand:
// - phase 1 (P 21/c, k = (1/2 0 0), Jbt 10 with Jdi 1) writes only its atom of N_type 1, Fe1 at
//   the origin, once per distinct position of the operators x,y,z and -x,y+1/2,-z+1/2: at
//   (0 0 0) with its moment (1 2 3), and at (0 1/2 1/2) with the moment turned by the two-fold
//   axis along b (an axial vector: (-mx, my, -mz)) and reversed by that operator's time
//   reversal -1: (1 -2 3); both with the phase 0.25 (no translation into the cell);
// - phase 2 (P -1, k = (0 1/2 0), spherical moments, Jdi -1): Mn at (0.1 0.2 0.3) with the real
//   moment 4 (sin 60 cos 30, sin 60 sin 30, cos 60) = (3, 1.732, 2) on the cubic cell, the
//   imaginary one 1 (sin 20 cos 10, sin 20 sin 10, cos 20) = (0.337, 0.059, 0.940) and the phase
//   0.125; its inverse brought into the cell by t = (1 1 1) at (0.9 0.8 0.7), the same moments
//   (an inversion leaves an axial vector) and the phase 0.125 + k.t (0.5) + the phase of its
//   magnetic matrix (0.5) = 1.125.
// The golden file is a regression on our own output.
TEST(ControlFileWriter, AtomCoordinatesOfMagneticPhases) {
  test::TempDir dir;
  dir.write("job.pcr", fixture("writer/magnetic_features.pcr"));
  std::string bac = "Background\n";
  for (int i = 0; i < 21; ++i) bac += "50 ";
  dir.write("job.bac", bac + "\n");
  test::TestStore ts;
  ASSERT_EQ(test::read_pcr(*ts, "job"), "");
  ASSERT_EQ(write(*ts), "");

  const std::vector<std::string> one = test::lines_of(dir.read("job1.atm"));
  ASSERT_EQ(one.size(), 6u + 2u * 4u);
  EXPECT_EQ(one[0], "TITLE  Atom coordinates of phase no:  1");
  EXPECT_EQ(one[1], "CELL    5.000000   6.000000   7.000000  90.000000  95.000000  90.000000");
  EXPECT_EQ(one[2], "SPGR P 21/c");
  EXPECT_EQ(one[3], "JBTV  10");
  EXPECT_EQ(one[4], "VECK   1");
  EXPECT_EQ(one[5], "Vk_1   0.50000  0.00000  0.00000");
  struct Site {
    double x, y, z, mx, my, mz, phase;
  };
  const Site fe[] = {{0, 0, 0, 1, 2, 3, 0.25}, {0, 0.5, 0.5, 1, -2, 3, 0.25}};
  for (size_t n = 0; n < 2; ++n) {
    const Site& a = fe[n];
    const std::string what = "Fe1 position " + std::to_string(n + 1);
    std::vector<std::string> f = test::fields_of(one[6 + 4 * n]);
    ASSERT_EQ(f.size(), 12u) << one[6 + 4 * n];
    EXPECT_EQ(f[0] + " " + f[1] + " " + f[2] + " " + f[3], "Fe1 MFE3 1 1");
    // Position, Biso, 1.0 and the real moment.
    test::expect_row({f.begin() + 4, f.end()}, {a.x, a.y, a.z, 0.3, 1.0, a.mx, a.my, a.mz}, what);
    // The imaginary moment and the betas (none), then the phase.
    test::expect_row(test::fields_of(one[8 + 4 * n]), {0, 0, 0, 0, 0, 0, a.phase}, what);
    for (size_t codes : {7u, 9u})
      for (const std::string& c : test::fields_of(one[codes + 4 * n])) EXPECT_EQ(c, "0.00") << what;
  }

  const std::vector<std::string> two = test::lines_of(dir.read("job2.atm"));
  ASSERT_EQ(two.size(), 6u + 2u * 2u);
  EXPECT_EQ(two[0], "TITLE  Atom coordinates of phase no:  2");
  EXPECT_EQ(two[1], "CELL    4.445000   4.445000   4.445000  90.000000  90.000000  90.000000");
  EXPECT_EQ(two[2], "SPGR P -1");
  EXPECT_EQ(two[3], "JBTV  -1");
  EXPECT_EQ(two[4], "VECK   1");
  EXPECT_EQ(two[5], "Vk_1   0.00000  0.50000  0.00000");
  const double deg = M_PI / 180.0;
  const double mr[] = {4.0 * std::sin(60 * deg) * std::cos(30 * deg),
                       4.0 * std::sin(60 * deg) * std::sin(30 * deg), 4.0 * std::cos(60 * deg)};
  const double mi[] = {std::sin(20 * deg) * std::cos(10 * deg),
                       std::sin(20 * deg) * std::sin(10 * deg), std::cos(20 * deg)};
  const Site mn[] = {{0.1, 0.2, 0.3, 0, 0, 0, 0.125}, {0.9, 0.8, 0.7, 0, 0, 0, 1.125}};
  for (size_t n = 0; n < 2; ++n) {
    const Site& a = mn[n];
    const std::string what = "Mn position " + std::to_string(n + 1);
    const std::vector<std::string> atom = test::fields_of(two[6 + 2 * n]);
    ASSERT_EQ(atom.size(), 7u) << two[6 + 2 * n];
    EXPECT_EQ(atom[0] + " " + atom[1], "ATOM Mn");
    test::expect_row({atom.begin() + 2, atom.end()}, {a.x, a.y, a.z, 0.4, 1.0}, what);
    const std::vector<std::string> moment = test::fields_of(two[7 + 2 * n]);
    ASSERT_EQ(moment.size(), 9u) << two[7 + 2 * n];
    EXPECT_EQ(moment[0] + " " + moment[1], "MK_P 1");
    test::expect_row({moment.begin() + 2, moment.end()},
                     {mr[0], mr[1], mr[2], mi[0], mi[1], mi[2], a.phase}, what);
  }
  test::expect_golden(dir.read("job1.atm") + dir.read("job2.atm"), "controlfile/golden/writer.atm");
  EXPECT_FALSE(fs::exists("job3.atm"));
}

// Solution files: best last, each with the phase blocks of one solution; a further quantity
// of a searched parameter follows it with its own factor; the store keeps the best solution.
TEST(ControlFileWriter, SolutionFilesOfTheSearch) {
  test::TempDir dir;
  dir.write("job.pcr", fixture("writer/search.pcr"));
  dir.write("job.dat", free_format_data());
  test::TestStore ts;
  ASSERT_EQ(test::read_pcr(*ts, "job", test::ReadStage::Phases), "");
  AtomSite& pb = ts->job->atoms[1];
  pb.slot[3].ParNo = 1;  // z follows x against its change
  pb.slot[3].Mult = -1.0f;
  std::vector<SearchSolution> solutions(4);
  const float rf2[] = {5.0f, 7.5f, 9.0f, 12.0f};
  for (size_t k = 0; k < 4; ++k) {
    solutions[k].RF2 = rf2[k];
    solutions[k].value.assign(MSZ + 1, 0.0f);
    solutions[k].value[1] = 0.11f + 0.01f * static_cast<float>(k);
    solutions[k].value[2] = 0.21f + 0.01f * static_cast<float>(k);
  }
  write_solution_files(*ts, solutions);  // Nsolu 3: the fourth is not written
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"job.dat", "job.out", "job.pcr", "job.so1",
                                                        "job.so2", "job.so3", "job.sum"}));
  const std::string so2 = dir.read("job.so2");
  EXPECT_EQ(so2.rfind("!----", 0), 0u);
  EXPECT_NE(so2.find("!  Data for PHASE number:   1  ==> Current R_Bragg:     7.50\n"),
            std::string::npos)
      << so2;
  EXPECT_NE(so2.find("\nPb   PB      0.12000  0.22000  0.28000  0.50000  1.00000"),
            std::string::npos)
      << so2;
  EXPECT_EQ(so2.find("Profile"), std::string::npos);
  EXPECT_FLOAT_EQ(pb.slot[1].value, 0.11f);
  EXPECT_FLOAT_EQ(pb.slot[2].value, 0.21f);
  EXPECT_FLOAT_EQ(pb.slot[3].value, 0.29f);
}

}  // namespace
}  // namespace kestovar
