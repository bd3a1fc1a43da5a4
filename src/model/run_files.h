// Opening the files of a job by kind: the names a kind tries (from the control-file code, the
// data-file code, the phase number and the resolution file of the job), the unit and the status.
#pragma once

#include <string>
#include <vector>

namespace kestovar {

struct ModelStore;

// Opens the file of `kind` (1..22) on its unit; stops the job when it cannot be opened. The
// output files a user keeps or runs on again (.fou, .hkl and the reflection files of the phases,
// .prf, the output .bac, .sim, .sub, .int, .inp, .sch) are written as replacements: the previous
// file stays as it was until close_run_file has renamed the complete new one over it. Kind 12 is
// the background file: selector 1 the one the job reads (DATACODE.bac), 2 the background written by
// the final output under the same name, 3 under DATACODE_out.bac.
void open_run_file(ModelStore& store, int kind, int selector = 1, int phase = 1);
// Opens the file of `kind` on its unit for reading only, whatever status the kind writes with
// (the background file is read by one stage and written by another): nothing is created. A
// missing file is reported as missing and stops the job with the opening error.
void open_run_file_to_read(ModelStore& store, int kind, int selector = 1, int phase = 1);
// The file names tried for a kind, in order (empty for an illegal kind).
std::vector<std::string> run_file_names(const ModelStore& store, int kind, int selector, int phase);

// True when `file_name` (without folder) is the temporary file of a replacement of a file of
// the code `code`: "." + the replaced name + "." + six letters or digits, the replaced name
// being the code, an optional phase digit or "_out", and an extension of one to four letters or
// digits (.job.prf.Xa12bC, .job1.hkl.000aZz, .job_out.bac.q1w2e3). A drawing left as the
// visible code + ".svg.tmp" by earlier versions counts too.
bool is_replacement_temporary(const std::string& file_name, const std::string& code);
// Removes the temporary files that an earlier job of the same control-file or data-file code
// left when it was killed while writing a replacement, each one named in the text window.
void remove_stale_temporaries(ModelStore& store);

}  // namespace kestovar
