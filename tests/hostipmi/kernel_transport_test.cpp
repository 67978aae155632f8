// The kernel transport's dealings with the IPMI device, with the kernel's part played by a
// fake of its system calls: addressing, message ids, truncation, time-outs, interrupted and
// busy calls, a device that goes away, and the failures of opening it.
#include "kernel_transport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <linux/ipmi.h>
#include <map>
#include <sys/ioctl.h>

namespace {

using hostipmi::Bytes;
using hostipmi::KernelTransport;
using hostipmi::Reply;
using hostipmi::Request;

// One request as the fake saw it at IPMICTL_SEND_COMMAND, unpacked from whichever address struct
// it carried. Only successful sends are recorded, and slave stays -1 for the system interface so a
// test can tell the two address kinds apart.
struct Sent {
    int addrType = 0;
    int channel = 0;
    int slave = -1; // IPMB only
    int lun = 0;
    long msgid = 0;
    uint8_t netfn = 0, cmd = 0;
    Bytes data;
};

// What the next receive hands back. msgidOffset is counted from the last request sent
// (0: its reply, -1: the one before).
struct Incoming {
    int err = 0; // EINTR, EAGAIN, EMSGSIZE (data still given), ENODEV...
    int recvType = IPMI_RESPONSE_RECV_TYPE;
    long msgidOffset = 0;
    Bytes data; // completion code first
};

// Plays the kernel for KernelTransport. Each script is a queue consumed from the front, one entry
// per call. When a script runs dry the fake falls back to a default: ENOENT on open, success on
// send, readiness from the incoming queue. Every successful open returns descriptor 7.
class FakeKernel : public hostipmi::DeviceCalls {
public:
    std::map<std::string, int> openErr; // path -> errno; missing: ENOENT
    std::deque<int> sendErr;            // errno of successive sends (0 succeeds); empty: succeed
    std::deque<int> pollScript;         // -EINTR, 0 (time-out), or revents; empty: POLLIN when a reply waits
    std::deque<Incoming> incoming;
    int sendAlways = 0;                 // an errno every send gives once the script is used up
    // The controller address that IPMICTL_GET_MY_ADDRESS_CMD reports; 20h unless a test changes
    // it.
    unsigned myAddress = 0x20;
    // Requests in the order sent. doReceive derives each reply's msgid, netfn and cmd from the
    // last of them, so a reply can only be scripted relative to a request already made.
    std::vector<Sent> sent;
    int opens = 0, closes = 0;

    // Only paths mapped to 0 open; any other mapped errno, or a path not in the map, fails. opens
    // counts successful opens only, which is how the tests count reopenings.
    int open(const char* path, int) override {
        auto it = openErr.find(path);
        int e = it == openErr.end() ? ENOENT : it->second;
        if (e != 0) {
            errno = e;
            return -1;
        }
        ++opens;
        return 7;
    }
    int close(int) override {
        ++closes;
        return 0;
    }
    // A scripted entry wins: negative fails with that errno, 0 is a time-out returning 0, and
    // positive sets those revents with one ready descriptor (POLLHUP reports a hang-up). With the
    // script empty the descriptor is readable exactly while incoming holds an entry, so with
    // nothing queued every poll times out.
    int poll(struct pollfd* p, nfds_t, int) override {
        if (!pollScript.empty()) {
            int s = pollScript.front();
            pollScript.pop_front();
            if (s < 0) {
                errno = -s;
                return -1;
            }
            p->revents = static_cast<short>(s);
            return s ? 1 : 0;
        }
        p->revents = incoming.empty() ? 0 : POLLIN;
        return incoming.empty() ? 0 : 1;
    }
    // Only these three requests are served, and the receive served is the truncating one, so
    // IPMICTL_RECEIVE_MSG would get ENOTTY.
    int ioctl(int, unsigned long request, void* arg) override {
        if (request == IPMICTL_GET_MY_ADDRESS_CMD) {
            *static_cast<unsigned*>(arg) = myAddress;
            return 0;
        }
        if (request == IPMICTL_SEND_COMMAND) return doSend(*static_cast<ipmi_req*>(arg));
        if (request == IPMICTL_RECEIVE_MSG_TRUNC) return doReceive(*static_cast<ipmi_recv*>(arg));
        errno = ENOTTY;
        return -1;
    }

private:
    // A queued sendErr entry takes precedence over sendAlways. For example, sendErr {EAGAIN,
    // EAGAIN} with sendAlways 0 fails the first two sends and lets the third through. A failed
    // send records nothing.
    int doSend(const ipmi_req& r) {
        int e = sendAlways;
        if (!sendErr.empty()) {
            e = sendErr.front();
            sendErr.pop_front();
        }
        if (e != 0) {
            errno = e;
            return -1;
        }
        Sent s;
        // Both address structs begin with the address type, so the first int tells which struct to
        // read the rest from.
        std::memcpy(&s.addrType, r.addr, sizeof(int));
        if (s.addrType == IPMI_SYSTEM_INTERFACE_ADDR_TYPE) {
            // The length must match the struct for the type exactly, so passing a larger address
            // buffer fails the test here.
            EXPECT_EQ(r.addr_len, sizeof(ipmi_system_interface_addr));
            auto* a = reinterpret_cast<const ipmi_system_interface_addr*>(r.addr);
            s.channel = a->channel;
            s.lun = a->lun;
        } else {
            EXPECT_EQ(r.addr_len, sizeof(ipmi_ipmb_addr));
            auto* a = reinterpret_cast<const ipmi_ipmb_addr*>(r.addr);
            s.channel = a->channel;
            s.slave = a->slave_addr;
            s.lun = a->lun;
        }
        s.msgid = r.msgid;
        s.netfn = r.msg.netfn;
        s.cmd = r.msg.cmd;
        if (r.msg.data_len) s.data.assign(r.msg.data, r.msg.data + r.msg.data_len);
        sent.push_back(s);
        return 0;
    }
    // An empty queue gives EAGAIN, like a non-blocking receive with nothing waiting. Errors other
    // than EMSGSIZE (EINTR, ENXIO) consume their entry and fail without filling rv.
    int doReceive(ipmi_recv& rv) {
        if (incoming.empty()) {
            errno = EAGAIN;
            return -1;
        }
        Incoming in = incoming.front();
        incoming.pop_front();
        if (in.err != 0 && in.err != EMSGSIZE) {
            errno = in.err;
            return -1;
        }
        rv.recv_type = in.recvType;
        // With msgidOffset -1 and the last request sent with msgid 5, the reply carries 4, the
        // previous request's id, as a late reply would.
        rv.msgid = sent.empty() ? 0 : sent.back().msgid + in.msgidOffset;
        // The response netfn is the request's with the low bit set: 06h becomes 07h.
        rv.msg.netfn = sent.empty() ? 0 : static_cast<unsigned char>(sent.back().netfn | 1);
        rv.msg.cmd = sent.empty() ? 0 : sent.back().cmd;
        // rv.msg.data_len arrives as the caller's buffer size; the copy is cut to it, and data_len
        // is then set to what was copied.
        size_t n = std::min<size_t>(in.data.size(), rv.msg.data_len);
        if (n) std::memcpy(rv.msg.data, in.data.data(), n);
        rv.msg.data_len = static_cast<unsigned short>(n);
        // EMSGSIZE still delivers the possibly cut data and only then fails, as the truncating
        // receive reports an oversized message.
        if (in.err == EMSGSIZE) {
            errno = EMSGSIZE;
            return -1;
        }
        return 0;
    }
};

class KernelTransportTest : public ::testing::Test {
protected:
    // Only the first device node opens in these tests; the other candidates fail with ENOENT.
    KernelTransportTest() { fake.openErr["/dev/ipmi0"] = 0; }
    // Sends netfn 06h, command 01h with a single data byte ABh, so a test can check that all three
    // arrive unchanged.
    Reply ask(uint8_t responder = 0, uint8_t channel = 0, int timeoutMs = 300) {
        Request r;
        r.target.responder = responder;
        r.target.channel = channel;
        r.netfn = 0x06;
        r.lun = 0;
        r.cmd = 0x01;
        r.data = {0xAB};
        return t.transact(r, timeoutMs);
    }
    FakeKernel fake;
    // Declared after fake, so the transport is built once the fake exists.
    KernelTransport t{fake};
};

TEST_F(KernelTransportTest, ControllerThroughTheSystemInterfaceOthersOverIpmb) {
    fake.myAddress = 0x22; // the driver knows the controller at 22h
    // Each reply starts with its completion code: 00h, then 20h 81h, which the first ask must
    // return without the completion code.
    fake.incoming = {{0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00, 0x20, 0x81}},
                     {0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00}},
                     {0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00}}};
    Reply r = ask(0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.data, (Bytes{0x20, 0x81}));
    // 22h is the controller's own address as the driver reports it, so it also goes through the
    // system interface rather than over IPMB.
    EXPECT_EQ(ask(0x22).status, 0u);
    // Any other responder goes over IPMB on the requested channel, here 26h on channel 6.
    EXPECT_EQ(ask(0x26, 6).status, 0u);
    EXPECT_EQ(t.controllerAddress(), 0x22);
    ASSERT_EQ(fake.sent.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(fake.sent[i].addrType, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
        EXPECT_EQ(fake.sent[i].channel, IPMI_BMC_CHANNEL);
        EXPECT_EQ(fake.sent[i].netfn, 0x06);
        EXPECT_EQ(fake.sent[i].cmd, 0x01);
        EXPECT_EQ(fake.sent[i].data, Bytes{0xAB});
    }
    EXPECT_EQ(fake.sent[2].addrType, IPMI_IPMB_ADDR_TYPE);
    EXPECT_EQ(fake.sent[2].slave, 0x26);
    EXPECT_EQ(fake.sent[2].channel, 6);
    EXPECT_NE(fake.sent[0].msgid, fake.sent[1].msgid);
    EXPECT_EQ(fake.opens, 1); // one handle for all
}

// The obstacles come in turn. The first send and the first poll are interrupted, and the first
// receive finds nothing. Then an asynchronous event and a reply whose msgid is one below the
// request's must both be skipped, and an interrupted receive retried, before the matching reply
// arrives.
TEST_F(KernelTransportTest, OnlyItsOwnReplyIsTakenThroughInterruptionsEventsAndLateReplies) {
    fake.sendErr = {EINTR, 0};
    fake.pollScript = {-EINTR, POLLIN, POLLIN, POLLIN, POLLIN};
    fake.incoming = {{EAGAIN, 0, 0, {}},
                     {0, IPMI_ASYNC_EVENT_RECV_TYPE, 0, {0x00, 1, 2}},
                     {0, IPMI_RESPONSE_RECV_TYPE, -1, {0x00, 0xDE, 0xAD}}, // a late reply
                     {EINTR, 0, 0, {}},
                     {0, IPMI_RESPONSE_RECV_TYPE, 0, {0xC9, 0x42}}};
    // A nonzero completion code comes back as 1000h plus the code, so C9h gives 10C9h, with the
    // rest of the reply as data.
    Reply r = ask();
    EXPECT_EQ(r.status, 0x10C9u); // the completion code, and its data kept
    EXPECT_EQ(r.data, Bytes{0x42});
    // The interrupted send recorded nothing, so a single entry shows no second request went out.
    EXPECT_EQ(fake.sent.size(), 1u);
}

TEST_F(KernelTransportTest, SilentControllerTimesOutAndItsLateReplyIsNotTakenForTheNext) {
    auto t0 = std::chrono::steady_clock::now();
    // Nothing is queued, so every poll times out; the 200 ms budget must end the call well inside
    // two seconds.
    Reply r = ask(0, 0, 200);
    EXPECT_EQ(r.status, hostipmi::kTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_NE(t.lastError().find("did not answer"), std::string::npos) << t.lastError();
    // The first request's reply arrives during the second.
    fake.incoming = {{0, IPMI_RESPONSE_RECV_TYPE, -1, {0x00, 0x11}}, {0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00, 0x22}}};
    // Measured from this second request, offset -1 is the first request's msgid, so 11h must be
    // passed over and 22h taken.
    r = ask();
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.data, Bytes{0x22});
}

TEST_F(KernelTransportTest, MalformedRepliesAndRefusedRequests) {
    struct Case {
        const char* name;
        Incoming in;
        int sendErr;
        uint32_t status;
    } cases[] = {
        {"truncated", {EMSGSIZE, IPMI_RESPONSE_RECV_TYPE, 0, {0x00, 1, 2}}, 0, hostipmi::kTruncated},
        {"no completion code", {0, IPMI_RESPONSE_RECV_TYPE, 0, {}}, 0, hostipmi::kBadReply},
        {"refused by the driver", {0, 0, 0, {}}, EINVAL, hostipmi::kRefused},
        {"refused as too long", {0, 0, 0, {}}, EMSGSIZE, hostipmi::kRefused},
    };
    for (const Case& c : cases) {
        // Assigning replaces both queues, so a reply left unread after a refused send does not
        // leak into the next case.
        fake.incoming = {c.in};
        fake.sendErr = {c.sendErr};
        EXPECT_EQ(ask().status, c.status) << c.name;
        EXPECT_FALSE(t.lastError().empty()) << c.name;
    }
    Request big;
    // One byte over IPMI_MAX_MSG_LENGTH must be refused before any send, which the unchanged count
    // of sent requests checks.
    big.data.assign(IPMI_MAX_MSG_LENGTH + 1, 0);
    size_t before = fake.sent.size();
    EXPECT_EQ(t.transact(big, 100).status, hostipmi::kRefused);
    EXPECT_EQ(fake.sent.size(), before);
}

TEST_F(KernelTransportTest, BusyDriverGivesTheRetryableStatus) {
    // Every send fails with EBUSY; the transport must give up with kBusy and stop within two
    // seconds.
    fake.sendAlways = EBUSY;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(0, 0, 100).status, hostipmi::kBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    fake.sendAlways = 0;
    // Two EAGAIN sends followed by a clean one: the transport retries past these and the request
    // succeeds.
    fake.sendErr = {EAGAIN, EAGAIN};
    fake.incoming = {{0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00}}};
    EXPECT_EQ(ask().status, 0u);
}

TEST_F(KernelTransportTest, DeviceThatGoesAwayIsReopenedForTheNextRequest) {
    // Device loss at send (ENODEV), at poll (POLLHUP) and at receive (ENXIO) each give kDeviceGone
    // and close the handle, one close per loss.
    fake.sendErr = {ENODEV};
    EXPECT_EQ(ask().status, hostipmi::kDeviceGone);
    EXPECT_NE(t.lastError().find("/dev/ipmi0 went away"), std::string::npos) << t.lastError();
    EXPECT_EQ(fake.closes, 1);
    fake.pollScript = {POLLHUP};
    EXPECT_EQ(ask().status, hostipmi::kDeviceGone);
    EXPECT_EQ(fake.closes, 2);
    fake.incoming = {{ENXIO, 0, 0, {}}};
    EXPECT_EQ(ask().status, hostipmi::kDeviceGone);
    fake.incoming = {{0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00}}};
    EXPECT_EQ(ask().status, 0u);
    // Four requests and four opens: after each loss the next request opened the device again.
    EXPECT_EQ(fake.opens, 4);
}

TEST(KernelTransportOpen, EachDeviceNodeIsTriedAndTheMostTellingFailureReported) {
    struct Case {
        std::map<std::string, int> openErr;
        uint32_t status;
        const char* says;
    } cases[] = {
        {{}, hostipmi::kNoDevice, "no IPMI device (/dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0)"},
        {{{"/dev/ipmi0", EACCES}}, hostipmi::kNoPermission, "/dev/ipmi0: permission denied"},
        {{{"/dev/ipmi0", ENXIO}, {"/dev/ipmidev/0", EPERM}}, hostipmi::kNoPermission, "/dev/ipmidev/0: permission"},
        {{{"/dev/ipmi0", ENXIO}}, hostipmi::kNoDevice, "no IPMI interface behind the device node"},
        {{{"/dev/ipmi/0", 0}}, 0, ""},
        {{{"/dev/ipmidev/0", 0}}, 0, ""},
    };
    // Each case gets its own fake and transport. The third case shows that a permission failure on
    // a later node outranks ENXIO on an earlier one, and the fourth that ENXIO alone is reported
    // as a node with no interface behind it. The last two show that the later nodes are tried
    // after the first fails with ENOENT.
    for (const Case& c : cases) {
        FakeKernel fake;
        fake.openErr = c.openErr;
        fake.incoming = {{0, IPMI_RESPONSE_RECV_TYPE, 0, {0x00}}};
        KernelTransport t(fake);
        Request r;
        // An empty says string is found in any message, so the succeeding cases check only the
        // status.
        EXPECT_EQ(t.transact(r, 100).status, c.status) << c.says;
        EXPECT_NE(t.lastError().find(c.says), std::string::npos) << t.lastError();
        EXPECT_EQ(t.controllerAddress(), 0x20); // no better knowledge without a device
    }
}

} // namespace
