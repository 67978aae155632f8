/*
 * Starts the simulator endpoints the command line asks for and keeps them running until a stop
 * condition is met. runSimulator first sets the login a scenario must use, hashes the expected
 * drive files and checks any certificate files. It then blocks SIGINT and SIGTERM before any
 * endpoint thread exists. The IPMI dispatcher is built first because the RMCP+ LAN server fronts
 * that same dispatcher; the VM server comes next, and its port is handed to the credential server.
 * The main thread then polls for completion, a time-out or a signal, stops the endpoints and maps
 * the outcome to an exit status.
 */
#include "sim_run.h"

#include "http/credential_server.h"
#include "ipmi/fw_commands.h"
#include "ipmi/ipmi_dispatch.h"
#include "ipmi/ipmi_server.h"
#include "ipmi/lan_server.h"
#include "medp/sha256_digest.h"
#include "medp/vm_server.h"
#include "tls_context.h"
#include "usb/qmp_usb_presenter.h"
#include "usb/virtual_usb.h"

#include <openssl/rand.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>

namespace sim {

namespace {

// Exit statuses: 1 for a failed endpoint or session, 2 for bad options or input files, 3 when the
// run ended before its work was done.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_UNFINISHED = 3;

// Prints the message after the program name on stderr and returns the status, so callers can
// simply return fail(...).
int fail(const std::string& error, int status = EXIT_FAILED) {
    std::fprintf(stderr, "vantro-sim: %s\n", error.c_str());
    return status;
}

// Turns digits/2 random bytes into two lowercase hex characters each, so randomHex(16) draws 8
// bytes and gives 16 characters; the 32-byte buffer bounds digits at 64.
std::string randomHex(int digits) {
    unsigned char b[32] = {};
    RAND_bytes(b, digits / 2);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < digits / 2; ++i) {
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

// Digests of the files the drives must read as, taken before any session may write them.
bool prepareExpectations(ScenarioConfig& sc, std::string& error) {
    // Entries without a file are left untouched; the first file that cannot be hashed stops the
    // loop with its message.
    for (DriveExpectation& e : sc.expectations)
        if (!e.file.empty() && !sha256File(e.file, e.sha256, e.fileSize, error)) return false;
    return true;
}

} // namespace

int runSimulator(SimOptions& opts) {
    std::string error;
    if (opts.ipmiPort < 0 && opts.httpsPort < 0 && opts.vmPort < 0)
        return fail(std::string("no endpoint requested\n") + simUsage(), EXIT_USAGE);
    // Without an explicit temporary password a random one is made, and the VM scenario gets the
    // same user and password so its login matches what the credential server hands out.
    if (!opts.tempPasswordSet) opts.credentials.tempPassword = randomHex(16);
    opts.scenario.loginUser = opts.credentials.tempUser;
    opts.scenario.loginPassword = opts.credentials.tempPassword;
    // Done before any endpoint starts, so no session can have written these files yet.
    if (!prepareExpectations(opts.scenario, error)) return fail(error, EXIT_USAGE);
    // This also records the files for every TLS context made later by the endpoints.
    if (!opts.certFile.empty() && !useCertificateFiles(opts.certFile, opts.keyFile, error))
        return fail(error, EXIT_USAGE);

    // Endpoint threads inherit the blocked set; the main thread alone takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocking here, before any server thread starts, is what makes those threads inherit the
    // mask; sigtimedwait below then takes the signals instead of a default handler ending the
    // process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed socket then fails with an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<IpmiDispatcher> ipmi;
    std::unique_ptr<IpmiServer> ipmiServer;
    if (opts.ipmiPort >= 0) {
        IpmiState state;
        if (opts.stateFile.empty()) state = IpmiState::defaults();
        else if (!loadIpmiState(opts.stateFile, state, error)) return fail(error);
        ipmi.reset(new IpmiDispatcher(state, opts.stateFile));
        addStandardCommands(*ipmi);
        // Without --virtual-usb there is no device: phase 1 succeeds, phase 2 then finds no
        // image. With it, the host's disk list must not change under the updater from other
        // presenters: the host-wide lock is taken now, for the simulator's whole run.
        LoopUsbPresenter::Options usbOptions;
        usbOptions.mountOn = opts.virtualUsbMount;
        usbOptions.mountReadOnly = opts.virtualUsbReadOnly;
        usbOptions.holdMount = opts.virtualUsbBusy;
        // Static, so the presenter handed to the firmware controller outlives this block.
        static NoVirtualUsb noUsb;
        static LoopUsbPresenter loopUsb(usbOptions);
        QmpUsbPresenter::Options qmpOptions;
        qmpOptions.qmpSocket = opts.virtualUsbQmp;
        static QmpUsbPresenter qmpUsb(qmpOptions);
        VirtualUsbPresenter* usb = &noUsb;
        // A QMP socket takes precedence over --virtual-usb; when the loop device cannot be
        // reserved, only a warning is printed and the loop presenter is still used.
        if (!opts.virtualUsbQmp.empty()) {
            usb = &qmpUsb;
        } else if (opts.virtualUsb) {
            usb = &loopUsb;
            std::string why;
            if (!LoopUsbPresenter::machineSupports(&why) || !loopUsb.reserve(&why))
                std::fprintf(stderr, "vantro-sim: virtual USB device unavailable: %s\n", why.c_str());
        }
        addFirmwareCommands(*ipmi, std::make_shared<FwUpdateController>(opts.fw, usb));
        ipmiServer.reset(new IpmiServer(*ipmi));
        if (!ipmiServer->start(static_cast<uint16_t>(opts.ipmiPort), error)) return fail(error);
        std::printf("ipmi port %u\n", ipmiServer->port());
    }
    std::unique_ptr<LanServer> lan;
    if (opts.lanPort >= 0) {
        // The LAN server shares the dispatcher, so it can only run beside the IPMI endpoint.
        if (!ipmi) return fail("--lan-port needs --ipmi-port (the controller it fronts)");
        if (opts.lanUsers.empty()) return fail("--lan-port needs at least one --lan-user NAME:PASSWORD");
        lan.reset(new LanServer(*ipmi, opts.lanUsers));
        if (!lan->start(static_cast<uint16_t>(opts.lanPort), error)) return fail(error);
        std::printf("lan port %u\n", lan->port());
    }
    std::unique_ptr<VmServer> vm;
    if (opts.vmPort >= 0) {
        vm.reset(new VmServer(opts.hshk, opts.scenario, opts.once));
        if (!vm->start(opts.vmPort, error)) return fail(error);
        std::printf("vm port %d\n", vm->port());
        if (vm->sessionPort() >= 0) std::printf("session port %d\n", vm->sessionPort());
    }
    std::unique_ptr<CredentialServer> https;
    if (opts.httpsPort >= 0) {
        https.reset(new CredentialServer(opts.credentials));
        // The credential server is given the VM endpoint's port, or 443 when no VM endpoint runs
        // in this process.
        if (!https->start(opts.httpsPort, vm ? vm->port() : 443, error)) return fail(error);
        std::printf("https port %d\n", https->port());
    }
    // Flushed so a parent reading stdout through a pipe sees the port lines before the wait
    // starts.
    std::fflush(stdout);

    // With timeoutSeconds 0 the deadline is simply now, but it is only checked when the limit is
    // positive.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeoutSeconds);
    bool timedOut = false, signalled = false;
    for (;;) {
        // In once mode a VM endpoint decides completion; without one, the first served credential
        // request does.
        if (opts.once && (vm ? vm->finished() : https && https->served() > 0)) break;
        if (opts.timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        // Waits at most 100 ms per pass, so completion and the deadline are checked about ten
        // times a second; a 30 s limit ends after roughly 300 passes.
        timespec slice{0, 100 * 1000 * 1000};
        if (sigtimedwait(&stopSignals, nullptr, &slice) > 0) {
            signalled = true;
            break;
        }
    }
    if (timedOut) std::fprintf(stderr, "vantro-sim: time-out of %d s reached\n", opts.timeoutSeconds);
    if (https) https->stop();
    if (vm) vm->stop();
    if (ipmiServer) ipmiServer->stop();

    // Any failed session outranks a time-out, which outranks an incomplete or interrupted once
    // run; a signal outside once mode still ends with 0.
    if (vm && vm->failedSessions() > 0) return EXIT_FAILED;
    if (timedOut) return EXIT_UNFINISHED;
    if (opts.once && vm && !vm->lastCompleted()) return EXIT_UNFINISHED;
    if (opts.once && signalled) return EXIT_UNFINISHED;
    return 0;
}

} // namespace sim
