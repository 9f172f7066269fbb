// What the web backend's parts tell each other and the page's entry.
#pragma once

namespace vandrix {

// Stops the wave device's position while the page is hidden and lets it go on when it is shown
// again; the music clock, and with it the demo, stops and goes on with it.
void webWavePause(bool paused);
// True while WebAudio plays the ring (not the silent stand-in).
bool webWaveIsReal();

// Called for every visibility change of the page after displayOpen.
void webDisplayOnVisibility(void (*callback)(bool hidden));

}  // namespace vandrix
