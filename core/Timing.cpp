#include "core/Timing.h"

namespace {
Timing::ms Scale(Timing::ms value, int factor) {
  // Integer division turns 1 ms / 10 into 0, which the floor below lifts back to 1 ms; factor must
  // not be 0.
  auto scaled = value / factor;
  return scaled < Timing::ms{1} ? Timing::ms{1} : scaled;
}
}  // namespace

Timing Timing::ScaledDown(int factor) const {
  Timing t = *this;
  for (ms* p : {&t.pollPeriod, &t.displayPeriod, &t.blinkPeriod, &t.serialLoadedDelay, &t.beforeStart, &t.afterGoAhead,
                &t.afterFile, &t.betweenFiles, &t.serialNumberSettle, &t.afterLoadCommand, &t.afterVolumeClose,
                &t.afterSerialNumberLoad, &t.portSettle})
    *p = Scale(*p, factor);
  return t;
}
