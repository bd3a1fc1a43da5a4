// The site listing of the space-group explorer:
//   kestovar-sg SYMBOL --site X Y Z
// prints the site symmetry of the position (X, Y, Z as decimals or fractions such as 1/3):
// its point group, order and multiplicity, the position put on the site, the relations of the
// coordinates, the anisotropic temperature factors and a moment, codewords that follow them,
// and the operators that leave the position in place.
#pragma once

#include <iosfwd>

namespace kestovar {

// Runs the listing when the arguments hold --site: returns the exit status (0 done, 1 bad
// symbol, 2 bad arguments). Returns -1 when they do not, so that the caller goes on with its
// own work.
int site_listing_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kestovar
