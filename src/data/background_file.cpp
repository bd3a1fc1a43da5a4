/*
 * Reads the background of every pattern point into BackRead[1..NPTS], one record at a time after a
 * skipped title record; AuxFile reports a missing record or a bad value and stops the job.
 */
#include "data/background_file.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "controlfile/aux_file.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "text/fortran_format.h"

namespace kestovar {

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
    // With a constant step a record may hold any number of values; values beyond NPTS are dropped.
    if (p.ConstantStep) {
      std::vector<double> v;
      try {
        v = text::list_numbers(line);
      } catch (const text::FormatError&) {
        in.fail_at_line();
      }
      for (double x : v) {
        if (i >= p.NPTS) break;
        // The negated comparison also rejects NaN, so no infinite or NaN value reaches the float
        // array.
        if (!(std::fabs(x) <= FLT_MAX)) in.fail_at_line();
        p.BackRead[++i] = static_cast<float>(x);
      }
    } else {
      double x = 0;
      try {
        auto f = text::read_formatted("(14X,F14.0)", line);
        // A record that yields no field gives 0.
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

}  // namespace kestovar
