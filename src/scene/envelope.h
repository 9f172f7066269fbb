// Evaluating keyframe channels.
#pragma once

#include <cstdint>

#include "scene/scene.h"

namespace vandrix {

// The value of an envelope at a time in seconds.
//   null envelope: 0; no keys: 1; one key: its value.
//   After the last key: behaviour 1 gives the first key's value, 2 holds the last key's value,
//   anything else repeats with the last key's time as the period.
//   Before the first key the first segment is extrapolated.
//   ownerType 1 (a camera object) turns on the cut rule: a segment shorter than two frames
//   yields its end value throughout.
//   A segment ending at a key of shape 2 is a Hermite spline shaped by tension, continuity and
//   bias; any other shape is linear.
float evaluateEnvelope(const Envelope* envelope, std::uint8_t ownerType, float fps, float time);

// The time a repeating envelope with the period `period` (> 0) shows at `time` (> period): the
// period taken off as long as the time is above it, each subtraction rounded to float, and all
// whole periods at once when one subtraction no longer changes the time. The result lies in
// (0, period]; the work grows with the number of float binades between the two, not with
// time / period.
float repeatTime(float time, float period);

// values[k] = evaluateEnvelope(channels[k], type, fps, time) for the nine channels in order.
// A null object is left alone.
void evaluateObjectChannels(SceneObject* object, float fps, float time);

}  // namespace vandrix
