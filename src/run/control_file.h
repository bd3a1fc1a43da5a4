// Reading the whole control file of a job, and the starting template.
#pragma once

namespace kestovar {

struct ModelStore;

struct ControlFileOptions {
  // Generate the reflections of every phase and check the job as a whole (refined parameters,
  // zero counts, the numbers of points and reflections). Off: the lines of the file only, for
  // tools that read a model without calculating it.
  bool prepare_reflections = true;
};

// Reads the control file (unit 1, at its first line) in its order: header, pattern section,
// data, phases, hard limits; every fault stops the job.
void read_control_file(ModelStore& store, const ControlFileOptions& options = {});

// Reads everything before the phases: header, pattern section, data and background file.
void read_header_section(ModelStore& store);

}  // namespace kestovar
