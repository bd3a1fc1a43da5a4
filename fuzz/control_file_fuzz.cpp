// Fuzzing target: the whole reading of a control file. The input holds up to three files
// separated by lines "=====": the control file job.pcr, the data file job.dat and one
// auxiliary file written under every name a control file may ask for (background, numerical
// profile, corrections, reflection file of phase 1, resolution file job.irf).
#include "base/messages.h"
#include "fuzz_support.h"
#include "model/run_files.h"
#include "run/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestovar;
  const std::vector<std::string> part = fuzz::split_parts(fuzz::text_of(data, size), 3);
  scratch::ScratchJob job = fuzz::scratch_job({{"job.pcr", part[0]},
                                               {"job.dat", part[1]},
                                               {"job.bac", part[2]},
                                               {"job.shp", part[2]},
                                               {"job.cor", part[2]},
                                               {"job1.hkl", part[2]},
                                               {"job.irf", part[2]}});
  job.run([](ModelStore& store) {
    open_run_file(store, 1);
    read_control_file(store);
  });
  return 0;
}
