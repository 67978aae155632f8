// The trace's hex dumps never show the bytes of a password, a community string or a key, at
// whatever level they are written; every other byte, the dump's layout and the trace lines
// around it stay as they were. Against the scripted BMC, and the extended configuration's
// wire form walked chunk by chunk as it arrives.
#include "family_fixture.h"
#include "racext_groups.h"
#include "racext_secrets.h"
#define RAC_MODULE "test"
#include "tracelog.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The hex form of bytes as a dump row shows them ("41 42 43").
std::string hexRun(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

class DumpRedaction : public Family {
protected:
    void SetUp() override {
        Family::SetUp();
        ASSERT_EQ(loadChanNumbers(r.pPrivateData), 0u);
        TraceLogSetComponent(0xFFFFFFFFu);
        TraceLogSetTarget(TRACELOG_TARGET_STDOUT);
        TraceLogEnableTimestamps(0);
    }
    void TearDown() override {
        TraceLogSetLevel(0);
        TraceLogEnableTimestamps(1);
        Family::TearDown();
    }
    std::string traced(uint32_t level, const std::function<unsigned()>& run) {
        TraceLogSetLevel(level);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(run(), 0u);
        TraceLogSetLevel(0);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(DumpRedaction, PasswordsCommunityStringsAndKeysNeverShowInADump) {
    const std::string password = "Pw-Secret!", community = "Commun1tyX", key = "K_g-Key-0123456789AB";
    for (const uint32_t level : {TRACELOG_LEVEL_DEBUG, TRACELOG_LEVEL_DEBUG | TRACELOG_LEVEL_ERROR, 0xFFFFFFFFu}) {
        SCOPED_TRACE(level);
        bmc = FakeBmc();
        bmc.lan[{16, 0, 0}] = Bytes(community.begin(), community.end());
        bmc.lan[{16, 0, 0}].resize(18, 0);
        bmc.keys[1] = Bytes(key.begin(), key.end());
        const struct {
            const char* what;
            std::function<unsigned()> run;
            std::string secret;
            const char* title; // the dump that would have shown it
        } cases[] = {
            {"setPassword", [&] { return setPassword(&r, 3, password.c_str()); }, password, "password:\n"},
            {"setLanPetCommunityName", [&] {
                 Bytes c(community.begin(), community.end());
                 c.resize(18, 0);
                 return setLanPetCommunityName(&r, c.data());
             }, community, "ParameterData:\n"},
            {"getLanPetCommunityName", [&] {
                 u8 c[19];
                 return getLanPetCommunityName(&r, c);
             }, community, "Returned data:\n"},
            {"setChanSecurityKey", [&] { return setChanSecurityKey(&r, 1, reinterpret_cast<const u8*>(key.data())); },
             key, "Key:\n"},
            {"getChanSecurityKey", [&] {
                 u8 k[20];
                 return getChanSecurityKey(&r, 1, k);
             }, key, "Returned data:\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string out = traced(level, c.run);
            EXPECT_NE(out.find(c.title), std::string::npos) << out; // the dump is still written
            EXPECT_NE(out.find("** ** ** **"), std::string::npos) << out;
            EXPECT_EQ(out.find(c.secret.substr(0, 8)), std::string::npos) << out;
            EXPECT_EQ(out.find(hexRun(c.secret.substr(0, 4))), std::string::npos) << out;
            EXPECT_EQ(out.find(hexRun(c.secret.substr(4, 4))), std::string::npos) << out;
        }
    }
}

TEST_F(DumpRedaction, OtherDumpsAndTheLayoutStayAsTheyWere) {
    bmc.lan[{3, 0, 0}] = {192, 168, 0, 120};
    const std::string out = traced(TRACELOG_LEVEL_DEBUG, [&] {
        u8 ip[4];
        return getNicIpAddr(&r, ip);
    });
    EXPECT_NE(out.find("11 C0 A8 00 78 __"), std::string::npos) << out;

    // The community string's dump: the revision byte shows, the 18 data bytes do not, and
    // the row keeps its columns.
    bmc.lan[{16, 0, 0}] = Bytes{'a', 'b', 'c'};
    bmc.lan[{16, 0, 0}].resize(18, 0);
    const std::string hidden = traced(TRACELOG_LEVEL_DEBUG, [&] {
        u8 c[19];
        return getLanPetCommunityName(&r, c);
    });
    EXPECT_NE(hidden.find("  11 ** ** ** ** ** ** **-** ** ** ** ** ** ** **|.*******-********|\n"),
              std::string::npos)
        << hidden;
    EXPECT_NE(hidden.find("Length: 19(0x13)\n"), std::string::npos) << hidden;
    EXPECT_NE(hidden.find("  ** ** ** __ __ __ __ __-__ __ __ __ __ __ __ __|***     -        |\n"),
              std::string::npos)
        << hidden;
}

// The SNMP group's wire form (header, then u8 state, two strings of length byte and
// characters) read in the chunks of the extended command: the communities' characters are
// flagged wherever the chunk boundaries fall, the state, the length bytes and the header not.
TEST(RacSecretBytes, FlagsTheSecretFieldsOfTheWireFormAcrossChunks) {
    const std::string agent = "public-agent-community", trap = "trap-secret";
    std::vector<u8> wire = {0, 0, 1, 7, 0, 1, static_cast<u8>(agent.size())};
    wire.insert(wire.end(), agent.begin(), agent.end());
    wire.push_back(static_cast<u8>(trap.size()));
    wire.insert(wire.end(), trap.begin(), trap.end());
    std::vector<bool> expected(wire.size(), false);
    for (size_t i = 0; i < agent.size(); ++i) expected[7 + i] = true;
    for (size_t i = 0; i < trap.size(); ++i) expected[8 + agent.size() + i] = true;

    for (u32 chunk : {1u, 5u, 16u, 1000u}) {
        SCOPED_TRACE(chunk);
        RacSecretBytes secrets(5, 0);
        ASSERT_TRUE(secrets.any());
        for (u32 at = 0; at < wire.size(); at += chunk) {
            const u32 n = std::min<u32>(chunk, static_cast<u32>(wire.size()) - at);
            bool flags[1000];
            secrets.classify(wire.data() + at, n, at, flags);
            for (u32 i = 0; i < n; ++i) EXPECT_EQ(flags[i], expected[at + i]) << at + i;
        }
    }
    EXPECT_FALSE(RacSecretBytes(6, 0).any()); // DNS: nothing secret
    RacSecretBytes key(22, 7);                // the server's private key: all of it
    bool flags[8];
    const u8 bytes[8] = {8, 0, 1, 1, 0, 0x30, 0x82, 0x01};
    key.classify(bytes, 8, 0, flags);
    EXPECT_EQ(std::vector<bool>(flags, flags + 8), (std::vector<bool>{false, false, false, false, false, true, true, true}));
}

} // namespace
