/*
 * Reads a job's control file in a fixed order: the header and pattern section with their auxiliary
 * files, then each phase, then the global codewords, hard limits and search line. Each step reads
 * into the store's settings, so later steps depend on earlier ones: the background file needs NPTS
 * from the data, and the phase loop needs Nph from the job line. Faults do not come back to the
 * caller; they stop the job through the message boxes.
 */
#include "controlfile/control_file.h"

#include <cfloat>
#include <cmath>

#include "calc/background.h"
#include "controlfile/aux_file.h"
#include "controlfile/header_reader.h"
#include "controlfile/line_reader.h"
#include "controlfile/parameters.h"
#include "controlfile/phase_reader.h"
#include "controlfile/reading_steps.h"
#include "run/messages.h"
#include "run/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Fills BackRead[1..NPTS] after a title record. With a constant step each record is a free list of
// numbers; otherwise each record holds one value in columns 15 to 28. An unreadable value, one
// beyond float range, or the end of the file before NPTS values stops the job at that line.
void read_background_file(ModelStore& store) {
  Pattern& p = store.pattern();
  open_run_file_to_read(store, 12);
  AuxFile in{store, unit::BAC, " => Background file ", " End of file *.BAC "};
  std::string line;
  auto next = [&]() {
    if (!in.next(line)) in.fail_at_end();
  };
  next();  // title record
  int i = 0;
  while (i < p.NPTS) {
    next();
    if (p.ConstantStep) {
      std::vector<double> v;
      try {
        v = text::list_numbers(line);
      } catch (const text::FormatError&) {
        in.fail_at_line();
      }
      for (double x : v) {
        // Values past NPTS on the last record are dropped.
        if (i >= p.NPTS) break;
        // Written as a negated test so that a NaN fails as well as an overflow.
        if (!(std::fabs(x) <= FLT_MAX)) in.fail_at_line();
        p.BackRead[++i] = static_cast<float>(x);
      }
    } else {
      double x = 0;
      try {
        auto f = text::read_formatted("(14X,F14.0)", line);
        // A record that yields no field reads as zero.
        x = f.empty() ? 0.0 : f[0].r;
      } catch (const text::FormatError&) {
        in.fail_at_line();
      }
      if (!(std::fabs(x) <= FLT_MAX)) in.fail_at_line();
      p.BackRead[++i] = static_cast<float>(x);
    }
  }
  store.files.close(in.unit());
}

}  // namespace

void read_search_line(ModelStore& store) {
  RunSettings& s = store.settings();
  const LineValues f = read_line_values(store, "IIII");
  s.Nconfg = f.i(0);
  s.Nsolu = f.i(1);
  s.Num_Ref = f.i(2);
  s.Nscalef = f.i(3);
  write_out_sum(store, "  => A number of " + text::fmt_i(s.Nconfg, 7) +
                           " random configurations will be tested on " + text::fmt_i(s.Num_Ref, 4) +
                           " observations");
  write_out_sum(store, "     The best " + text::fmt_i(s.Nsolu, 3) + " solutions will be printed");
  // Nscalef only adds this message here.
  if (s.Nscalef != 0)
    write_out_sum(store, "     The scale factor will be calculated automatically");
}

void read_header_section(ModelStore& store) {
  RunSettings& s = store.settings();
  read_title(store);
  read_job_line(store);
  initialise_element_tables(store);
  if (npr_file_value(s) == 8) read_shape_file(store);
  if (s.Cor != 0) read_correction_file(store);
  // The resolution function requires NPROF 7. This is checked before the resolution file name is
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
  // Atoms and phase parameters are read before their codewords are decoded, and reflections are
  // prepared before the scattering of the phase is resolved.
  for (int n = 1; n <= s.Nph; ++n) {
    show_value(store, " Reading parameters for phase:", n, 0, 1);
    read_phase_header(store, n);
    read_atoms(store, n);
    read_phase_parameters(store, n);
    decode_atom_codewords(store, n);
    decode_phase_codewords(store, n);
    read_restraints(store, n);
    if (options.prepare_reflections) prepare_phase_reflections(store, n);
    resolve_phase_scattering(store, n);
  }
  decode_global_codewords(store);
  if (s.Nre != 0) read_hard_limits(store);
  if (s.Cry == 2) read_search_line(store);
  // The checks that follow need the reflection lists, so a reading without reflection preparation
  // ends here.
  if (!options.prepare_reflections) return;
  show_message(store, " => End of preliminary calculations !");
  check_parameter_numbers(store);
  if (std::abs(s.Job) < 2) repair_zero_counts(store);
  // Without a single reflection there is nothing to calculate.
  if (s.Cry == 0 && total_reflection_count(store) == 0)
    stop_box(store, " No reflection inside the pattern range: nothing to calculate ");
  // The points and reflections together must stay below IDSZ.
  if (store.pattern().NPTS + total_reflection_count(store) >= IDSZ)
    stop_box(store, " Too many reflections or too many points! ");
}

}  // namespace kestovar
