// The starting template: a complete control file that the user edits into a first job, either
// an X-ray pattern calculation of CeO2 or a neutron pattern calculation of the crystal and
// magnetic structure of Ho2BaNiO5.
#pragma once

namespace kestovar {

struct ModelStore;

enum class TemplateKind { Xray, NeutronMagnetic };

// Fills a freshly initialised store with the template's values.
void fill_template(ModelStore& store, TemplateKind kind);

// Asks on the console for the kind of template and writes it as the control file of the job
// (CODE.pcr). At the end of input both questions take an empty answer: the standard template,
// and the neutron and magnetic one. The detailed template ("d") stops with
// " Sorry!, option not available yet.".
void write_template(ModelStore& store);

}  // namespace kestovar
