// The trace log that support people read: one representative operation of each standard
// family (lan, pet_pef, serial, sol, user, system) run against the scripted BMC with tracing
// on, its whole output compared with the documented text. Source line numbers and buffer
// addresses are the only parts left out of the comparison.
#include "family_fixture.h"

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// One trace line as the library writes it ("DEBUG: module [line]: " and the text), with the
// line number left out.
std::string debug(const char* module, const std::string& text) {
    // Builds the line in its masked form: the "[N]" matches what masked() puts in place of the
    // digits, so captured and expected text compare equal only when both have this shape.
    return std::string("DEBUG: ") + module + " [N]: " + text;
}

// Opening of each public operation: a line of 40 asterisks, the operation's name with a colon,
// then a blank line, all inside one trace call.
std::string entry(const char* module, const char* op) {
    return debug(module, std::string("\n****************************************\n") + op + ":\n\n");
}

// Header of an inner function: a newline, the name with a colon and a blank line, written under
// the module passed in.
std::string fn(const char* module, const char* name) { return debug(module, std::string("\n") + name + ":\n\n"); }

// The channel lookup of an operation once the numbers are loaded.
std::string lookup(const char* which) { return fn("racipmi", which) + fn("racipmi", "loadChanNumbers"); }

// A hex dump: the title, the address line and one row of 16 bytes at most per row, the
// address shown as XXXXXXXX.
std::string dump(const std::string& title, const Bytes& b) {
    // Room for the fixed text and any length. The length is printed twice, e.g. 5 bytes gives
    // "5(0x05)" and 18 bytes "18(0x12)".
    char line[96];
    std::snprintf(line, sizeof line, "             Starting Address: 0xXXXXXXXX   Length: %d(0x%02X)\n",
                  static_cast<int>(b.size()), static_cast<unsigned>(b.size()));
    std::string out = title + line;
    static const char hex[] = "0123456789ABCDEF";
    // One row per 16 bytes: 5 bytes make one short row, 18 bytes a full row and a row of two.
    for (size_t row = 0; row < b.size(); row += 16) {
        // Row template: placeholder address, sixteen "__" slots with "-" between the eighth and
        // ninth, then a character column split by "-". Slots past the end of the data keep their
        // underscores and blanks.
        std::string r = "XXXXXXXX  __ __ __ __ __ __ __ __-__ __ __ __ __ __ __ __|        -        |";
        for (size_t i = 0; i < 16 && row + i < b.size(); ++i) {
            const u8 v = b[row + i];
            // The hex digits of byte i go to columns 10+3i and 11+3i; for i = 8 that is 34, just
            // past the "-" at 33.
            r[10 + 3 * i] = hex[v >> 4];
            r[11 + 3 * i] = hex[v & 15];
            // Character column: bytes 0-7 at 58-65, the "-" at 66, bytes 8-15 at 67-74. Anything
            // outside 20h-7Eh shows as a dot.
            r[i < 8 ? 58 + i : 59 + i] = v >= 0x20 && v <= 0x7E ? static_cast<char>(v) : '.';
        }
        // Three blanks before the address: the prefix masked() looks for when it hides row
        // addresses.
        out += "   " + r + "\n";
    }
    return out + "\n";
}

// Formats two unsigned values through a printf pattern; used for the per-byte lines of the system
// trace.
std::string format(const char* fmt, unsigned a, unsigned b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Captured output with the line numbers and dump addresses masked.
std::string masked(const std::string& out) {
    // Only the line number in the prefix is replaced. Level and module stay, so a message from the
    // wrong module still fails.
    std::string s = std::regex_replace(out, std::regex(R"((DEBUG|ERROR): (\w+) \[\d+\]: )"), "$1: $2 [N]: ");
    s = std::regex_replace(s, std::regex("Starting Address: 0x[0-9A-F]{8}"), "Starting Address: 0xXXXXXXXX");
    // Anchored to the start of the text or a newline, then three blanks, so only the address
    // column of dump rows changes and hex bytes elsewhere are kept.
    return std::regex_replace(s, std::regex("(^|\n)   [0-9A-F]{8}  "), "$1   XXXXXXXX  ");
}

// One traced operation. family names the case in failure messages, setup seeds the fresh BMC (null
// keeps its defaults), run returns the library status, and expected is the exact masked output.
struct TraceCase {
    const char* family;
    std::function<void(FakeBmc&)> setup;
    std::function<unsigned(RacIpmi*)> run;
    std::string expected;
};

std::vector<TraceCase> cases() {
    std::string sysInfo = debug("system", "pVexa exists\n") + debug("system", "\nsetSysInfoParamType:\n\n") +
                          debug("system", "Before memcpy()\n") + debug("system", "After memcpy()\n") +
                          debug("system", "After null allocation\n") + debug("system", "0 2\n");
    // The 18 bytes the system setter logs, matching ParamLength 12h. Bytes 0 and 1 appear in the
    // "0 2" line; the rest are listed one by one.
    const Bytes block{0, 2, 0, 14, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
    // Indexes 2..17 print as bytes 1..10 in hex, so the last line is "Byte 10 of data: 6b" for
    // 'k'.
    for (int i = 2; i < 18; ++i) sysInfo += debug("system", format("Byte %x of data: %x\n", i - 1, block[i]));
    sysInfo += debug("system", "\nHSTIPMSetSystemInfoParameter:\nparameter: 0xF0 \nsetSelector: 0x00 \n"
                               "blockSelector: 0x02 \nParamLength: 0x12\n") +
               debug("system", "Calling fpHSTIPMSetSystemInfoParameter()\n") + debug("system", "smstatus: 0\n");

    return {
        {"lan", [](FakeBmc& b) { b.lan[{3, 0, 0}] = {192, 168, 0, 120}; },
         [](RacIpmi* r) {
             u8 ip[4];
             // Only the status is checked. The trace shows five returned bytes: 11h followed by
             // the four address bytes seeded in setup.
             return getNicIpAddr(r, ip);
         },
         entry("lan", "getNicIpAddr") + fn("lan", "getLanCfgParam") + lookup("getLanChanNumb") +
             debug("lan", "\nHSTIPMGetLANConfigurationParameter:\nlanChannelNumber: 0x01\nparameterID: 0x03\n"
                          "setSelector: 0x00\nblockSelector: 0x00\nparameterDataLen: 0x05\n\n") +
             dump("Returned data:\n", {0x11, 192, 168, 0, 120})},

        {"pet_pef", [](FakeBmc& b) { b.access[1] = {0x22, 0x04}; }, [](RacIpmi* r) { return setPetState(r, 1); },
         entry("pet_pef", "setPetState") + lookup("getLanChanNumb") +
             debug("lan", "\nHSTIPMGetChannelAccessInfo:\naccessChannelNumber: 0x01\nchannelData: 0x40\n\n") +
             dump("Returned data:\n", {0x22, 0x04}) +
             debug("lan", "\nHSTIPMSetChannelAccessInfo:\nchannelNumber: 0x00\naccessChannelNumber: 0x01\n"
                          "channelDataByte: 0x42\nchannelLimits: 0x04\n\n") +
             debug("lan", "\nHSTIPMSetChannelAccessInfo:\nchannelNumber: 0x00\naccessChannelNumber: 0x01\n"
                          "channelDataByte: 0x82\nchannelLimits: 0x04\n\n")},

        {"serial", [](FakeBmc& b) { b.access[2] = {0x22, 0x02}; },
         [](RacIpmi* r) { return setSerialChanPrivLimit(r, 4); },
         entry("serial", "setSerialChanPrivLimit") + lookup("getSerialChanNumb") +
             debug("lan", "\nHSTIPMGetChannelAccessInfo:\naccessChannelNumber: 0x02\nchannelData: 0x40\n\n") +
             dump("Returned data:\n", {0x22, 0x02}) +
             debug("lan", "\nHSTIPMSetChannelAccessInfo:\naccessChannelNumber: 0x02 \nchannelDataByte: 0x22 \n"
                          "channelLimits: 0x44 \n\n") +
             debug("lan", "\nHSTIPMSetChannelAccessInfo:\naccessChannelNumber: 0x02 \nchannelDataByte: 0x22 \n"
                          "channelLimits: 0x84 \n\n")},

        {"sol", [](FakeBmc& b) { b.sol[{1, 0, 0}] = {0x00}; }, [](RacIpmi* r) { return setSolState(r, 1); },
         entry("sol", "setSolState") + fn("sol", "getSolCfgParam") + lookup("getLanChanNumb") +
             debug("sol", "\nHSTIPMGetSOLConfigurationParameter:\nsolChannelNumber: 0x01\nparameterID: 0x01\n"
                          "setSelector: 0x00\nblockSelector: 0x00\nparameterDataLen: 0x02\n\n") +
             dump("Returned data:\n", {0x11, 0x00}) + fn("sol", "setSolCfgParam") + lookup("getLanChanNumb") +
             debug("sol", "\nHSTIPMSetSOLConfigurationParameter:\nserChannelNumber: 0x01\nparameterID: 0x01\n"
                          "parameterDataLen: 0x01\n\n") +
             dump("ParameterData:\n", {0x01})},

        // Disabled on the LAN channel: the serial channel decides.
        {"user",
         [](FakeBmc& b) {
             // LAN channel entry for user 3 with 80h in its second byte. The trace reports it and
             // then says "Disabling user", so the serial channel is consulted next.
             b.userAccess[{1, 3}] = {0x00, 0x80, 0x00, 0x04};
             // Serial channel entry ending in 14h, for which the trace says "Enabling user OLD
             // check" and the state becomes 1.
             b.userAccess[{2, 3}] = {0x00, 0x00, 0x00, 0x14};
         },
         [](RacIpmi* r) {
             // Starts at 7 so an operation that never writes the state cannot pass as 1.
             u32 state = 7;
             unsigned st = getUserState(r, 3, &state);
             // A success that leaves the state other than 1 becomes 99, so the status check fails
             // under the family's name.
             return st == 0 && state != 1 ? 99u : st;
         },
         entry("user", "getUserState") + lookup("getLanChanNumb") +
             debug("user", "\nHSTIPMGetUserAccessInfo:\nuserChannelNumber: 0x01\nuserID: 0x03\n\n") +
             dump("Returned data:\n", {0x00, 0x80, 0x00, 0x04}) +
             debug("user", "EnabledUserNumber: 80, AccessLevel: 4\n") + debug("user", "pState: 0\n") +
             debug("user", "Disabling user\n") + debug("user", "pState: 0\n") + lookup("getSerialChanNumb") +
             debug("user", "\nHSTIPMGetUserAccessInfo:\nuserChannelNumber: 0x02\nuserID: 0x03\n\n") +
             dump("Returned data:\n", {0x00, 0x00, 0x00, 0x14}) + debug("user", ":: 0\n") +
             debug("user", "Enabling user OLD check\n") + debug("user", "pState: 1\n")},

        // The messaging setter names the channel it writes (the privilege setters show 0).
        {"user", [](FakeBmc& b) { b.userAccess[{1, 3}] = {0x00, 0x41, 0x00, 0x03}; },
         [](RacIpmi* r) { return setUserIpmiLanState(r, 3, 1); },
         entry("user", "setUserIpmiLanState") + lookup("getLanChanNumb") +
             debug("user", "\nHSTIPMGetUserAccessInfo:\nuserChannelNumber: 0x01\nuserID: 0x03\n\n") +
             dump("Returned data:\n", {0x00, 0x41, 0x00, 0x03}) +
             debug("user", "\nHSTIPMSetUserAccessInfo:\nchannelNumber: 0x01\nreqDataByte1: 0x91\nuserid: 0x03\n"
                           "userLimits: 0x03\n\n")},

        {"system", nullptr, [](RacIpmi* r) { return setSysInfo(r->pPrivateData, 0xF0, 2, "abcdefghijk"); },
         sysInfo},
    };
}

class FamilyTrace : public Family {
protected:
    void SetUp() override {
        Family::SetUp();
        // Loading the channel numbers before tracing keeps discovery out of every capture; each
        // lookup then traces only the two headers lookup() expects.
        ASSERT_EQ(loadChanNumbers(r.pPrivateData), 0u); // LAN 1, serial 2, before tracing starts
        // Every component at error and debug level, to stdout where CaptureStdout sees it, with no
        // timestamps that would change from run to run.
        TraceLogSetComponent(0xFFFFFFFFu);
        TraceLogSetLevel(TRACELOG_LEVEL_ERROR | TRACELOG_LEVEL_DEBUG);
        TraceLogSetTarget(TRACELOG_TARGET_STDOUT);
        TraceLogEnableTimestamps(0);
    }
    void TearDown() override {
        // Level 0 stops the trace and timestamps come back on, so later tests see the default
        // output.
        TraceLogSetLevel(0);
        TraceLogEnableTimestamps(1);
        Family::TearDown();
    }
};

TEST_F(FamilyTrace, EachFamilyWritesTheDocumentedTrace) {
    for (const TraceCase& c : cases()) {
        // A fresh BMC per case keeps one case's seeded answers from reaching the next. The channel
        // numbers loaded in SetUp stay in r.
        bmc = FakeBmc();
        if (c.setup) c.setup(bmc);
        ::testing::internal::CaptureStdout();
        // Runs between the start and end of capture, so only this operation's output is compared.
        const unsigned st = c.run(&r);
        const std::string out = masked(::testing::internal::GetCapturedStdout());
        // Both checks name the family; two cases share "user".
        EXPECT_EQ(st, 0u) << c.family;
        EXPECT_EQ(out, c.expected) << c.family;
    }
}

} // namespace
