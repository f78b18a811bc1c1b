// Spring: one step of a damped harmonic oscillator pulling a value toward a target —
// smooth, physical-looking motion for animations.
//
// For x = position − target the motion obeys x'' + 2ζω x' + ω² x = 0 (ω the angular
// frequency, ζ the damping ratio: below 1 it overshoots and settles, 1 arrives fastest
// without overshoot, above 1 creeps in). Over a fixed time step the exact solution is
// linear in (x, v), so the four coefficients are computed once and each step is four
// multiplications.
#pragma once

#include <utility>

namespace zelvik::ui {

class Spring {
 public:
  // `deltaTime` in seconds per step (FPS(60) for sixty steps a second).
  Spring(double deltaTime, double angularFrequency, double dampingRatio);

  static double FPS(int framesPerSecond) { return 1.0 / framesPerSecond; }

  // The new position and velocity one step later.
  std::pair<double, double> Update(double position, double velocity, double target) const;

  // new x = posPos·x + posVel·v; new v = velPos·x + velVel·v.
  double posPos = 1, posVel = 0, velPos = 0, velVel = 1;
};

}  // namespace zelvik::ui
