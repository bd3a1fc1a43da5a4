// The CIF of the refined structures: the parenthesis notation, and the file read back by a
// small reader of items and loops of our own and, when it is installed, by gemmi.
#include "output/structure_cif.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/stop.h"
#include "controlfile/control_file_writer.h"
#include "controlfile/starting_template.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

TEST(CifNumber, ParenthesisNotation) {
  struct Case {
    double value, sigma;
    int decimals;
    const char* text;
  };
  const std::vector<Case> cases = {
      {8.48012, 0.00034, 5, "8.4801(3)"},    // one digit above 19
      {0.12345, 0.00015, 5, "0.12345(15)"},  // two digits up to 19
      {5.0, 0.015, 5, "5.000(15)"},          //
      {5.0, 0.0195, 5, "5.00(2)"},           // 19.5 rounds to 2 in the next place
      {1.0, 0.00096, 5, "1.000(1)"},         // 9.6 becomes 1 of the next place
      {123.4, 2.3, 5, "123(2)"},             //
      {1234.4, 23.0, 5, "1234(23)"},         // whole numbers
      {-0.25, 0.0, 4, "-0.2500"},            // no deviation: no parenthesis
      {-0.00000001, 0.0, 4, "0.0000"},       // no negative zero
      {0.3, 1e-14, 5, "0.30000000(1)"},      // at most eight decimals
  };
  for (const Case& c : cases) EXPECT_EQ(cif_number(c.value, c.sigma, c.decimals), c.text);
}

// A CIF read back: the items of each data block and its loops (columns by name).
struct CifBlock {
  std::map<std::string, std::string> items;
  std::map<std::string, std::vector<std::string>> columns;
};

std::map<std::string, CifBlock> parse_cif(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  bool line_start = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      line_start = false;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == ';' && line_start) {
      const size_t end = text.find("\n;", i);
      tokens.push_back(text.substr(i + 1, end - i - 1));
      i = end + 2;
      line_start = false;
    } else if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < text.size() &&
             !(text[end] == c &&
               (end + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[end + 1])))))
        ++end;
      tokens.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
      line_start = false;
    } else {
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      tokens.push_back(text.substr(i, end - i));
      i = end;
      line_start = false;
    }
  }
  std::map<std::string, CifBlock> blocks;
  CifBlock* block = nullptr;
  for (size_t k = 0; k < tokens.size();) {
    const std::string& t = tokens[k];
    if (t.rfind("data_", 0) == 0) {
      block = &blocks[t.substr(5)];
      ++k;
    } else if (t == "loop_") {
      std::vector<std::string> names;
      for (++k; k < tokens.size() && tokens[k][0] == '_'; ++k) names.push_back(tokens[k]);
      for (size_t v = 0; k < tokens.size() && tokens[k][0] != '_' && tokens[k] != "loop_" &&
                         tokens[k].rfind("data_", 0) != 0;
           ++k, ++v)
        block->columns[names[v % names.size()]].push_back(tokens[k]);
    } else {
      block->items[t] = tokens[k + 1];
      k += 2;
    }
  }
  return blocks;
}

// PbSO4 with its operators read from the control file and an anisotropic oxygen, with
// standard deviations as a refinement leaves them.
struct PbSO4 {
  test::TempDir dir;
  test::TestStore ts;
  PbSO4() {
    dir.write("job.pcr", test::TempDir::read_file(fs::path(KESTOVAR_TEST_DIR) /
                                                  "controlfile/fixtures/pbso4_symm.pcr"));
    EXPECT_EQ(test::read_pcr(*ts, "job"), "");
    Phase& ph = ts->phase(1);
    ph.DirectCellSigma = {0.0003f, 0.00015f, 0.0002f, 0.0f, 0.0f, 0.0f};
    auto refine = [&](ParamSlot& p, int number, float mult, float sigma) {
      p.ParNo = number;
      p.Mult = mult;
      ts->job->refined.Sigma[static_cast<size_t>(number)] = sigma;
    };
    AtomSite* atoms = &ts->job->atoms[static_cast<size_t>(ph.FirstAtom)];
    refine(atoms[0].slot[1], 1, 1.0f, 0.00012f);  // Pb x
    refine(atoms[0].slot[4], 2, 1.0f, 0.05f);     // Pb B
    refine(atoms[4].slot[5], 3, -0.5f, 0.004f);   // O3 occupancy, half the factor
    refine(atoms[4].slot[13], 4, 1.0f, 0.0005f);  // O3 beta11
  }
};

TEST(StructureCif, ReadBackByItemsAndLoops) {
  PbSO4 p;
  AgreementFactors factors;
  factors.Rp = 5.5f;
  factors.Rwp = 7.25f;
  factors.Rexp = 4.0f;
  factors.Chi2 = 3.2849f;
  factors.RBragg[1] = 3.1f;
  factors.RF[1] = 2.05f;
  const auto blocks = parse_cif(structure_cif(*p.ts, &factors));
  ASSERT_EQ(blocks.size(), 1u);
  const CifBlock& b = blocks.at("job_phase1");
  const std::map<std::string, std::string> items = {
      {"_cell_length_a", "8.4800(3)"},
      {"_cell_length_b", "5.39800(15)"},
      {"_cell_length_c", "6.9580(2)"},
      {"_cell_angle_beta", "90.0000"},
      {"_cell_volume", "318.503(17)"},  // V sqrt(sum (s/l)^2) = 0.0170
      {"_space_group_crystal_system", "orthorhombic"},
      {"_space_group_name_H-M_alt", "P n m a"},
      {"_symmetry_space_group_name_H-M", "P n m a"},
      {"_pd_phase_name", "PbSO4 (operators read from the file)"},
      {"_pd_proc_ls_prof_R_factor", "0.0550"},
      {"_pd_proc_ls_prof_wR_factor", "0.0725"},
      {"_pd_proc_ls_prof_wR_expected", "0.0400"},
      {"_refine_ls_goodness_of_fit_all", "1.812"},
      {"_refine_ls_R_I_factor", "0.0310"},
      {"_refine_ls_R_factor_all", "0.0205"},
  };
  for (const auto& [name, value] : items) {
    ASSERT_TRUE(b.items.count(name)) << name;
    EXPECT_EQ(b.items.at(name), value) << name;
  }
  // Operators: the four read, and their products with the inversion.
  const auto& ops = b.columns.at("_space_group_symop_operation_xyz");
  EXPECT_EQ(ops, (std::vector<std::string>{"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z",
                                           "x+1/2,-y+1/2,-z+1/2", "-x,-y,-z", "x+1/2,y,-z+1/2",
                                           "x,-y+1/2,z", "-x+1/2,y+1/2,z+1/2"}));
  const auto& col = b.columns;
  EXPECT_EQ(col.at("_atom_site_label"), (std::vector<std::string>{"Pb", "S", "O1", "O2", "O3"}));
  EXPECT_EQ(col.at("_atom_site_fract_x")[0], "0.18790(12)");
  EXPECT_EQ(col.at("_atom_site_B_iso_or_equiv")[0], "1.40(5)");
  // Occupancies as fractions of the site: 0.5 on the mirror (4c) and 1.0 in 8d are full.
  EXPECT_EQ(col.at("_atom_site_occupancy"),
            (std::vector<std::string>{"1.00000", "1.00000", "1.00000", "1.00000", "1.000(2)"}));
  EXPECT_EQ(col.at("_atom_site_symmetry_multiplicity"),
            (std::vector<std::string>{"4", "4", "4", "4", "8"}));
  EXPECT_EQ(col.at("_atom_site_adp_type")[4], "Uani");
  // The betas and the atom's own B act together: U11 = beta11 a^2 / (2 pi^2) + B / (8 pi^2)
  // = 0.004 x 8.48^2 / 19.7392 + 1.3 / 78.957 = 0.014572 + 0.016465 = 0.031037, its deviation
  // from that of beta11 (0.0005 x 3.643 = 0.0018); U12 = 0.001 x 8.48 x 5.398 / 19.7392 and
  // U23 = -0.002 x 5.398 x 6.958 / 19.7392 (no isotropic part off the diagonal of this cell).
  EXPECT_EQ(col.at("_atom_site_aniso_label"), std::vector<std::string>{"O3"});
  EXPECT_EQ(col.at("_atom_site_aniso_U_11")[0], "0.0310(18)");
  EXPECT_EQ(col.at("_atom_site_aniso_U_12")[0], "0.00232");
  EXPECT_EQ(col.at("_atom_site_aniso_U_23")[0], "-0.00381");
  // B equivalent: 8 pi^2 (U11 + U22 + U33) / 3 of this orthogonal cell.
  EXPECT_EQ(col.at("_atom_site_B_iso_or_equiv")[4], "2.4593");
}

// A compact symbol typed in the control file is written in the spaced form of the tables.
TEST(StructureCif, CompactSymbolIsWrittenSpaced) {
  PbSO4 p;
  p.ts->phase(1).SpaceGroupSymbol = text::pad("Pnma", SYMBOL_LEN);
  const auto blocks = parse_cif(structure_cif(*p.ts, nullptr));
  const CifBlock& b = blocks.at("job_phase1");
  EXPECT_EQ(b.items.at("_symmetry_space_group_name_H-M"), "P n m a");
  EXPECT_EQ(b.items.at("_space_group_name_H-M_alt"), "P n m a");
}

// A symbol that does not stand for the operators read is left out; the operators are given.
TEST(StructureCif, OperatorsOfAnotherGroupAreGivenWithoutTheSymbol) {
  test::TempDir dir;
  test::TestStore made;
  made->run.PcrCode = "job";
  fill_template(*made, TemplateKind::NeutronMagnetic);
  write_control_file(*made, 100, 100, 0.0f, 0.0f);
  test::TestStore ts;
  ASSERT_EQ(test::read_pcr(*ts, "job"), "");
  const auto blocks = parse_cif(structure_cif(*ts, nullptr));
  const CifBlock& b = blocks.at("job_phase1");
  EXPECT_EQ(b.items.count("_space_group_name_H-M_alt"), 0u);
  EXPECT_EQ(b.columns.at("_space_group_symop_operation_xyz"),
            (std::vector<std::string>{"x,y,z", "-x,y,-z", "-x,-y,-z", "x,-y,z"}));
  // The magnetic ions name their element and charge.
  EXPECT_EQ(b.columns.at("_atom_site_type_symbol"),
            (std::vector<std::string>{"Ba", "Ho3+", "Ni2+", "O", "O", "O"}));
  EXPECT_EQ(b.items.count("_pd_proc_ls_prof_R_factor"), 0u);
}

// Time of flight and energy give the fixed angle of the detector bank, from its 2 sin(theta):
// 2 asin(1.5 / 2) = 97.181 degrees, 2 asin(sqrt(2) / 2) = 90; other data, or no bank, none.
TEST(StructureCif, FixedAngleOfTheDetectorBank) {
  struct Case {
    int Uni;
    float two_sin;
    const char* angle;  // nullptr: no item
  };
  const Case cases[] = {{1, 1.5f, "97.181"},
                        {2, 1.41421356f, "90.000"},
                        {0, 1.5f, nullptr},
                        {1, 0.0f, nullptr},
                        {1, 2.5f, nullptr}};
  PbSO4 p;
  for (const Case& c : cases) {
    RunSettings& s = p.ts->settings();
    s.Uni = c.Uni;
    s.Global[global_slot::LAMBDA].value = c.two_sin;
    const CifBlock b = parse_cif(structure_cif(*p.ts, nullptr)).at("job_phase1");
    const std::string what =
        "Uni " + std::to_string(c.Uni) + ", 2sinTh " + std::to_string(c.two_sin);
    if (c.angle == nullptr) {
      EXPECT_EQ(b.items.count("_pd_meas_2theta_fixed"), 0u) << what;
    } else {
      ASSERT_EQ(b.items.count("_pd_meas_2theta_fixed"), 1u) << what;
      EXPECT_EQ(b.items.at("_pd_meas_2theta_fixed"), c.angle) << what;
    }
  }
}

TEST(StructureCif, WrittenThroughAReplacement) {
  PbSO4 p;
  p.dir.write("job.cif", "old\n");
  p.ts->files.write_faults.fail_after_bytes = 10;
  EXPECT_THROW(write_structure_cif(*p.ts), StopError);
  EXPECT_EQ(p.dir.read("job.cif"), "old\n");
  p.ts->files.write_faults = {};
  write_structure_cif(*p.ts);
  EXPECT_EQ(p.dir.read("job.cif"), structure_cif(*p.ts, nullptr));
}

// gemmi (Debian's python3-gemmi) reads the file: cell, space group, sites and the anisotropic
// oxygen. Skipped when it is not installed.
TEST(StructureCif, ReadByGemmi) {
  if (std::system("/usr/bin/python3 -c 'import gemmi' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-gemmi is not installed";
  PbSO4 p;
  write_structure_cif(*p.ts);
  const std::string script =
      "import gemmi\n"
      "s = gemmi.read_small_structure('job.cif')\n"
      "c = s.cell\n"
      "print('cell %.4f %.4f %.4f %.1f %.1f %.1f' % (c.a, c.b, c.c, c.alpha, c.beta, c.gamma))\n"
      "print('group', s.find_spacegroup().hm)\n"
      "print('sites', len(s.sites), len(s.get_all_unit_cell_sites()))\n"
      "for t in s.sites:\n"
      "    print(t.label, t.element.name, '%.4f %.4f %.4f %.3f %.5f' % (t.fract.x, t.fract.y,"
      " t.fract.z, t.occ, t.u_iso))\n"
      "a = s.sites[4].aniso\n"
      "print('aniso %.5f %.5f' % (a.u11, a.u12))\n";
  p.dir.write("read.py", script);
  const test::CommandRun run = test::run_command("/usr/bin/python3 read.py 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string& out = run.output;
  EXPECT_EQ(out,
            "cell 8.4800 5.3980 6.9580 90.0 90.0 90.0\n"
            "group P n m a\n"
            "sites 5 24\n"
            "Pb Pb 0.1879 0.2500 0.1670 1.000 0.01773\n"
            "S S 0.0654 0.2500 0.6843 1.000 0.00507\n"
            "O1 O 0.9082 0.2500 0.5954 1.000 0.02280\n"
            "O2 O 0.1935 0.2500 0.5432 1.000 0.01900\n"
            "O3 O 0.0811 0.0272 0.8086 1.000 0.03115\n"
            "aniso 0.03100 0.00232\n");  // U11 as written, to its deviation
}

}  // namespace
}  // namespace kestovar
