#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/messages.h"
#include "base/stop.h"
#include "model/run_files.h"

namespace kestovar::fuzz {

namespace {

namespace fs = std::filesystem;

// The scratch folder, made once per process under the temporary folder and removed at exit.
const fs::path& scratch_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kestovar-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    fs::current_path(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::current_path(fs::temp_directory_path(), ec);
      fs::remove_all(scratch_folder(), ec);
    });
    return fs::path(pattern);
  }();
  return folder;
}

void empty_folder(const fs::path& folder) {
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

}  // namespace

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

ScratchJob::ScratchJob(const std::vector<std::pair<std::string, std::string>>& files) {
  const fs::path& folder = scratch_folder();
  empty_folder(folder);
  for (const auto& [name, content] : files) {
    std::ofstream f(folder / name, std::ios::binary);
    f << content;
  }
  store_ = std::make_unique<ModelStore>(window_);
  store_->run.PcrCode = "job";
  store_->run.DatFile = "job";
  open_run_file(*store_, 2);
}

ScratchJob::~ScratchJob() {
  store_->files.close_all();
}

void ScratchJob::run(const std::function<void(ModelStore&)>& steps) {
  try {
    steps(*store_);
  } catch (const StopError&) {
    // The expected end of a reader given bad input.
  }
}

}  // namespace kestovar::fuzz
