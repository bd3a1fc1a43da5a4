// Expansion of the generators, the reduced operator list, the symmetry listing and the
// operators read from the control file.
#include "symmetry/expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/stop.h"
#include "model/model_store.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "symmetry/operator_text.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

// Turns each operator into its text with operator_to_text and keeps the input order, so a whole
// expanded list can be compared against string literals in one EXPECT_EQ.
std::vector<std::string> texts(const std::vector<SymmetryOperator>& ops) {
  std::vector<std::string> out;
  for (const SymmetryOperator& op : ops) out.push_back(operator_to_text(op));
  return out;
}

// Linear search that only asks whether the text is present. It is used where the order of
// generation is not being pinned down.
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The expanded list comes out in generation order, and the inversion comes last. The stored group
// keeps only the first two of these four, because Cen 2 carries the inversion: 4 = Nop 2 × Cen 2 ×
// one lattice point.
TEST(Expansion, P21cInGenerationOrder) {
  SymmetryWork work;
  ASSERT_TRUE(expand_symbol("P 21/c", work));
  EXPECT_EQ(texts(expanded_operators(work)),
            (std::vector<std::string>{"x,y,z", "-x,y+1/2,-z+1/2", "x,-y+1/2,z+1/2", "-x,-y,-z"}));
  EXPECT_FALSE(work.NonCentro);
  SpaceGroup g;
  // The same work object that expand_symbol just filled is passed in here.
  ASSERT_TRUE(fill_group_from_symbol("P 21/c", work, g));
  EXPECT_EQ(g.Multiplicity, 4);
  EXPECT_EQ(g.Cen, 2);
  // ASSERT rather than EXPECT, because stored_operator is read at indices 1 and 2 next, and those
  // indices count from 1. The glide x,-y+1/2,z+1/2 is not stored; it is the inversion applied to
  // operator 2, taken modulo a lattice translation.
  ASSERT_EQ(g.Nop, 2);
  EXPECT_EQ(operator_to_text(stored_operator(g, 1)), "x,y,z");
  EXPECT_EQ(operator_to_text(stored_operator(g, 2)), "-x,y+1/2,-z+1/2");
  EXPECT_EQ(g.IntensityFactor, 4);
}

// In every row the expected values satisfy multiplicity = stored × cen × count and factor = (cen ×
// count)². For example, F m 3 m gives 24 × 2 × 4 = 192 and (2 × 4)² = 64.
TEST(Expansion, ReducedListsOfCentredAndCubicGroups) {
  const struct {
    const char* symbol;
    int multiplicity, stored, cen, count, factor;
    bool hexagonal;
  } cases[] = {{"C 2/c", 8, 2, 2, 2, 16, false},       {"F m 3 m", 192, 24, 2, 4, 64, false},
               {"P 63/m m c", 24, 12, 2, 1, 4, true},  {"R 3 m", 18, 6, 1, 3, 9, true},
               {"I 41/a m d", 32, 8, 2, 2, 16, false}, {"P 21 21 21", 4, 4, 1, 1, 1, false},
               {"R -3 m R", 12, 6, 2, 1, 4, false}};
  for (const auto& c : cases) {
    SpaceGroup g;
    // Each expectation streams the symbol, so a failure names the row of the table it came from.
    ASSERT_TRUE(space_group_from_symbol(c.symbol, g)) << c.symbol;
    EXPECT_EQ(g.Multiplicity, c.multiplicity) << c.symbol;
    EXPECT_EQ(g.Nop, c.stored) << c.symbol;
    EXPECT_EQ(g.Cen, c.cen) << c.symbol;
    EXPECT_EQ(g.lattice.count, c.count) << c.symbol;
    EXPECT_EQ(g.IntensityFactor, c.factor) << c.symbol;
    EXPECT_EQ(g.Hexagonal, c.hexagonal) << c.symbol;
  }
  SpaceGroup g;
  ASSERT_TRUE(space_group_from_symbol("F m 3 m", g));
  std::vector<int> numbers;
  // The op array counts from 1 to Nop. F m 3 m stores 24 operators, and their listing numbers,
  // once sorted, must be exactly 1 to 24, so each number appears once with no gap or repeat.
  for (int k = 1; k <= g.Nop; ++k) numbers.push_back(listing_number(g.op[k].rotation));
  std::sort(numbers.begin(), numbers.end());
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(numbers[k - 1], k);
  ASSERT_TRUE(space_group_from_symbol("P 63/m m c", g));
  numbers.clear();
  // The same check for the hexagonal range: the 12 stored operators of P 63/m m c cover the
  // listing numbers 1 to 12.
  for (int k = 1; k <= g.Nop; ++k) numbers.push_back(listing_number(g.op[k].rotation));
  std::sort(numbers.begin(), numbers.end());
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(numbers[k - 1], k);
}

TEST(Expansion, OriginsAtTheCentre) {
  SymmetryWork work;
  // Only membership is checked, so the operators may come in any order; the listed ones hold the
  // origin at the inversion centre. The same work object is expanded again for the second symbol.
  ASSERT_TRUE(expand_symbol("P n n n", work));
  std::vector<std::string> ops = texts(expanded_operators(work));
  for (const char* s : {"-x,-y,-z", "-x+1/2,-y+1/2,z", "x+1/2,y+1/2,-z"})
    EXPECT_TRUE(contains(ops, s)) << s;
  ASSERT_TRUE(expand_symbol("P b n m", work));
  ops = texts(expanded_operators(work));
  for (const char* s : {"-x+1/2,y+1/2,z", "x+1/2,-y+1/2,z+1/2", "x,y,-z+1/2"})
    EXPECT_TRUE(contains(ops, s)) << s;
}

TEST(Expansion, ImagesOfTheReferencePoint) {
  // Each coordinate of an image tells one row and its translation in twelfths.
  const char* ops[] = {"-x+y+1/3,-x+2/3,-z+5/6", "y+3/4,-x+1/4,z+1/2", "-z,x+1/6,y"};
  for (const char* text : ops) {
    SymmetryOperator op;
    std::string line = std::string("SYMM ") + text;
    // Columns count from 1, so column 6 is the first character after the five-character "SYMM "
    // prefix; the leading minus of the first case is therefore read.
    int column = 6;
    ASSERT_EQ(try_parse_operator(line, column, op).error, OperatorError::None);
    // The operator goes to its image of the reference point and is decoded back again, and the
    // rotation must come back unchanged.
    SymmetryOperator back = decode_image(reference_image(op));
    EXPECT_EQ(back.R, op.R) << text;
    for (int i = 0; i < 3; ++i) {
      // The translation is compared only after reduction into [0, 1). For example, a translation
      // of -0.25 gives -0.25 - floor(-0.25) = 0.75.
      float want = op.t[i] - std::floor(op.t[i]);
      EXPECT_NEAR(back.t[i], want, 1e-6) << text;
    }
  }
}

// Both generator codes are the inversion, so the expansion fails, and bad is set to the code it
// could not accept.
TEST(Expansion, InconsistentGeneratorsAreReported) {
  SymmetryWork work;
  work.info.Generator[1] = INVERSION_ROTATION_CODE;
  work.info.Generator[2] = INVERSION_ROTATION_CODE;  // the inversion twice
  int bad = 0;
  EXPECT_FALSE(expand_generators(work, &bad));
  EXPECT_EQ(bad, INVERSION_ROTATION_CODE);
  // Once the second generator is cleared, the expansion succeeds. The test then calls
  // build_rotation_list before it reads NonCentro and Multiplicity.
  work.info.Generator[2] = 0;
  EXPECT_TRUE(expand_generators(work, &bad));
  build_rotation_list(work);
  EXPECT_FALSE(work.NonCentro);
  EXPECT_EQ(work.Multiplicity(), 2);
}

TEST(Expansion, CentringCopiesAreRemovedOnlyFromGeneratedLists) {
  SpaceGroup g;
  // The lattice is reset before lattice_centring fills it for a C cell.
  g.lattice = LatticeCentring{};
  ASSERT_TRUE(lattice_centring("C 1", g.lattice));
  std::vector<SymmetryOperator> ops(2);
  ops[0].R = rotation_matrix(1);
  ops[1].R = rotation_matrix(1);
  ops[1].t = {0.5f, 0.5f, 0.0f};
  // With a C centring, the second operator is the identity plus the centring vector (1/2, 1/2, 0).
  // The true flag drops it as a copy, leaving one operator; with false, both are kept.
  EXPECT_TRUE(store_reduced_operators(ops, true, false, g));
  EXPECT_EQ(g.Nop, 1);
  EXPECT_TRUE(store_reduced_operators(ops, false, false, g));
  EXPECT_EQ(g.Nop, 2);
  // At most 48 are kept.
  std::vector<SymmetryOperator> many(49);
  // The translations k/64 for k = 0..48 are all distinct and below 1, so all 49 operators differ.
  // Storing stops at NEQV and reports false.
  for (size_t k = 0; k < many.size(); ++k) many[k].t = {k / 64.0f, 0, 0};
  EXPECT_FALSE(store_reduced_operators(many, false, false, g));
  EXPECT_EQ(g.Nop, NEQV);
}

TEST(SymmetryListing, GeneratedCase) {
  SpaceGroup g;
  ASSERT_TRUE(space_group_from_symbol("P 21/c", g));
  std::vector<std::string> want = {
      "",
      " => Symmetry information on space group: P 21/c              ",
      "",
      " -> The multiplicity of the general position is:   4",
      " -> The space group is centrosymmetric    ",
      " -> Lattice type  P: { 000 }" + std::string(39, ' '),
      " -> Reduced set of symmetry operators:",
      "  No.  IT   Symmetry symbol    Rotation part     Associated Translation",
      "   1: ( 1)   1            -->     ( x, y, z) + {  0.0000  0.0000  0.0000}",
      "   2: ( 3)   2 ( 0, y, 0) -->     (-x, y,-z) + {  0.0000  0.5000  0.5000}"};
  // The whole listing is compared line by line, trailing padding included; for P 21/c the lattice
  // line is padded with 39 blanks.
  EXPECT_EQ(symmetry_listing(g), want);
  ASSERT_TRUE(space_group_from_symbol("P 63/m m c", g));
  std::vector<std::string> l = symmetry_listing(g);
  EXPECT_EQ(l[5], " -> Lattice type  P: { 000 }" + std::string(39, ' '));
  EXPECT_EQ(l[9], "   2: ( 2)  3+ ( 0, 0, z) --> (  -y, x-y, z) + {  0.0000  0.0000  0.0000}");
  ASSERT_TRUE(space_group_from_symbol("F d 3 m", g));
  // For F, the lattice line lists the three centring vectors after 000.
  EXPECT_EQ(symmetry_listing(g)[5],
            " -> Lattice type  F: { 000;  0  1/2 1/2; 1/2  0  1/2; 1/2 1/2  0 }+");
}

}  // namespace
}  // namespace kestovar
