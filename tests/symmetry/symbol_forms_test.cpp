// Compact and CIF forms of space-group symbols read as the group of their spaced symbol.
#include "symmetry/symbol_forms.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "model/model_store.h"
#include "support/test_support.h"
#include "symmetry/expansion.h"
#include "symmetry/symbol_interpreter.h"

namespace kestovar {
namespace {

using Key = std::array<int, 12>;

// The general position of a symbol as rotation rows and translations in twelfths.
std::set<Key> operators_of(const std::string& symbol) {
  SpaceGroup g;
  std::set<Key> ops;
  if (!space_group_from_symbol(symbol, g)) return ops;
  for (const SymmetryOperator& op : general_positions(g)) {
    Key k{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) k[static_cast<size_t>(3 * i + j)] = op.R[i][j];
    for (int i = 0; i < 3; ++i) {
      int t = static_cast<int>(std::lround(op.t[i] * 12.0f)) % 12;
      k[static_cast<size_t>(9 + i)] = t < 0 ? t + 12 : t;
    }
    ops.insert(k);
  }
  return ops;
}

struct FormCase {
  const char* typed;
  const char* spaced;  // the symbol the interpreter reads
};

TEST(SymbolForms, TypedFormsGiveTheGroupOfTheirSpacedSymbol) {
  const FormCase cases[] = {
      {"Pnma", "P n m a"},
      {"P63/m", "P 63/m"},
      {"P 63/m", "P 63/m"},
      {"P21/c", "P 21/c"},
      {"p21/c", "P 21/c"},
      {"Fd-3m", "F d 3 m"},
      {"F d -3 m", "F d 3 m"},
      {"F m -3 m", "F m 3 m"},
      {"Fm-3m", "F m 3 m"},
      {"Ia-3d", "I a 3 d"},
      {"R-3c", "R -3 c"},
      {"P42/mnm", "P 42/m n m"},
      {"P-421m", "P -4 21 m"},
      {"I41/amd", "I 41/a m d"},
      {"P6_3/mmc", "P 63/m m c"},
      {"P 6_3/m m c", "P 63/m m c"},
      {"Cmce", "C m c a"},
      {"Cmca", "C m c a"},
      {"C m c e", "C m c a"},
      {"Pm-3", "P m 3"},
      {"P4212", "P 4 21 2"},
      {"P42212", "P 42 21 2"},
      {"P3121", "P 31 2 1"},
      {"P3112", "P 31 1 2"},
      {"P312", "P 3 1 2"},
      {"P-31c", "P -3 1 c"},
      {"R32", "R 3 2"},
      {"R-3m:H", "R -3 m"},
      {"R -3 m :R", "R -3 m R"},
      {"R3R", "R 3 R"},
      {"P213", "P 21 3"},
      {"I4132", "I 41 3 2"},
      {"P4332", "P 43 3 2"},
      {"P6122", "P 61 2 2"},
      {"P-6m2", "P -6 m 2"},
      {"P121/c1", "P 1 21/c 1"},
      {"C2/c", "C 2/c"},
      {"P-1", "P -1"},
      {"Fd-3m:2", "F d 3 m"},
      {"'P 21/n'", "P 21/n"},
      {"P21/n21/m21/a", "P 21/n 21/m 21/a"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(readable_symbol(c.typed), c.spaced);
    const std::set<Key> spaced = operators_of(c.spaced);
    ASSERT_FALSE(spaced.empty());
    EXPECT_EQ(operators_of(c.typed), spaced);
  }
}

// The glide e of the current tables: each symbol stands for its older symbol, in the same
// setting and with the same origin.
const FormCase kGlideE[] = {
    {"Aem2", "A b m 2"}, {"Bme2", "B m a 2"}, {"B2em", "B 2 c m"}, {"C2me", "C 2 m b"},
    {"Cm2e", "C m 2 a"}, {"Ae2m", "A c 2 m"}, {"Aea2", "A b a 2"}, {"Bbe2", "B b a 2"},
    {"B2eb", "B 2 c b"}, {"C2ce", "C 2 c b"}, {"Cc2e", "C c 2 a"}, {"Ae2a", "A c 2 a"},
    {"Cmce", "C m c a"}, {"Ccme", "C c m b"}, {"Aema", "A b m a"}, {"Aeam", "A c a m"},
    {"Bbem", "B b c m"}, {"Bmeb", "B m a b"}, {"Cmme", "C m m a"}, {"Aemm", "A b m m"},
    {"Bmem", "B m c m"}, {"Ccce", "C c c a"}, {"Aeaa", "A b a a"}, {"Bbeb", "B b c b"},
};

TEST(SymbolForms, GlideEIsTheOlderGlide) {
  for (const FormCase& c : kGlideE) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(readable_symbol(c.typed), c.spaced);
    std::string spaced;
    for (const char* k = c.typed; *k; ++k) spaced += std::string(spaced.empty() ? "" : " ") + *k;
    EXPECT_EQ(readable_symbol(spaced), c.spaced);
    EXPECT_FALSE(operators_of(c.typed).empty());
  }
  EXPECT_EQ(readable_symbol("Pmme"), "");  // no such symbol
}

// The same correspondence as an independent table gives it (gemmi, when installed).
TEST(SymbolForms, GlideEAgreesWithGemmi) {
  if (std::system("/usr/bin/python3 -c 'import gemmi' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-gemmi is not installed";
  std::string script = "import gemmi\nfor n in [";
  for (const FormCase& c : kGlideE) script += std::string("'") + c.typed + "',";
  script += "]:\n    print(n + '|' + gemmi.find_spacegroup_by_name(n).hm)\n";
  test::TempDir dir;
  dir.write("e.py", script);
  const test::CommandRun run = test::run_command("/usr/bin/python3 e.py 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  int checked = 0;
  for (const std::string& line : test::lines_of(run.output)) {
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    EXPECT_EQ(readable_symbol(line.substr(0, bar)), line.substr(bar + 1)) << line;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(std::size(kGlideE)));
}

TEST(SymbolForms, WrongSymbolsStayWrong) {
  // Blanks the user typed separate fields; a screw digit must be below its axis; origin
  // choice 1 is not the program's.
  for (const char* bad : {"P 2 1/c", "P 21 /c", "P5", "X222", "P2/c/c", "Fd-3m:1", "Pnnn:1",
                          "P 21/c :3", "P-2", "Pm-3-3", "R31", "P4/mm/m", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(readable_symbol(bad), "");
    EXPECT_FALSE(interpret_symbol(bad).ok());
  }
  // A symbol that reads as written is taken as written.
  EXPECT_EQ(readable_symbol("P 21/c"), "P 21/c");
  EXPECT_EQ(readable_symbol("P b n m"), "P b n m");
}

// The CIF writes a centrosymmetric cubic symbol with the bar of the tables ("F m -3 m"); every
// such symbol reads back as the group of the control file's symbol.
TEST(SymbolForms, CubicSymbolsOfTheCifReadBack) {
  for (const char* written : {"P m -3", "P n -3", "F m -3", "F d -3", "I m -3", "P a -3", "I a -3",
                              "P m -3 m", "P n -3 n", "P m -3 n", "P n -3 m", "F m -3 m",
                              "F m -3 c", "F d -3 m", "F d -3 c", "I m -3 m", "I a -3 d"}) {
    SCOPED_TRACE(written);
    std::string older = written;
    older.erase(older.find('-'), 1);
    EXPECT_EQ(readable_symbol(written), older);
    EXPECT_EQ(operators_of(written), operators_of(older));
  }
}

// The listing says which spaced symbol a typed form was read as.
TEST(SymbolForms, ListingNamesTheSymbolRead) {
  test::TestStore ts;
  interpret_symbol(*ts, "P6_3/mmc", 0, 6);
  interpret_symbol(*ts, "P 63/m m c", 0, 6);
  const std::vector<std::string> want = {"", " => The SPACE GROUP is: P6_3/mmc            ",
                                         "", " => The symbol is read as: P 63/m m c",
                                         "", " => The SPACE GROUP is: P 63/m m c          ",
                                         ""};
  EXPECT_EQ(ts.window.lines, want);
}

struct ReferenceSetting {
  int number;
  const char* symbol;
  const char* operators;
};

const ReferenceSetting kReference[] = {
#include "setting_reference.inc"
};

std::set<Key> parse(const std::string& text) {
  std::set<Key> ops;
  std::istringstream in(text);
  std::string one;
  while (std::getline(in, one, ';')) {
    std::istringstream v(one);
    Key k{};
    for (int& x : k) v >> x;
    ops.insert(k);
  }
  return ops;
}

// Every tabulated setting typed without blanks ("P 1 21/c 1" as "P121/c1", "P 42 21 2" as
// "P42212") gives the operators of the independent table.
TEST(SymbolForms, EveryTabulatedSettingWithoutBlanks) {
  const std::set<std::string> not_symbols = {"P 21212(a)", "C 2 2 21a)", "C 2 2 2a", "F 2 2 2a",
                                             "I 2 2 2a",   "P 42 21 2a", "I 2 3a",   "C -4 2 b"};
  int compared = 0;
  for (const ReferenceSetting& r : kReference) {
    if (not_symbols.count(r.symbol)) continue;
    std::string compact;
    for (const char* c = r.symbol; *c; ++c)
      if (*c != ' ') compact += *c;
    SCOPED_TRACE(compact);
    EXPECT_EQ(operators_of(compact), parse(r.operators)) << readable_symbol(compact);
    ++compared;
  }
  EXPECT_GT(compared, 500);
}

}  // namespace
}  // namespace kestovar
