// Reading a control file through the reading stages of a job, for the tests of the writers.
// The one place where these tests drive the readers.
#pragma once

#include <string>

#include "controlfile/control_file.h"
#include "controlfile/header_reader.h"
#include "controlfile/parameters.h"
#include "controlfile/phase_reader.h"
#include "controlfile/reading_steps.h"
#include "run/messages.h"
#include "run/model_store.h"
#include "run/stop.h"

namespace kestovar::test {

enum class Reflections { Prepared, Skipped };

// Reads CODE.pcr of the current directory as a job does, from a freshly initialised store, with
// the data code `data` (the code when empty). With Reflections::Skipped the reflections of the
// phases are not prepared (phases of integrated intensities, whose files these tests do not
// make). Returns "" or the text of the stop.
inline std::string read_pcr(ModelStore& store, const std::string& code,
                            Reflections reflections = Reflections::Prepared,
                            const std::string& data = "") {
  store.run.PcrCode = code;
  store.run.DatFile = data.empty() ? code : data;
  initialise_model(store);
  std::string stop;
  try {
    open_run_file(store, 1);
    open_run_file(store, 2);
    if (reflections == Reflections::Prepared) {
      read_control_file(store);
    } else {
      RunSettings& s = store.settings();
      read_header_section(store);
      for (int n = 1; n <= s.Nph; ++n) {
        read_phase_header(store, n);
        read_atoms(store, n);
        read_phase_parameters(store, n);
        decode_atom_codewords(store, n);
        decode_phase_codewords(store, n);
        read_restraints(store, n);
        resolve_phase_scattering(store, n);
      }
      decode_global_codewords(store);
      if (s.Nre != 0) read_hard_limits(store);
      if (s.Cry == 2) read_search_line(store);
    }
  } catch (const StopError& e) {
    stop = e.text().empty() ? "(stop)" : e.text();
  }
  for (int u : {unit::PCR, unit::OUT, unit::SUM}) store.files.close(u);
  return stop;
}

}  // namespace kestovar::test
