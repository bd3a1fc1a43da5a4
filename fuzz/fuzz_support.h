// Shared pieces of the fuzzing targets: a scratch folder that is the current directory of the
// whole fuzzing process, a fresh job per input (the scratch job of scratch/scratch_job.h), and
// the one expected way out of a reader (the stop of the job, caught by the job's run). Anything
// else that leaves a target (a foreign exception, a signal, a sanitizer report) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch/scratch_job.h"

namespace kestovar::fuzz {

// The input as text.
inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits an input at the lines "=====" into files; missing parts are empty.
std::vector<std::string> split_parts(std::string_view input, size_t parts);

// A job for one input: the scratch folder of the process emptied, the given files written, a
// fresh store with the codes "job" (control file job.pcr, data job.dat) and the listings open.
// job.run(steps) runs the reader; the stop of the job is the expected way out.
scratch::ScratchJob scratch_job(const std::vector<std::pair<std::string, std::string>>& files);

// The job of an input of three parts: the control file, the data file, and the text of every
// other file a job may read (background, shifts, corrections, reflections, resolution).
scratch::ScratchJob whole_job(std::string_view input);

}  // namespace kestovar::fuzz
