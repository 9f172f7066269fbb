// What the sdl audio backend tells about the device it opened.
#pragma once

namespace vandrix {

// True while the open device is the silent stand-in timed by a steady clock.
bool sdlWaveIsSilentFallback();
// True while a real SDL audio device plays.
bool sdlWaveIsReal();

}  // namespace vandrix
