// The web backend has no feeder thread: the page runs on one thread, and the feeder pass follows
// every pull of the audio node (and every frame) instead.
#include "platform/thread.h"

namespace vandrix {

bool feederThreadStart(int (*/*proc*/)()) { return false; }
void feederThreadRelease() {}
// Nothing waits on the page's thread: with no feeder thread there is nothing to wait for.
void threadSleep(int /*milliseconds*/) {}
void raiseProcessPriority() {}

}  // namespace vandrix
