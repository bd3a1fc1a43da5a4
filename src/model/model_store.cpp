/*
 * Resets the job records at the start of a job and writes the report of array capacities.
 * initialise_model swaps in a fresh JobRecords inside the store. print_dimensions writes a fixed
 * heading, then one line per entry of kCapacities through write_unit, in table order.
 */
#include "model/model_store.h"

#include "base/messages.h"
#include "text/fortran_format.h"

namespace kestovar {

// Reassigning the unique_ptr destroys the previous JobRecords. Any reference taken earlier through
// settings(), pattern() or phase() then dangles and must be fetched again.
void initialise_model(ModelStore& store) {
  // Fresh records carry the defaults; the run-wide values and the open files stay.
  store.job = std::make_unique<JobRecords>();
}

namespace {

// One row of the dimension report: the constant's printed name, its value and its description.
struct Capacity {
  const char* name;
  int value;
  const char* text;
};

// The order of this table is the order of the report lines.
constexpr Capacity kCapacities[] = {
    {"NPATT", NPATT, "Max.num. of powder diffraction patterns"},
    {"IDSZ", IDSZ, "Max.num. of points(+int. Inten.)/diffraction pattern"},
    {"IRS", IRS, "Max.num. of reflections/diffraction pattern"},
    {"NATS", NATS, "Max.num. of atoms in asymmetric unit"},
    {"MPAR", MPAR, "Max.num. of non atomic parameters/phase"},
    {"MSZ", MSZ, "Max.num. of refinable parameters"},
    {"NOV", NOV, "Max.num. of overlapping reflections"},
    {"IEXCL", IEXCL, "Max.num. of excluded regions"},
    {"IBACP", IBACP, "Max.num. of background points for interpolation"},
    {"NPHT", NPHT, "Max.num. of phases (<=8)"},
    {"NMAGM", NMAGM, "Max.num. of rotation-matrices sets for magnetic structure"},
    {"NATM", NATM, "Max.num. of magnetic atoms (NATM+nonmag-atoms <=NATS)"},
    {"NEQV", NEQV, "Max.num. of user-supplied symmetry operators/propagation vectors"},
    {"NGL", NGL, "Max.num. of global parameters/diffraction pattern"},
    {"NAT_P", NAT_P, "Max.num. of atomic parameters per atom"},
    {"NCONST", NCONST, "Max.num. of slack constraints per phase"},
    {"N_SPE", N_SPE, "Max.num. of different chemical species"},
    {"N_FORM", N_FORM, "Max.num. of scattering factor values in a table"},
    {"NPR", NPR, "Max.num. of points defining a numerical profile"},
    {"INPR", INPR, "Max.num. of different numerical peak shapes"},
    {"NPRC", NPRC, "Max.num. of terms in the table for correcting intensities"},
    {"NSOL", NSOL, "Max.num. of solutions to be stored in Montecarlo searchs"},
};

}  // namespace

void print_dimensions(ModelStore& store, int u) {
  const std::string dashes = " " + std::string(52, '-');
  write_unit(store, u, "");
  write_unit(store, u, dashes);
  write_unit(store, u, " => Dimensions of arrays in this release of Kestovar:");
  write_unit(store, u, dashes);
  write_unit(store, u, "");
  write_unit(store, u, " => Approximate array memory: " + text::fmt_i(4224206, 9) + " bytes");
  for (const Capacity& c : kCapacities) {
    // The name is padded to six columns so that "= " and the values line up, e.g. "NAT_P" gains
    // one space.
    std::string name = "    " + text::pad(c.name, 6) + "= ";
    // The NEQV description, with its leading space, is 65 characters long, more than the 60 used
    // for the others.
    size_t width = std::string_view(c.name) == "NEQV" ? 65 : 60;
    write_unit(store, u,
               name + text::fmt_i(c.value, 8) + text::pad(std::string(" ") + c.text, width));
  }
}

}  // namespace kestovar
