// kestovar CODE [DATACODE]: runs Rietveld jobs on CODE.pcr with the data of DATACODE.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "run/run_driver.h"
#include "ui/console_ui.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Only the first argument is checked for a help or version request, so "kestovar CODE --help"
  // does not print this text; the whole argument list then goes to run_program.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    // The usage text goes to standard output and the program ends with status 0 without installing
    // the interrupt handlers or opening a console.
    std::cout << "Usage: kestovar [--cif] [--series-plot COLUMN] [--seed N] [--threads N]\n"
                 "                [CODE [DATACODE]]\n"
                 "  Runs the job described by the control file CODE.pcr on the intensity data\n"
                 "  DATACODE.dat (or .uxd, .acq; DATACODE defaults to CODE). Listings go to\n"
                 "  CODE.out and CODE.sum. Without CODE the files are asked for on standard\n"
                 "  input. At the end of each job the program asks whether to run again; at\n"
                 "  end of input every question answers no. A CODE ending in \"starting\"\n"
                 "  writes a template control file CODE.pcr instead (the code starting:\n"
                 "  starting.pcr). The code cyc refines a numbered series of data files one\n"
                 "  after the other (it asks for the control-file code, the data code and the\n"
                 "  first and last numbers) and resumes a series that was interrupted.\n"
                 "Options:\n"
                 "  --cif       write the refined crystal structures to CODE.cif\n"
                 "  --series-plot COLUMN\n"
                 "              in a series, draw this column of CODE_series.csv (its name or\n"
                 "              number) in CODE_series.svg; repeat it for more columns\n"
                 "  --seed N    seed of the random configurations of a starting-configuration\n"
                 "              search (Cry 2 or -2); the same seed gives the same ranking\n"
                 "  --threads N threads that score the configurations (default: the\n"
                 "              environment variable KESTOVAR_THREADS, else one per processor);\n"
                 "              the results do not depend on it\n"
                 "  --help      this text\n"
                 "  --version   the program version\n";
    return 0;
  }
  // This check comes after the help check, so "--help --version" prints the usage text rather than
  // the version.
  if (!args.empty() && args[0] == "--version") {
    std::cout << "kestovar " << KESTOVAR_VERSION << "\n";
    return 0;
  }
  // Ctrl-C and SIGTERM stop the job between its steps (base/interrupt.h).
  kestovar::install_interrupt_handlers();
  // On a terminal the progress of a long computation is one line redrawn in place.
  kestovar::ui::ConsoleUi window(std::cin, std::cout, "kestovar_plot.svg",
                                 isatty(fileno(stdout)) != 0);
  // Options such as --cif, --seed and --threads, and CODE and DATACODE, are all left for
  // run_program to parse. Its return value becomes the exit status. The handlers are installed
  // first, so an interrupt during any job is caught.
  return kestovar::run_program(window, args);
}
