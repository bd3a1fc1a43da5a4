// Shared pieces of the fuzzing targets: a scratch folder that is the current directory of the
// whole fuzzing process, a fresh job store per input, and the one expected way out of a
// reader (the stop of the job). Anything else that leaves a target (a foreign exception, a
// signal, a sanitizer report) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model_store.h"
#include "ui/console_ui.h"

namespace kestovar::fuzz {

// The input as text.
inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits an input at the lines "=====" into files; missing parts are empty.
std::vector<std::string> split_parts(std::string_view input, size_t parts);

// A job for one input: the scratch folder emptied, the given files written, a fresh store
// with the codes "job" (control file job.pcr, data job.dat) and the listings open.
class ScratchJob {
 public:
  explicit ScratchJob(const std::vector<std::pair<std::string, std::string>>& files);
  ~ScratchJob();
  ModelStore& store() { return *store_; }
  // Runs the steps; the stop of the job is the expected way out.
  void run(const std::function<void(ModelStore&)>& steps);

 private:
  ui::RecordingUi window_;
  std::unique_ptr<ModelStore> store_;
};

}  // namespace kestovar::fuzz
