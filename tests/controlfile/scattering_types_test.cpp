// Resolution of atom types to species, user entries and their failure messages.
#include "controlfile/scattering_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/stop.h"
#include "model/model_store.h"
#include "support/job_harness.h"
#include "tables/element_tables.h"
#include "tables/form_factor_fit.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

// Each test places phases in the job's atom array with add_phase and then resolves one phase at a
// time with resolve. Species found for one phase stay in the list for the next resolve. Cases that
// must start from scratch call initialise_tables again first.
class SpeciesTest : public ::testing::Test {
 protected:
  test::ReadJob job;
  // Counts the atoms placed so far across all phases, so each new phase continues the 1-based
  // numbering after the earlier ones. A case that restarts sets it back to 0 itself.
  int atoms = 0;  // atoms placed so far

  // The element tables must be loaded before any add_phase or resolve.
  void SetUp() override { initialise_tables(*job); }

  // Places a phase with the given atom types after the atoms of the earlier phases.
  void add_phase(int n, int jbt, const std::vector<std::string>& types) {
    Phase& ph = job->phase(n);
    ph.Jbt = jbt;
    ph.Nat = static_cast<int>(types.size());
    // Example: phase 1 with two types takes atoms 1 and 2, so phase 2 gets FirstAtom 3.
    ph.FirstAtom = atoms + 1;
    for (const std::string& t : types) {
      // The pre-increment makes the first atom index 1.
      AtomSite& a = job->job->atoms[++atoms];
      // Types are padded to 4 characters, which is why the expected names and messages read like
      // "pb  " or "*Xx  *".
      a.Type = text::pad(t, 4);
      a.phase = n;
    }
  }

  AtomSite& atom(int i) { return job->job->atoms[i]; }
  const SpeciesList& species() { return job->job->species; }

  // Resolves phase n; returns the stop text, "" when it went through.
  std::string resolve(int n, ScatteringOptions options) {
    // job.run turns a stop into its text and returns "" otherwise. The phase's own Nat gives the
    // number of atoms to resolve.
    return job.run([&](ModelStore& store) {
      resolve_scattering_types(store, n, store.phase(n).Nat, options);
    });
  }

  // The listing split into lines, so tests can index the headings and the per-species lines.
  std::vector<std::string> listing() { return test::lines_of(job.listing()); }

  // The column picks the dispersion column. With the default 3, the first test reads Dfp from
  // column 3 and Dfpp from column 8 of the dispersion row.
  static ScatteringOptions xray(int column = 3) { return {Radiation::Xray, column, {}}; }
  static ScatteringOptions neutron() { return {Radiation::Neutron, 3, {}}; }
  // Neutrons, with the atoms whose type begins with "M" carrying a moment.
  static ScatteringOptions neutron_magnetic() {
    // The predicate is asked per atom. Here it is true for every type whose first character is
    // 'M'.
    return {Radiation::Neutron, 3, [](const AtomSite& a) { return a.Type[0] == 'M'; }};
  }
};

TEST_F(SpeciesTest, XrayTypeIsMatchedWithoutRegardToCase) {
  add_phase(1, 0, {"Fe+3", "FE+3", "fe+3"});
  // All three spellings resolve to one species, whose coefficients are those stored under the
  // lower-case key "fe+3".
  ASSERT_EQ(resolve(1, xray()), "");
  EXPECT_EQ(species().N, 1);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(atom(i).Species, 1);
  const Species& sp = species().entry[1];
  const XrayEntry& e = kXrayTable[find_xray("fe+3")];
  for (int k = 0; k < 9; ++k) EXPECT_EQ(sp.Coeff[k + 1], e.coeff[k]);
  EXPECT_EQ(sp.Dfp, kDispersionTable[e.row][3]);
  EXPECT_EQ(sp.Dfpp, kDispersionTable[e.row][8]);
  const auto out = listing();
  // Two heading lines, then one line for the single species, printed in upper case.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], " => Scattering coefficients from internal table");
  EXPECT_EQ(out[1], " => X-ray scattering coeff. (A1,B1,A2,...C,Dfp,Dfpp)");
  EXPECT_EQ(out[2].substr(0, 6), " FE+3 ");
}

TEST_F(SpeciesTest, XrayListingLineAndDispersionColumn) {
  add_phase(1, 0, {"Fe"});
  ASSERT_EQ(resolve(1, xray(4)), "");  // Mo K-alpha
  // Name, nine coefficients, then Dfp and Dfpp taken from dispersion column 4.
  EXPECT_EQ(listing()[2],
            " FE     11.7695   4.7611   7.3573   0.3072   3.5222  15.3535   2.3045  76.8805"
            "   1.0369   0.3010   0.8450");
}

TEST_F(SpeciesTest, NeutronTypeIsMatchedAsWritten) {
  add_phase(1, 0, {"FE"});
  ASSERT_EQ(resolve(1, neutron()), "");
  EXPECT_EQ(species().entry[1].Dfp, 0.945f);
  const auto out = listing();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], " => Scattering lengths:");
  EXPECT_EQ(out[2], " FE     0.9450");

  // The tables are reloaded before the second half. There the neutron key must match as written,
  // so "Fe" fails where "FE" was found.
  initialise_tables(*job);
  add_phase(2, 0, {"Fe"});
  EXPECT_EQ(resolve(2, neutron()), " Some scattering length NOT FOUND");
  // The stop text only says a length is missing. The screen's last line names the padded type
  // between asterisks.
  EXPECT_EQ(job.screen().back(), " => scattering length NOT FOUND for *Fe  *");
}

TEST_F(SpeciesTest, SpeciesAreSharedByPhasesAndLimitedToSixteen) {
  add_phase(1, 0, {"O", "Si"});
  add_phase(2, 0, {"O"});
  ASSERT_EQ(resolve(1, xray()), "");
  ASSERT_EQ(resolve(2, xray()), "");
  EXPECT_EQ(species().N, 2);
  EXPECT_EQ(atom(3).Species, atom(1).Species);
  // Phase 1 gives two headings plus lines for O and Si, and phase 2 adds only its two headings: 6
  // lines in all.
  const auto out = listing();
  EXPECT_EQ(out.size(), 6u);  // phase 2 prints its headings only

  initialise_tables(*job);
  // Seventeen types against a limit of 16. The run stops at the seventeenth, and N stays at 16.
  add_phase(3, 0,
            {"h", "he", "li", "be", "b", "c", "n", "o", "f", "ne", "na", "mg", "al", "si", "p", "s",
             "cl"});
  EXPECT_EQ(resolve(3, xray()), " Too many chemical species");
  EXPECT_EQ(job.screen().back(), " => Maximum number of chemical species: 16");
  EXPECT_EQ(species().N, 16);
}

// Phases of one run that use different radiations keep their species apart: an X-ray "Pb"
// after a neutron "PB" gets form-factor coefficients, not the scattering length, and a
// neutron "o" is no key of the length table even when an X-ray "o" came first.
TEST_F(SpeciesTest, SpeciesOfOtherRadiationsAreNotReused) {
  add_phase(1, 0, {"PB", "O"});
  add_phase(2, 0, {"Pb", "O"});
  add_phase(3, 0, {"o"});
  ASSERT_EQ(resolve(1, neutron()), "");
  ASSERT_EQ(resolve(2, xray()), "");
  // PB and O from neutrons, and pb and O from X-rays: the shared O counts twice.
  EXPECT_EQ(species().N, 4);
  const Species& pb = species().entry[atom(3).Species];
  EXPECT_EQ(pb.Name, "pb  ");
  EXPECT_EQ(pb.Coeff[1], kXrayTable[find_xray("pb  ")].coeff[0]);
  EXPECT_NE(atom(4).Species, atom(2).Species);
  // Atom 2 is the neutron O, so its Dfp holds the scattering length rather than a dispersion term.
  EXPECT_EQ(species().entry[atom(2).Species].Dfp, 0.5803f);

  EXPECT_EQ(resolve(3, neutron()), " Some scattering length NOT FOUND");
  EXPECT_EQ(job.screen().back(), " => scattering length NOT FOUND for *o   *");
}

TEST_F(SpeciesTest, UserEntryWinsOverInternalTable) {
  struct Case {
    ScatteringOptions options;
    const char* label;
  };
  // Each label follows its radiation's matching rule: lower case for X-rays, which ignore case,
  // and "Cu" exactly as written for neutrons.
  const Case cases[] = {{xray(), "cu  "}, {neutron(), "Cu  "}};
  for (const Case& c : cases) {
    initialise_tables(*job);
    RunSettings& s = job->settings();
    s.Nsc = 1;
    s.Scatter[1] = ScatteringEntry{};
    s.Scatter[1].label = c.label;
    s.Scatter[1].v1 = 0.5f;
    // Index 0 is not used. The check on Coeff[9] and the Dfp of 0.5 from v1 show the user entry
    // was taken instead of the internal one.
    s.Scatter[1].coeff = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Restarting the atom count puts each case's two atoms at indices 1 and 2 again.
    atoms = 0;
    add_phase(1, 0, {"Cu", "Cu"});
    ASSERT_EQ(resolve(1, c.options), "") << c.label;
    EXPECT_EQ(species().N, 1) << c.label;
    EXPECT_EQ(atom(1).Species, 1);
    EXPECT_EQ(atom(2).Species, 1);
    EXPECT_EQ(species().entry[1].Dfp, 0.5f);
    EXPECT_EQ(species().entry[1].Coeff[9], 9.0f);
  }
}

TEST_F(SpeciesTest, UserTableIsCopiedIntoItsSpecies) {
  RunSettings& s = job->settings();
  // A negative Nsc with npoints pairs of s and f (index 0 unused) makes a table species. The test
  // expects that table to be copied into NTab and TabF and counted in NUser.
  s.Nsc = -1;
  s.Scatter[1].label = "ox  ";
  s.Scatter[1].npoints = 3;
  s.Scatter[1].s = {0, 0.0f, 0.1f, 0.2f};
  s.Scatter[1].f = {0, 8.0f, 7.0f, 5.5f};
  add_phase(1, 0, {"ox"});
  ASSERT_EQ(resolve(1, xray()), "");
  const Species& sp = species().entry[1];
  EXPECT_EQ(sp.NTab, 3);
  EXPECT_EQ(sp.TabF[3], 5.5f);
  EXPECT_EQ(species().NUser, 1);
  const auto out = listing();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "     *(Tables for Linear Interpolation)*");
}

TEST_F(SpeciesTest, MagneticAtomOfCrystalAndMagneticPhase) {
  add_phase(1, 10, {"MNI2", "O", "MV3"});
  ASSERT_EQ(resolve(1, neutron_magnetic()), "");
  // The phase's Jbt of 10 gives each magnetic atom a crystal species named without the magnetic
  // prefix (NI, V). It also gives a separate magnetic species under the full type.
  const SpeciesList& sl = species();
  EXPECT_EQ(sl.entry[atom(1).Species].Name, "NI  ");
  EXPECT_EQ(sl.entry[atom(1).Species].Dfp, 1.03f);
  EXPECT_EQ(sl.entry[atom(3).Species].Name, "V   ");
  const Species& mag = sl.entry[atom(1).MagSpecies];
  EXPECT_EQ(mag.Name, "MNI2");
  const MagneticEntry& e = kMagneticTable[find_magnetic("MNI2")];
  for (int k = 0; k < 7; ++k) EXPECT_EQ(mag.Coeff[k + 1], e.coeff[k]);
  EXPECT_EQ(mag.Dfp, 0.0f);
  // O does not match the predicate, so it gets no magnetic species.
  EXPECT_EQ(atom(2).MagSpecies, 0);
  EXPECT_EQ(sl.entry[atom(3).MagSpecies].Name, "MV3 ");
  const auto out = listing();
  EXPECT_EQ(out[1], " => Scattering lengths:");
  EXPECT_EQ(out[5], " => Magnetic form-factor coeff. (A,a,B,b,C,c,D)");
  EXPECT_EQ(out[6], " MNI2    0.0163  35.8826   0.3916  13.2233   0.6052   4.3388  -0.0133");
}

TEST_F(SpeciesTest, PurelyMagneticPhaseHasOnlyMagneticSpecies) {
  // With Jbt -1, the type itself is the atom's only species, even with plain neutron options.
  add_phase(1, -1, {"MFE3"});
  ASSERT_EQ(resolve(1, neutron()), "");
  EXPECT_EQ(species().N, 1);
  EXPECT_EQ(species().entry[atom(1).Species].Name, "MFE3");
  EXPECT_EQ(atom(1).MagSpecies, 0);

  add_phase(2, 5, {"MXX9"});
  // For a phase with Jbt 5, an unknown magnetic type stops with the coefficients message, not the
  // scattering-length one.
  EXPECT_EQ(resolve(2, neutron()), " Some scattering coefficients NOT FOUND");
  EXPECT_EQ(job.screen().back(), " => Scattering coefficients NOT FOUND for *MXX9*");
}

TEST_F(SpeciesTest, ObjectTypesAreCountedPerPhase) {
  add_phase(1, 0, {"SPHS", "O", "FUD4"});
  ASSERT_EQ(resolve(1, neutron()), "");
  // The object types get negative codes instead of list entries. NObjects counts them, and only O
  // adds a species.
  EXPECT_EQ(atom(1).Species, -1);
  EXPECT_EQ(atom(3).Species, -10);
  EXPECT_GT(atom(2).Species, 0);
  EXPECT_EQ(job->phase(1).NObjects, 2);
  EXPECT_EQ(species().N, 1);
  EXPECT_EQ(listing()[2], " SPHS  Form-factor of an user-supplied object   ");
}

TEST_F(SpeciesTest, XrayTypeNotFound) {
  add_phase(1, 0, {"O", "Xx"});
  EXPECT_EQ(resolve(1, xray()), " Some scattering coefficients NOT FOUND");
  const std::string msg = " => Scattering coefficients NOT FOUND for *Xx  *";
  EXPECT_EQ(job.screen().back(), msg);
  // The failure line is the last one both on screen and in the listing.
  EXPECT_EQ(listing().back(), msg);
}

TEST_F(SpeciesTest, KindTwoEntryTakesInternalCoefficients) {
  ScatteringEntry& en = job->settings().Scatter[1];
  en.label = "Fe+3";
  en.v1 = -1.0f;
  // A negative v1 marks the kind the test name calls two. The lookup copies the internal
  // coefficients into coeff[1..9] and leaves v1 as it was.
  lookup_user_xray(*job, 1);
  EXPECT_TRUE(en.has_coefficients);
  const XrayEntry& e = kXrayTable[find_xray("fe+3")];
  for (int k = 0; k < 9; ++k) EXPECT_EQ(en.coeff[k + 1], e.coeff[k]);
  EXPECT_EQ(en.v1, -1.0f);

  job->settings().Scatter[2].label = "fe+9";
  try {
    // An unknown label must throw StopError. FAIL is reached only if the call returns normally.
    lookup_user_xray(*job, 2);
    FAIL() << "no stop";
  } catch (const StopError& stop) {
    EXPECT_EQ(stop.text(), " Some scattering coefficients NOT FOUND");
  }
  EXPECT_EQ(job.screen().back(), " => Scattering coefficients NOT FOUND for *fe+9*");
}

TEST_F(SpeciesTest, FitOfUserEntryStoresItsCoefficients) {
  ScatteringEntry& en = job->settings().Scatter[1];
  en.label = "ab  ";
  en.s = {0, 0.0f, 0.2f, 0.4f, 0.6f};
  en.f = {0, 6.0f, 5.0f, 3.5f, 2.5f};
  // Fits the four points. The test expects the fitted form factor to reproduce each f within 1e-3
  // and coeff[5] to be exactly 0.
  fit_user_table(*job, 1, 4);
  EXPECT_TRUE(en.has_coefficients);
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(form_factor_value(en.coeff, en.s[k]), en.f[k], 1e-3f);
  EXPECT_EQ(en.coeff[5], 0.0f);
}

}  // namespace
}  // namespace kestovar
