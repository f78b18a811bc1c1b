// Closed-form damped spring coefficients for the three damping regimes.
#include "ui/widgets/spring.h"

#include <algorithm>
#include <cmath>

namespace zelvik::ui {

Spring::Spring(double dt, double omega, double zeta) {
  omega = std::max(omega, 0.0);
  zeta = std::max(zeta, 0.0);
  constexpr double kEpsilon = 1e-4;
  if (omega < kEpsilon) return;  // no spring: nothing moves

  if (zeta > 1.0 + kEpsilon) {
    // Over-damped: x = c1·e^(z1 t) + c2·e^(z2 t) with two real roots.
    double root = omega * std::sqrt(zeta * zeta - 1.0);
    double z1 = -zeta * omega - root;
    double z2 = -zeta * omega + root;
    double e1 = std::exp(z1 * dt), e2 = std::exp(z2 * dt);
    double inv = 1.0 / (z1 - z2);
    posPos = (z1 * e2 - z2 * e1) * inv;
    posVel = (e1 - e2) * inv;
    velPos = z1 * z2 * (e2 - e1) * inv;
    velVel = (z1 * e1 - z2 * e2) * inv;
  } else if (zeta < 1.0 - kEpsilon) {
    // Under-damped: x = e^(−ζωt)·(c1·cos αt + c2·sin αt), α = ω√(1−ζ²).
    double alpha = omega * std::sqrt(1.0 - zeta * zeta);
    double decay = std::exp(-zeta * omega * dt);
    double c = std::cos(alpha * dt), s = std::sin(alpha * dt);
    posPos = decay * (c + zeta * omega * s / alpha);
    posVel = decay * s / alpha;
    velPos = -decay * omega * omega * s / alpha;
    velVel = decay * (c - zeta * omega * s / alpha);
  } else {
    // Critically damped: x = (c1 + c2·t)·e^(−ωt).
    double decay = std::exp(-omega * dt);
    posPos = decay * (1.0 + omega * dt);
    posVel = decay * dt;
    velPos = -decay * omega * omega * dt;
    velVel = decay * (1.0 - omega * dt);
  }
}

std::pair<double, double> Spring::Update(double position, double velocity, double target) const {
  double x = position - target;
  return {target + posPos * x + posVel * velocity, velPos * x + velVel * velocity};
}

}  // namespace zelvik::ui
