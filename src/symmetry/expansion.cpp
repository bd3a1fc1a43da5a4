// Space-group expansion, reduced operator list, operators read from the control file,
// magnetic matrices and the symmetry section of the output listing.
#include "symmetry/expansion.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/report.h"
#include "base/stop.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Brings v into [0, 1); e.g. -0.25 becomes 0.75. Values within 1e-5 of 1 snap to 0, so a
// coordinate that rounds to 0.999995 decodes and compares as 0.
float reduce(float v) {
  v -= std::floor(v);
  if (v > 1.0f - 0.00001f) v = 0.0f;
  return v;
}

// Translations are held in twelfths, so t12 = 6 adds 0.5. The rotation and translation are applied
// `power` times, and reduction happens only once at the end.
Vec3 apply_generator(const GeneratorParts& g, const Vec3& v, int power) {
  Vec3 r = v;
  for (int p = 0; p < power; ++p) {
    Vec3 n{};
    for (int i = 0; i < 3; ++i)
      n[i] = g.R[i][0] * r[0] + g.R[i][1] * r[1] + g.R[i][2] * r[2] + g.t12[i] / 12.0f;
    r = n;
  }
  for (float& x : r) x = reduce(x);
  return r;
}

bool same_point(const Vec3& a, const Vec3& b) {
  float d = 0;
  for (int i = 0; i < 3; ++i) {
    float e = std::fabs(a[i] - b[i]);
    // The per-coordinate distance is taken modulo 1, so 0.00001 and 0.99999 count as 0.00002
    // apart.
    d += std::min(e, 1.0f - e);
  }
  return d < 0.0001f;
}

// Any code outside 2..7 is listed as primitive.
const char* lattice_line(int code) {
  switch (code) {
    case 2:
      return "  A: { 000;  0  1/2 1/2 }+";
    case 3:
      return "  B: { 000; 1/2  0  1/2 }+";
    case 4:
      return "  C: { 000; 1/2 1/2  0  }+";
    case 5:
      return "  I: { 000; 1/2 1/2 1/2 }+";
    case 6:
      return "  R: { 000; 2/3 1/3 1/3; 1/3 2/3 2/3   }+";
    case 7:
      return "  F: { 000;  0  1/2 1/2; 1/2  0  1/2; 1/2 1/2  0 }+";
    default:
      return "  P: { 000 }";
  }
}

}  // namespace

SymmetryOperator decode_image(const Vec3& v) {
  SymmetryOperator op;
  for (int i = 0; i < 3; ++i) {
    // The reference point's coordinates are 2, 3 and 4 in 108ths and a twelfth of a cell is 9 of
    // them, so c = row + 9 x twelfths. For x' = -x + 1/2, v = 52/108: c = 52, row = -2, tr = 6,
    // giving row (-1, 0, 0) and t = 0.5. The 0.1 absorbs float error below an integer.
    int c = static_cast<int>(108.0f * v[i] + 0.1f);
    int row = (c + 4) % 9 - 4;
    int tr = (c + 4) / 9;
    switch (row) {
      case 1:
        op.R[i] = {-1, 1, 0};
        break;
      case -1:
        op.R[i] = {1, -1, 0};
        break;
      case 2:
        op.R[i] = {1, 0, 0};
        break;
      case -2:
        op.R[i] = {-1, 0, 0};
        break;
      case 3:
        op.R[i] = {0, 1, 0};
        break;
      case -3:
        op.R[i] = {0, -1, 0};
        break;
      case 4:
        op.R[i] = {0, 0, 1};
        break;
      case -4:
        op.R[i] = {0, 0, -1};
        break;
      default:
        // A row code matching no case gives a zero row.
        op.R[i] = {0, 0, 0};
        break;
    }
    op.t[i] = static_cast<float>(tr % 12) / 12.0f;
  }
  return op;
}

// The inverse of decode_image: the point an operator's image takes, in the form the expansion
// stores.
Vec3 reference_image(const SymmetryOperator& op) {
  Vec3 r{};
  for (int i = 0; i < 3; ++i)
    r[i] = reduce(op.R[i][0] * REFERENCE_POINT[0] + op.R[i][1] * REFERENCE_POINT[1] +
                  op.R[i][2] * REFERENCE_POINT[2] + op.t[i]);
  return r;
}

bool expand_generators(SymmetryWork& work, int* bad_code) {
  work.image.assign(1, REFERENCE_POINT);
  for (int k = 1; k <= MAX_GENERATORS && work.info.Generator[k] != 0; ++k) {
    int code = work.info.Generator[k];
    GeneratorParts g = decode_generator(code);
    // The count is taken before the loop, so the images this generator adds are not multiplied by
    // it again. The list grows by a factor of 2 or 3 per generator.
    size_t n = work.image.size();
    for (size_t j = 0; j < n; ++j) {
      const Vec3 v = work.image[j];
      std::vector<Vec3> images;
      // A kind-1 code with no other bits yields the image under its own translation and one
      // shifted by 8/12, 4/12, 4/12, i.e. (2/3, 1/3, 1/3).
      if (g.kind == 1 && (code & ~KIND_BITS) == 0) {
        images.push_back(apply_generator(g, v, 1));
        GeneratorParts second = g;
        second.t12 = {8, 4, 4};
        images.push_back(apply_generator(second, v, 1));
      } else if (g.kind == 1) {
        // The screw goes to the first power and its negative to the second.
        images.push_back(apply_generator(g, v, 1));
        GeneratorParts plain = g;
        plain.t12 = {0, 0, 0};
        Vec3 w = apply_generator(plain, v, 2);
        // The second power is taken without translation, then t12[2]/12 is subtracted along z
        // only.
        w[2] = reduce(w[2] - g.t12[2] / 12.0f);
        images.push_back(w);
      } else if (g.kind == 2) {
        images.push_back(apply_generator(g, v, 1));
        images.push_back(apply_generator(g, v, 2));
      } else {
        images.push_back(apply_generator(g, v, 1));
      }
      for (const Vec3& w : images) {
        // Any image falling back on the reference point duplicates the identity. The function
        // returns at once, leaving work.image partly filled.
        if (same_point(w, REFERENCE_POINT)) {
          if (bad_code) *bad_code = code;
          return false;
        }
        work.image.push_back(w);
      }
      if (work.image.size() > static_cast<size_t>(MAX_GENERAL)) {
        if (bad_code) *bad_code = code;
        return false;
      }
    }
  }
  return true;
}

void build_rotation_list(SymmetryWork& work) {
  // Rotation codes combine by XOR. A generator with kind bits appends two copies per existing
  // entry (tripling the list); one without appends one (doubling it).
  work.rotation_code.assign(1, 0);
  for (int k = 1; k <= MAX_GENERATORS && work.info.Generator[k] != 0; ++k) {
    int code = work.info.Generator[k];
    int kind = code & KIND_BITS;
    int rot = kind ? kind : code & ROTATION_BITS;
    int copies = kind ? 2 : 1;
    size_t n = work.rotation_code.size();
    for (size_t j = 0; j < n; ++j)
      for (int c = 0; c < copies; ++c) work.rotation_code.push_back(work.rotation_code[j] ^ rot);
  }
  work.NonCentro = true;
  for (int c : work.rotation_code)
    if (c == INVERSION_ROTATION_CODE) work.NonCentro = false;
}

std::vector<SymmetryOperator> expanded_operators(const SymmetryWork& work) {
  std::vector<SymmetryOperator> ops;
  for (const Vec3& v : work.image) ops.push_back(decode_image(v));
  return ops;
}

bool expand_symbol(std::string_view symbol, SymmetryWork& work) {
  work.info = interpret_symbol(symbol);
  if (!work.info.ok()) return false;
  if (!expand_generators(work)) return false;
  build_rotation_list(work);
  return true;
}

bool store_reduced_operators(const std::vector<SymmetryOperator>& ops, bool remove_centring,
                             bool proper_only, SpaceGroup& g) {
  // The rotation lookup searches the hexagonal or the cubic range of rotation numbers.
  int first = g.Hexagonal ? FIRST_HEXAGONAL : FIRST_CUBIC;
  int last = g.Hexagonal ? LAST_HEXAGONAL : LAST_CUBIC;
  g.Nop = 0;
  bool complete = true;
  for (size_t n = 0; n < ops.size(); ++n) {
    int rot = find_rotation(ops[n].R, first, last);
    const Vec3& t = ops[n].t;
    if (remove_centring && n > 0) {
      bool copy = false;
      for (int k = 1; k <= g.Nop && !copy; ++k) {
        if (g.op[k].rotation != rot) continue;
        for (int c = 1; c <= g.lattice.count && !copy; ++c) {
          float d = 0;
          for (int i = 0; i < 3; ++i) {
            float u = g.op[k].t[i] + g.lattice.vector[c][i];
            if (u >= 1.0f) u -= 1.0f;
            d += std::fabs(u - t[i]);
          }
          copy = d < 0.0001f;
        }
      }
      if (copy) continue;
    }
    // The rotation-number filter runs after the centring test, so a dropped copy is never counted.
    if (proper_only && rot <= 0) continue;
    // The first operator past NEQV stops the loop. Those before it remain stored and the result is
    // false.
    if (g.Nop == NEQV) {
      complete = false;
      break;
    }
    ++g.Nop;
    g.op[g.Nop].rotation = rot;
    g.op[g.Nop].t = t;
  }
  return complete;
}

bool fill_group_from_symbol(std::string_view symbol, const SymmetryWork& work, SpaceGroup& g) {
  LatticeCentring lattice;
  if (!lattice_centring(symbol, lattice)) return false;
  g = SpaceGroup{};
  g.symbol = text::pad(symbol, SYMBOL_LEN);
  g.Isy = 0;
  g.Laue = work.info.Laue;
  g.UniqueAxis = work.info.UniqueAxis;
  g.LaueFromSymbol = true;
  g.NumGenerators = work.info.NumGenerators;
  g.Generator = work.info.Generator;
  g.lattice = lattice;
  if (g.Laue == LAUE_3R || g.Laue == LAUE_3MR) {
    // On rhombohedral axes the cell is primitive: the R vectors are no centring.
    g.lattice = LatticeCentring{};
    g.lattice.letter = 'R';
  }
  // Cen is 2 when some rotation code is the inversion.
  g.Cen = work.NonCentro ? 1 : 2;
  g.Hexagonal = is_hexagonal_laue(g.Laue);
  g.Multiplicity = work.Multiplicity();
  std::vector<SymmetryOperator> ops = expanded_operators(work);
  bool complete = store_reduced_operators(ops, true, g.Cen == 2, g);
  // The intensity factor is (Cen x lattice count)^2; e.g. Cen 2 with a lattice count of 2 gives
  // 16.
  g.IntensityFactor = (g.Cen * g.lattice.count) * (g.Cen * g.lattice.count);
  return complete;
}

bool space_group_from_symbol(std::string_view symbol, SpaceGroup& g) {
  SymmetryWork work;
  if (!expand_symbol(symbol, work)) return false;
  return fill_group_from_symbol(symbol, work, g);
}

SymmetryOperator stored_operator(const SpaceGroup& g, int k) {
  SymmetryOperator op;
  op.R = rotation_matrix(g.op[k].rotation);
  op.t = g.op[k].t;
  return op;
}

std::vector<SymmetryOperator> general_positions(const SpaceGroup& g) {
  std::vector<SymmetryOperator> out;
  // The output order is centring vector outermost, then plain and inverted, then stored operator,
  // giving lattice.count x Cen x Nop operators.
  for (int c = 1; c <= g.lattice.count; ++c) {
    for (int inv = 0; inv < g.Cen; ++inv) {
      for (int k = 1; k <= g.Nop; ++k) {
        SymmetryOperator op = stored_operator(g, k);
        if (inv) {
          for (auto& row : op.R)
            for (int& v : row) v = -v;
          // Inversion negates both the rotation rows and the translation before the centring
          // vector is added and the result reduced.
          for (float& v : op.t) v = -v;
        }
        for (int i = 0; i < 3; ++i) op.t[i] = reduce(op.t[i] + g.lattice.vector[c][i]);
        out.push_back(op);
      }
    }
  }
  return out;
}

std::vector<std::string> symmetry_listing(const SpaceGroup& g) {
  using text::fmt_a;
  using text::fmt_f;
  using text::fmt_i;
  std::vector<std::string> out;
  std::string centro = g.Cen == 2 ? " centrosymmetric" : " non-centrosymmetric";
  // Isy 0 is what fill_group_from_symbol sets: the generated listing with lattice and
  // centrosymmetry lines. Any other value prints the read-from-file header.
  if (g.Isy == 0) {
    out.push_back("");
    out.push_back(" => Symmetry information on space group: " + text::pad(g.symbol, SYMBOL_LEN));
    out.push_back("");
    out.push_back(" -> The multiplicity of the general position is:" + fmt_i(g.Multiplicity, 4));
    out.push_back(" -> The space group is" + text::pad(centro, 20));
    out.push_back(" -> Lattice type" + text::pad(lattice_line(g.lattice.code), 51));
    out.push_back(" -> Reduced set of symmetry operators:");
    out.push_back("  No.  IT   Symmetry symbol    Rotation part     Associated Translation");
  } else {
    out.push_back(" => Symmetry operators read from file");
    out.push_back("  => NUMSPG:" + fmt_i(g.Laue, 3) + " NMAGR:" + fmt_i(g.MagMat, 3));
    out.push_back("");
    out.push_back(" -> The multiplicity of the general position is:" + fmt_i(g.Multiplicity, 4));
    out.push_back(" -> The structure is treated as" + text::pad(centro, 20));
  }
  for (int k = 1; k <= g.Nop; ++k) {
    const SymOperator& op = g.op[k];
    out.push_back(fmt_i(k, 4) + ": (" + fmt_i(listing_number(op.rotation), 2) + ") " +
                  fmt_a(rotation_symbol(op.rotation), 14) + " --> " +
                  fmt_a(rotation_triplet(op.rotation), 14) + " + {" + fmt_f(op.t[0], 8, 4) +
                  fmt_f(op.t[1], 8, 4) + fmt_f(op.t[2], 8, 4) + "}");
    // Each stored operator is followed by its MagMat magnetic matrices and their phases.
    for (int m = 1; m <= g.MagMat; ++m) {
      const MagneticMatrix& mm = g.mag[k][m];
      out.push_back("    " + std::string("  (") + fmt_i(m, 2) + "): " +
                    fmt_a(moment_text(mm.rotation), 13) + " MPhas: " + fmt_f(mm.phase, 12, 4));
    }
  }
  return out;
}

void write_symmetry_listing(Report& report, int unit, const SpaceGroup& g) {
  for (const std::string& line : symmetry_listing(g)) write_unit(report, unit, line);
}

}  // namespace kestovar
