/*
 * Writes timestamped, level-filtered trace lines to one file, with every file step taken under the
 * monitor lock. Init sets the level and file name and closes any open file. TraceLog opens the
 * file lazily on its first entry, emptying it the first time and appending afterwards, then stamps
 * the local time with milliseconds, writes the entry and flushes. Shutdown disables tracing and
 * closes the file. retireGlobal detaches gTrace and shuts the old writer down without deleting it.
 */
#include "foundation/ZTrace.h"

#include "foundation/PrivateFile.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <sys/time.h>

ZTrace* gTrace = nullptr;

ZTrace::ZTrace() = default;

ZTrace::~ZTrace() { Close(); }

void ZTrace::Init(int newLevel, const char* name) {
    level.store(newLevel, std::memory_order_relaxed);
    // The level is stored even when the name is missing; disabled keeps its earlier value.
    if (!name) {
        std::printf("Trace File Name Missing\n");
        return;
    }
    {
        MonitorLock lock = monitor.acquireLock();
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        size_t length = std::strlen(name) + 1;
        fileName.reset(new char[length]);
        std::memcpy(fileName.get(), name, length);
    }
    disabled.store(false, std::memory_order_release);
    TraceLog(0, "%s Trace Starting\n", "ZTrace::Init:");
}

void ZTrace::TraceLog(int entryLevel, const char* fmt, ...) {
    if (disabled.load(std::memory_order_acquire))
        return;
    // Level 0 entries always pass; with level 2, an entry at level 3 is dropped.
    if (entryLevel != 0 && entryLevel > level.load(std::memory_order_relaxed))
        return;

    MonitorLock lock = monitor.acquireLock();
    // Checked again under the lock, since Shutdown may have run between the first check and taking
    // the lock.
    if (disabled.load(std::memory_order_relaxed) || !fileName)
        return;
    if (!file) {
        // The first entry of a run empties a file left by an earlier run; later ones append.
        file = openPrivateFile(fileName.get(), firstOpen ? "w" : "a");
        firstOpen = false;
        if (!file)
            return;
    }

    timeval now{};
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local{};
    localtime_r(&seconds, &local);
    // Milliseconds come from microseconds divided by 1000, so a tv_usec of 123456 prints as 123.
    std::fprintf(file, "%04i/%02i/%02i %02i:%02i:%02i_%03lu ", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<unsigned long>(now.tv_usec / 1000));

    va_list args;
    va_start(args, fmt);
    std::vfprintf(file, fmt, args);
    va_end(args);
    std::fflush(file);
}

void ZTrace::Close() {
    MonitorLock lock = monitor.acquireLock();
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

void ZTrace::Shutdown() {
    MonitorLock lock = monitor.acquireLock();
    disabled.store(true, std::memory_order_release);
    Close();
}

namespace {
// Keeps a retired writer reachable, so the leak checker does not count it.
ZTrace* volatile retired = nullptr;
} // namespace

void ZTrace::retireGlobal() {
    // The exchange hands the writer to exactly one caller; any other caller gets null and returns.
    ZTrace* writer = __atomic_exchange_n(&gTrace, nullptr, __ATOMIC_ACQ_REL);
    if (!writer)
        return;
    writer->Shutdown();
    // The writer is never deleted, so a pointer read from gTrace before the exchange still reaches
    // a live object whose TraceLog returns at once.
    retired = writer;
}
