// Fuzzing target: the intensity data readers. The first byte of the input chooses the layout
// (Ins), the second the radiation, the abscissa unit, the step reduction and the keyword
// file; the rest is the data file job.dat.
#include <array>

#include "base/messages.h"
#include "data/intensity_data.h"
#include "fuzz_support.h"
#include "model/model_store.h"
#include "model/run_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestovar;
  if (size < 2) return 0;
  static constexpr std::array<int, 14> kLayouts = {0, 1, 2, 3, 4, -4, 5, 6, 7, 8, 9, 10, 11, 12};
  static constexpr std::array<int, 4> kJobs = {0, 1, -1, 3};
  const int layout = kLayouts[data[0] % kLayouts.size()];
  const uint8_t flags = data[1];
  scratch::ScratchJob job =
      fuzz::scratch_job({{"job.dat", std::string(fuzz::text_of(data + 2, size - 2))}});
  RunSettings& s = job.store().settings();
  s.Ins = layout;
  s.Job = kJobs[flags & 3];
  s.Uni = (flags >> 2) % 5;
  s.Ste = (flags & 0x20) ? 2 : 0;
  s.Rpa = (flags & 0x40) ? 1 : 0;
  job.run([](ModelStore& store) {
    if (store.settings().Rpa > 0) open_run_file(store, 4);
    read_intensity_data(store);
  });
  return 0;
}
