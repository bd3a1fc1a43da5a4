// The report of a job (CODE.html, output/html_report.h) gathered from the store: the pattern,
// the reflections of the last pass with their positions and calculated intensities, the
// agreement factors, the refined parameters with their standard deviations and last shifts, the
// agreement of every cycle and the correlation matrix.
#pragma once

#include "output/html_report.h"

namespace kestovar {

struct ModelStore;
struct PatternWork;

// When the report is written: after a cycle (the pattern's Ycalc is then the Bragg part and the
// background apart) or at the end of the job's final output (Ycalc holds the background too).
enum class ReportStage { Cycle, Final };

ReportData job_report_data(ModelStore& store, PatternWork& work, ReportStage stage);

// Writes CODE.html through a replacement of the old file: a viewer never sees half a page, and a
// failed write leaves the old page and stops the job with the name of the file.
void write_job_report(ModelStore& store, PatternWork& work, ReportStage stage);

}  // namespace kestovar
