/*
 * Computes a pseudo-Voigt broadened by axial divergence, using Gauss-Legendre quadrature over the
 * divergence angle. axial_weights runs per reflection position T: it finds the lowest angle the
 * divergence reaches and the inflection angle, chooses an order from the angular span, and stores
 * for each node the offset, the node weight times the weight function, their derivatives with
 * respect to T, S_L and D_L, and their sums. axial_pv_sum evaluates the pseudo-Voigt at each
 * offset and returns the normalised sum with logarithmic derivatives. The nodes of every allowed
 * order are built once into a static table.
 */
#include "profile/axial_divergence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"

namespace kestovar {

namespace {

constexpr double kDeg = PI_DOUBLE / 180.0;

// Nodes and weights of every order in AXIAL_ORDERS, stored back to back; first[k] is the index
// where order AXIAL_ORDERS[k] begins.
struct GaussLegendreTables {
  std::vector<double> x, w;
  std::array<int, AXIAL_ORDERS.size()> first{};
};

// Positive roots of P_n by Newton iteration from the usual cosine estimate, weights
// 2 / ((1 - x^2) P_n'(x)^2) (Abramowitz & Stegun 25.4.29).
void add_rule(int n, std::vector<double>& xs, std::vector<double>& ws) {
  // Only positive roots are kept. Counting i down from n/2 stores them in ascending order, because
  // the estimate cos(pi (i - 0.25)/(n + 0.5)) grows as i falls.
  for (int i = n / 2; i >= 1; --i) {
    double x = std::cos(PI_DOUBLE * (i - 0.25) / (n + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        // Recurrence k P_k = (2k - 1) x P_{k-1} - (k - 1) P_{k-2}; after the loop p1 is P_n and p0
        // is P_{n-1}.
        const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      // P_n'(x) = n (x P_n - P_{n-1})/(x^2 - 1); Newton steps stop once the change is below 1e-15,
      // or after 100 steps.
      dp = n * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / dp;
      x -= dx;
      if (std::fabs(dx) < 1e-15) break;
    }
    xs.push_back(x);
    ws.push_back(2.0 / ((1.0 - x * x) * dp * dp));
  }
}

const GaussLegendreTables& tables() {
  // The table is built on the first call only, through the one-time initialisation of the static.
  static const GaussLegendreTables t = [] {
    GaussLegendreTables g;
    for (size_t k = 0; k < AXIAL_ORDERS.size(); ++k) {
      g.first[k] = static_cast<int>(g.x.size());
      add_rule(AXIAL_ORDERS[k], g.x, g.w);
    }
    return g;
  }();
  return t;
}

// Keeps a cosine at least 1e-15 in magnitude while preserving its sign (0 counts as positive), so
// divisions by cosines near 90 degrees stay finite.
double clamp_small(double c) {
  if (std::fabs(c) >= 1e-15) return c;
  return c < 0.0 ? -1e-15 : 1e-15;
}

// The unit-area pseudo-Voigt of width H at u, with its derivatives; the Gaussian part is 0
// beyond 6 H.
struct PvPoint {
  double v, du, dH, deta;
};
PvPoint pv_point(double u, double H, double eta) {
  const double r = u / H;
  double g = 0.0;
  if (std::fabs(r) <= 6.0) g = 0.9394373 / H * std::exp(-2.772589 * r * r);
  const double den = H * H + 4.0 * u * u;
  const double l = 0.6366197 * H / den;
  PvPoint p;
  p.v = (1.0 - eta) * g + eta * l;
  p.du = (1.0 - eta) * g * (-2.0 * 2.772589 * u / (H * H)) + eta * l * (-8.0 * u / den);
  p.dH = (1.0 - eta) * g * (-1.0 / H + 2.0 * 2.772589 * r * r / H) +
         eta * 0.6366197 * (4.0 * u * u - H * H) / (den * den);
  p.deta = l - g;
  return p;
}

}  // namespace

GaussLegendreRule gauss_legendre(int order) {
  const GaussLegendreTables& t = tables();
  for (size_t k = 0; k < AXIAL_ORDERS.size(); ++k)
    if (AXIAL_ORDERS[k] == order) {
      const size_t f = static_cast<size_t>(t.first[k]);
      // Returns pointers into the static table, with n = order/2 positive nodes; an order not
      // listed in AXIAL_ORDERS gives the default, empty rule.
      return {t.x.data() + f, t.w.data() + f, order / 2};
    }
  return {};
}

void axial_weights(float T, float SL, float DL, bool axial, AxialWeights& w) {
  w.T = T;
  // With axial divergence off, or with S_L and D_L both zero, the plain pseudo-Voigt is used and
  // no weights are built.
  w.plain = !axial || (SL == 0.0f && DL == 0.0f);
  w.n = 0;
  if (w.plain) return;

  const double S = SL, D = DL, sum = S + D;
  const double tau = T * kDeg;
  const double c0 = clamp_small(std::cos(tau));
  const double sin0 = std::sin(tau);

  // With one of S_L, D_L zero the weight is the limit of the general one: 2 min(S_L, D_L)/
  // (h cos 2phi) over the whole range, the factor 2 min(S_L, D_L) dropping out of the
  // normalised profile.
  const bool degenerate = S == 0.0 || D == 0.0;
  double infl = tau;
  if (!degenerate) {
    const double a = c0 * std::sqrt((S - D) * (S - D) + 1.0);
    // If |c0 sqrt((S - D)^2 + 1)| exceeds 1, acos is undefined, so the inflection falls back to
    // acos(c0), which is the position itself.
    infl = std::fabs(a) <= 1.0 ? std::acos(a) : std::acos(c0);
  }

  // Lowest angle of the divergence (highest above 90 degrees) and its derivatives with
  // respect to the position and to S_L + D_L.
  const double root = std::sqrt(sum * sum + 1.0);
  const double r = c0 * root;
  double pmin = 0.0, pmin_T = 0.0, pmin_SD = 0.0;
  if (std::fabs(r) <= 1.0) {
    pmin = std::acos(r);
    const double h = (1.0 - c0 * c0 * (1.0 + sum * sum)) * (1.0 + sum * sum);
    if (h > 0.0) {
      pmin_SD = -c0 * sum / std::sqrt(h);
      pmin_T = sin0 * root * root / std::sqrt(h);
    }
  } else {
    // Outside [-1, 1] the divergence reaches past the axis: pmin is 0 below 90 degrees (c0 > 0)
    // and pi above it.
    pmin = r > 1.0 ? 0.0 : PI_DOUBLE;
  }
  w.two_phi_min = pmin / kDeg;
  w.two_phi_infl = infl / kDeg;

  // Order: from the angular span of the integration (its magnitude, so that reflections
  // above 90 degrees, where 2phi_min lies above T, are integrated as finely).
  const double span = std::fabs(T - w.two_phi_min) * 400.0;
  // For example, T = 10 and 2phi_min = 9.5 give a span of 200, so the order is the first in
  // AXIAL_ORDERS of at least 200, or the largest order if none is that large.
  const int k = span > 2000.0 ? 2000 : static_cast<int>(span);
  int order = AXIAL_ORDERS.back();
  for (int o : AXIAL_ORDERS)
    if (o >= k) {
      order = o;
      break;
    }
  const GaussLegendreRule rule = gauss_legendre(order);
  w.order = order;
  w.n = rule.n;

  // In the degenerate case reach becomes 0, so nodes away from pmin take the 2 mn q / c branch; mn
  // = 0.5 makes 2 mn equal to 1.
  if (degenerate) infl = pmin;
  const double reach = std::fabs(infl - pmin);
  const double mn = degenerate ? 0.5 : std::min(S, D);
  w.N = w.N_T = w.N_S = w.N_D = 0.0;
  for (int j = 0; j < rule.n; ++j) {
    const double xj = rule.x[j], wj = rule.w[j];
    // Node xj maps phi from pmin to tau. phi_T combines the direct dependence on tau (xj) with the
    // dependence through pmin ((1 - xj) pmin_T).
    const double phi = pmin + (tau - pmin) * xj;
    const double phi_T = xj + (1.0 - xj) * pmin_T;
    const double phi_SD = (1.0 - xj) * pmin_SD;
    const size_t ju = static_cast<size_t>(j);
    w.offset[ju] = (tau - phi) / kDeg;
    w.phi_T[ju] = phi_T;
    w.phi_SD[ju] = phi_SD / kDeg;
    const double c = clamp_small(std::cos(phi));
    const double s = std::sin(phi);
    const double d = c * c - c0 * c0;
    double W = 0.0, W_T = 0.0, W_S = 0.0, W_D = 0.0;
    // Nodes where cos^2 phi does not exceed cos^2 of the position get zero weight and zero
    // derivatives.
    if (d > 0.0) {
      const double q = std::fabs(c0) / std::sqrt(d);
      const double d_T = -2.0 * c * s * phi_T + 2.0 * c0 * sin0;
      const double d_SD = -2.0 * c * s * phi_SD;
      const double q_T = q * (-sin0 / c0 - 0.5 * d_T / d);
      const double q_SD = -0.5 * q * d_SD / d;
      const double tan_phi = s / c;
      // Between 2phi_min and the inflection the weight is (q (S + D) - 1)/cos phi. Beyond it the
      // weight is 2 min(S, D) q / cos phi, whose extra derivative goes only to the smaller of S
      // and D, and to S on a tie.
      if (std::fabs(phi - pmin) <= reach) {
        W = (q * sum - 1.0) / c;
        W_T = sum * q_T / c + W * tan_phi * phi_T;
        W_S = W_D = (q + sum * q_SD) / c + W * tan_phi * phi_SD;
      } else {
        W = 2.0 * mn * q / c;
        W_T = 2.0 * mn * q_T / c + W * tan_phi * phi_T;
        const double common = 2.0 * mn * q_SD / c + W * tan_phi * phi_SD;
        W_S = common + (!degenerate && S <= D ? 2.0 * q / c : 0.0);
        W_D = common + (!degenerate && D < S ? 2.0 * q / c : 0.0);
      }
    }
    w.wW[ju] = wj * W;
    w.wW_T[ju] = wj * W_T * kDeg;  // per degree of T
    w.wW_S[ju] = wj * W_S;
    w.wW_D[ju] = wj * W_D;
    w.N += w.wW[ju];
    w.N_T += w.wW_T[ju];
    w.N_S += w.wW_S[ju];
    w.N_D += w.wW_D[ju];
  }
}

ProfileValue axial_pv_sum(const AxialWeights& w, float delta, float H, float eta) {
  ProfileValue v;
  if (w.plain) {
    const PvPoint p = pv_point(delta, H, eta);
    v.omega = static_cast<float>(p.v);
    if (p.v > 0.0) {
      // These are logarithmic derivatives. The position derivative is minus d/du, because the
      // profile depends on the offset delta from the position.
      v.dpos = static_cast<float>(-p.du / p.v);
      v.dH = static_cast<float>(H * p.dH / p.v);
      v.dshape = static_cast<float>(p.deta / p.v);
    }
    return v;
  }
  double P = 0, P_T = 0, P_S = 0, P_D = 0, P_H = 0, P_eta = 0;
  for (int j = 0; j < w.n; ++j) {
    const size_t ju = static_cast<size_t>(j);
    const PvPoint p = pv_point(delta + w.offset[ju], H, eta);
    P += w.wW[ju] * p.v;
    // Each node's argument moves with T and with S_L + D_L through phi, which is why the chain
    // terms -p.du times phi_T or phi_SD are added.
    P_T += w.wW_T[ju] * p.v - w.wW[ju] * p.du * w.phi_T[ju];
    P_S += w.wW_S[ju] * p.v - w.wW[ju] * p.du * w.phi_SD[ju];
    P_D += w.wW_D[ju] * p.v - w.wW[ju] * p.du * w.phi_SD[ju];
    P_H += w.wW[ju] * p.dH;
    P_eta += w.wW[ju] * p.deta;
  }
  // A zero norm is replaced by 1 so that omega stays finite. Because the profile is P/N, each
  // derivative subtracts the logarithmic derivative of N.
  const double N = w.N != 0.0 ? w.N : 1.0;
  v.omega = static_cast<float>(P / N);
  if (P != 0.0) {
    v.dpos = static_cast<float>(P_T / P - w.N_T / N);
    v.dSL = static_cast<float>(P_S / P - w.N_S / N);
    v.dDL = static_cast<float>(P_D / P - w.N_D / N);
    v.dH = static_cast<float>(H * P_H / P);
    v.dshape = static_cast<float>(P_eta / P);
  }
  return v;
}

ProfileValue fcj_profile(float delta, float T, float H, float eta, float SL, float DL, bool axial) {
  // The weights are rebuilt on every call; for many points of one reflection, axial_weights can be
  // called once and axial_pv_sum for each point.
  AxialWeights w;
  axial_weights(T, SL, DL, axial, w);
  return axial_pv_sum(w, delta, H, eta);
}

}  // namespace kestovar
