// The background read from the file DATACODE.bac (Nba 1 or -2): a title record, then the
// background of every point, free format for a pattern of constant step, otherwise one value per
// record in columns 15-28.
#pragma once

namespace kestovar {

struct ModelStore;

// Reads the file into the pattern's BackRead[1..NPTS]; a fault names the file and its line and
// stops the job.
void read_background_file(ModelStore& store);

}  // namespace kestovar
