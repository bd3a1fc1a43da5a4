// Typed forms of space-group symbols turned into the spaced form of the interpreter.
//
// A symmetry field is [-] axis [screw] [/ reflection] or a reflection alone. A compact symbol
// ("P42/mnm") is split into such fields in every way the characters allow; the splits that a
// Hermann-Mauguin symbol can have (one to three symmetry fields, "1" only in monoclinic and
// trigonal symbols) are kept. The interpreter then takes the first reading it accepts.
#include "symmetry/symbol_forms.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>

namespace kestovar {

namespace {

struct Field {
  bool bar = false;
  int axis = 0;     // 0 (a reflection alone), 1, 2, 3, 4, 6
  int screw = 0;    // 0 or 1 .. axis-1
  char mirror = 0;  // 0 or m a b c n d e

  bool is_one() const { return axis == 1 && !bar; }
  bool is_three() const { return axis == 3 && screw == 0 && mirror == 0; }
  std::string text() const {
    std::string t;
    if (bar) t += '-';
    if (axis) t += static_cast<char>('0' + axis);
    if (screw) t += static_cast<char>('0' + screw);
    if (axis && mirror) t += '/';
    if (mirror) t += mirror;
    return t;
  }
};

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
bool is_reflection(char c) {
  c = lower(c);
  return c == 'm' || c == 'a' || c == 'b' || c == 'c' || c == 'n' || c == 'd' || c == 'e';
}
bool is_axis(int d) {
  return d == 1 || d == 2 || d == 3 || d == 4 || d == 6;
}
int digit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Every way a field can begin at s[i]: the field and the position after it.
std::vector<std::pair<Field, size_t>> fields_at(std::string_view s, size_t i) {
  std::vector<std::pair<Field, size_t>> out;
  if (i >= s.size()) return out;
  if (is_reflection(s[i])) {
    Field f;
    f.mirror = lower(s[i]);
    out.push_back({f, i + 1});
    return out;
  }
  Field f;
  size_t j = i;
  if (s[j] == '-') {
    f.bar = true;
    ++j;
  }
  if (j >= s.size() || !is_axis(digit(s[j]))) return out;
  f.axis = digit(s[j++]);
  if (f.bar) {
    // A rotoinversion has neither screw nor reflection; -2 is written m.
    if (f.axis == 2) return out;
    out.push_back({f, j});
    return out;
  }
  std::vector<std::pair<Field, size_t>> bases = {{f, j}};
  const int screw = j < s.size() ? digit(s[j]) : -1;
  if (screw >= 1 && screw < f.axis) {
    Field g = f;
    g.screw = screw;
    bases.push_back({g, j + 1});
  }
  for (auto [b, k] : bases) {
    if (k < s.size() && s[k] == '/') {
      // A slash cannot begin a field: the reflection belongs to this one.
      if (b.axis != 2 && b.axis != 4 && b.axis != 6) continue;
      if (k + 1 >= s.size() || !is_reflection(s[k + 1])) continue;
      b.mirror = lower(s[k + 1]);
      out.push_back({b, k + 2});
    } else {
      out.push_back({b, k});
    }
  }
  return out;
}

void splits(std::string_view s, size_t i, std::vector<Field>& current,
            std::vector<std::vector<Field>>& out) {
  if (i == s.size()) {
    if (!current.empty()) out.push_back(current);
    return;
  }
  if (current.size() == 3) return;
  for (const auto& [f, next] : fields_at(s, i)) {
    current.push_back(f);
    splits(s, next, current, out);
    current.pop_back();
  }
}

// The field patterns of Hermann-Mauguin symbols: which fields may be "1", how many fields a
// family has, and no screw on the 3 of an R lattice.
bool plausible(char lattice, const std::vector<Field>& f) {
  if (f.empty() || f.size() > 3) return false;
  for (size_t k = 1; k < f.size(); ++k)
    if (f[k].bar && f[k].axis != 3) return false;  // only the cubic -3 stands after the first
  const bool threefold_first = f[0].axis == 3;
  if (lattice == 'R' && threefold_first && f[0].screw != 0) return false;
  auto ones = [&](size_t from) {
    int n = 0;
    for (size_t k = from; k < f.size(); ++k) n += f[k].is_one() ? 1 : 0;
    return n;
  };
  if (f.size() == 1) return true;
  if (f.size() == 2) {
    // A cubic symbol without its last field (P 2 3, F d -3), or a trigonal R symbol (R 3 m).
    if (ones(0) != 0) return false;
    if (lattice == 'R' && threefold_first) return !f[1].is_three();
    return f[1].is_three() && (f[0].axis == 0 || f[0].axis == 2);
  }
  if (f[1].is_three()) return ones(0) == 0;  // cubic
  if (threefold_first) return ones(1) == 1 && !f[0].is_one();
  if (f[0].axis == 4 || f[0].axis == 6) return ones(1) == 0;
  // Orthorhombic (no 1) or the full monoclinic symbol (two 1 and one other field).
  const int n = ones(0);
  return n == 0 || n == 2;
}

// The symbols with the glide e and the older symbols they replace, in the settings of the
// orthorhombic groups Nos. 39, 41, 64, 67 and 68 (International Tables for Crystallography
// Vol. A, 2016, Table 4.3.2.1).
constexpr std::pair<std::string_view, std::string_view> kGlideE[] = {
    {"A e m 2", "A b m 2"}, {"B m e 2", "B m a 2"}, {"B 2 e m", "B 2 c m"}, {"C 2 m e", "C 2 m b"},
    {"C m 2 e", "C m 2 a"}, {"A e 2 m", "A c 2 m"}, {"A e a 2", "A b a 2"}, {"B b e 2", "B b a 2"},
    {"B 2 e b", "B 2 c b"}, {"C 2 c e", "C 2 c b"}, {"C c 2 e", "C c 2 a"}, {"A e 2 a", "A c 2 a"},
    {"C m c e", "C m c a"}, {"C c m e", "C c m b"}, {"A e m a", "A b m a"}, {"A e a m", "A c a m"},
    {"B b e m", "B b c m"}, {"B m e b", "B m a b"}, {"C m m e", "C m m a"}, {"A e m m", "A b m m"},
    {"B m e m", "B m c m"}, {"C c c e", "C c c a"}, {"A e a a", "A b a a"}, {"B b e b", "B b c b"},
};

// The spaced text of a split, with the cubic 3 written without its bar and a symbol with the
// glide e replaced by its older symbol ("" when there is none).
std::string spaced(char lattice, std::vector<Field> f, const std::string& suffix) {
  const bool cubic = (f.size() == 2 && lattice != 'R') || (f.size() == 3 && f[1].is_three());
  if (cubic && f[1].axis == 3) f[1].bar = false;
  std::string t(1, lattice);
  for (const Field& x : f) t += " " + x.text();
  if (t.find('e') != std::string::npos) {
    const auto* e = std::find_if(std::begin(kGlideE), std::end(kGlideE),
                                 [&](const auto& p) { return p.first == t; });
    if (e == std::end(kGlideE)) return "";
    t = e->second;
  }
  if (!suffix.empty()) t += " " + suffix;
  return t;
}

std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// Splits a typed symbol into its text and the axes suffix of an R group ("H", "R" or "");
// nullopt for an origin choice other than 2, or a suffix that means nothing.
std::optional<std::pair<std::string, std::string>> strip_suffix(std::string text) {
  std::string suffix;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string s = trim(text.substr(colon + 1));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text = trim(text.substr(0, colon));
    if (s == "H" || s == "R")
      suffix = s;
    else if (s != "2")
      return std::nullopt;
  }
  return std::make_pair(text, suffix);
}

}  // namespace

std::vector<std::string> symbol_readings(std::string_view typed) {
  std::string text = trim(typed);
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front())
    text = trim(text.substr(1, text.size() - 2));
  // The screw of a CIF symbol may be marked as a subscript: 6_3.
  std::string plain;
  for (char c : text)
    if (c != '_') plain += c;
  auto stripped = strip_suffix(plain);
  if (!stripped || stripped->first.empty()) return {};
  auto [body, suffix] = *stripped;

  const char lattice = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
  if (std::string_view("PABCIRF").find(lattice) == std::string_view::npos) return {};
  if (!suffix.empty() && lattice != 'R') suffix.clear();  // H and R name axes of R groups only

  std::vector<std::vector<Field>> candidates;
  if (body.find(' ') != std::string::npos || body.find('\t') != std::string::npos) {
    // Blanks separate the fields: each word must be one field.
    std::vector<std::string> words;
    size_t k = 0;
    while (k < body.size()) {
      const size_t a = body.find_first_not_of(" \t", k);
      if (a == std::string::npos) break;
      const size_t b = body.find_first_of(" \t", a);
      words.push_back(body.substr(a, b == std::string::npos ? std::string::npos : b - a));
      k = b == std::string::npos ? body.size() : b;
    }
    if (words[0].size() != 1) return {};
    if (lattice == 'R' && words.size() > 2) {
      const char last =
          static_cast<char>(std::toupper(static_cast<unsigned char>(words.back()[0])));
      if (words.back().size() == 1 && (last == 'H' || last == 'R')) {
        if (suffix.empty()) suffix = std::string(1, last);
        words.pop_back();
      }
    }
    std::vector<Field> f;
    for (size_t w = 1; w < words.size(); ++w) {
      bool found = false;
      for (const auto& [field, next] : fields_at(words[w], 0))
        if (next == words[w].size()) {
          f.push_back(field);
          found = true;
          break;
        }
      if (!found) return {};
    }
    candidates.push_back(f);
  } else {
    std::string rest = body.substr(1);
    if (lattice == 'R' && !rest.empty()) {
      const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(rest.back())));
      if (last == 'H' || last == 'R') {
        if (suffix.empty()) suffix = std::string(1, last);
        rest.pop_back();
      }
    }
    std::vector<Field> current;
    splits(rest, 0, current, candidates);
  }

  std::vector<std::string> out;
  for (const std::vector<Field>& f : candidates) {
    if (!plausible(lattice, f)) continue;
    std::string t = spaced(lattice, f, suffix == "H" ? "" : suffix);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

}  // namespace kestovar
