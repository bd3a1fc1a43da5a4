/*
 * Splits one fuzzing input into files and gives each input a fresh job in a single scratch folder
 * that lives for the whole process. The folder is made at the first call and is emptied before
 * every input's files are written.
 */
#include "fuzz_support.h"

#include <algorithm>

namespace kestovar::fuzz {

namespace {

// The scratch folder, made at the first input and removed at the exit of the process.
const scratch::ScratchFolder& scratch_folder() {
  static const scratch::ScratchFolder folder("kestovar-fuzz");
  return folder;
}

}  // namespace

// The first parts-1 separators cut the input, and the last part takes the rest, further separators
// included. For input "A\n=====\nB" and 3 parts the result is "A\n", "B" and "". Each part keeps
// the newline that ends its last line.
std::vector<std::string> split_parts(std::string_view input, size_t parts) {
  std::vector<std::string> out(parts);
  size_t k = 0, pos = 0;
  while (k + 1 < parts) {
    const size_t at = input.find("\n=====\n", pos);
    if (at == std::string_view::npos) break;
    out[k++] = std::string(input.substr(pos, at + 1 - pos));
    pos = at + 7;
  }
  out[k] = std::string(input.substr(std::min(pos, input.size())));
  return out;
}

scratch::ScratchJob scratch_job(const std::vector<std::pair<std::string, std::string>>& files) {
  const scratch::ScratchFolder& folder = scratch_folder();
  // Emptying the folder first keeps files written by an earlier input, including outputs of its
  // job, out of this input's job.
  folder.clear();
  for (const auto& [name, content] : files) folder.write(name, content);
  return scratch::ScratchJob(folder);
}

scratch::ScratchJob whole_job(std::string_view input) {
  const std::vector<std::string> part = split_parts(input, 3);
  return scratch_job({{"job.pcr", part[0]},
                      {"job.dat", part[1]},
                      {"job.bac", part[2]},
                      {"job.shp", part[2]},
                      {"job.cor", part[2]},
                      {"job1.hkl", part[2]},
                      {"job.irf", part[2]}});
}

}  // namespace kestovar::fuzz
