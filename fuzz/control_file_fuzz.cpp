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
  scratch::ScratchJob job = fuzz::whole_job(fuzz::text_of(data, size));
  job.run([](ModelStore& store) {
    open_run_file(store, 1);
    read_control_file(store);
  });
  return 0;
}
