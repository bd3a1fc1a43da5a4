/*
 * Fills a job with one of two built-in example jobs and writes it out as a control file.
 * fill_template chooses every setting by the template kind. The X-ray kind is a cubic F m 3 m
 * phase with two atoms. The neutron kind is a phase with Jbt 10, one propagation vector and six
 * atoms in I -1, whose operators are stored as SYMM and MSYM lines. write_template asks two
 * console questions, fills the template from the answers and writes the control file; set_atom and
 * ask are its helpers.
 */
#include "controlfile/starting_template.h"

#include <string>

#include "base/messages.h"
#include "controlfile/control_file_writer.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// One atom row holds the label and type, the magnetic type and N_t, then the coordinates, Biso,
// occupancy and three moment components.
struct TemplateAtom {
  const char* label;
  const char* type;
  int mag, n_type;
  float x, y, z, biso, occ;
  float rx, ry, rz;
};

void set_atom(AtomSite& at, int phase, const TemplateAtom& t) {
  // The atom is reset first, so every field not set below keeps its AtomSite default, codewords
  // included.
  at = AtomSite{};
  at.Label = text::pad(t.label, LABEL_LEN);
  at.Type = text::pad(t.type, LABEL_LEN);
  at.phase = phase;
  at.MagType = t.mag;
  at.N_t = t.n_type;
  namespace as = atom_slot;
  const std::pair<int, float> values[] = {{as::X, t.x},       {as::Y, t.y},     {as::Z, t.z},
                                          {as::BISO, t.biso}, {as::OCC, t.occ}, {as::RX, t.rx},
                                          {as::RY, t.ry},     {as::RZ, t.rz}};
  // Only the eight listed slot values are written.
  for (const auto& [k, v] : values) at.slot[static_cast<size_t>(k)].value = v;
}

// First non-blank character of a console answer; a blank for an empty answer or the end of
// input.
char ask(ModelStore& store, const std::string& prompt) {
  store.ui->text_line(prompt);
  const auto answer = store.ui->read_line();
  // A missing answer reads as a blank, which both questions treat as their default.
  if (!answer) return ' ';
  const size_t at = answer->find_first_not_of(" \t");
  return at == std::string::npos ? ' ' : (*answer)[at];
}

}  // namespace

void fill_template(ModelStore& store, TemplateKind kind) {
  JobRecords& job = *store.job;
  RunSettings& s = job.settings;
  // Phase 1, group 1 and atoms from index 1 on are used, so these arrays are indexed from 1.
  Phase& ph = job.phases[1];
  const bool xray = kind == TemplateKind::Xray;

  // The values of the two examples; the instrument, range and cell values that the examples
  // leave open are filled in so that the template runs as it is.
  s.Title = text::pad(xray ? "  Template File 'STARTING.PCR': CALCULATION PATTERN OF CEO2  "
                           : "  Template File 'STARTING.PCR': HO2BANIO5-LOW TEMPERATURE  ",
                      TITLE_LEN);
  s.Job = xray ? 2 : 3;
  s.Dum = xray ? 1 : 0;
  s.Nph = 1;
  s.Lambda1 = xray ? 1.54056f : 2.52f;
  s.Lambda2 = xray ? 1.54439f : 2.52f;
  s.Ratio = xray ? 0.5f : 1.0f;
  s.Bkpos = 40.0f;
  s.Wdt = 8.0f;
  s.Cthm = 0.0f;
  s.AsyLim = xray ? 40.0f : 0.0f;
  s.NCY = 1;
  s.Thmin = 10.0f;
  s.Step = xray ? 0.02f : 0.1f;
  s.Thmax = xray ? 120.0f : 90.0f;
  s.Global[global_slot::B0].value = xray ? 200.0f : 7000.0f;

  ph.PhaseName = text::pad(
      xray ? " CeO2 (X-ray diffraction) Cu-Kalpha" : " Ho2BaNiO5-Low temperature", PHASE_NAME_LEN);
  ph.Pr3 = 1.0f;
  // Npr is not set here, so the phase takes whatever the initialised store holds.
  ph.PhaseNpr = s.Npr;
  ph.Brind = 1.0f;
  ph.FirstAtom = 1;
  ParamSlot* sl = ph.slot.data();
  namespace ps = phase_slot;
  if (xray) {
    ph.SpaceGroupSymbol = text::pad("F m 3 m", SYMBOL_LEN);
    ph.Jbt = 0;
    ph.Nat = 2;
    sl[ps::SCALE].value = 1.0e-5f;
    sl[ps::U].value = 0.00783f;
    sl[ps::V].value = -0.00788f;
    sl[ps::W].value = 0.00943f;
    sl[ps::SHAPE1].value = 0.45f;
    sl[ps::ASY1].value = 0.021f;
    ph.DirectCell = {5.411f, 5.411f, 5.411f, 90.0f, 90.0f, 90.0f};
    const TemplateAtom atoms[] = {
        {"Ce", "CE", 0, 0, 0.0f, 0.0f, 0.0f, 0.39f, 0.125f, 0, 0, 0},
        {"O", "O", 0, 0, 0.25f, 0.25f, 0.25f, 0.96f, 0.25f, 0, 0, 0},
    };
    // Atom rows 0 and 1 go into atoms 1 and 2, all in phase 1.
    for (int a = 0; a < 2; ++a) set_atom(job.atoms[static_cast<size_t>(a + 1)], 1, atoms[a]);
  } else {
    ph.SpaceGroupSymbol = text::pad("I -1", SYMBOL_LEN);
    ph.Jbt = 10;
    ph.Jtyp = 1;
    ph.Isy = -1;
    ph.Nvk = 1;
    // The single propagation vector is kvec[1]; its first and third components are set to 0.5.
    ph.kvec[1][0].value = 0.5f;
    ph.kvec[1][2].value = 0.5f;
    ph.Nat = 6;
    sl[ps::SCALE].value = 930.0f;
    sl[ps::BOV].value = 0.45f;
    sl[ps::U].value = 1.63075f;
    sl[ps::V].value = -1.07796f;
    sl[ps::W].value = 0.35968f;
    sl[ps::SHAPE1].value = 0.03f;
    sl[ps::ASY1].value = 0.02f;
    ph.DirectCell = {3.754824f, 5.733367f, 11.27448f, 90.0f, 90.0f, 90.0f};
    // The group is filled directly because Isy -1 means operator lines: each SYMM line is followed
    // by one MSYM line, matching MagMat 1.
    SpaceGroup& g = job.groups[1];
    g.Isy = -1;
    g.Multiplicity = 4;
    g.Cen = 1;
    g.Laue = g.LaueRead = 1;
    g.MagMat = 1;
    g.OperatorLines.clear();
    for (const char* op :
         {"SYMM    X,Y,Z", "SYMM   -X,Y,-Z", "SYMM   -X,-Y,-Z", "SYMM    X,-Y,Z"}) {
      g.OperatorLines.push_back(op);
      g.OperatorLines.push_back("MSYM    U,V,W,0.0");
    }
    const TemplateAtom atoms[] = {
        {"Ba", "BA", 0, 0, 0.5f, 0.5f, 0.0f, 0.0f, 0.125f, 0, 0, 0},
        {"Ho", "JHO3", 1, 1, 0.5f, 0.0f, 0.2026f, 0.0f, 0.25f, 0.123f, 0.0f, 8.9f},
        {"Ni", "MNI2", 1, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.125f, 0.6f, -1.3f, 0.0f},
        {"O1", "O", 0, 0, 0.0f, 0.24367f, 0.14909f, 0.0f, 0.25f, 0, 0, 0},
        {"O1p", "O", 0, 0, 0.0f, 0.24367f, -0.14909f, 0.0f, 0.25f, 0, 0, 0},
        {"O2", "O", 0, 0, 0.5f, 0.0f, 0.0f, 0.0f, 0.125f, 0, 0, 0},
    };
    for (int a = 0; a < 6; ++a) set_atom(job.atoms[static_cast<size_t>(a + 1)], 1, atoms[a]);
  }
  // The total atom count equals the single phase's count.
  job.NatTotal = ph.Nat;
}

void write_template(ModelStore& store) {
  store.settings().WriteComments = 1;
  const char style = ask(store, " => Create standard template (s=<cr>) or detailed *.pcr (d): ");
  // The detailed template stops the run with its message instead of going on.
  if (style == 'd' || style == 'D') stop_box(store, " Sorry!, option not available yet.");
  store.ui->text_line(" => Options: ");
  store.ui->text_line("              (1) Simple X-ray powder diffraction ");
  store.ui->text_line("              (2) Neutrons + magnetic structure");
  const char option = ask(store, " => Enter option: ");
  // Any answer other than '1', a blank included, gives the neutron magnetic template.
  fill_template(store, option == '1' ? TemplateKind::Xray : TemplateKind::NeutronMagnetic);
  write_control_file(store, 100, 100, 0.0f, 0.0f);
}

}  // namespace kestovar
