// The thread seam: the music's feeder thread, sleeping, and the process priority.
#pragma once

namespace vandrix {

// Starts `proc` on a thread of its own at the highest priority the system grants. False when no
// thread was started (a backend without threads; its host runs the feeder passes instead).
bool feederThreadStart(int (*proc)());
// Releases the feeder thread once its procedure has returned.
void feederThreadRelease();
void threadSleep(int milliseconds);
void raiseProcessPriority();

}  // namespace vandrix
