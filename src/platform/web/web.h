// What the web backend's parts tell each other and the page's entry.
#pragma once

#include "platform/display.h"

namespace vandrix {

// Holds the wave device while the page is hidden and lets it go on when it is shown again, unless
// the listener's pause (waveDevicePause) still holds it; the music clock, and with it the demo,
// stops and goes on with it.
void webWaveHidden(bool hidden);
// True while WebAudio plays the ring (not the silent stand-in).
bool webWaveIsReal();

// Called for every visibility change of the page after displayOpen.
void webDisplayOnVisibility(void (*callback)(bool hidden));
// Called at once for every playback key pressed (Space, Left, Right, Home; no repeats, no
// modifiers); returns whether it took the key, which the page then keeps from doing anything else.
// Escape ends a run only once this is set, and setting it forgets an Escape pressed before.
void webDisplayOnKey(bool (*callback)(DisplayKey key));

}  // namespace vandrix
