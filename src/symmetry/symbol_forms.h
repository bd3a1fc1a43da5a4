// The forms in which users type a Hermann-Mauguin symbol besides the spaced one that the
// interpreter reads field by field: compact ("P63/m", "Fm-3m", "P21/c", "P-421m"), with the
// screw marked ("P6_3/mmc", "P 6_3/m m c"), the cubic bar in the second symmetry field
// ("F m -3 m", "I a -3 d"), the e glide of the current tables ("C m c e", "A e a 2"), and the
// suffixes of CIF files for the axes and the origin (":H", ":R", ":2").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestovar {

// The spaced symbols ("P 63/m", "F m 3 m", "C m c a") that a typed form may stand for, in
// order of preference. A compact form is split into fields by the rules of the symbols (a
// screw digit is below its axis, a field "1" stands only where a monoclinic or trigonal
// symbol has one, the 3 of an R lattice has no screw), so that "P4212" gives only "P 4 21 2"
// and "P21/c" only "P 21/c"; blanks the user typed always separate fields ("P 2 1/c" is not
// "P 21/c"). Empty when the text is none of these forms, and for the suffix ":1" (origin
// choice 1, which the program does not use: its groups have the centre at the origin).
std::vector<std::string> symbol_readings(std::string_view typed);

}  // namespace kestovar
