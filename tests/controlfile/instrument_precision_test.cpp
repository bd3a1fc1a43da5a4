// The rewritten control file of a time-of-flight job keeps its instrument constants (zero,
// Dtt1, Dtt2, the detector value, the Gaussian and Lorentzian width terms and the exponential
// rise and decay) at the precision they were given, so that a second run starts from the same
// instrument; values that fit their layout keep it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/stop.h"
#include "controlfile/control_file_writer.h"
#include "model/model_store.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

std::string tof_fixture() {
  return test::TempDir::read_file(fs::path(KESTOVAR_TEST_DIR) /
                                  "controlfile/fixtures/writer/tof.pcr");
}

TEST(InstrumentPrecision, TimeOfFlightConstantsReadBackUnchanged) {
  // The constants of a real instrument, given with more decimals than the layouts show.
  std::string pcr = tof_fixture();
  pcr = test::replaced(pcr, "    -2.000    0.00  6000.000    0.00    -1.000    0.00 1.5000000",
                       " -51.9252236832 0.00 22598.5929189 0.00 0.608482413519 0.00 1.41421356");
  pcr = test::replaced(pcr, "     0.000    10.000     0.000     0.000",
                       " 84.5341148902 -316.074927848 359.628514515 0.000");
  pcr = test::replaced(pcr, "  0.00000 0.00000 0.10000 0.05000 0.20000 0.01000",
                       "  0.00000 0.00000 0.0 0.0192205621316 0.113971083793 0.0695794246829");
  test::TempDir dir;
  dir.write("job.pcr", pcr);
  test::TestStore first;
  ASSERT_EQ(test::read_pcr(*first, "job"), "");
  try {
    write_control_file(*first, 100, 100, 0.0f, 0.0f);
  } catch (const StopError& e) {
    FAIL() << e.text();
  }
  const std::string written = dir.read("job.pcr");
  EXPECT_NE(written.find("\n-51.925224    0.00 22598.594    0.00 0.6084824    0.00 1.4142135"),
            std::string::npos)
      << written;
  test::TestStore second;
  ASSERT_EQ(test::read_pcr(*second, "job"), "") << written;
  const RunSettings& a = first->settings();
  const RunSettings& b = second->settings();
  for (int k : {global_slot::ZERO, global_slot::SHIFT1, global_slot::SHIFT2, global_slot::LAMBDA})
    EXPECT_EQ(a.Global[k].value, b.Global[k].value) << "global slot " << k;
  for (int k : {3, 4, 5, 14, 35, 36, 37, 46, 47, 48})
    EXPECT_EQ(first->phase(1).slot[k].value, second->phase(1).slot[k].value) << "slot " << k;
  // A value that fits its layout keeps it.
  EXPECT_NE(written.find("\n     0.000     1.000     0.000     0.000     0.000\n"),
            std::string::npos)
      << written;
  // Without a term in 1/d the line keeps its seven fields.
  EXPECT_EQ(written.find("DttInv"), std::string::npos) << written;
}

// The time-of-flight term in 1/d comes after the codeword and MORE fields of the global line;
// it and its codeword are written back, at their precision, only when in use.
TEST(InstrumentPrecision, TimeOfFlightInverseTermReadBackUnchanged) {
  std::string pcr = tof_fixture();
  pcr = test::replaced(pcr, "    -2.000    0.00  6000.000    0.00    -1.000    0.00 1.5000000",
                       " -51.9252236832 0.00 22598.5929189 0.00 0.608482413519 0.00 1.41421356"
                       "   0.00   0  43.7163363246 0.00");
  test::TempDir dir;
  dir.write("job.pcr", pcr);
  test::TestStore first;
  ASSERT_EQ(test::read_pcr(*first, "job"), "");
  EXPECT_FLOAT_EQ(first->settings().Global[global_slot::DTT_INV].value, 43.7163363246f);
  try {
    write_control_file(*first, 100, 100, 0.0f, 0.0f);
  } catch (const StopError& e) {
    FAIL() << e.text();
  }
  const std::string written = dir.read("job.pcr");
  EXPECT_NE(written.find("  2sinTh    Code More    DttInv    Code\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find(" 1.4142135    0.00   0 43.716335    0.00\n"), std::string::npos)
      << written;
  test::TestStore second;
  ASSERT_EQ(test::read_pcr(*second, "job"), "") << written;
  EXPECT_EQ(first->settings().Global[global_slot::DTT_INV].value,
            second->settings().Global[global_slot::DTT_INV].value);
  EXPECT_EQ(first->settings().More, second->settings().More);
}

}  // namespace
}  // namespace kestovar
