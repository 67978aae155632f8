#include "hstipm_link.h"

#include "kernel_transport.h"
#ifdef HOSTIPMI_TEST_LINKS
#include "vm_transport.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace hstipm {

namespace {

std::mutex gMu;
std::unique_ptr<hostipmi::Transport> gTransport;
std::string gAddress;  // the VANTRO_BMC the test link was made for; empty: the kernel device
std::string gReported; // last failure shown, so that retries do not repeat it
bool gInstalled = false; // a caller installed gTransport (a controller on the LAN)

hostipmi::Transport& transport() {
    if (gInstalled) return *gTransport;
    std::string address;
#ifdef HOSTIPMI_TEST_LINKS
    const char* env = std::getenv("VANTRO_BMC");
    if (env != nullptr) address = env;
#endif
    if (!gTransport || address != gAddress) {
#ifdef HOSTIPMI_TEST_LINKS
        if (!address.empty())
            gTransport.reset(new hostipmi::VmTransport(address));
        else
#endif
            gTransport.reset(new hostipmi::KernelTransport());
        gAddress = address;
    }
    return *gTransport;
}

// Completion codes are the controller's answer and the caller's business; everything else is
// written once to standard error, where the user of a tool sees why it cannot reach the
// controller.
void report(uint32_t status, const std::string& text) {
    if (isCompletionCode(status) || text.empty()) {
        if (status == 0) gReported.clear();
        return;
    }
    if (text != gReported) std::fprintf(stderr, "%s: %s\n", HOSTIPMI_LIBRARY, text.c_str());
    gReported = text;
}

} // namespace

int replyTimeoutMs(int32_t timeout) {
    if (timeout <= 0) return 3000;
    if (timeout > 6000) return 60000;
    return timeout * 10;
}

Reply call(const Target& target, uint8_t netfn, uint8_t lun, uint8_t cmd, const hostipmi::Bytes& req,
           int32_t timeout) {
    std::lock_guard<std::mutex> lock(gMu);
    hostipmi::Transport& t = transport();
    hostipmi::Request r;
    r.target = target;
    r.netfn = netfn;
    r.lun = lun;
    r.cmd = cmd;
    r.data = req;
    Reply reply = t.transact(r, replyTimeoutMs(timeout));
    report(reply.status, t.lastError());
    return reply;
}

uint8_t controllerAddress() {
    std::lock_guard<std::mutex> lock(gMu);
    return transport().controllerAddress();
}

void installTransport(std::unique_ptr<hostipmi::Transport> t) {
    std::lock_guard<std::mutex> lock(gMu);
    gTransport = std::move(t);
    gInstalled = true;
    gReported.clear();
}

void releaseTransport() {
    std::lock_guard<std::mutex> lock(gMu);
    if (!gInstalled) return;
    gTransport.reset(); // a LAN session: Close Session
    gInstalled = false;
}

void resetLink() {
    std::lock_guard<std::mutex> lock(gMu);
    if (gInstalled) return; // it stays until releaseTransport
    gTransport.reset();
    gAddress.clear();
}

} // namespace hstipm
