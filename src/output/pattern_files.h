// Column files and listings of the final pattern: the background or difference file (.bac), the
// line-printer plot and the point listing of the output listing, the simulated pattern with
// counting noise (.sim) and the contribution of each phase (.sub). They read the pattern as left
// by finish_final_pattern (plot_file.h): Ycalc is Bragg part + background.
#pragma once

#include <cstdint>
#include <span>

namespace kestovar {

struct ModelStore;

// .bac with Ppl 2 (the background), 3 (Yobs - Ycalc) or 4 (Yobs minus the Bragg part).
void write_background_file(ModelStore& store, int ppl);

// The line-printer plot (Ppl 1) in the output listing, with s1 counts per print column for Yobs
// and Ycalc and s2 for the difference (Iscale, Idif; 0 becomes 50).
void write_line_printer_plot(ModelStore& store);

// The point listing (Ipr 1) in the output listing: four points per line, 60 lines per page.
void write_point_listing(ModelStore& store);

// The simulated pattern: every Yobs (the calculated pattern of a simulation job) is replaced by a
// Poisson count of that mean, drawn from a generator started with `seed`, and written to .sim.
void write_simulated_pattern(ModelStore& store, std::uint64_t seed);

// The contribution of phase `phase` to every point (contribution[1..NPTS], the Bragg part of the
// phase as the point stage forms it) written to CODE<phase>.sub: the contribution alone with
// Ipr 2, contribution + background with Ipr 3 or more.
void write_phase_contribution(ModelStore& store, int phase, std::span<const float> contribution);

}  // namespace kestovar
