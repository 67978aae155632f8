// Remdisk: the virtual media command-line client.
#include <cstdio>
#include <cstdlib>

#include "app/CoreDumps.h"
#include "app/RemdiskAPP.h"
#include "app/SignalHandling.h"
#include "app/StandardStreams.h"
#include "foundation/ZTrace.h"

namespace {
[[noreturn]] void endWithStatus(int status) {
    // _Exit skips stream flushing, so every open output stream is flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}
} // namespace

int main(int argc, char** argv) {
    // All three are set up before the app is constructed and reads its switches.
    disableCoreDumps();
    ensureStandardStreams();
    installSignalHandlers();
    // Published before the app starts, so InitTrace re-initialises this writer instead of creating
    // a new one.
    __atomic_store_n(&gTrace, new ZTrace(), __ATOMIC_RELEASE);
    try {
        RemdiskAPP* app = new RemdiskAPP(argc, argv);
        gApp.store(app);
        if (!app->start()) {
            std::printf("Error: Unable to start the application thread.\n");
            app->ExitClean(1);
        }
        app->join();
        // Cleared before the delete, so gApp never holds the freed object.
        gApp.store(nullptr);
        delete app;
    } catch (const char* text) {
        std::printf("\nTerminated with Exception: %s\n", text);
        endWithStatus(0);
    } catch (...) {
        std::printf("\nTerminated.\n");
        endWithStatus(0);
    }
    return 0;
}
