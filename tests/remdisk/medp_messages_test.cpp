// MEDP message codecs: byte-exact vectors in both directions, and the length rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "protocol/ClientStatusMessage.h"
#include "protocol/DeviceStatus.h"
#include "protocol/GetVDiskInfo.h"
#include "protocol/Heartbeat.h"
#include "protocol/LoginMessage.h"
#include "protocol/LoginResponse.h"
#include "protocol/PacketReceiver.h"
#include "protocol/ReadRequest.h"
#include "protocol/ReadResponse.h"
#include "protocol/VDiskInfo.h"
#include "protocol/VDiskRelease.h"
#include "protocol/VDiskRequest.h"
#include "protocol/VDiskRequest2.h"
#include "protocol/VDiskWrite.h"

using rdtest::hex;
using rdtest::MemoryInputStream;
using rdtest::toHex;

namespace {

// n zero bytes written as hex, two digits per byte.
std::string zeros(int n) { return std::string(2 * n, '0'); }

// 32 distinct bytes, 0xA0 to 0xBF, so a credential that is shifted or cut short is visible in the
// hex.
std::vector<unsigned char> authBytes() {
    std::vector<unsigned char> a(32);
    for (int i = 0; i < 32; ++i)
        a[i] = static_cast<unsigned char>(0xA0 + i);
    return a;
}

// The same 20 bytes that LocalDevice::getTOC returns for an ISO image.
const char* const ISO_TOC = "0012 0101 0014 0100 0000 0000 0014 AA00 0011 76E0";

// Header and payload exactly as the send thread writes them.
std::string wire(MEDPPacket& p) {
    // The header is always HEADER_SIZE bytes. Header-only messages return no payload, so only the
    // header is appended.
    std::unique_ptr<unsigned char[]> h(p.encodeHeader());
    std::unique_ptr<unsigned char[]> b(p.encodePayload());
    std::string s = toHex(h.get(), MEDPPacket::HEADER_SIZE);
    if (b)
        s += toHex(b.get(), p.getPayloadLength());
    return s;
}

// One test vector: the built message, its exact wire hex, and which receiver mode decodes it.
struct Vector {
    const char* name;
    std::function<MEDPPacket*()> build;          // the message as its sender builds it
    std::string bytes;                           // header + payload
    bool fromClient;                             // which side's receiver decodes it
    std::function<void(MEDPPacket&)> checkFields; // the fields the receiving side reads
};

// The header words hold, in order, a fixed 4-byte value, the big-endian total length, the type and
// the disk id. Login: 0x99 = 153 = 12 header + 141 payload (5 + 92 + 32 auth + 12).
std::vector<Vector> vectors() {
    std::string auth = toHex(authBytes().data(), 32);
    return {
        {"login root",
         [] {
             auto* m = new LoginMessage();
             m->setCredentials("root", authBytes().data(), 32);
             return m;
         },
         "4D454450 00000099 0100 0000" "0072 6F6F 74" + zeros(92) + auth + zeros(12), true,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<LoginMessage&>(p);
             EXPECT_EQ(m.getUserName(), "root");
             EXPECT_EQ(0, std::memcmp(m.getAuthData(), authBytes().data(), 32));
         }},
        {"login a",
         [] {
             auto* m = new LoginMessage();
             m->setCredentials("a", authBytes().data(), 32);
             return m;
         },
         "4D454450 00000099 0100 0000" "0061 0001" + zeros(93) + auth + zeros(12), true,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<LoginMessage&>(p).getUserName(), "a"); }},
        {"login ab keeps the length byte on the wire",
         [] {
             auto* m = new LoginMessage();
             m->setCredentials("ab", authBytes().data(), 32);
             return m;
         },
         "4D454450 00000099 0100 0000" "0061 6202" + zeros(93) + auth + zeros(12), true,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<LoginMessage&>(p).getUserName(), "ab"); }},
        {"map request ISO",
         [] {
             // 0x2C = 44 = 12 + block size 4 + capacity 4 + flags 1 + limit 1 + TOC length 2 + 20
             // TOC bytes; 300000 appears as 000493E0.
             auto* m = new VDiskRequest();
             m->setRemoteDiskId(1);
             m->setBlockSize(2048);
             m->setCapacity(300000);
             m->setDriveFlags(1);
             m->setRequestBlockLimit(255);
             std::vector<unsigned char> toc = hex(ISO_TOC);
             m->setTOC(toc.data(), 0, static_cast<int>(toc.size()));
             return m;
         },
         std::string("4D454450 0000002C 0210 0001" "00000800 000493E0 01 FF 0014") + ISO_TOC, true,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<VDiskRequest&>(p);
             EXPECT_EQ(m.getRemoteDiskId(), 1);
             EXPECT_EQ(m.getCapacity(), 300000);
             EXPECT_EQ(m.getTOCLength(), 20);
         }},
        {"map request floppy 2880",
         [] {
             // 0x1A = 26 = 12 + 4 + 4 + 1 + 1 + cylinders 2 + heads 1 + sectors 1; 0xB40 = 2880,
             // 0x50 = 80, 0x12 = 18.
             auto* m = new VDiskRequest2();
             m->setBlockSize(512);
             m->setCapacity(2880);
             m->setDriveFlags(0);
             m->setRequestBlockLimit(255);
             m->setCylinders(80);
             m->setHeads(2);
             m->setSectors(18);
             return m;
         },
         "4D454450 0000001A 0211 0000" "00000200 00000B40 00 FF 0050 02 12", true,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<VDiskRequest2&>(p);
             EXPECT_EQ(m.getCylinders(), 80);
             EXPECT_EQ(m.getSectors(), 18);
         }},
        {"map request 100 blocks clamps byte 9 to the capacity",
         [] {
             // The limit set to 255 goes out as 0x64 = 100, the capacity, because it is clamped.
             auto* m = new VDiskRequest2();
             m->setRemoteDiskId(2);
             m->setBlockSize(512);
             m->setCapacity(100);
             m->setDriveFlags(1);
             m->setRequestBlockLimit(255);
             m->setCylinders(1);
             m->setHeads(1);
             m->setSectors(100);
             return m;
         },
         "4D454450 0000001A 0211 0002" "00000200 00000064 01 64 0001 01 64", true,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<VDiskRequest2&>(p).getClampedCapacity(), 100); }},
        {"client status 3 -1",
         [] { return new ClientStatusMessage(3, -1); },
         "4D454450 00000010 0410 0003" "FFFFFFFF", true,
         [](MEDPPacket& p) {
             // The length is 0x10 = 16 = 12 + 4, and status -1 is sent as FFFFFFFF.
             auto& m = dynamic_cast<ClientStatusMessage&>(p);
             EXPECT_EQ(m.getRemoteDiskId(), 3);
             EXPECT_EQ(m.getStatus(), -1);
         }},
        {"get vdisk info header", [] { return new GetVDiskInfo(); }, "4D454450 0000000C 0200 FFFF", true,
         nullptr},
        {"heartbeat header", [] { return new Heartbeat(); }, "4D454450 0000000C 0400 0000", true, nullptr},
        {"client release",
         [] {
             auto* m = new VDiskRelease();
             m->setRemoteDiskId(1);
             return m;
         },
         "4D454450 0000000C 0220 0001", true,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<VDiskRelease&>(p).getRemoteDiskId(), 1); }},
        {"read response",
         [] {
             // setData copies 4 bytes from index 1, so 01 is skipped; 0x18 = 24 = 12 + offset 4 +
             // count 4 + 4 data bytes.
             auto* m = new ReadResponse();
             m->setRemoteDistId(1);
             m->setOffset(16);
             m->setBlockCount(1);
             std::vector<unsigned char> data = hex("0102030405");
             m->setData(data.data(), 1, 4);
             return m;
         },
         "4D454450 00000018 0300 0001" "00000010 00000001 02030405", true,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<ReadResponse&>(p);
             EXPECT_EQ(m.getOffset(), 16);
             EXPECT_EQ(m.getDataLength(), 4);
         }},
        {"vdisk info two disks",
         [] {
             // 0x16 = 22 = 12 + a 2-byte count + 4 bytes per disk; asking for index 2 of two disks
             // gives -1.
             auto* m = new VDiskInfo();
             m->addVDisk(1, 0, 0);
             m->addVDisk(2, 0, 0);
             return m;
         },
         "4D454450 00000016 8200 0000" "0002 01000000 02000000", false,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<VDiskInfo&>(p);
             ASSERT_EQ(m.getVDiskCount(), 2);
             EXPECT_EQ(m.getVDiskTypeAt(0), 1);
             EXPECT_EQ(m.getVDiskTypeAt(1), 2);
             EXPECT_EQ(m.getVDiskTypeAt(2), -1);
         }},
        {"login response",
         [] {
             // 0x13 = 19 = 12 + status 1 + flags 1 + name length 1 + 4 name bytes.
             auto* m = new LoginResponse();
             m->setLoginStatus(1);
             m->setFlags(2);
             m->setUserName("root");
             return m;
         },
         "4D454450 00000013 8100 0000" "01 02 04 726F6F74", false,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<LoginResponse&>(p);
             EXPECT_EQ(m.getLoginStatus(), 1);
             EXPECT_EQ(m.getFlags(), 2);
         }},
        {"read request",
         [] {
             // 0x8001 sets the top bit of the 16-bit id, yet it is read back as 0x8001, not as a
             // negative value.
             auto* m = new ReadRequest();
             m->setRemoteDiskId(0x8001);
             m->setOffset(0x10203);
             m->setBlockCount(16);
             m->setMaxBlocksPerPacket(8);
             return m;
         },
         "4D454450 00000018 8300 8001" "00010203 00000010 00000008", false,
         [](MEDPPacket& p) {
             auto& m = dynamic_cast<ReadRequest&>(p);
             EXPECT_EQ(m.getRemoteDiskId(), 0x8001);  // unsigned disk id
             EXPECT_EQ(m.getBlockCount(), 16);
         }},
        {"vdisk write",
         [] {
             auto* m = new VDiskWrite();
             m->setRemoteDiskId(1);
             m->setOffset(8);
             m->setBlockCount(1);
             std::vector<unsigned char> data = hex("AABBCCDD");
             m->setData(data.data(), 4);
             return m;
         },
         "4D454450 00000018 8310 0001" "00000008 00000001 AABBCCDD", false,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<VDiskWrite&>(p).getDataLength(), 4); }},
        {"controller release",
         [] {
             // The same VDiskRelease class, built with the controller's type, encodes as 8240
             // instead of the client's 0220.
             auto* m = new VDiskRelease(MEDPPacket::VDISK_RELEASE_CONTROLLER);
             m->setRemoteDiskId(2);
             return m;
         },
         "4D454450 0000000C 8240 0002", false,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<VDiskRelease&>(p).getRemoteDiskId(), 2); }},
        {"device status",
         [] {
             auto* m = new DeviceStatus();
             m->setRemoteDiskId(1);
             m->setStatus(6);
             return m;
         },
         "4D454450 00000010 8410 0001" "00000006", false,
         [](MEDPPacket& p) { EXPECT_EQ(dynamic_cast<DeviceStatus&>(p).getStatus(), 6); }},
    };
}

}  // namespace

// Every message encodes to its exact bytes, the receiver of the other side decodes those
// bytes into the same fields, and re-encoding the decoded message gives the bytes again.
TEST(MEDPMessages, ByteExactVectorsBothDirections) {
    // For each vector: encode it and compare the exact bytes, decode them with the matching
    // receiver and compare the fields, then encode the decoded message and compare again.
    for (const Vector& v : vectors()) {
        SCOPED_TRACE(v.name);
        std::vector<unsigned char> bytes = hex(v.bytes);
        std::unique_ptr<MEDPPacket> built(v.build());
        EXPECT_EQ(wire(*built), toHex(bytes.data(), bytes.size()));
        EXPECT_EQ(built->getPacketLength(), static_cast<int>(bytes.size()));

        MemoryInputStream in(bytes);
        PacketReceiver receiver(v.fromClient);
        std::unique_ptr<MEDPPacket> got(receiver.receive(in));
        ASSERT_NE(got, nullptr);
        // Nothing is left in the stream, so the receiver consumed exactly the packet length from
        // the header.
        EXPECT_EQ(in.remaining(), 0u);
        EXPECT_EQ(got->getPacketType(), built->getPacketType());
        EXPECT_EQ(got->getDisplayMessage(), built->getDisplayMessage());
        if (v.checkFields)
            v.checkFields(*got);
        EXPECT_EQ(wire(*got), toHex(bytes.data(), bytes.size()));
    }
}

// The name limit is checked when the payload is encoded, not when credentials are set: 95
// characters pass, 96 throw.
TEST(MEDPMessages, LoginNameAndCredentialRules) {
    LoginMessage ok;
    ok.setCredentials(std::string(95, 'u'), authBytes().data(), 32);
    delete[] ok.encodePayload();

    LoginMessage tooLong;
    tooLong.setCredentials(std::string(96, 'u'), authBytes().data(), 32);
    try {
        delete[] tooLong.encodePayload();
        FAIL() << "96-character name accepted";
    } catch (const char* e) {
        EXPECT_STREQ(e, "Invalid username specified for login request.");
    }

    // Without credentials the auth length is wrong; a long name is still reported first.
    LoginMessage noAuth;
    try {
        delete[] noAuth.encodePayload();
        FAIL();
    } catch (const char* e) {
        EXPECT_STREQ(e, "Invalid auth data length in login request.");
    }

    // An empty password gives an all-zero block; a credential over 32 bytes is cut, never
    // copied past the block.
    LoginMessage empty;
    // No password: the 32 auth bytes at payload offset 97 (5 + 92) are all zero.
    empty.setCredentials("root", nullptr, 0);
    std::unique_ptr<unsigned char[]> p(empty.encodePayload());
    EXPECT_EQ(toHex(p.get() + 97, 32), zeros(32));
    std::vector<unsigned char> big(64, 0x5A);
    LoginMessage cut;
    // 64 bytes are cut to 32: q[128] = 97 + 31 is the last auth byte, and q[129] is the first byte
    // after the block, still zero.
    cut.setCredentials("root", big.data(), 64);
    EXPECT_EQ(cut.getAuthLength(), 32);
    std::unique_ptr<unsigned char[]> q(cut.encodePayload());
    EXPECT_EQ(q[128], 0x5A);
    EXPECT_EQ(q[129], 0);
}

TEST(MEDPMessages, VDiskWriteDataIsBoundedByWhatArrived) {
    // A declared length of 0x414 = 1044 = 12 header + offset 4 + count 4 + 1024 data bytes, with a
    // count of 4 blocks.
    std::vector<unsigned char> pkt = hex("4D454450 00000414 8310 0001 00000000 00000004");
    pkt.resize(1044, 0x11);
    MemoryInputStream in(pkt);
    PacketReceiver receiver;
    std::unique_ptr<MEDPPacket> got(receiver.receive(in));
    auto& w = dynamic_cast<VDiskWrite&>(*got);
    EXPECT_EQ(w.getDataLength(), 1024);
    // 4 × 256 = 1024 fits the data that arrived; 4 × 512 = 2048 does not.
    EXPECT_TRUE(w.holdsBlocks(256));
    // Four blocks of 512 would be 2048 bytes: only the 1024 carried are copied.
    EXPECT_FALSE(w.holdsBlocks(512));
    std::vector<unsigned char> dst(4096, 0);
    // Only the 1024 bytes that arrived are copied, so dst[1024] keeps its zero; the message then
    // reports a block size of 512.
    EXPECT_EQ(w.getData(dst.data(), 512), 1024);
    EXPECT_EQ(dst[1023], 0x11);
    EXPECT_EQ(dst[1024], 0);
    EXPECT_EQ(w.getBlockSize(), 512);
}

TEST(MEDPMessages, StatusTexts) {
    // Codes 0, 5 and 9 have their own texts; 10 and -1 fall outside them and give the generic
    // text.
    EXPECT_STREQ(DeviceStatus::statusText(0), "");
    EXPECT_STREQ(DeviceStatus::statusText(5), "Drive already attached");
    EXPECT_STREQ(DeviceStatus::statusText(9), "Unknown cause");
    EXPECT_STREQ(DeviceStatus::statusText(10), "Unspecified error.");
    EXPECT_STREQ(DeviceStatus::statusText(-1), "Unspecified error.");
}

// Responses that carry their data in one shared read buffer: each goes out with its own
// offset and count in front of exactly its blocks, when encoded in the order they are sent;
// the buffer lives until the last response lets go, and a copy never disturbs it.
TEST(MedpMessages, ResponsesSharingOneReadBufferEncodeInSendOrderAndHoldTheBuffer) {
    // One 12-byte buffer, 0xB0 to 0xBB, which three responses share.
    SharedBlocks* blocks = SharedBlocks::create(12);
    for (int i = 0; i < 12; ++i)
        blocks->data()[i] = static_cast<unsigned char>(0xB0 + i);
    std::vector<std::unique_ptr<ReadResponse>> packets;
    // Each response takes 4 bytes at buffer offsets 0, 4 and 8, with block counts 1, 2 and 3; all
    // use offset 40 = 0x28.
    for (int start : {0, 4, 8}) {
        packets.emplace_back(new ReadResponse());
        packets.back()->setRemoteDistId(3);
        packets.back()->setOffset(40);
        packets.back()->setBlockCount(start / 4 + 1);
        packets.back()->setData(*blocks, start, 4);
    }
    // The packets hold the buffer as well, so the reader is no longer its only holder.
    EXPECT_FALSE(blocks->soleHolder());
    // A copying encode first (as a trace or test would) leaves the shared bytes untouched.
    std::unique_ptr<unsigned char[]> copy(packets[2]->encodePayload());
    EXPECT_EQ(toHex(copy.get(), 12), "00000028" "00000003" "B8B9BABB");
    const char* const wanted[] = {"00000028" "00000001" "B0B1B2B3", "00000028" "00000002" "B4B5B6B7",
                                  "00000028" "00000003" "B8B9BABB"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(packets[i]->getPayloadLength(), 12);
        // The payload is 12 bytes = offset 4 + count 4 + 4 data bytes; encodedPayload is compared
        // with the expected hex for each packet, in send order.
        EXPECT_EQ(toHex(packets[i]->encodedPayload(), 12), wanted[i]) << i;
    }
    // The reader's release leaves the buffer alive while the packets still hold it; clearing them
    // drops the last holder.
    blocks->release();  // the reader lets go; the packets still hold it
    packets.clear();    // the last holder frees it (checked by the sanitizer builds)
}
