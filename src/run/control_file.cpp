/*
 * This reads the whole control file in a fixed order: the header section, then each phase from 1
 * to Nph, then the global codewords, hard limits and search line. When reflections are prepared,
 * it also runs checks over the whole job. Each step reads from and writes to the shared
 * ModelStore, and later steps rely on the settings of earlier ones, such as Nph, Cor, Res and the
 * profile value. Any fault stops the job.
 */
#include "run/control_file.h"

#include <cmath>

#include "base/messages.h"
#include "calc/background.h"
#include "controlfile/aux_file.h"
#include "controlfile/header_reader.h"
#include "controlfile/line_reader.h"
#include "controlfile/parameters.h"
#include "controlfile/phase_reader.h"
#include "data/background_file.h"
#include "data/pattern_data.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "run/reading_steps.h"
#include "text/fortran_format.h"

namespace kestovar {

void read_header_section(ModelStore& store) {
  RunSettings& s = store.settings();
  read_title(store);
  read_job_line(store);
  initialise_element_tables(store);
  if (npr_file_value(s) == 8) read_shape_file(store);
  if (s.Cor != 0) read_correction_file(store);
  // The resolution function needs a profile value of 7. This is checked before its name or file is
  // read.
  if (s.Res != 0 && npr_file_value(s) != 7) {
    show_message(store, " Illegal use of resolution function ");
    warning_box(store, " ===>>> Illegal use of resolution function!! ");
    stop_box(store, "        NPROF must be equal to 7!  ");
  }
  if (s.Res != 0) read_resolution_name(store);
  check_header_limits(store);
  echo_conditions(store);
  read_output_flags(store);
  read_instrument_line(store);
  read_cycle_line(store);
  echo_instrument_and_cycles(store);
  read_background_points(store);
  read_excluded_regions(store);
  read_scattering_entries(store);
  // The resolution file itself is read only after the scattering entries.
  if (s.Res != 0) read_resolution_file(store);
  read_npar(store);
  read_global_lines(store);
  read_pattern_data(store);
  // The file background serves every job; the starting background of the Fourier
  // filtering only jobs on data, which have a residual to filter.
  if (reads_background_file(s)) read_background_file(store);
  initialise_background(store);
}

void read_control_file(ModelStore& store, const ControlFileOptions& options) {
  RunSettings& s = store.settings();
  read_header_section(store);
  for (int n = 1; n <= s.Nph; ++n) {
    show_value(store, " Reading parameters for phase:", n, 0, 1);
    read_phase_header(store, n);
    read_atoms(store, n);
    read_phase_parameters(store, n);
    decode_atom_codewords(store, n);
    decode_phase_codewords(store, n);
    read_restraints(store, n);
    // Reflections are prepared after a phase's codewords and restraints are decoded, and before
    // its scattering is resolved.
    if (options.prepare_reflections) prepare_phase_reflections(store, n);
    resolve_phase_scattering(store, n);
  }
  decode_global_codewords(store);
  if (s.Nre != 0) read_hard_limits(store);
  if (is_search_job(s)) read_search_line(store);
  // Tools that only read the model stop here, without the job-wide checks.
  if (!options.prepare_reflections) return;
  show_message(store, " => End of preliminary calculations !");
  check_parameter_numbers(store);
  // Zero counts are repaired only for Job values between -1 and 1.
  if (std::abs(s.Job) < 2) repair_zero_counts(store);
  // Without a single reflection there is nothing to calculate.
  if (s.Cry == 0 && total_reflection_count(store) == 0)
    stop_box(store, " No reflection inside the pattern range: nothing to calculate ");
  // The points and reflections share one limit: their sum must stay below IDSZ.
  if (store.pattern().NPTS + total_reflection_count(store) >= IDSZ)
    stop_box(store, " Too many reflections or too many points! ");
}

}  // namespace kestovar
