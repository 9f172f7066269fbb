// The feeder thread on the sdl backend: a standard thread at the highest priority the system allows
// it (a real-time policy needs privileges most users lack; the thread then runs at normal priority).
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "platform/thread.h"

namespace vandrix {

namespace {
std::thread feeder;
}

bool feederThreadStart(int (*proc)()) {
    if (!proc) return false;
    if (feeder.joinable()) return false;
    feeder = std::thread([proc] { proc(); });
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(feeder.native_handle(), SCHED_FIFO, &param);
    return true;
}

void feederThreadRelease() {
    if (feeder.joinable()) feeder.join();
}

void threadSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void raiseProcessPriority() {}

}  // namespace vandrix
