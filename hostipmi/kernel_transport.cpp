/*
 * Sends IPMI requests through the kernel's IPMI device and waits for the matching reply. transact
 * opens the first device node that opens, keeps it for later calls and reads the controller's own
 * address once. It gives each request the next message id and has send hand it to the driver,
 * retrying while the driver's queue is full. await then polls for the reply tagged with that id,
 * passing over events and stale replies. Failures leave a user-facing text in error_ through
 * failure or deviceError, and errors that show the device gone close it so the next request opens
 * it again.
 */
#include "kernel_transport.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <thread>

namespace hostipmi {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left to the deadline, clamped at 0 so the value can go straight to poll as a
// time-out; a deadline already past gives 0 rather than a negative number, which poll would take
// as waiting forever.
int msLeft(Clock::time_point deadline) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return d < 0 ? 0 : static_cast<int>(d);
}

// Two upper-case hex digits and an h, from the low byte only: 0x2E gives "2Eh", and so does 0x12E;
// the 8-byte buffer holds the 3 characters and the terminator.
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
    return b;
}

std::string describe(const Request& r) {
    return "netfn " + hex2(r.netfn) + " command " + hex2(r.cmd);
}

// Errors after which the open handle is of no more use, so deviceError closes it instead of
// failing on it again and again.
bool deviceWentAway(int err) {
    return err == ENODEV || err == ENXIO || err == EIO || err == EBADF || err == EPIPE;
}

constexpr const char* kLoadHint = "load the kernel's IPMI driver (ipmi_si or ipmi_ssif with ipmi_devintf), "
                                  "e.g. with \"service pelmodd start\"";

} // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid; the constructor copies it into paths_.
const std::vector<std::string>& defaultDevicePaths() {
    static const std::vector<std::string> paths = {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};
    return paths;
}

KernelTransport::KernelTransport(DeviceCalls& calls, std::vector<std::string> paths)
    : calls_(calls), paths_(std::move(paths)) {}

KernelTransport::~KernelTransport() { closeDevice(); }

// Leaves the handle alone when none is open; clearing path_ makes the next message say "the IPMI
// device" and lets openDevice start again from the first node.
void KernelTransport::closeDevice() {
    if (fd_ >= 0) calls_.close(fd_);
    fd_ = -1;
    path_.clear();
}

// Keeps the text for lastError and passes the status through, so a caller can end with return
// failure(...).
uint32_t KernelTransport::failure(uint32_t status, const std::string& text) {
    error_ = text;
    return status;
}

uint32_t KernelTransport::deviceError(const char* what, int err) {
    // Taken before closeDevice below clears path_, so the message still names the node that
    // failed.
    const std::string where = path_.empty() ? "the IPMI device" : path_;
    if (deviceWentAway(err)) {
        std::string text = where + " went away (" + what + ": " + std::strerror(err) + "); " + kLoadHint;
        closeDevice(); // the next request opens it afresh
        return failure(kDeviceGone, text);
    }
    if (err == EACCES || err == EPERM)
        return failure(kNoPermission, where + ": permission denied (" + what + "); run as root");
    return failure(kIoError, where + ": " + what + " failed: " + std::strerror(err));
}

uint32_t KernelTransport::openDevice() {
    if (fd_ >= 0) return kOk;
    // Of several failures the most telling one is reported: a node we may not open, then one
    // without a driver behind it, then anything else; "not there" only when none is there.
    int rank = 0;
    uint32_t status = kNoDevice;
    std::string text;
    // Nodes are tried in order and the first that opens is kept; the nodes after it are not tried.
    for (const std::string& p : paths_) {
        int fd = calls_.open(p.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            fd_ = fd;
            path_ = p;
            unsigned int mine = 0;
            // The driver's own address is used only when the ioctl succeeds with a value from 1 to
            // FEh, else 20h; send compares responders with it to choose between the system
            // interface and IPMB.
            controller_ = calls_.ioctl(fd_, IPMICTL_GET_MY_ADDRESS_CMD, &mine) == 0 && mine > 0 && mine < 0xFF
                              ? static_cast<uint8_t>(mine)
                              : kBmcSlaveAddress;
            return kOk;
        }
        const int err = errno;
        // A branch takes over only from a lower rank: with the first node missing (ENOENT, rank 0)
        // and the second refused (EACCES, rank 3), the permission message stays even if a third
        // gives ENXIO.
        if ((err == EACCES || err == EPERM) && rank < 3) {
            rank = 3;
            status = kNoPermission;
            text = p + ": permission denied; the IPMI device needs root";
        } else if ((err == ENXIO || err == ENODEV) && rank < 2) {
            rank = 2;
            status = kNoDevice;
            text = p + ": no IPMI interface behind the device node; " + std::string(kLoadHint);
        } else if (err != ENOENT && err != ENOTDIR && rank < 1) {
            rank = 1;
            status = kIoError;
            text = "cannot open " + p + ": " + std::strerror(err);
        }
    }
    // Rank 0 means every node was missing (ENOENT or ENOTDIR), so the message lists all paths
    // tried and the status stays kNoDevice.
    if (rank == 0) {
        std::string list;
        for (const std::string& p : paths_) list += (list.empty() ? "" : ", ") + p;
        text = "no IPMI device (" + list + "); " + kLoadHint;
    }
    return failure(status, text);
}

// Opens the device first so the address comes from the driver; if opening fails, the earlier
// address (20h at first) is returned and the failure shows only in lastError.
uint8_t KernelTransport::controllerAddress() {
    openDevice();
    return controller_;
}

uint32_t KernelTransport::send(const Request& r, long msgid, int timeoutMs) {
    // Rejected before any ioctl with kRefused, a status callers treat as final.
    if (r.data.size() > IPMI_MAX_MSG_LENGTH)
        return failure(kRefused, describe(r) + ": " + std::to_string(r.data.size()) + " data bytes are more than "
                                     "an IPMI message holds");
    // The controller itself through the system interface; another responder over IPMB.
    struct ipmi_system_interface_addr si {};
    struct ipmi_ipmb_addr ipmb {};
    struct ipmi_req req {};
    // A responder equal to the controller's own address also goes through the system interface,
    // not IPMB.
    const bool toController = r.target.responder == 0 || r.target.responder == controller_;
    if (toController) {
        si.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
        si.channel = IPMI_BMC_CHANNEL;
        // LUN and channel are masked to the 2 and 4 bits the address fields carry.
        si.lun = r.lun & 3;
        req.addr = reinterpret_cast<unsigned char*>(&si);
        req.addr_len = sizeof si;
    } else {
        ipmb.addr_type = IPMI_IPMB_ADDR_TYPE;
        ipmb.channel = r.target.channel & 0x0F;
        ipmb.slave_addr = r.target.responder;
        ipmb.lun = r.lun & 3;
        req.addr = reinterpret_cast<unsigned char*>(&ipmb);
        req.addr_len = sizeof ipmb;
    }
    Bytes data = r.data; // the driver takes a non-const pointer
    req.msgid = msgid;
    req.msg.netfn = r.netfn;
    req.msg.cmd = r.cmd;
    req.msg.data_len = static_cast<unsigned short>(data.size());
    req.msg.data = data.empty() ? nullptr : data.data();

    // This deadline bounds only the busy retries; await starts its own, so one transact can take
    // up to about twice timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (calls_.ioctl(fd_, IPMICTL_SEND_COMMAND, &req) == 0) return kOk;
        const int err = errno;
        // An interrupted ioctl is retried at once without looking at the deadline.
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EBUSY) { // the driver's queue is full for now
            if (msLeft(deadline) == 0)
                return failure(kBusy, path_ + ": the IPMI driver stayed busy; " + describe(r) + " not sent");
            // 10 ms between tries while busy; with timeoutMs 0 the first EAGAIN already finds no
            // time left and returns kBusy.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The driver rejects this request itself; the text names the destination so that a wrong
        // IPMB responder or channel can be seen.
        if (err == EINVAL || err == EMSGSIZE)
            return failure(kRefused, path_ + ": the IPMI driver refused " + describe(r) + " for " +
                                         (toController ? std::string("the controller")
                                                       : "responder " + hex2(r.target.responder) + " on channel " +
                                                             std::to_string(r.target.channel & 0x0F)) +
                                         ": " + std::strerror(err));
        return deviceError("sending a request", err);
    }
}

Reply KernelTransport::await(const Request& r, long msgid, int timeoutMs) {
    Reply reply;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned char from[IPMI_MAX_ADDR_SIZE];
    unsigned char buf[IPMI_MAX_MSG_LENGTH];
    // The first pass polls even with no time left (a 0 time-out makes poll check once without
    // waiting), so a reply already queued is still taken when timeoutMs is 0.
    for (bool first = true;; first = false) {
        const int left = msLeft(deadline);
        if (!first && left == 0) break;
        struct pollfd p {fd_, POLLIN, 0};
        const int n = calls_.poll(&p, 1, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            reply.status = deviceError("waiting for a reply", errno);
            return reply;
        }
        // Nothing arrived in time: the loop ends in the kTimeout report below.
        if (n == 0) break;
        if ((p.revents & POLLIN) == 0) { // POLLERR, POLLHUP or POLLNVAL alone
            reply.status = deviceError("waiting for a reply", p.revents & POLLNVAL ? EBADF : ENODEV);
            return reply;
        }
        struct ipmi_recv rv {};
        rv.addr = from;
        rv.addr_len = sizeof from;
        rv.msg.data = buf;
        rv.msg.data_len = sizeof buf;
        bool truncated = false;
        if (calls_.ioctl(fd_, IPMICTL_RECEIVE_MSG_TRUNC, &rv) != 0) {
            const int err = errno;
            if (err == EINTR || err == EAGAIN) continue; // taken by nobody else; look again
            if (err != EMSGSIZE) {
                reply.status = deviceError("reading a reply", err);
                return reply;
            }
            truncated = true; // the start of it is in buf
        }
        // Events, and late replies to requests that timed out, are not ours.
        if (rv.recv_type != IPMI_RESPONSE_RECV_TYPE || rv.msgid != msgid) continue;
        if (truncated) {
            reply.status = failure(kTruncated, describe(r) + ": the reply is longer than " +
                                                   std::to_string(sizeof buf) + " bytes and was cut off");
            return reply;
        }
        // data_len is clamped to the buffer; byte 0 is the completion code and the rest is the
        // reply data.
        const size_t len = rv.msg.data_len < sizeof buf ? rv.msg.data_len : sizeof buf;
        if (len == 0) {
            reply.status = failure(kBadReply, describe(r) + ": the reply carries no completion code");
            return reply;
        }
        // A non-zero completion code becomes kCcBase plus the code, e.g. C1h gives 0x10C1; a C3h
        // from the controller therefore equals kTimeout. The data after the code is kept either
        // way.
        reply.status = buf[0] == 0 ? kOk : kCcBase + buf[0];
        reply.data.assign(buf + 1, buf + len);
        error_.clear();
        return reply;
    }
    reply.status = failure(kTimeout, "the controller did not answer " + describe(r) + " within " +
                                         std::to_string(timeoutMs) + " ms");
    return reply;
}

Reply KernelTransport::transact(const Request& request, int timeoutMs) {
    Reply reply;
    reply.status = openDevice();
    if (reply.status != kOk) return reply;
    // Ids run from 1 to 7FFFFFFFh and wrap back to 1, never reaching 0, and stay within a positive
    // long on 32-bit builds.
    const long msgid = nextId_;
    nextId_ = nextId_ == 0x7FFFFFFF ? 1 : nextId_ + 1;
    reply.status = send(request, msgid, timeoutMs);
    if (reply.status != kOk) return reply;
    return await(request, msgid, timeoutMs);
}

} // namespace hostipmi
