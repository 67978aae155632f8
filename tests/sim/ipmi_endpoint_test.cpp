// The simulator's IPMI endpoint through a real VM-protocol link: the greeting, the command
// table, faults from the state, the extended-configuration store and its persistence.
#include "bmc_link.h"
#include "ipmi/ipmi_dispatch.h"
#include "ipmi/ipmi_server.h"
#include "sim_options.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using vmcodec::BmcLink;
using vmcodec::Bytes;
using vmcodec::Response;

namespace {

// This enterprise number leads every extended-configuration request and is echoed first in its
// replies.
const Bytes kIana{0x5A, 0x1F, 0x00};

class SimIpmiSocketEndpoint : public ::testing::Test {
protected:
    // Port 0 lets the server take a free port, and the link connects to whichever port it got. The
    // dispatcher gets its commands before the server starts. A non-empty file is where the state
    // is saved.
    void start(sim::IpmiState s = sim::IpmiState::defaults(), std::string file = "") {
        dispatcher.reset(new sim::IpmiDispatcher(s, file));
        sim::addStandardCommands(*dispatcher);
        server.reset(new sim::IpmiServer(*dispatcher));
        std::string err;
        ASSERT_TRUE(server->start(0, err)) << err;
        link.reset(new BmcLink("127.0.0.1", server->port()));
    }
    Response ask(uint8_t netfn, uint8_t cmd, const Bytes& data) {
        Response r;
        // The preset means an answer that never sets the completion code shows up as 0xEE rather
        // than 0.
        r.cc = 0xEE;
        // Waits up to 3000 ms and fails the test on any result other than Ok.
        EXPECT_EQ(link->transact(netfn, cmd, data, r, 3000), BmcLink::Result::Ok);
        return r;
    }
    Response extGet(uint8_t token, uint8_t index, uint16_t offset, uint8_t count) {
        Bytes q = kIana;
        // Request layout: a zero byte, the token, the index, the offset low byte first, then the
        // count of bytes wanted.
        q.insert(q.end(), {0, token, index, uint8_t(offset), uint8_t(offset >> 8), count});
        return ask(0x2E, 0x02, q);
    }
    Response extSet(uint8_t token, uint8_t index, uint16_t offset, bool last, const Bytes& d,
                    uint8_t resv = 0) {
        Bytes q = kIana;
        // Same layout as a get, but with the reservation byte in front and a last-piece flag where
        // the count was; the data follows.
        q.insert(q.end(), {resv, token, index, uint8_t(offset), uint8_t(offset >> 8), uint8_t(last)});
        q.insert(q.end(), d.begin(), d.end());
        return ask(0x2E, 0x03, q);
    }
    void TearDown() override {
        // The client link is closed before the server stops.
        link.reset();
        if (server) server->stop();
    }
    std::unique_ptr<sim::IpmiDispatcher> dispatcher;
    std::unique_ptr<sim::IpmiServer> server;
    std::unique_ptr<BmcLink> link;
};

TEST_F(SimIpmiSocketEndpoint, GreetsLikeIpmiSimOnConnect) {
    start();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Bytes got;
    // Reads until five bytes arrive. Each poll is bounded to 3000 ms, so a missing greeting fails
    // the test instead of hanging it.
    while (got.size() < 5) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 3000), 1);
        uint8_t b[16];
        ssize_t n = read(fd, b, sizeof b);
        ASSERT_GT(n, 0);
        got.insert(got.end(), b, b + n);
    }
    EXPECT_EQ(got, (Bytes{0xFF, 0x01, 0xA1, 0x00, 0xA1}));
    close(fd);
}

TEST_F(SimIpmiSocketEndpoint, IdentityChannelsAndStatusSensor) {
    sim::IpmiState s = sim::IpmiState::defaults();
    s.channels = {{3, 4}, {6, 4}};
    s.adapterStatus = 129;
    start(s);
    Response id = ask(0x06, 0x01, {});
    EXPECT_EQ(id.cc, 0);
    EXPECT_EQ(id.data.size(), 15u);
    Response ch = ask(0x06, 0x42, {6});
    EXPECT_EQ(ch.cc, 0);
    EXPECT_EQ(ch.data.size(), 9u);
    EXPECT_EQ(ch.data[0], 6);
    EXPECT_EQ(ch.data[1], 4);
    // Channel 2 is not among the configured channels 3 and 6, so it is refused with 0xCC.
    EXPECT_EQ(ask(0x06, 0x42, {2}).cc, 0xCC);
    Response sensor = ask(0x04, 0x2D, {112});
    EXPECT_EQ(sensor.cc, 0);
    // Sensor 112 reports the adapter status 129 in its third byte, while unknown sensor 3 gets
    // 0xCB.
    EXPECT_EQ(sensor.data, (Bytes{0x00, 0xC0, 129, 0x00}));
    EXPECT_EQ(ask(0x04, 0x2D, {3}).cc, 0xCB);
    EXPECT_EQ(ask(0x30, 0x77, {}).cc, 0xC1); // not in the table
}

TEST_F(SimIpmiSocketEndpoint, FaultsFromTheState) {
    sim::IpmiState s = sim::IpmiState::defaults();
    s.failures[{0x04, 0x2D}] = 0xD5;
    s.silent.insert({0x06, 0x01});
    start(s);
    EXPECT_EQ(ask(0x04, 0x2D, {112}).cc, 0xD5);
    Response r;
    auto t0 = std::chrono::steady_clock::now();
    // A silent command gets no answer, so the transaction times out after 300 ms, well inside
    // three seconds.
    EXPECT_EQ(link->transact(0x06, 0x01, {}, r, 300), BmcLink::Result::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(ask(0x06, 0x42, {1}).cc, 0); // the link still works after a time-out
}

TEST_F(SimIpmiSocketEndpoint, ExtendedConfigurationStoreInPiecesAndPersisted) {
    vtest::TempDir dir;
    start(sim::IpmiState::defaults(), dir.file("state.txt"));
    // The total length of 45 is the five header bytes plus the 40 data bytes added below.
    Bytes param{45, 0, 1, 0x03, 0x00};
    for (int i = 0; i < 40; ++i) param.push_back(static_cast<uint8_t>(i));
    Bytes first(param.begin(), param.begin() + 30), rest(param.begin() + 30, param.end());
    Response w1 = extSet(12, 1, 0, false, first);
    EXPECT_EQ(w1.cc, 0);
    // The reply echoes the enterprise number and then 30, the number of bytes taken.
    EXPECT_EQ(w1.data, (Bytes{0x5A, 0x1F, 0x00, 30}));
    EXPECT_EQ(extGet(12, 1, 0, 5).cc, 0xCB); // nothing stored before the last piece
    EXPECT_EQ(extSet(12, 1, 30, true, rest).cc, 0);

    Response hdr = extGet(12, 1, 0, 5);
    ASSERT_EQ(hdr.cc, 0);
    EXPECT_EQ(hdr.data, (Bytes{0x5A, 0x1F, 0x00, 5, 45, 0, 1, 0x03, 0x00}));
    // Asking for 16 bytes at offset 37 of a 45-byte parameter returns only the 8 that are left.
    Response tail = extGet(12, 1, 37, 16);
    ASSERT_EQ(tail.cc, 0);
    EXPECT_EQ(tail.data[3], 8); // only 8 bytes remain
    EXPECT_EQ(Bytes(tail.data.begin() + 4, tail.data.end()), Bytes(param.begin() + 37, param.end()));

    // Out-of-order pieces, a wrong total length and a foreign enterprise number are refused.
    EXPECT_EQ(extSet(12, 2, 10, true, {1, 2}).cc, 0xC9);
    EXPECT_EQ(extSet(12, 2, 0, true, {9, 0, 1, 0, 0}).cc, 0xC7);
    Bytes foreign{1, 2, 3, 0, 12, 1, 0, 0, 5};
    EXPECT_EQ(ask(0x2E, 0x02, foreign).cc, 0xCC);
    // A reservation taken with the reserve command is accepted; a stale one is not.
    Response resv = ask(0x2E, 0x01, kIana);
    ASSERT_EQ(resv.cc, 0);
    // The reservation comes back in byte 3 of the reply; a value one higher than it is refused
    // with 0xC5.
    EXPECT_EQ(extSet(20, 0, 0, true, {6, 0, 1, 1, 0, 3}, resv.data[3]).cc, 0);
    EXPECT_EQ(extSet(20, 0, 0, true, {6, 0, 1, 1, 0, 3}, static_cast<uint8_t>(resv.data[3] + 1)).cc, 0xC5);

    // The server is stopped first, so the file is read only after the last write.
    server->stop();
    sim::IpmiState saved;
    std::string err;
    ASSERT_TRUE(sim::loadIpmiState(dir.file("state.txt"), saved, err)) << err;
    EXPECT_EQ(saved.extcfg[std::make_pair(uint8_t(12), uint8_t(1))], param);
}

TEST_F(SimIpmiSocketEndpoint, SelAndSdrRecordsWithReservations) {
    sim::IpmiState s = sim::IpmiState::defaults();
    s.sel.push_back(Bytes(16, 0x21));
    s.sel.push_back(Bytes(16, 0x22));
    start(s);
    Response res = ask(0x0A, 0x42, {});
    ASSERT_EQ(res.cc, 0);
    // The two bytes of the SEL reservation are passed back at the start of each get.
    Response e0 = ask(0x0A, 0x43, {res.data[0], res.data[1], 0, 0, 0, 0xFF});
    ASSERT_EQ(e0.cc, 0);
    // 18 bytes: two bytes of next record ID, then the 16-byte record.
    EXPECT_EQ(e0.data.size(), 18u);
    EXPECT_EQ(e0.data[0], 1); // next ID
    Response e1 = ask(0x0A, 0x43, {res.data[0], res.data[1], 1, 0, 0, 0xFF});
    // The last record's next ID is 0xFFFF.
    EXPECT_EQ(e1.data[0], 0xFF);
    EXPECT_EQ(e1.data[1], 0xFF);
    EXPECT_EQ(ask(0x0A, 0x43, {0, 0, 5, 0, 0, 0xFF}).cc, 0xCB);
    // A clear with the reservation and the fixed marker bytes answers 1, after which record 0 is
    // gone.
    EXPECT_EQ(ask(0x0A, 0x47, {res.data[0], res.data[1], 'C', 'L', 'R', 0xAA}).data, Bytes{1});
    EXPECT_EQ(ask(0x0A, 0x43, {0, 0, 0, 0, 0, 0xFF}).cc, 0xCB);
}

TEST(SimOptions, ParsesPortsAndStateAndRejectsTheRest) {
    sim::SimOptions o;
    std::string err;
    // A LAN user is split at its first colon, so "ops:a:colon" gives the name "ops" and the
    // password "a:colon".
    ASSERT_TRUE(sim::parseSimOptions({"--ipmi-port", "0", "--state", "/tmp/x", "--lan-port", "0", "--lan-user",
                                      "admin:simpass42", "--lan-user", "ops:a:colon"},
                                     o, err))
        << err;
    EXPECT_EQ(o.ipmiPort, 0);
    EXPECT_EQ(o.stateFile, "/tmp/x");
    EXPECT_EQ(o.lanPort, 0);
    ASSERT_EQ(o.lanUsers.size(), 2u);
    EXPECT_EQ(o.lanUsers[1].name, "ops");
    EXPECT_EQ(std::string(o.lanUsers[1].password.begin(), o.lanUsers[1].password.end()), "a:colon");
    // Refused: a missing value, a port out of range or not a number, an empty state path, an
    // unknown option, a user with no colon, a 17-letter name and a 21-character password.
    for (auto bad : std::vector<std::vector<std::string>>{
             {"--ipmi-port"}, {"--ipmi-port", "70000"}, {"--ipmi-port", "-1"}, {"--state", ""}, {"--bogus"},
             {"--lan-port", "x"}, {"--lan-user", "nocolon"}, {"--lan-user", "seventeen-letters:pw"},
             {"--lan-user", "a:" + std::string(21, 'p')}})
        EXPECT_FALSE(sim::parseSimOptions(bad, o, err)) << bad[0];
}

} // namespace
