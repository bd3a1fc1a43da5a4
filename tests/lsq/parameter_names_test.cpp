// Names of refined quantities: the labels of the control file for the slots of the globals, the
// phases (two-theta and time-of-flight data) and the atoms of each kind of phase.
#include "lsq/parameter_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestovar {
namespace {

TEST(ParameterNames, SlotLabels) {
  struct Case {
    std::string name, expected;
  };
  const std::vector<Case> cases = {
      {global_slot_label(1, 0), "Zero"},
      {global_slot_label(2, 0), "Bck_0"},
      {global_slot_label(35, 0), "Bck_11"},
      {global_slot_label(8, 0), "Sycos"},
      {global_slot_label(8, 1), "Dtt1"},
      {global_slot_label(26, 0), "Lambda"},
      {global_slot_label(39, 0), "Glb39"},
      {phase_slot_label(1, 0, 0), "Scale"},
      {phase_slot_label(6, 0, 0), "a"},
      {phase_slot_label(11, 0, 0), "gamma"},
      {phase_slot_label(12, 0, 0), "Pref1"},
      {phase_slot_label(3, 1, 0), "Sig-2"},
      {phase_slot_label(20, 0, 0), "Str3"},
      {phase_slot_label(13, 0, 4), "Ext1"},
      {phase_slot_label(60, 0, 0, "Ua "), "Ua"},
      {atom_slot_label(4, 0), "Biso"},
      {atom_slot_label(18, 0), "beta23"},
      {atom_slot_label(6, 1), "Rx"},
      {atom_slot_label(7, -1), "Rphi"},
      {atom_slot_label(12, 10), "MagPh"},
      {atom_slot_label(9, 4), "P9"},
      {atom_slot_label(20, 0), "FF2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

}  // namespace
}  // namespace kestovar
