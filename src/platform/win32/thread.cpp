// The feeder thread on win32: a thread of its own at THREAD_PRIORITY_TIME_CRITICAL, in a process
// raised to the real-time priority class.
#include "platform/win32/win32.h"

#include "platform/thread.h"

namespace vandrix {

namespace {

int (*feederProc)() = nullptr;
HANDLE feeder = nullptr;

DWORD WINAPI feederEntry(LPVOID /*argument*/) { return static_cast<DWORD>(feederProc()); }

}  // namespace

bool feederThreadStart(int (*proc)()) {
    // One feeder runs at a time.
    if (proc == nullptr || feeder != nullptr) return false;
    feederProc = proc;
    feeder = CreateThread(nullptr, 0, feederEntry, nullptr, 0, nullptr);
    if (feeder == nullptr) return false;
    SetThreadPriority(feeder, THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void feederThreadRelease() {
    if (feeder == nullptr) return;
    // The procedure has returned; the wait only lets the thread itself end before its handle goes.
    WaitForSingleObject(feeder, INFINITE);
    CloseHandle(feeder);
    feeder = nullptr;
}

void threadSleep(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void raiseProcessPriority() { SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS); }

}  // namespace vandrix
