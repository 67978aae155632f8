/*
 * Writes formatted log lines to a file, optionally echoed to stdout. A line is built in a fixed
 * buffer (4096 or 1024 bytes depending on the constructor): an optional timestamp, the log's name,
 * then the message, cut short when it does not fit. When no file is set, the first message opens
 * "debug.log". The monitor lock serialises writing, flushing and replacing the file, and ownsFile
 * decides whether the file is closed on replacement or destruction.
 */
#include "foundation/ZLog.h"
#include "foundation/PrivateFile.h"

#include <cstring>
#include <ctime>

namespace {
std::unique_ptr<char[]> copyName(const char* name) {
    // A null name becomes an empty one, and the log keeps its own copy.
    const char* text = name ? name : "";
    size_t length = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[length]);
    std::memcpy(copy.get(), text, length);
    return copy;
}

// Appends a formatted text at used, never past the buffer; returns the new used length.
// The va_list form has its own name: where va_list is a plain pointer (32-bit x86), an
// overload of the variadic form would take a single char* argument as the argument list.
size_t appendFormattedV(char* buffer, size_t size, size_t used, const char* fmt, va_list args) {
    // No room for one character plus its terminator: nothing is added, e.g. size 4096 and used
    // 4095.
    if (used + 1 >= size)
        return used;
    int n = std::vsnprintf(buffer + used, size - used, fmt, args);
    if (n < 0)
        return used;
    size_t added = static_cast<size_t>(n);
    // vsnprintf returns the untruncated length, so used is clamped to size-1, e.g. size 10, used
    // 5, n 8 gives 9.
    return (used + added >= size) ? size - 1 : used + added;
}

size_t appendFormatted(char* buffer, size_t size, size_t used, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
size_t appendFormatted(char* buffer, size_t size, size_t used, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    used = appendFormattedV(buffer, size, used, fmt, args);
    va_end(args);
    return used;
}
} // namespace

ZLog::ZLog(const char* n) : name(copyName(n)), lineSize(4096), line(new char[4096]) {
    line[0] = '\0';
}

ZLog::ZLog(const char* n, FILE* stream)
    : file(stream), enabled(true), name(copyName(n)), lineSize(1024), line(new char[1024]) {
    line[0] = '\0';
}

ZLog::~ZLog() { closeOwnedFile(); }

void ZLog::closeOwnedFile() {
    if (file && ownsFile)
        std::fclose(file);
    file = nullptr;
    ownsFile = false;
}

int ZLog::setOutputFile(const char* path) {
    // Opened before the lock is taken; a failed open leaves the current output in place.
    FILE* opened = path ? openPrivateFile(path, "w+") : nullptr;
    if (!opened)
        return -1;
    MonitorLock lock = monitor.acquireLock();
    // The old file is closed under the lock, so vprint never writes to a closed stream.
    closeOwnedFile();
    file = opened;
    ownsFile = true;
    return 0;
}

void ZLog::print(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(fmt, args);
    va_end(args);
    // vprint itself never flushes; each print call flushes its line at once.
    flush();
}

void ZLog::print(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(level, fmt, args);
    va_end(args);
    flush();
}

void ZLog::vprint(const char* fmt, va_list args) { vprint(INFO, fmt, args); }

void ZLog::vprint(int, const char* fmt, va_list args) {
    if (!enabled)
        return;
    MonitorLock lock = monitor.acquireLock();
    if (!file) {
        file = openPrivateFile("debug.log", "w+");
        if (!file)
            return;
        ownsFile = true;
    }
    size_t used = 0;
    line[0] = '\0';
    if (showTimestamp) {
        time_t now = std::time(nullptr);
        struct tm local{};
        localtime_r(&now, &local);
        // Month/day/year hour:minute:second, without zero padding.
        used = appendFormatted(line.get(), lineSize, used, "%i/%i/%i %i:%i:%i ", local.tm_mon + 1,
                               local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
                               local.tm_sec);
    }
    used = appendFormatted(line.get(), lineSize, used, "%s -", name.get());
    appendFormattedV(line.get(), lineSize, used, fmt, args);
    // "%s", so any percent sign in the finished line is written as it stands.
    std::fprintf(file, "%s", line.get());
    if (echoToConsole) {
        std::printf("%s", line.get());
        std::fflush(stdout);
    }
}

void ZLog::flush() {
    MonitorLock lock = monitor.acquireLock();
    if (file)
        std::fflush(file);
    if (echoToConsole)
        std::fflush(stdout);
}
