// The offline backend has no feeder thread: its host runs the feeder passes itself.
#include <chrono>
#include <thread>

#include "platform/thread.h"

namespace vandrix {

bool feederThreadStart(int (*/*proc*/)()) { return false; }
void feederThreadRelease() {}
void threadSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
void raiseProcessPriority() {}

}  // namespace vandrix
