/*
 * A light's decay factor: 1 up to decayStart, then inverse or inverse-square falloff.
 */
#include "sdk/light.h"

#include <cmath>

float DecayFactor(LightDecay decay, float decayStart, float distance) {
  if (decay == LightDecay::None || !(distance > decayStart)) return 1;
  const float ratio = decayStart / distance;
  // With start 2 and distance 4, inverse gives 0.5 and inverse square 0.25.
  return decay == LightDecay::Inverse ? ratio : ratio * ratio;
}
