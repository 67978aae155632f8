/*
 * Runs the Remdisk application: the constructor parses and validates the command line, then run,
 * on its own thread, connects and prints a waiting dot every five seconds until the session stops
 * or requested drives stay unmapped. Connect fetches temporary credentials, wipes the user's
 * password and logs in under a setup watchdog. Session listeners call MapDrive, which creates the
 * local devices once and maps each to the first free remote drive of its kind. Every end goes
 * through ExitClean, whose first caller frees the media and ends the process; the console mutex
 * and the terminating flag keep status lines and dots apart.
 */
#include "app/RemdiskAPP.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "app/SetupWatchdog.h"
#include "app/ZentCommandLine.h"
#include "devices/DeviceManager.h"
#include "devices/DeviceTypes.h"
#include "devices/RemoteDevice.h"
#include "devices/LocalDevice.h"
#include "foundation/SecretWipe.h"
#include "foundation/ZTrace.h"
#include "media/VMProvider.h"

std::atomic<RemdiskAPP*> gApp{nullptr};

RemdiskAPP::RemdiskAPP(int argc, char** argv) {
    // With only the program name there is nothing to do: the short help is printed and the process
    // ends with status 0.
    if (argc <= 1) {
        std::printf("Required arguments are missing!\n\n");
        PrintHelp(1);
        ExitClean(0);
    }
    // The result is only tested after HideValues, so the -p value leaves the visible arguments
    // even when the line turns out invalid.
    const int switches = commandLine.SplitLine(argc, argv);
    // Every user can read the process list: the password leaves it as soon as it is parsed.
    ZentCommandLine::HideValues(argc, argv, "-p");
    // The warning is printed whether or not the rest of the command line is valid.
    if (commandLine.GetArgumentCount("-p") > 0)
        std::fprintf(stderr,
                     "Warning: a password given with -p can be read by other users of this machine (in the process "
                     "list until Remdisk hides it, and for the whole run in that of a program that started it, such "
                     "as sudo or timeout). Give it in the environment variable %s instead.\n",
                     kPasswordVariable);
    if (switches <= 0) {
        std::printf("Invalid command arguments!\n\n");
        PrintHelp(1);
        ExitClean(0);
    }
    InitTrace();
    // ValidateCommandLine may end the process through ExitClean; only after it has run are the
    // stored -p values dropped from commandLine.
    ValidateCommandLine();
    commandLine.ForgetValues("-p");
}

RemdiskAPP::~RemdiskAPP() {
    ZTRACE(0, "%s DESTRUCTOR CALLED\n", "RemdiskAPP::~");
    // No session thread may still use the media below.
    session.stopSession();
    // Deleted only after stopSession, so the media outlive every session thread.
    delete mediaProvider;
    delete floppyDevice;
    delete cdDevice;
}

void RemdiskAPP::run() {
    try {
        Connect();
        // Counts five-second rounds in which a requested drive is still unmapped; on the fourth
        // such round (counter 4 > 3, about 20 seconds) the run gives up.
        int counter = 0;
        while (!stopRequested.load()) {
            {
                // Once terminating is set no dot is printed, and holding console keeps a dot out
                // of the middle of a refusal's output.
                std::lock_guard<std::recursive_mutex> hold(console);
                if (!terminating.load()) {
                    std::printf(".");
                    std::fflush(stdout);
                }
            }
            // Waits up to five seconds in one-second steps, so a stopped session is noticed within
            // about a second.
            for (int i = 0; i < 5; ++i) {
                if (session.isSessionStopped()) {
                    stopRequested.store(true);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            if (stopRequested.load())
                break;
            // Example: with only -c given, floppyRequested is false, so waiting depends on
            // cdMapped alone.
            const bool waiting = (floppyRequested && !floppyMapped.load()) ||
                                 (cdRequested && !cdMapped.load());
            if (!terminating.load() && waiting && ++counter > 3) {
                std::printf("\nNo Virtual Drives Available.\nEnding.\n");
                stopRequested.store(true);
                session.stopSession();
                break;
            }
        }
        // A stop from a signal finishes its own steps before the process ends.
        if (interrupted.load()) {
            // Waits at most 500 × 10 ms = 5 s for terminate() to set terminated.
            for (int i = 0; i < 500 && !terminated.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("\n");
        ZTRACE(1, "%s Thread Stopping\n", "RemdiskAPP::run");
    } catch (const char* text) {
        ZTRACE(0, "%s const Exception: %s\n", "RemdiskAPP::run", text);
        std::printf("Error: %s\n", text);
    } catch (...) {
        ZTRACE(0, "%s ??? Exception\n", "RemdiskAPP::run");
        std::printf("Exception Caught in CliAPP::Run()\n");
    }
    // Every way out of run, including a caught exception, ends the process here with status 0.
    ExitClean(0);
}

void RemdiskAPP::Connect() {
    static const char* const where = "RemdiskAPP::Connect";
    // Both listeners are registered before connecting, so they are in place for the first session
    // event.
    session.addListener(sessionListener);
    session.getDeviceManager().addListener(deviceListener);
    // Neither the HTTPS exchange nor the set-up exchange has a time limit of its own.
    SetupWatchdog watchdog(
        kSetupTimeoutSeconds * 1000,
        [this] {
            std::printf("\nError: %s\n", kSetupTimeout);
            ZTRACE(0, "%s const Error: ch = [%s]\n", where, kSetupTimeout);
            session.stopSession();
            ExitClean(1);
        },
        [this] { return terminated.load(); },
        [this] {
            // Interrupted while connecting: nothing is mapped, so end as the run loop would.
            std::printf("\n");
            ZTRACE(1, "%s Thread Stopping\n", "RemdiskAPP::run");
            ExitClean(0);
        });
    watchdog.start();
    try {
        connectSteps();
    } catch (const char* text) {
        // Disarmed before the error is reported, so the timeout action cannot also fire while this
        // path exits with status 1.
        watchdog.disarm();
        std::printf("Error: %s\n", text);
        ZTRACE(0, "%s const Error: ch = [%s]\n", where, text);
        ExitClean(1);
    } catch (...) {
        watchdog.disarm();
        ZTRACE(0, "%s Exception Caught\n", where);
        ExitClean(1);
    }
    // Also reached when getCredentials failed and connectSteps returned without connecting.
    watchdog.disarm();
}

void RemdiskAPP::connectSteps() {
    static const char* const where = "RemdiskAPP::Connect";
    const int credentials = getCredentials();
    // Wiped whether or not the credentials came, before the session connects.
    wipeSecret(password); // only the credential request needs it
    if (credentials != 0)
        return;
    std::printf("Connecting to server....\n");
    std::fflush(stdout);
    ZTRACE(0, "%s Connecting to server..\n", where);
    session.connect(serverName, vmPort);
    ZTRACE(0, "%s Sending Login info..\n", where);
    // An empty temporary password sends a login with the user name only.
    if (!tempPassword.empty())
        session.sendLoginUser(tempUserName, tempPassword);
    else
        session.sendLogin(tempUserName);
    wipeSecret(tempPassword); // the login message holds its own copy now
}

void RemdiskAPP::requestVDiskInfo() { session.sendVDiskInfoRequest(); }

void RemdiskAPP::fireRemoteDeviceListChanged() { sessionListener.vdiskListUpdate(); }

void RemdiskAPP::endThreads() {
    ZTRACE(1, "%s called\n", "RemdiskAPP::endThreads");
    {
        std::lock_guard<std::recursive_mutex> hold(console);
        std::printf("Terminating\n");
        std::fflush(stdout);
        terminating.store(true);
    }
    session.stopSession();
}

void RemdiskAPP::endAfterRefusal(const char* line) {
    {
        std::lock_guard<std::recursive_mutex> hold(console);
        std::printf("%s", line);
        std::fflush(stdout);
        // Before the lock goes: no dot may follow the line.
        terminating.store(true);
    }
    // terminating is already set, so run prints no dot in the gap before endThreads takes the lock
    // again.
    endThreads();
}

void RemdiskAPP::failOnSessionThread() {
    // The other session threads must not go on using the media that ExitClean releases.
    session.stopSession();
    ExitClean(1);
}

void RemdiskAPP::MapDrive() {
    static const char* const where = "RemdiskAPP::MapDrive";
    ZTRACE(1, "%s called from listener\n", where);
    try {
        // Creates the local devices on the first call only; later calls return at once.
        CreateLocalDevices();
        // A medium that was not requested counts as settled; when both are settled there is
        // nothing to map.
        const bool floppySettled = !floppyRequested || floppyMapped.load();
        const bool cdSettled = !cdRequested || cdMapped.load();
        if (floppySettled && cdSettled) {
            ZTRACE(1, "%s local device(s) already mapped\n", where);
            return;
        }
        DeviceManager& manager = session.getDeviceManager();
        // Maps local to the first free drive of its kind, if there is one.
        auto mapToFreeDrive = [&](LocalDevice& local, int kind, const char* label, bool cd,
                                  std::atomic<bool>& mapped) {
            // The first remote device of the kind that is not mapped is taken; with none free
            // nothing changes and run's waiting count goes on.
            for (RemoteDevice* remote : manager.getMatchingRemoteDevices(kind)) {
                if (remote->isMapped())
                    continue;
                ZTRACE(1, "%s *** Map %s ***\n", where, label);
                // A CD goes through sendMapRequest, a floppy through sendMapRequest2.
                if (cd)
                    session.sendMapRequest(local, *remote, true);
                else
                    session.sendMapRequest2(local, *remote, true);
                remote->setDeviceStatus(1);
                // Sets the flag run() checks, so that medium stops counting as waiting.
                mapped.store(true);
                return;
            }
        };
        // Each listed device's type only picks which of floppyDevice or cdDevice is mapped; ISO
        // images count as CD kind.
        for (LocalDevice* device : manager.getLocalDeviceList()) {
            const bool cdKind = device->getType() == CD_DVD || device->getType() == ISO_IMAGE;
            if (!cdKind && !floppyMapped.load() && floppyDevice)
                mapToFreeDrive(*floppyDevice, FLOPPY, "Floppy", false, floppyMapped);
            else if (cdKind && !cdMapped.load() && cdDevice)
                mapToFreeDrive(*cdDevice, CD_DVD, "CD_DVD", true, cdMapped);
        }
    } catch (const char* text) {
        std::printf("Error: %s\n", text);
        ZTRACE(0, "%s const Error: ch = [%s]\n", where, text);
        // A failure here ends the process with status 1 after stopping the session.
        failOnSessionThread();
    } catch (...) {
        ZTRACE(0, "%s Exception Caught (mapping)\n", where);
        failOnSessionThread();
    }
}

void RemdiskAPP::CreateLocalDevices() {
    static const char* const where = "RemdiskAPP::CreateLocalDevices";
    // Either device existing means creation has already run.
    if (floppyDevice || cdDevice)
        return;
    // Tracks which path was being opened for the error line; it moves to cdPath before the CD
    // device is built.
    const std::string* creating = &floppyPath;
    try {
        DeviceManager& manager = session.getDeviceManager();
        if (floppyRequested) {
            ZTRACE(1, "%s *** Create Floppy *** %s\n", where, floppyPath.c_str());
            floppyDevice = new LocalDevice(manager, 0, floppyType, floppyPath);
            floppyDevice->setPath(floppyPath);
            manager.addLocalDevice(*floppyDevice);
        }
        if (cdRequested) {
            creating = &cdPath;
            ZTRACE(1, "%s *** Create CD_DVD *** %s\n", where, cdPath.c_str());
            cdDevice = new LocalDevice(manager, 0, cdType, cdPath);
            cdDevice->setPath(cdPath);
            manager.addLocalDevice(*cdDevice);
        }
    } catch (const char* text) {
        std::printf("Local device %s error: %s\n", creating->c_str(), text);
        ZTRACE(0, "%s Local device error: %s\n", where, text);
        failOnSessionThread();
    } catch (const std::string& text) {
        // An image file that cannot be read is thrown as its path.
        std::printf("Local device %s error: %s\n", creating->c_str(), text.c_str());
        ZTRACE(0, "%s Local device error: %s\n", where, text.c_str());
        failOnSessionThread();
    } catch (...) {
        ZTRACE(0, "%s Exception Caught (local)\n", where);
        failOnSessionThread();
    }
}

void RemdiskAPP::terminate() {
    ZTRACE(0, "%s called\n", "RemdiskAPP::terminate");
    // interrupted is set first so run waits for the stop to finish; terminating silences the dots;
    // terminated, set last, tells run and the watchdog the stop is done.
    interrupted.store(true);
    terminating.store(true);
    std::printf("\nTerminating");
    std::fflush(stdout);
    stopSession();
    ZTRACE(0, "%s session stopped\n", "RemdiskAPP::terminate");
    terminated.store(true);
}

void RemdiskAPP::ExitClean(int code) {
    // The first caller ends the process; any other thread arriving here waits for that.
    static std::atomic<bool> exiting{false};
    // exchange returns the old value, so only the first caller sees false; any later caller blocks
    // in pause until that thread's _Exit ends the process.
    if (exiting.exchange(true)) {
        for (;;)
            pause();
    }
    ZTRACE(0, "%s Clean Up And Exit code:[%i]\n", "RemdiskAPP::ExitClean:", code);
    delete mediaProvider;
    // Nulled after deletion so the destructor's delete of the same field does nothing.
    mediaProvider = nullptr;
    delete floppyDevice;
    floppyDevice = nullptr;
    delete cdDevice;
    cdDevice = nullptr;
    ZTrace::retireGlobal();
    // Other threads may still be running: end without running global destructors or exit
    // handlers underneath them.
    std::fflush(nullptr);
    std::_Exit(code);
}
