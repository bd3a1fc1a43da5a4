// Fuzzing target: the instrumental resolution file. The first byte chooses the selector
// (Res 1 to 4); the rest is the file. A file that was read gives the instrumental terms of
// reflections over the whole angular range.
#include <cmath>

#include "data/resolution_file.h"
#include "fuzz_support.h"
#include "model/model_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestovar;
  if (size < 1) return 0;
  scratch::ScratchJob job =
      fuzz::scratch_job({{"job.irf", std::string(fuzz::text_of(data + 1, size - 1))}});
  RunSettings& s = job.store().settings();
  s.Res = 1 + data[0] % 4;
  s.ResolutionFile = "job.irf";
  job.run([](ModelStore& store) {
    resolution_read(store);
    for (float tt = 1.0f; tt < 180.0f; tt += 7.0f) {
      const float t = std::tan(tt * 0.5f * 0.0174533f);
      resolution_terms(store.job->resolution, store.settings().Res, 1, tt, t * t, t);
      resolution_terms(store.job->resolution, store.settings().Res, 2, tt, t * t, t);
    }
  });
  return 0;
}
