// Without a test naming a BMC, the host libraries use the kernel's IPMI device and nothing
// else: on this machine, which has none, every call fails at once with the no-device status,
// and no TCP connection is ever opened, neither with nothing listening nor towards a
// listener on the address test builds once took by default that records connections. Only
// the shipped "libhstipm32.so" holds network code at all: for a controller a program names on
// the LAN.
#include "process.h"
#include "sim_process.h"
#include "host_library_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct BrdIPMICmdIoctlReq;

namespace {

const std::string kProductDir = std::string(VANTRO_LIB_DIR) + "/product";
constexpr uint32_t kNoDevice = 0x2001;

// A loopback listener that never accepts: a connection attempt shows as a pending one.
class RecordingListener {
public:
    explicit RecordingListener(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
    }
    ~RecordingListener() { close(fd_); }
    bool ok() const { return ok_; }
    bool sawConnection(int waitMs = 300) const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, waitMs) == 1;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

bool machineHasIpmiDevice() {
    for (const char* p : {"/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"})
        if (access(p, F_OK) == 0) return true;
    return false;
}

// A few calls of both callers' kinds; each must fail at once with the no-device status.
void callEverything(const std::string& dir) {
    HostLibrary lib(dir);
    ASSERT_TRUE(lib.ok) << dir << ": " << dlerror();
    auto t0 = std::chrono::steady_clock::now();
    u32 st = 0;
    EXPECT_EQ(lib.t.fpHSTIPMGetDeviceID(0x20, 0, &st, 320), nullptr);
    EXPECT_EQ(st, kNoDevice);
    EXPECT_EQ(lib.t.fpHSTIPMSetUserPassword(0, 2, 2, 16, reinterpret_cast<const u8*>("secret-password!"), 320),
              kNoDevice);
    EXPECT_EQ(lib.t.fpHSTIPMSELCacheAttach(), kNoDevice);
    auto command = reinterpret_cast<int (*)(BrdIPMICmdIoctlReq*, BrdIPMICmdIoctlReq*)>(dlsym(lib.handle, "HSTIPMCommand"));
    ASSERT_NE(command, nullptr);
    uint8_t req[80] = {}, rsp[80] = {};
    req[16] = 10;
    req[20] = 2;
    req[24] = 35;
    req[28] = 0x18;
    req[29] = 0x01;
    req[63] = 0x20;
    EXPECT_EQ(command(reinterpret_cast<BrdIPMICmdIoctlReq*>(req), reinterpret_cast<BrdIPMICmdIoctlReq*>(rsp)), 1);
    EXPECT_EQ(rsp[12] | rsp[13] << 8, static_cast<int>(kNoDevice)); // the record's status
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

class DefaultTransport : public ::testing::Test {
protected:
    void SetUp() override {
        if (machineHasIpmiDevice()) GTEST_SKIP() << "this machine has an IPMI device";
        unsetenv("VANTRO_BMC");
    }
    void TearDown() override { unsetenv("VANTRO_BMC"); }
};

TEST_F(DefaultTransport, NothingListeningGivesNoDeviceWithoutAnyConnection) {
    for (const std::string& dir : {std::string(VANTRO_LIB_DIR), kProductDir}) callEverything(dir);
}

TEST_F(DefaultTransport, ListenerOnTheOldTestAddressSeesNoConnection) {
    RecordingListener old(9002);
    if (!old.ok()) GTEST_SKIP() << "127.0.0.1:9002 is taken on this machine";
    for (const std::string& dir : {std::string(VANTRO_LIB_DIR), kProductDir}) {
        callEverything(dir);
        EXPECT_FALSE(old.sawConnection()) << dir;
    }
}

TEST_F(DefaultTransport, OnlyTheTestLibrariesFollowVantroBmcAndOnlyWhenSet) {
    const int port = vtest::unusedLoopbackPort();
    RecordingListener named(port);
    ASSERT_TRUE(named.ok());
    setenv("VANTRO_BMC", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    callEverything(kProductDir); // the shipped libraries: the kernel device, whatever is set
    EXPECT_FALSE(named.sawConnection());
    {
        HostLibrary lib;
        ASSERT_TRUE(lib.ok);
        u32 st = 0;
        EXPECT_EQ(lib.t.fpHSTIPMGetDeviceID(0x20, 0, &st, 20), nullptr); // the listener never answers
        EXPECT_EQ(st, 0x10C3u);
    }
    EXPECT_TRUE(named.sawConnection()); // so the listener would have seen one
}

// What fn writes to standard error (the libraries report there).
std::string standardErrorOf(const std::function<void()>& fn) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

// Each library names itself when it says why it cannot reach the controller, though the
// code that says it is linked into several of them.
TEST_F(DefaultTransport, EachLibraryNamesItselfInItsMessages) {
    uint8_t req[80] = {}, rsp[80] = {};
    req[16] = 10; // request kind
    req[20] = 2;  // netfn/LUN and command: Get Device ID
    req[28] = 0x18;
    req[29] = 0x01;
    // The first words of the message and no other line.
    auto says = [](const std::string& text, const std::string& library) {
        const std::string start = library + ": no IPMI device (";
        return text.compare(0, start.size(), start) == 0 && text.find('\n') == text.size() - 1;
    };
    {
        void* h = dlopen((kProductDir + "/libhstipm32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto command = reinterpret_cast<int (*)(BrdIPMICmdIoctlReq*, BrdIPMICmdIoctlReq*)>(dlsym(h, "HSTIPMCommand"));
        ASSERT_NE(command, nullptr);
        const std::string text = standardErrorOf([&] {
            command(reinterpret_cast<BrdIPMICmdIoctlReq*>(req), reinterpret_cast<BrdIPMICmdIoctlReq*>(rsp));
        });
        EXPECT_TRUE(says(text, "libhstipm32")) << text;
        dlclose(h);
    }
    void* h = dlopen((kProductDir + "/libhstapi32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto open = reinterpret_cast<int (*)(int, int)>(dlsym(h, "HIPOpen"));
    auto command = reinterpret_cast<int (*)(int, BrdIPMICmdIoctlReq*, BrdIPMICmdIoctlReq*)>(dlsym(h, "HIPIPMICommand"));
    ASSERT_TRUE(open != nullptr && command != nullptr);
    const int handle = open(4136, 1);
    const std::string text = standardErrorOf([&] {
        command(handle, reinterpret_cast<BrdIPMICmdIoctlReq*>(req), reinterpret_cast<BrdIPMICmdIoctlReq*>(rsp));
    });
    EXPECT_TRUE(says(text, "libhstapi32")) << text;
    dlclose(h);
}

// Only "libhstipm32.so" holds network code: its LAN transport, used when a program names a
// controller (HSTIPMUseLanTarget); the others, which only upflash loads, have none.
TEST(ShippedLibraries, ImportNetworkFunctionsOnlyForTheLan) {
    const std::string nm = vtest::findProgram("nm");
    if (nm.empty()) GTEST_SKIP() << "nm (binutils) is not installed";
    for (const char* lib : {"libhstipm32.so", "libhstbas32.so", "libhstapi32.so"}) {
        const bool lan = std::string(lib) == "libhstipm32.so";
        vtest::RunResult r = vtest::run({nm, "-D", "--undefined-only", kProductDir + "/" + lib});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* fn : {" socket@", " connect@", " getaddrinfo@"})
            EXPECT_EQ(r.out.find(fn) != std::string::npos, lan) << lib << (lan ? " lacks " : " imports ") << fn;
        vtest::RunResult d = vtest::run({nm, "-D", "--defined-only", kProductDir + "/" + lib});
        EXPECT_EQ(d.out.find(" HSTIPMUseLanTarget") != std::string::npos, lan) << lib;
    }
}

} // namespace

namespace {

TEST(ShippedLibraries, TakeTheSystemIdFromTheHostNotFromTheTestVariable) {
    if (access("/sys/firmware/dmi/entries", F_OK) == 0 || access("/sys/class/dmi/id/product_sku", F_OK) == 0 ||
        access("/etc/vantro-hostipmi.conf", F_OK) == 0)
        GTEST_SKIP() << "this machine has a system ID source";
    setenv("VANTRO_HOST_SYSTEM_ID", "0x0236", 1);
    for (const std::string& dir : {std::string(VANTRO_LIB_DIR), kProductDir}) {
        void* h = dlopen((dir + "/libhstbas32.so").c_str(), RTLD_NOW);
        ASSERT_NE(h, nullptr) << dlerror();
        auto info = reinterpret_cast<int (*)(uint8_t*, uint16_t*, uint32_t*)>(dlsym(h, "HSTBASHostInfoEx"));
        ASSERT_NE(info, nullptr);
        uint8_t source = 0;
        uint16_t id = 0;
        uint32_t extra = 0;
        const bool shipped = dir == kProductDir;
        EXPECT_EQ(info(&source, &id, &extra), shipped ? 0 : 1) << dir;
        EXPECT_EQ(id, shipped ? 0 : 0x0236) << dir;
        dlclose(h);
    }
    unsetenv("VANTRO_HOST_SYSTEM_ID");
}

} // namespace
