// The control-file writer: a written file reads back into the same model store, its layout,
// the replacement of the control file and the .new file, the atom-coordinate files and the
// solution files of the starting-configuration search.
#include "controlfile/control_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controlfile/job_reading.h"
#include "controlfile/store_compare.h"
#include "support/test_support.h"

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
  test::Reflections reflections = test::Reflections::Prepared;
};

// Every conditional line of the control file, read, written and read again, gives the same
// store; written again it gives the same text.
TEST(ControlFileWriter, WrittenFileReadsBackIntoTheSameStore) {
  const std::vector<RoundTrip> cases = {
      {"pbso4.pcr", ""},
      {"pbso4_symm.pcr", ""},
      {"pbso4_mixed.pcr", ""},
      {"split_pv.pcr", ""},
      {"mno_magnetic.pcr", ""},
      {"writer/xray_features.pcr", ""},
      {"writer/magnetic_features.pcr", "bac"},
      {"writer/tof.pcr", ""},
      {"writer/energy.pcr", ""},
      {"writer/refine.pcr", "data res"},
      {"writer/search.pcr", "data", test::Reflections::Skipped},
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
    ASSERT_EQ(test::read_job(*first, "job", c.reflections), "");
    ASSERT_EQ(write(*first), "");
    const bool in_place = first->settings().Pcr == 1;
    if (!in_place) fs::copy_file("job.new", "job.pcr", fs::copy_options::overwrite_existing);
    const std::string written = dir.read("job.pcr");

    test::TestStore second;
    ASSERT_EQ(test::read_job(*second, "job", c.reflections), "") << written;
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
    ASSERT_EQ(test::read_job(*ts, "job"), "");
    ASSERT_EQ(write(*ts, ControlFileTail{120, 30, 12.5f, 80.25f}), "");
    test::expect_golden(dir.read(ts->settings().Pcr == 1 ? "job.pcr" : "job.new"), c.golden);
  }
}

}  // namespace
}  // namespace kestovar
