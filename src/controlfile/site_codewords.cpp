/*
 * Forces an atom's coordinates, anisotropic betas and moment components onto the symmetry of its
 * site, in both their values and their codewords. follow_site_rules works on one quantity of N
 * components: a fixed component loses its codeword and takes the rule's value, and each free
 * component shares one parameter with the components that follow it, their values recomputed from
 * a leading component. follow gathers one quantity from the AtomSite slots, runs the rules, writes
 * the result back, appends released parameters to the reader's list and builds the change text.
 * constrain_atom_to_site finds the site, calls follow for each quantity and then shows and lists
 * one warning.
 */
#include "controlfile/site_codewords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/messages.h"
#include "model/codeword.h"
#include "model/model_store.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace kestovar {

// The work is done in two passes: first every Fixed component, then every Free component together
// with the Follows components whose leader it is; a component counts as refined when
// decode_codeword gives it a non-zero ParNo.
template <size_t N>
RuleChanges follow_site_rules(const ComponentRules<N>& rules, std::array<float, N>& values,
                              std::array<float, N>& codes, float tolerance) {
  RuleChanges changes;
  // When the rules cannot be expressed, the change set comes back empty and the values and
  // codewords are left untouched.
  if (!rules.expressible) return changes;
  // This snapshot of the incoming values is used at the end to report which components moved by
  // more than tolerance.
  const std::array<float, N> before = values;
  using Kind = ComponentRule::Kind;
  for (size_t i = 0; i < N; ++i) {
    const ComponentRule& r = rules.rule[i];
    if (r.kind != Kind::Fixed) continue;
    // A fixed component that carries a parameter loses it: its codeword becomes 0, its index is
    // recorded as changed and its parameter number as released.
    if (const int p = decode_codeword(codes[i]).ParNo; p != 0) {
      codes[i] = 0.0f;
      changes.codes.push_back(static_cast<int>(i));
      changes.released.push_back(p);
    }
    // The value is set even when there is no codeword, so it lands exactly on the value the site
    // requires.
    values[i] = static_cast<float>(r.value);
  }
  for (size_t j = 0; j < N; ++j) {
    if (rules.rule[j].kind != Kind::Free) continue;
    // The free component and those that follow it: component = ratio x free + offset.
    std::vector<size_t> members = {j};
    for (size_t i = 0; i < N; ++i)
      if (rules.rule[i].kind == Kind::Follows && rules.rule[i].leader == static_cast<int>(j))
        members.push_back(i);
    // Every member m obeys value = ratio(m) x t + offset(m), where t is the free component's
    // value; j is itself a member, with ratio 1 and offset 0.
    auto ratio = [&](size_t m) { return m == j ? 1.0 : rules.rule[m].factor; };
    auto offset = [&](size_t m) { return m == j ? 0.0 : rules.rule[m].value; };

    std::vector<size_t> coded;
    for (size_t m : members)
      if (decode_codeword(codes[m]).ParNo != 0) coded.push_back(m);
    // The codewords already follow when no member is refined. When every member is refined, they
    // follow only if all share one parameter and each factor is within 1e-3 of s x ratio(m). A mix
    // of refined and unrefined members never follows. Example: ratios 1 and -1 with factors 1.0
    // and -1.0 on one parameter follow, but factors 1.0 and 0.5 do not.
    bool follows = coded.empty();
    if (coded.size() == members.size()) {
      const DecodedCode first = decode_codeword(codes[coded[0]]);
      const double s = first.Mult / ratio(coded[0]);
      follows = true;
      for (size_t m : coded) {
        const DecodedCode d = decode_codeword(codes[m]);
        if (d.ParNo != first.ParNo || std::fabs(d.Mult - s * ratio(m)) > 1.0e-3) follows = false;
      }
    }
    // The lead is the first refined member; only when no member is refined is it j, and in that
    // case the codewords already follow.
    size_t lead = coded.empty() ? j : coded[0];
    if (!follows) {
      // A factor of 10 or more cannot be written: the factors are then scaled so that the
      // largest is that of the leading codeword (the parameter moves all of them alike).
      const DecodedCode d = decode_codeword(codes[lead]);
      double s = d.Mult / ratio(lead);
      double largest = 0.0;
      for (size_t m : members) largest = std::max(largest, std::fabs(ratio(m)));
      // Example: a lead factor of 1.0 with ratio 1 and another member with ratio 20 gives s x
      // largest = 20, so s becomes 1.0 / 20 = 0.05 and the factors written are 0.05 and 1.0.
      if (std::fabs(s) * largest >= 9.9995) s = (s < 0 ? -1.0 : 1.0) * std::fabs(d.Mult) / largest;
      for (size_t m : members) {
        const float c = encode_codeword(d.ParNo, static_cast<float>(s * ratio(m)));
        // Only codewords that actually change are reported; a parameter carried by a changed
        // codeword is released unless it is the lead's own.
        if (c != codes[m]) {
          changes.codes.push_back(static_cast<int>(m));
          const int p = decode_codeword(codes[m]).ParNo;
          if (p != 0 && p != d.ParNo) changes.released.push_back(p);
        }
        codes[m] = c;
      }
    }
    // t is recovered from the lead's value and every other member is recomputed from it, so the
    // lead keeps its value as read. Example: a lead with ratio 2, offset 0.5 and value 1.5 gives t
    // = 0.5, and a member with ratio -1 and offset 0 then becomes -0.5.
    const double t = (values[lead] - offset(lead)) / ratio(lead);
    for (size_t m : members)
      if (m != lead) values[m] = static_cast<float>(ratio(m) * t + offset(m));
  }
  // Fixed components are recorded in the first pass and group members later, so the list is sorted
  // into component order before the change text is built.
  std::sort(changes.codes.begin(), changes.codes.end());
  for (size_t i = 0; i < N; ++i)
    if (std::fabs(values[i] - before[i]) > tolerance) changes.values.push_back(static_cast<int>(i));
  return changes;
}

// Free components are numbered in index order first, so that followers in the second pass find
// their leader's number in number[]. Example: next_parameter 7 with Free rules at indices 0 and 2
// gives parameters 7 and 8 and leaves the counter at 9. Fixed components keep codeword 0, and so
// do followers when the rules are not expressible.
template <size_t N>
std::array<float, N> site_codewords(const ComponentRules<N>& rules, int& next_parameter) {
  std::array<float, N> codes{};
  std::array<int, N> number{};
  for (size_t i = 0; i < N; ++i)
    if (rules.rule[i].kind == ComponentRule::Kind::Free) {
      number[i] = next_parameter++;
      codes[i] = encode_codeword(number[i], 1.0f);
    }
  for (size_t i = 0; i < N; ++i) {
    const ComponentRule& r = rules.rule[i];
    if (r.kind == ComponentRule::Kind::Follows && rules.expressible)
      codes[i] =
          encode_codeword(number[static_cast<size_t>(r.leader)], static_cast<float>(r.factor));
  }
  return codes;
}

// These are the two sizes the callers below use: three for coordinates and moment parts, six for
// betas.
template RuleChanges follow_site_rules<3>(const ComponentRules<3>&, std::array<float, 3>&,
                                          std::array<float, 3>&, float);
template RuleChanges follow_site_rules<6>(const ComponentRules<6>&, std::array<float, 6>&,
                                          std::array<float, 6>&, float);
template std::array<float, 3> site_codewords<3>(const ComponentRules<3>&, int&);
template std::array<float, 6> site_codewords<6>(const ComponentRules<6>&, int&);

namespace {

// The slots of a quantity of the atom.
template <size_t N>
struct SlotGroup {
  // These are indices into AtomSite::slot, in component order.
  std::array<int, N> slot;
  // Each label names the slot at the same position, for use in the change text.
  std::array<const char*, N> name;
};

template <size_t N>
void gather(const AtomSite& at, const SlotGroup<N>& g, std::array<float, N>& v,
            std::array<float, N>& c) {
  for (size_t k = 0; k < N; ++k) {
    v[k] = at.slot[static_cast<size_t>(g.slot[k])].value;
    c[k] = at.slot[static_cast<size_t>(g.slot[k])].code;
  }
}

template <size_t N>
void scatter(AtomSite& at, const SlotGroup<N>& g, const std::array<float, N>& v,
             const std::array<float, N>& c) {
  for (size_t k = 0; k < N; ++k) {
    at.slot[static_cast<size_t>(g.slot[k])].value = v[k];
    at.slot[static_cast<size_t>(g.slot[k])].code = c[k];
  }
}

// One quantity of the atom: follows its rules; the names and new codewords of what changed.
template <size_t N>
void follow(ModelStore& store, AtomSite& at, const SlotGroup<N>& g, const ComponentRules<N>& rules,
            float tolerance, std::string& codes_text, std::string& values_text) {
  // Gather, rules and scatter must run in this order so that the atom receives the adjusted values
  // and codewords.
  std::array<float, N> v{}, c{};
  gather(at, g, v, c);
  const RuleChanges changes = follow_site_rules(rules, v, c, tolerance);
  scatter(at, g, v, c);
  // Released parameter numbers are appended to the reader's list as they come, with no check for
  // duplicates across quantities.
  std::vector<int>& released = store.job->reader.Released;
  released.insert(released.end(), changes.released.begin(), changes.released.end());
  // Each changed codeword adds its name and the new codeword as F8.2 text; each moved value adds
  // its name and the value as F10.5 text.
  for (int k : changes.codes)
    codes_text += std::string(" ") + g.name[static_cast<size_t>(k)] +
                  text::fmt_f(c[static_cast<size_t>(k)], 8, 2);
  for (int k : changes.values)
    values_text += std::string(" ") + g.name[static_cast<size_t>(k)] +
                   text::fmt_f(v[static_cast<size_t>(k)], 10, 5);
}

}  // namespace

void constrain_atom_to_site(ModelStore& store, int phase, AtomSite& at, int line) {
  const Phase& ph = store.phase(phase);
  const SpaceGroup& g = store.job->groups[static_cast<size_t>(phase)];
  const int jbt = std::abs(ph.Jbt);
  // Phases with |Jbt| 4 and pattern-matching phases return before any site search.
  if (jbt == 4 || is_pattern_matching_job(ph.Jbt)) return;
  // An atom summed over part of the operators has a site of the user's own.
  if ((at.In != 0 || at.Fin != 0) && !(at.In <= 1 && at.Fin >= g.Nop)) return;

  const bool crystal_magnetic = jbt == 10;
  // Moments follow the site in a magnetic group given by its symbol and its time reversals,
  // for a structure without propagation vectors (they are read after the atoms), in
  // Cartesian components.
  const bool moment = crystal_magnetic && ph.Jbt > 0 && ph.Isy == 0 && ph.MagneticGroup &&
                      g.MagMat == 1 && (at.N_t == 1 || at.N_t == 3) && ph.Nvk == 0;
  std::vector<IntMatrix3> magnetic;
  // Moment matrices are built only when the moments are going to be constrained.
  if (moment) magnetic = moment_matrices(g);
  const std::array<double, 3> x = {at.slot[atom_slot::X].value, at.slot[atom_slot::Y].value,
                                   at.slot[atom_slot::Z].value};
  const SiteSymmetry site = site_symmetry(general_positions(g), x, SiteOptions{}, magnetic);
  // A site of order 1 imposes no constraint, so nothing changes and no warning is written.
  if (site.order == 1) return;

  std::string codes, values;
  // Coordinate slots 1 to 3 use a reporting tolerance of 0.0013, while betas and moments use 1e-4.
  follow<3>(store, at, {{1, 2, 3}, {"x", "y", "z"}}, site.xyz, 0.0013f, codes, values);
  const bool betas =
      (jbt == 0 && std::abs(at.N_t) == 2) || (crystal_magnetic && (at.N_t == 2 || at.N_t == 3));
  if (betas)
    follow<6>(store, at, {{13, 14, 15, 16, 17, 18}, {"b11", "b22", "b33", "b12", "b13", "b23"}},
              site.beta, 1.0e-4f, codes, values);
  if (moment) {
    // The real and imaginary moment parts each follow the same moment rules, one after the other.
    follow<3>(store, at, {{6, 7, 8}, {"Rx", "Ry", "Rz"}}, site.moment, 1.0e-4f, codes, values);
    follow<3>(store, at, {{9, 10, 11}, {"Ix", "Iy", "Iz"}}, site.moment, 1.0e-4f, codes, values);
  }
  // When nothing changed, no warning is written.
  if (codes.empty() && values.empty()) return;
  const std::string atom = text::trim_right(at.Label);
  // The warning names the atom, its line, the point group and the coordinate rules, and goes both
  // to the console and to the listing.
  const std::string where = " => Warning: atom " + atom + " (line " + std::to_string(line) +
                            ") is on a site of symmetry " + site.point_group + " (" +
                            coordinate_rules_text(site.xyz) + ")";
  show_message(store, where);
  write_listing(store, where);
  if (!codes.empty()) {
    const std::string text = "    its codewords now follow the site:" + codes;
    show_message(store, text);
    write_listing(store, text);
  }
  if (!values.empty()) {
    const std::string text = "    its values now follow the site:" + values;
    show_message(store, text);
    write_listing(store, text);
  }
}

}  // namespace kestovar
