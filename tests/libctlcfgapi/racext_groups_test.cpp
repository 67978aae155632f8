// The extended-configuration family against the scripted host: packing by field mask and
// its exceptions, unpacking with over-long lengths, index ranges, caches per index, the
// readiness gate, the virtual-media result rule, logs, the login list, blobs and actions.
#include "fake_host.h"
#include "racext_groups.h"
#include "racipmi_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Joins the parts in order into one wire buffer.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A length byte, then the characters, with no terminator: "public" becomes 6 and six letters,
// seven bytes in all.
Bytes str(const std::string& s) { // wire form of a string
    Bytes b(1 + s.size());
    b[0] = static_cast<u8>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 1);
    return b;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }

// Record form of a string field at a record offset.
void putStr(u8* rec, size_t at, const std::string& s) {
    // Writes the length byte at the offset and the characters after it, with no terminator. The
    // caller makes sure the field has room; bytes past the string keep their old value.
    rec[at] = static_cast<u8>(s.size());
    std::memcpy(rec + at + 1, s.data(), s.size());
}

// Installed as r.getRacStatus. It answers 07h with success, and the library then returns
// RACIPMI_RAC_NOT_READY from gated calls in the tests below.
unsigned notReady(RacIpmi*, u32* word) {
    *word = 0x07; // detected and IPMI ready, not ready for configuration
    return 0;
}

class RacExt : public ::testing::Test {
protected:
    // The fake member is built before this runs, so the library initialises against the scripted
    // host.
    void SetUp() override { ASSERT_EQ(RacIpmiInit(&r, nullptr), 0u); }
    void TearDown() override {
        // Uninitialise first, so buffers the library releases on the way out are counted before
        // the leak check.
        RacIpmiUninit(&r);
        EXPECT_EQ(fake.host.outstanding, 0) << "a host buffer was not freed";
    }
    // The sent buffer starts with a little-endian total length (6,0 for one data byte; 8,0 for
    // three). Next is a byte the writes check as 1, then the little-endian mask in bytes 3 and 4.
    // Data follows from byte 5.
    Bytes sentData() const { return Bytes(fake.host.lastSet.begin() + 5, fake.host.lastSet.end()); }
    u16 sentMask() const { return static_cast<u16>(fake.host.lastSet[3] | fake.host.lastSet[4] << 8); }
    // Counts requests at offset 0. The tests use this as the number of times a parameter was
    // fetched from the host, not the number of chunks read.
    size_t headerReads() const {
        size_t n = 0;
        for (auto& q : fake.host.extReads) n += q.first == 0;
        return n;
    }
    // Declared before r, so the host exists for RacIpmiInit and is removed only after r is gone.
    FakeHostScope fake;
    RacIpmi r{};
};

// ---- Writes: what goes on the wire for a record and a mask ----

struct WriteCase {
    // name is for SCOPED_TRACE and status is the expected result. token, index and mask are what
    // the sent parameter must carry.
    const char* name;
    std::function<unsigned(RacIpmi*)> call;
    unsigned status;
    u8 token, index;
    u16 mask;
    Bytes data; // ignored when nothing may be sent
};

TEST_F(RacExt, WritesPackTheSelectedFieldsOnly) {
    auto ipsec = std::make_shared<RacIPSecGroup>();
    auto snmp = std::make_shared<RacSnmpGroup>();
    auto ipv6 = std::make_shared<RacIpv6Group>();
    auto nic = std::make_shared<RacNicLinkSetGroup>();
    auto ext = std::make_shared<RacIPv6ExtGroup>();
    auto ad = std::make_shared<RacAdCfg>();
    auto power = std::make_shared<RacPowerGroup>();
    // Zero the whole record so only the string set below can make a write fail.
    std::memset(ipsec.get(), 0, sizeof *ipsec);
    // Mask 1 selects this field in the first case, so that write fails with nothing sent. With
    // mask 0 the string is not checked and 23 zero bytes go out.
    putStr(ipsec->bytes, 0, std::string(21, 'k')); // one over the capacity of s20
    // Snmp record: a byte field at 0 and strings at 1 and 34, each string slot 33 bytes.
    snmp->bytes[0] = 7;
    putStr(snmp->bytes, 1, "public");
    putStr(snmp->bytes, 34, "x");
    // Only the first 49 bytes are sent, and only the low byte 34h of the mask 1234h.
    for (size_t i = 0; i < sizeof ipv6->bytes; ++i) ipv6->bytes[i] = static_cast<u8>(i + 1);
    // The link-set write sends six bytes, 10h to 15h, whatever follows them.
    for (size_t i = 0; i < sizeof nic->bytes; ++i) nic->bytes[i] = static_cast<u8>(0x10 + i);
    std::memset(ext.get(), 0, sizeof *ext);
    ext->bytes[0] = 1;
    putStr(ext->bytes, 1, "a");
    putStr(ext->bytes, 42, "b");
    ext->bytes[83] = 2;
    ext->bytes[84] = 3;
    // Fields 5 and 6 hold text, but the expected wire form shows both as empty, one zero byte
    // each.
    putStr(ext->bytes, 85, "never");  // field 5
    putStr(ext->bytes, 126, "never"); // field 6
    ext->bytes[167] = 4;
    putStr(ext->bytes, 168, "c");
    putStr(ext->bytes, 209, "d");
    ext->bytes[250] = 5;
    std::memset(ad.get(), 0, sizeof *ad);
    ad->bytes[0] = 9;
    ad->bytes[1] = 0x44;
    // Only the length reaches the wire, as 3,0,0,0; the characters "pwd" do not.
    putStr(ad->bytes, 5, "pwd"); // field 2 travels as its length only
    putStr(ad->bytes, 262, "u");
    putStr(ad->bytes, 519, "v");
    ad->bytes[776] = 6;
    ad->bytes[777] = ad->bytes[778] = ad->bytes[779] = 0xEE; // reserved, never sent
    // Six strings at 780, 1037 and so on, each in a 257-byte slot: a length byte plus 256
    // characters.
    for (int k = 0; k < 6; ++k) putStr(ad->bytes, 780 + 257 * k, std::string(1, static_cast<char>('A' + k)));
    ad->bytes[2322] = 8;
    // Filled with 33h and strings "zz", yet the wire form holds 0 for field 0 and six empty
    // strings. Only 77h and the last three strings are taken from the record.
    std::memset(power.get(), 0x33, sizeof *power); // fields 0-6 are never written
    for (int k = 0; k < 6; ++k) putStr(power->bytes, 1 + 33 * k, "zz");
    power->bytes[199] = 0x77;
    putStr(power->bytes, 200, "p");
    putStr(power->bytes, 233, "q");
    putStr(power->bytes, 266, "r");
    // The bytes the opaque IPv6 write is expected to send.
    Bytes ipv6Bytes(ipv6->bytes, ipv6->bytes + 49);

    const WriteCase cases[] = {
        {"IPSecOverlongSelectedString", [=](RacIpmi* p) { return setRacIPSecGroup(p, 1, 0x0001, ipsec.get()); },
         RACIPMI_INVALID_BUF_LEN, 0, 0, 0, {}},
        {"IPSecMaskZero", [=](RacIpmi* p) { return setRacIPSecGroup(p, 1, 0, ipsec.get()); }, 0, 33, 1, 0,
         zeros(23)},
        {"SnmpMaskTwo", [=](RacIpmi* p) { return setRacSnmpGroup(p, 2, snmp.get()); }, 0, 5, 0, 2,
         concat({{0}, str("public"), {0}})},
        {"SnmpUnselectedOverlongIgnored",
         [=](RacIpmi* p) {
             // A copy, so the shared record stays as it is for the other cases.
             RacSnmpGroup s = *snmp;
             // Sets the length byte of the unselected string at 34 far past its slot. Mask 1
             // leaves it unchecked and it goes out as empty, giving 7,0,0.
             s.bytes[34] = 200;
             return setRacSnmpGroup(p, 1, &s);
         },
         0, 5, 0, 1, {7, 0, 0}},
        {"Ipv6OpaqueLowMaskByte", [=](RacIpmi* p) { return setRacIpv6Group(p, 0x1234, ipv6.get()); }, 0, 1, 0,
         0x34, ipv6Bytes},
        {"NicLinkSetSendsSix", [=](RacIpmi* p) { return setRacNicLinkSetGroup(p, 3, nic.get()); }, 0, 2, 0, 3,
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}},
        {"IPv6ExtFieldsFiveSixEmpty", [=](RacIpmi* p) { return setRacIPv6ExtGroup(p, 0xFFFF, ext.get()); }, 0,
         32, 0, 0xFFFF, concat({{1}, str("a"), str("b"), {2, 3}, {0}, {0}, {4}, str("c"), str("d"), {5}})},
        {"AdLengthOnlyAndReserved", [=](RacIpmi* p) { return setRacAdCfg(p, 0xFFFF, ad.get()); }, 0, 7, 0, 0xFFFF,
         concat({{9, 0x44, 0, 0, 0}, {3, 0, 0, 0}, str("u"), str("v"), {6}, str("A"), str("B"), str("C"),
                 str("D"), str("E"), str("F"), {8}})},
        {"PowerWritesSevenToTen", [=](RacIpmi* p) { return setRacPowerGroup(p, 0xFFFF, power.get()); }, 0, 38,
         0, 0xFFFF, concat({{0}, zeros(6), {0x77}, str("p"), str("q"), str("r")})},
        {"PostConfigDisableSendsByteZeroTwice",
         [](RacIpmi* p) {
             // With mask 1, byte 0 is sent in both wire positions: {1,1}.
             RacConfigDisable d{{1, 0}};
             return RacSetRacPostConfigDisable(p, 1, &d);
         },
         0, 29, 0, 1, {1, 1}},
        {"LocalConfigDisableSendsByteOneTwice",
         [](RacIpmi* p) {
             // With mask 2, byte 1 fills both positions: {2,2}.
             RacConfigDisable d{{0, 2}};
             return RacSetRacLocalConfigDisable(p, 2, &d);
         },
         0, 29, 0, 2, {2, 2}},
        {"UserPrivilegeIndexZeroMaskOne", [](RacIpmi* p) { return setRacUserPriv(p, 0, 0x01020304); }, 0, 4, 0,
         1, {4, 3, 2, 1}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters reset per case, so each check sees only this call.
        fake.host.extSetCalls = 0;
        fake.host.lastSet.clear();
        EXPECT_EQ(c.call(&r), c.status);
        // A refused write must not reach the host at all.
        if (c.status != 0) {
            EXPECT_EQ(fake.host.extSetCalls, 0) << "nothing may be sent";
            continue;
        }
        ASSERT_EQ(fake.host.extSetCalls, 1);
        EXPECT_EQ(fake.host.lastSetToken, c.token);
        EXPECT_EQ(fake.host.lastSetIndex, c.index);
        // Byte 2 of every buffer sent here is 1.
        EXPECT_EQ(fake.host.lastSet[2], 1);
        EXPECT_EQ(sentMask(), c.mask);
        EXPECT_EQ(sentData(), c.data);
    }
}

// ---- Reads: wire form to record ----

TEST_F(RacExt, ReadsUnpackIntoTheRecordAndRefuseOverlongLengths) {
    // Directory services: field 2's characters are skipped, the reserved bytes stay zero.
    fake.host.setParam(7, 0, concat({{9, 1, 2, 3, 4}, str("xyz"), str("u"), str("v"), {6}, str("A"), str("B"),
                                     str("C"), str("D"), str("E"), str("F"), {8}}));
    RacAdCfg ad;
    // Filled with EEh so any byte the read leaves alone would show.
    std::memset(&ad, 0xEE, sizeof ad);
    ASSERT_EQ(getRacAdCfg(&r, &ad), 0u);
    EXPECT_EQ(ad.bytes[0], 9);
    // The length 3 of field 2 arrives, but its characters are skipped and the 256 bytes after it
    // are zero.
    EXPECT_EQ(ad.bytes[5], 3);
    EXPECT_EQ(Bytes(ad.bytes + 6, ad.bytes + 262), zeros(256));
    // Field 3 starts at 262, because field 2's slot is 257 bytes starting at 5.
    EXPECT_EQ(ad.bytes[262], 1);
    EXPECT_EQ(ad.bytes[263], 'u');
    EXPECT_EQ(ad.bytes[776], 6);
    // Reserved bytes 777-779 come back zero, not EEh.
    EXPECT_EQ(Bytes(ad.bytes + 777, ad.bytes + 780), zeros(3));
    EXPECT_EQ(ad.bytes[780], 1);
    EXPECT_EQ(ad.bytes[781], 'A');
    EXPECT_EQ(ad.bytes[2322], 8);

    // Power: the wire byte of field 7 is consumed and left zero.
    fake.host.setParam(38, 0, concat({{5}, str("a"), {0}, {0}, {0}, {0}, {0}, {0x77}, str("p"), str("q"), str("r")}));
    RacPowerGroup power;
    ASSERT_EQ(getRacPowerGroup(&r, &power), 0u);
    EXPECT_EQ(power.bytes[0], 5);
    EXPECT_EQ(power.bytes[2], 'a');
    // Field 7, at 199, was consumed from the wire (77h) but left zero; the next field starts at
    // 200.
    EXPECT_EQ(power.bytes[199], 0);
    EXPECT_EQ(power.bytes[200], 1);
    EXPECT_EQ(power.bytes[201], 'p');
    // The third string is at 266: length at 266, 'r' at 267.
    EXPECT_EQ(power.bytes[267], 'r');

    // Opaque groups fill the whole record; what the controller did not send is zero.
    fake.host.setParam(2, 0, {1, 2, 3, 4, 5, 6});
    RacNicLinkSetGroup nic;
    std::memset(&nic, 0xEE, sizeof nic);
    ASSERT_EQ(getRacNicLinkSetGroup(&r, &nic), 0u);
    // Six bytes arrived; the rest of the record is zero even though it was filled with EEh.
    EXPECT_EQ(Bytes(nic.bytes, nic.bytes + 8), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
    fake.host.setParam(10, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1});
    RacSshCfg ssh;
    std::memset(&ssh, 0xEE, sizeof ssh);
    ASSERT_EQ(getRacSshCfg(&r, &ssh), 0u);
    EXPECT_EQ(Bytes(ssh.bytes, ssh.bytes + 12), (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));

    // A short parameter leaves the missing fields zero or empty.
    fake.host.setParam(5, 0, {5});
    RacSnmpGroup snmp;
    std::memset(&snmp, 0xEE, sizeof snmp);
    ASSERT_EQ(getRacSnmpGroup(&r, &snmp), 0u);
    // Only field 0 arrived. The two 33-byte string slots after it are zero, 67 bytes in all.
    EXPECT_EQ(Bytes(snmp.bytes, snmp.bytes + 67), concat({{5}, zeros(66)}));
}

TEST_F(RacExt, AnOverlongLengthFromTheControllerIsRefusedAndNotCached) {
    // The second string field holds at most 40 characters but claims 41.
    fake.host.setParam(34, 2, concat({str("ok"), {41}, Bytes(41, 'z'), zeros(7)})); // s40 claims 41
    RacIkeGroup ike;
    std::memset(&ike, 0xEE, sizeof ike);
    // Refused as an invalid length before anything is copied.
    EXPECT_EQ(getRacIkeGroup(&r, 2, &ike), RACIPMI_INVALID_BUF_LEN);
    EXPECT_EQ(ike.bytes[0], 0xEE) << "the caller's record is untouched";
    fake.host.setParam(34, 2, concat({str("ok"), str("fine"), zeros(7)}));
    EXPECT_EQ(getRacIkeGroup(&r, 2, &ike), 0u);
    EXPECT_EQ(ike.bytes[0], 2);
    // Field 0 takes 21 bytes (length plus 20), so field 1's length is at 21 and its first
    // character, 'f', at 22.
    EXPECT_EQ(ike.bytes[22], 'f');
    EXPECT_EQ(headerReads(), 2u) << "the refused read was not cached";
}

// ---- Index ranges ----

TEST_F(RacExt, IndexesOutsideTheirRangeAreRefusedBeforeAnyHostCall) {
    RacIkeGroup ike;
    RacIPSecGroup ipsec;
    RacEmailAlertCfg mail;
    RacSsadCfg ssad;
    RacUdCfg ud;
    u8 priv[4];
    struct Case {
        const char* name;
        std::function<unsigned()> call;
    } cases[] = {
        {"Ike0", [&] { return getRacIkeGroup(&r, 0, &ike); }},
        {"Ike5", [&] { return getRacIkeGroup(&r, 5, &ike); }},
        {"SetIke5", [&] { return setRacIkeGroup(&r, 5, 1, &ike); }},
        {"IPSec0", [&] { return getRacIPSecGroup(&r, 0, &ipsec); }},
        {"IPSec17", [&] { return setRacIPSecGroup(&r, 17, 0, &ipsec); }},
        {"Email0", [&] { return getRacEmailAlertCfg(&r, 0, &mail); }},
        {"Email5", [&] { return getRacEmailAlertCfg(&r, 5, &mail); }},
        {"Ssad6", [&] { return getRacSsadCfg(&r, 6, &ssad); }},
        {"Ud0", [&] { return getRacUdCfg(&r, 0, &ud); }},
        {"Ud41", [&] { return getRacUdCfg(&r, 41, &ud); }},
        {"UserPriv17", [&] { return getRacUserPriv(&r, 17, priv); }},
        {"SetUserPriv17", [&] { return setRacUserPriv(&r, 17, 1); }},
        {"NullRecord", [&] { return getRacIkeGroup(&r, 1, nullptr); }},
        {"NullInterface", [&] { return getRacIkeGroup(nullptr, 1, &ike); }},
        {"EmailTest0", [&] { return racTestEmailAlert(&r, 0); }},
        {"EmailTest5", [&] { return racTestEmailAlert(&r, 5); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The readiness check reads a sensor, so zero sensor calls shows each refusal came before
        // the gate.
        fake.host.sensorCalls = 0;
        EXPECT_EQ(c.call(), RACIPMI_INVALID_INPUT_PARAM);
        EXPECT_EQ(fake.host.sensorCalls, 0);
    }
    // No read or write reached the host in any of the cases.
    EXPECT_TRUE(fake.host.extReads.empty());
    EXPECT_EQ(fake.host.extSetCalls, 0);
    // Index 4 for Ike and index 0 for user privileges are inside their ranges and succeed.
    fake.host.setParam(34, 4, concat({str(""), str(""), zeros(7)}));
    EXPECT_EQ(getRacIkeGroup(&r, 4, &ike), 0u);
    fake.host.setParam(4, 0, {1, 0, 0, 0});
    EXPECT_EQ(getRacUserPriv(&r, 0, priv), 0u);
    EXPECT_EQ(priv[0], 1);
}

// ---- Caches ----

TEST_F(RacExt, CachedCopiesEmptyOnlyOnASuccessfulWrite) {
    fake.host.setParam(10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    RacSshCfg ssh;
    ASSERT_EQ(getRacSshCfg(&r, &ssh), 0u);
    ASSERT_EQ(getRacSshCfg(&r, &ssh), 0u);
    EXPECT_EQ(headerReads(), 1u) << "the second read comes from the cache";

    fake.host.setParam(10, 0, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    // A non-zero set status makes the write fail with RACIPMI_CMD_FAILED.
    fake.host.extSetStatus = 0x10C1;
    EXPECT_EQ(setRacSshCfg(&r, 1, &ssh), RACIPMI_CMD_FAILED);
    // Still served from the cache: no new header read, and the old first byte 1 instead of the
    // host's 9.
    ASSERT_EQ(getRacSshCfg(&r, &ssh), 0u);
    EXPECT_EQ(headerReads(), 1u);
    EXPECT_EQ(ssh.bytes[0], 1) << "a failed write keeps the cached copy";

    fake.host.extSetStatus = 0;
    // This write succeeds, so the next read fetches again and sees 9.
    EXPECT_EQ(setRacSshCfg(&r, 1, &ssh), 0u);
    ASSERT_EQ(getRacSshCfg(&r, &ssh), 0u);
    EXPECT_EQ(headerReads(), 2u) << "a successful write empties the cache";
    EXPECT_EQ(ssh.bytes[0], 9);

    // A failed read leaves the cache as it was (here: empty, so the next read asks again).
    fake.host.ext.erase({12, 0});
    RacWebServerCfg web;
    EXPECT_EQ(getRacWebServerCfg(&r, &web), RACIPMI_CMD_FAILED);
    fake.host.setParam(12, 0, Bytes(11, 4));
    EXPECT_EQ(getRacWebServerCfg(&r, &web), 0u);
    EXPECT_EQ(web.bytes[10], 4);
}

TEST_F(RacExt, EachIndexAndEachSharedGroupHasOneCache) {
    fake.host.setParam(36, 1, str("one"));
    fake.host.setParam(36, 2, str("two"));
    RacUdCfg a, b;
    ASSERT_EQ(getRacUdCfg(&r, 1, &a), 0u);
    ASSERT_EQ(getRacUdCfg(&r, 2, &b), 0u);
    EXPECT_EQ(a.bytes[1], 'o');
    EXPECT_EQ(b.bytes[1], 't');
    EXPECT_EQ(setRacUdCfg(&r, 2, 1, &b), 0u); // empties index 2 only
    fake.host.extReads.clear();
    ASSERT_EQ(getRacUdCfg(&r, 1, &a), 0u);
    // Index 1 is answered from its own cache with no host request.
    EXPECT_TRUE(fake.host.extReads.empty());
    ASSERT_EQ(getRacUdCfg(&r, 2, &b), 0u);
    // Only index 2 is fetched again.
    EXPECT_EQ(headerReads(), 1u);

    // Console redirection answers to two pairs of names with one cache.
    fake.host.setParam(13, 0, Bytes(10, 3));
    RacCrCfg cr;
    ASSERT_EQ(getRacCrCfg(&r, &cr), 0u);
    fake.host.extReads.clear();
    // Shares getRacCrCfg's cache, so there is no host request.
    ASSERT_EQ(RacGetRacPostConsRedDisable(&r, &cr), 0u);
    EXPECT_TRUE(fake.host.extReads.empty());
    // A write through the other name empties the shared cache, so getRacCrCfg fetches once more.
    EXPECT_EQ(RacSetRacPostConsRedDisable(&r, 1, &cr), 0u);
    ASSERT_EQ(getRacCrCfg(&r, &cr), 0u);
    EXPECT_EQ(headerReads(), 1u);

    // Both configuration-disable reads give the one cached record.
    fake.host.setParam(29, 0, {1, 2});
    RacConfigDisable post, local;
    ASSERT_EQ(RacGetRacPostConfigDisable(&r, &post), 0u);
    fake.host.extReads.clear();
    // The local read is served from the record the post read cached under token 29.
    ASSERT_EQ(RacGetRacLocalConfigDisable(&r, &local), 0u);
    EXPECT_TRUE(fake.host.extReads.empty());
    EXPECT_EQ(Bytes(local.bytes, local.bytes + 2), (Bytes{1, 2}));

    // Privileges and the POST result are never cached.
    fake.host.setParam(4, 3, {7, 0, 0, 0});
    fake.host.setParam(240, 0, Bytes(251, 1));
    u8 priv[4];
    RacPostResult postResult;
    fake.host.extReads.clear();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(getRacUserPriv(&r, 3, priv), 0u);
        ASSERT_EQ(getRacPostResult(&r, &postResult), 0u);
    }
    // Two rounds of both reads make four fetches, because neither is cached.
    EXPECT_EQ(headerReads(), 4u);
}

// Two interfaces over one host, each keeping its own cached copy of token 25.
TEST(RacExtInstances, EachInstanceHasItsOwnCaches) {
    FakeHostScope fake;
    RacIpmi a{}, b{};
    ASSERT_EQ(RacIpmiInit(&a, nullptr), 0u);
    ASSERT_EQ(RacIpmiInit(&b, nullptr), 0u);
    fake.host.setParam(25, 0, {1, 1, 1, 1, 1});
    RacTimeZoneGroup tz;
    ASSERT_EQ(getRacTimeZoneGroup(&a, &tz), 0u);
    fake.host.setParam(25, 0, {2, 2, 2, 2, 2});
    ASSERT_EQ(getRacTimeZoneGroup(&b, &tz), 0u);
    EXPECT_EQ(tz.bytes[0], 2);
    ASSERT_EQ(getRacTimeZoneGroup(&a, &tz), 0u);
    // Instance a still answers 1 from its cache, though the host now holds 2.
    EXPECT_EQ(tz.bytes[0], 1);
    RacIpmiUninit(&a);
    RacIpmiUninit(&b);
}

// ---- Readiness gate and result rules ----

TEST_F(RacExt, TheReadinessGateStopsEverythingButItsExceptions) {
    // Every gated call now sees a controller that is not ready.
    r.getRacStatus = reinterpret_cast<RacIpmiOp>(&notReady);
    fake.host.setParam(15, 0, concat({str("fw"), str("info"), str(""), str(""), str("")}));
    fake.host.setParam(241, 0, Bytes(16, 5));
    RacSnmpGroup snmp{};
    RacBlob* blob = new RacBlob();
    u16 n = 0;
    u32 csr = 0;
    u16 sessions = 0;
    RacSessionEntry entries[RAC_MAX_SESSIONS];
    struct Case {
        const char* name;
        std::function<unsigned()> call;
    } gated[] = {
        {"GroupRead", [&] { return getRacSnmpGroup(&r, &snmp); }},
        {"GroupWrite", [&] { return setRacSnmpGroup(&r, 1, &snmp); }},
        {"Blob", [&] { return getRacServerCert(&r, blob); }},
        {"CsrStatus", [&] { return getRacCsrStatus(&r, &csr); }},
        {"Log", [&] { return getRaclogRecordCount(&r, &n); }},
        {"Logins", [&] { return getRacSessionInfo(&r, &sessions, entries); }},
        {"Action", [&] { return racSoftReset(&r); }},
    };
    for (auto& c : gated) {
        SCOPED_TRACE(c.name);
        // Each gated call reports not ready.
        EXPECT_EQ(c.call(), RACIPMI_RAC_NOT_READY);
    }
    // None of them reached the host.
    EXPECT_TRUE(fake.host.extReads.empty());
    EXPECT_EQ(fake.host.extSetCalls, 0);

    RacInfo info;
    EXPECT_EQ(getRacInfo(&r, &info), 0u);
    // The length of "info", 4, sits at 33, after field 0's 33-byte slot. This read passes the
    // gate.
    EXPECT_EQ(info.bytes[33], 4);
    u8 st[16];
    // This read, the second update phase and the key-size reset are let through; the two actions
    // each write once.
    EXPECT_EQ(getRacFwUpdateStatus(&r, st), 0u);
    EXPECT_EQ(racStartFwUpdatePhase2(&r), 0u);
    EXPECT_EQ(racResetVmkeySize(&r), 0u);
    EXPECT_EQ(fake.host.extSetCalls, 2);
    delete blob;
}

TEST_F(RacExt, ARefusedVirtualMediaWriteNamesTheCardOnlyForFieldFour) {
    RacVmCfg vm{};
    fake.host.extSetStatus = VEXA_STATUS_NOT_PRESENT;
    // A not-present status gives RACIPMI_SD_ABSENT_OR_WP only when mask bit 10h is set.
    EXPECT_EQ(setRacVmCfg(&r, 0x0010, &vm), RACIPMI_SD_ABSENT_OR_WP);
    EXPECT_EQ(setRacVmCfg(&r, 0x0001, &vm), RACIPMI_CMD_FAILED);
    fake.host.extSetStatus = 0;
    r.getRacStatus = reinterpret_cast<RacIpmiOp>(&notReady);
    // When the controller is not ready, mask 10h gives RACIPMI_RAC_NOT_READY, while mask 1 gives
    // RACIPMI_CMD_FAILED.
    EXPECT_EQ(setRacVmCfg(&r, 0x0010, &vm), RACIPMI_RAC_NOT_READY);
    EXPECT_EQ(setRacVmCfg(&r, 0x0001, &vm), RACIPMI_CMD_FAILED);
    // Other groups keep the command layer's result.
    r.getRacStatus = reinterpret_cast<RacIpmiOp>(&getRacStatus);
    fake.host.extSetStatus = VEXA_STATUS_NOT_PRESENT;
    RacSnmpGroup snmp{};
    // The same status and mask on the Snmp group keep RACIPMI_CMD_FAILED.
    EXPECT_EQ(setRacSnmpGroup(&r, 0x10, &snmp), RACIPMI_CMD_FAILED);
}

TEST_F(RacExt, ANullURLDestinationIsNamedOnStandardOutput) {
    ::testing::internal::CaptureStdout();
    unsigned st = getRacIPv6URLGroup(&r, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, RACIPMI_INVALID_INPUT_PARAM);
    // Exactly this line on stdout and nothing else.
    EXPECT_EQ(out, "pRacIPv6URLGroup = NULL\n");
}

// ---- Controller logs ----

TEST_F(RacExt, LogLinesAreCountedOnceAndServedFromTheCache) {
    // Token 21 index 1 holds three lines: "a\n", "bc\n" and "d". The last counts as a line despite
    // having no newline.
    fake.host.setParam(21, 1, Bytes{'a', '\n', 'b', 'c', '\n', 'd'});
    fake.host.setParam(21, 3, Bytes{'t', '\n', '\n', 'x', '\n'}); // the empty line ends the log
    char line[RAC_LOG_LINE_SIZE];
    // Records are numbered from 1; 0 is refused before any host read.
    EXPECT_EQ(getRaclogRecord(&r, 0, line), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_TRUE(fake.host.extReads.empty());
    u16 n = 0;
    ASSERT_EQ(getRaclogRecordCount(&r, &n), 0u);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(getRaclogRecord(&r, 2, line), 0u);
    EXPECT_STREQ(line, "bc\n");
    ASSERT_EQ(getRaclogRecord(&r, 3, line), 0u);
    EXPECT_STREQ(line, "d");
    // One past the count of 3 is refused.
    EXPECT_EQ(getRaclogRecord(&r, 4, line), RACIPMI_INVALID_INPUT_PARAM);
    std::unique_ptr<RacLog> all(new RacLog);
    ASSERT_EQ(getRaclog(&r, all.get()), 0u);
    EXPECT_EQ(all->count, 3);
    EXPECT_STREQ(all->lines[0], "a\n");
    // The line after the last one is empty.
    EXPECT_EQ(all->lines[3][0], 0);
    EXPECT_EQ(headerReads(), 1u) << "one load serves every later read";

    // Index 3 holds one line, "t\n".
    ASSERT_EQ(getRacTracelogRecordCount(&r, &n), 0u);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(getRacTracelog(&r, all.get()), 0u);
    EXPECT_STREQ(all->lines[0], "t\n");

    // Clearing the controller log empties its cache, not the trace log's.
    fake.host.setParam(21, 1, Bytes{'n', '\n'});
    ASSERT_EQ(racClearRaclog(&r), 0u);
    // The clear writes action code 5: total length 6, byte 1, mask 1, data 5.
    EXPECT_EQ(fake.host.lastSet, (Bytes{6, 0, 1, 1, 0, 5}));
    fake.host.extReads.clear();
    ASSERT_EQ(getRaclogRecordCount(&r, &n), 0u);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(getRacTracelogRecordCount(&r, &n), 0u);
    // Only index 1 is fetched again; index 3 still comes from its cache.
    EXPECT_EQ(headerReads(), 1u);

    // The cache helpers take the parameter index: 2 is refused for loading, 0 is refused for
    // clearing, and 3 clears.
    EXPECT_EQ(loadLogCache(r.pPrivateData, 2), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(clearLogCache(r.pPrivateData, 0), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(clearLogCache(r.pPrivateData, 3), 0u);
}

TEST(RacExtLogText, LongLinesAndTooManyLinesAreCutToTheCache) {
    // Allocated on the heap because the cache holds many fixed-size lines.
    std::unique_ptr<RacLogCache> cache(new RacLogCache());
    std::string text = std::string(1500, 'L') + "\nshort\n" + std::string(1022, 'M') + "\n";
    racSplitLogLines(text.c_str(), cache.get());
    EXPECT_EQ(cache->lineCount, 3);
    // Cut to 1022 characters plus the newline. The rest of that line is dropped, so "short" is the
    // next line.
    EXPECT_EQ(std::string(cache->lines[0]), std::string(1022, 'L') + "\n");
    EXPECT_STREQ(cache->lines[1], "short\n");
    // A 1022-character line fits whole.
    EXPECT_EQ(std::string(cache->lines[2]), std::string(1022, 'M') + "\n");

    std::string many;
    for (int i = 0; i < RAC_LOG_LINES + 5; ++i) many += "l" + std::to_string(i) + "\n";
    racSplitLogLines(many.c_str(), cache.get());
    // Lines past RAC_LOG_LINES are dropped; the last line kept is number RAC_LOG_LINES-1, counting
    // from 0.
    EXPECT_EQ(cache->lineCount, RAC_LOG_LINES);
    EXPECT_EQ(std::string(cache->lines[RAC_LOG_LINES - 1]), "l" + std::to_string(RAC_LOG_LINES - 1) + "\n");

    // Empty text leaves no lines and an empty first line, replacing whatever the previous split
    // left.
    racSplitLogLines("", cache.get());
    EXPECT_EQ(cache->lineCount, 0);
    EXPECT_EQ(cache->lines[0][0], 0);
}

TEST_F(RacExt, AnUnreadableLogIsRetriedASecondApartAThousandTimes) {
    // Set to 7 to show that a failure leaves the count untouched.
    u16 n = 7;
    // No parameter exists at token 21 index 3, so every read fails.
    EXPECT_EQ(getRacTracelogRecordCount(&r, &n), RACIPMI_CMD_FAILED);
    EXPECT_EQ(n, 7);
    // 1000 attempts with 999 pauses of 1000 ms between them and none after the last. The fake
    // records the pauses instead of sleeping.
    EXPECT_EQ(fake.host.extReads.size(), 1000u);
    ASSERT_EQ(fake.sleeps.size(), 999u);
    EXPECT_EQ(fake.sleeps[0], 1000u);
}

// ---- Logins, blobs, actions, firmware-update status ----

TEST_F(RacExt, LoginEntriesAreUnpackedUntilElevenBytesOrFewerRemain) {
    // Entry layout: an id byte, two little-endian 32-bit values, one more byte, then the name as
    // length and characters: 10 fixed bytes plus the name.
    Bytes e1 = concat({{3, 1, 0, 0, 0, 2, 0, 0, 0, 9}, str("root")});
    Bytes e2 = concat({{4, 0, 0, 0, 1, 0, 0, 0, 0, 1}, str("admin")});
    Bytes tail{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // exactly 11 bytes: not an entry
    fake.host.setParam(23, 0, concat({e1, e2, tail}));
    u16 count = 99;
    RacSessionEntry entries[RAC_MAX_SESSIONS];
    static_assert(sizeof(RacSessionEntry) == 271, "entries are laid end to end");
    ASSERT_EQ(getRacSessionInfo(&r, &count, entries), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(static_cast<u32>(entries[0].sessionId), 3u);
    EXPECT_EQ(static_cast<u32>(entries[0].value1), 1u);
    EXPECT_EQ(static_cast<u32>(entries[0].value2), 2u);
    EXPECT_EQ(entries[0].value3, 9);
    EXPECT_EQ(entries[0].nameLength, 4);
    EXPECT_STREQ(entries[0].name, "root");
    // The bytes 0,0,0,1 read little-endian give 01000000h.
    EXPECT_EQ(static_cast<u32>(entries[1].value1), 0x01000000u);
    EXPECT_STREQ(entries[1].name, "admin");

    // A name that claims more than arrived keeps what arrived and ends the list.
    fake.host.setParam(23, 0, concat({e1, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 'a', 'b'}}));
    ASSERT_EQ(getRacSessionInfo(&r, &count, entries), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[1].nameLength, 2);
    EXPECT_STREQ(entries[1].name, "ab");
    // A null count is refused.
    EXPECT_EQ(getRacSessionInfo(&r, nullptr, entries), RACIPMI_INVALID_INPUT_PARAM);
}

TEST_F(RacExt, BlobsMoveWholeWithTheirTokenAndIndex) {
    std::unique_ptr<RacBlob> b(new RacBlob());
    struct Case {
        const char* name;
        unsigned (*op)(RacIpmi*, RacBlob*);
        u8 token, index;
    } reads[] = {
        {"getRacCoredump", getRacCoredump, 21, 2},     {"getRacServerCert", getRacServerCert, 22, 1},
        {"getRacCaCert", getRacCaCert, 22, 2},         {"getRacCsr", getRacCsr, 22, 3},
        {"getRacServerCertView", getRacServerCertView, 22, 5},
        {"getRacCaCertView", getRacCaCertView, 22, 6}, {"getRacUserCertView", getRacUserCertView, 28, 3},
        {"getRacUserCaCertView", getRacUserCaCertView, 28, 19},
    }, writes[] = {
        {"setRacServerCert", setRacServerCert, 22, 1}, {"setRacCaCert", setRacCaCert, 22, 2},
        {"setRacServerKey", setRacServerKey, 22, 7},   {"setRacUserCert", setRacUserCert, 28, 3},
        {"setRacUserCaCert", setRacUserCaCert, 28, 19},
    };
    Bytes pem(300, 'P');
    for (auto& c : reads) {
        SCOPED_TRACE(c.name);
        // Only this case's parameter exists, so a wrong token or index would make the read fail.
        fake.host.ext.clear();
        fake.host.setParam(c.token, c.index, pem);
        std::memset(b->data, 0xEE, 400);
        // With userIndex 3, the user-certificate ops in these tables use index 3 for the
        // certificate and 19 for the CA certificate.
        b->userIndex = 3;
        ASSERT_EQ(c.op(&r, b.get()), 0u);
        EXPECT_EQ(b->length, 300);
        EXPECT_EQ(b->data[299], 'P');
        EXPECT_EQ(b->data[300], 0) << "a zero byte follows the data";
    }
    for (auto& c : writes) {
        SCOPED_TRACE(c.name);
        b->length = 3;
        b->data[0] = 'k';
        b->userIndex = 3;
        ASSERT_EQ(c.op(&r, b.get()), 0u);
        EXPECT_EQ(fake.host.lastSetToken, c.token);
        EXPECT_EQ(fake.host.lastSetIndex, c.index);
        // Sent buffer: total length 8 (five header bytes plus three data bytes), byte 1, mask 1,
        // then the first data byte 'k'.
        EXPECT_EQ(Bytes(fake.host.lastSet.begin(), fake.host.lastSet.begin() + 6), (Bytes{8, 0, 1, 1, 0, 'k'}));
    }
    // User indexes 0 and 17 are refused for both the write and the read.
    for (u8 bad : {0, 17}) {
        b->userIndex = bad;
        EXPECT_EQ(setRacUserCert(&r, b.get()), RACIPMI_INVALID_INPUT_PARAM);
        EXPECT_EQ(getRacUserCaCertView(&r, b.get()), RACIPMI_INVALID_INPUT_PARAM);
    }
    b->length = 65531; // more than one parameter can carry
    EXPECT_EQ(setRacServerCert(&r, b.get()), RACIPMI_INVALID_INPUT_PARAM);
    // Token 22 index 4 holds the one byte getRacCsrStatus returns.
    fake.host.setParam(22, 4, {2});
    u32 csr = 0;
    EXPECT_EQ(getRacCsrStatus(&r, &csr), 0u);
    EXPECT_EQ(csr, 2u);
}

// Each action writes its one-byte code to token 20 at index 0, except racTestEmailAlert, which
// uses the index it is given, 3.
TEST_F(RacExt, ActionsWriteTheirByteToToken20) {
    struct Case {
        const char* name;
        std::function<unsigned()> call;
        u8 index, code;
    } cases[] = {
        {"racHardReset", [&] { return racHardReset(&r); }, 0, 1},
        {"racSoftReset", [&] { return racSoftReset(&r); }, 0, 2},
        {"racGracefulReset", [&] { return racGracefulReset(&r); }, 0, 3},
        {"racResetCfgToDefault", [&] { return racResetCfgToDefault(&r); }, 0, 4},
        {"racClearRaclog", [&] { return racClearRaclog(&r); }, 0, 5},
        {"racClearCoredump", [&] { return racClearCoredump(&r); }, 0, 6},
        {"racStartFwupdatePhase1", [&] { return racStartFwupdatePhase1(&r); }, 0, 7},
        {"racStartFwUpdatePhase2", [&] { return racStartFwUpdatePhase2(&r); }, 0, 8},
        {"racTestEmailAlert", [&] { return racTestEmailAlert(&r, 3); }, 3, 9},
        {"racGenerateCsr", [&] { return racGenerateCsr(&r); }, 0, 10},
        {"racClrAsrScreen", [&] { return racClrAsrScreen(&r); }, 0, 11},
        {"racVmDisconnect", [&] { return racVmDisconnect(&r); }, 0, 12},
        {"racStartTftpFwUpdate", [&] { return racStartTftpFwUpdate(&r); }, 0, 14},
        {"racResetVmkeySize", [&] { return racResetVmkeySize(&r); }, 0, 15},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.call(), 0u);
        EXPECT_EQ(fake.host.lastSetToken, 20);
        EXPECT_EQ(fake.host.lastSetIndex, c.index);
        EXPECT_EQ(fake.host.lastSet, (Bytes{6, 0, 1, 1, 0, c.code}));
    }
    fake.host.extSetStatus = VEXA_STATUS_NOT_PRESENT;
    // Not-present maps to RACIPMI_SD_ABSENT_OR_WP for actions, where the Snmp group write gave
    // RACIPMI_CMD_FAILED.
    EXPECT_EQ(racHardReset(&r), RACIPMI_SD_ABSENT_OR_WP);
    EXPECT_EQ(racHardReset(nullptr), RACIPMI_INVALID_INPUT_PARAM);
}

TEST_F(RacExt, FirmwareUpdateStatusAndRollback) {
    // Exactly 16 bytes are copied. When the host holds 17, the read returns RACIPMI_BUF_TOO_SMALL.
    Bytes status{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    fake.host.setParam(241, 0, status);
    u8 out[16] = {};
    ASSERT_EQ(getRacFwUpdateStatus(&r, out), 0u);
    EXPECT_EQ(Bytes(out, out + 16), status);
    fake.host.setParam(241, 0, Bytes(17, 1));
    EXPECT_EQ(getRacFwUpdateStatus(&r, out), RACIPMI_BUF_TOO_SMALL);
    const u8 back = 1;
    // Writes the byte to token 241 as a one-byte parameter with mask 1.
    ASSERT_EQ(getRacFwUpdateRollback(&r, &back), 0u);
    EXPECT_EQ(fake.host.lastSetToken, 241);
    EXPECT_EQ(fake.host.lastSet, (Bytes{6, 0, 1, 1, 0, 1}));
    // A null byte pointer is refused.
    EXPECT_EQ(getRacFwUpdateRollback(&r, nullptr), RACIPMI_INVALID_INPUT_PARAM);
}

} // namespace
