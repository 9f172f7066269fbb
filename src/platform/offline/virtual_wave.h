// The virtual wave device: plays the ring only when its host moves it on, into an optional sink.
// Shared by the backends that offer a virtual device.
#pragma once

#include <cstdint>

#include "platform/wave_device.h"

namespace vandrix::virtualwave {

void open();
void prepare(WaveHeader* header);
void write(WaveHeader* header);
std::uint32_t position();
void reset();
void close();

}  // namespace vandrix::virtualwave
