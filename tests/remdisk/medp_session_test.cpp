// The session against a scripted controller: set-up, login, queueing from several threads,
// stopping (also while the receive thread is blocked in a read) and a controller that goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ZTrace.h"
#include "protocol/ClientStatusMessage.h"
#include "protocol/Heartbeat.h"
#include "protocol/LoginMessage.h"
#include "protocol/LoginResponse.h"
#include "session/MEDPSession.h"
#include "session/VMSessionListener.h"
#include "session_peer.h"
#include "trace_capture.h"

using rdtest::ScriptedController;
using Clock = std::chrono::steady_clock;

namespace {

// Records what the session reports to a listener. The fields are atomic because the session calls
// them on its own schedule while the test thread polls them. The status starts at -100 so a test
// can tell that no login response has arrived yet.
struct RecordingListener : VMSessionListener {
    std::atomic<int> status{-100};
    std::atomic<int> updates{0};
    void loginResponse(int s) override { status = s; }
    void vdiskListUpdate() override { ++updates; }
};

// Checks the condition, then sleeps 5 ms, until it holds or the deadline passes. It returns true
// as soon as the condition holds, and false only when the condition still fails after the
// deadline. With the default 5000 ms it checks the condition about a thousand times.
bool eventually(const std::function<bool()>& condition, int ms = 5000) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Positions of the lines in the trace text, in the order given; -1 for a missing one.
std::vector<long> positions(const std::string& text, const std::vector<std::string>& lines) {
    // Each search starts where the previous line was found. A line that appears only before its
    // predecessor therefore gets -1, so -1 means missing or out of order. For the lines {"A","B"}
    // in the text "B A", A is at 2 and the search for B starts at 2, giving -1.
    std::vector<long> at;
    size_t from = 0;
    for (const auto& l : lines) {
        size_t p = text.find(l, from);
        at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
        // A missing line leaves the start where it was, so later lines are still searched after
        // the last line that was found.
        if (p != std::string::npos)
            from = p;
    }
    return at;
}

// A silent session connected to the controller (asserts in the caller through the result).
bool connectSilently(MEDPSession& session, ScriptedController& controller) {
    // Silence is set before connecting so that none of the set-up reaches the console. The result
    // is true once the controller reports the connection, and callers wrap it in ASSERT_TRUE.
    session.setSilent(true);
    session.connect("127.0.0.1", controller.port());
    return controller.waitConnected();
}

} // namespace

TEST(MEDPSession, LoginWithPasswordOverTlsAndTheAnswerReachesTheListeners) {
    TraceCapture trace;
    ScriptedController controller(4);
    MEDPSession session;
    session.setSilent(true);
    RecordingListener first, second;
    session.addListener(first);
    session.addListener(second);
    // Adding the same listener twice and removing it once must leave it registered: the test later
    // waits for second to see the login status.
    session.addListener(second);
    session.removeListener(second);
    session.connect("127.0.0.1", controller.port());
    ASSERT_TRUE(controller.waitConnected());
    // The offer asks for TLS only.
    ASSERT_EQ(controller.setupRequest().size(), 53u);
    EXPECT_EQ(controller.setupRequest()[19], 4);

    session.sendLoginUser("admin", "s3cret");
    auto packet = controller.receiveSkippingHeartbeats();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->getPacketType(), MEDPPacket::LOGIN);
    auto* login = static_cast<LoginMessage*>(packet.get());
    EXPECT_EQ(login->getUserName(), "admin");
    // Aggregate initialisation fills the remaining 26 bytes with zeros, so the expected auth data
    // is the password padded with NUL bytes to 32.
    unsigned char expected[32] = {'s', '3', 'c', 'r', 'e', 't'};
    EXPECT_EQ(std::memcmp(login->getAuthData(), expected, 32), 0);

    LoginResponse answer;
    answer.setLoginStatus(3);
    ASSERT_TRUE(controller.send(answer));
    // Only second is waited for, and first is then checked without waiting, so first must have
    // been told no later than second.
    ASSERT_TRUE(eventually([&] { return second.status.load() == 3; }));
    EXPECT_EQ(first.status.load(), 3);

    session.sendVDiskInfoRequest();
    packet = controller.receiveSkippingHeartbeats();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->getPacketType(), MEDPPacket::GET_VDISK_INFO);

    session.stopSession();
    EXPECT_TRUE(session.isSessionStopped());
    // A second stop on a stopped session must return normally, report the session stopped and run
    // to its final trace line again.
    session.stopSession();
    EXPECT_TRUE(session.isSessionStopped());
    std::string text = trace.text();
    // The expected order is the stop banner, then a stop request to the heartbeat, receive and
    // send threads, then waits for the receive, send and heartbeat threads to end, and last the
    // closing line.
    auto at = positions(text, {"MEDPSession::stopSession **************",
                               "HeartBeatThread::stopThread Stopping",
                               "ReceiveThread::stopThread Stopping", "SendThread::stopThread Stopping",
                               "MEDPSession::stopSession Waiting for receive thread to end.",
                               "MEDPSession::stopSession Waiting for send thread to end.",
                               "MEDPSession::stopSession Waiting for heartbeat thread to end.",
                               "MEDPSession::stopSession Socket Closed and Threads Stopped."});
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_GE(at[i], 0) << "stop step " << i << " missing or out of order";
    // Two closing lines, one for each stopSession call.
    EXPECT_EQ(trace.count("MEDPSession::stopSession Socket Closed and Threads Stopped."), 2u);
}

TEST(MEDPSession, LoginWithoutPasswordCarriesTheControllersRandomDataCutTo32Bytes) {
    ScriptedController controller(4, 40);
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    session.sendLogin("root");
    auto packet = controller.receiveSkippingHeartbeats();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->getPacketType(), MEDPPacket::LOGIN);
    auto* login = static_cast<LoginMessage*>(packet.get());
    EXPECT_EQ(login->getUserName(), "root");
    // Only the first 32 bytes of the controller's random data are compared, because that is as
    // much as the auth data holds.
    EXPECT_EQ(std::memcmp(login->getAuthData(), controller.randomData().data(), 32), 0);
}

TEST(MEDPSession, CredentialsThatCannotBeCarriedAreRefusedBeforeAnythingIsQueued) {
    MEDPSession session;
    // The lambda returns the thrown C string, or an empty string if nothing was thrown, so
    // EXPECT_STREQ checks the exact message. The session throws const char*, not std::exception.
    EXPECT_STREQ([&] {
        try {
            session.sendLoginUser("root", std::string(33, 'p'));
        } catch (const char* text) {
            return text;
        }
        return "";
    }(), "Password too long for the login request.");
    EXPECT_STREQ([&] {
        try {
            session.sendLogin(std::string(96, 'u'));
        } catch (const char* text) {
            return text;
        }
        return "";
    }(), "Invalid username specified for login request.");
    EXPECT_EQ(session.getSendThread().queuedPackets(), 0);
    // 32 characters still fit.
    session.sendLoginUser("root", std::string(32, 'p'));
    EXPECT_EQ(session.getSendThread().queuedPackets(), 1);
}

TEST(MEDPSession, NoGrantedConnectionTypeThrowsAndStartsNoThread) {
    // A controller that grants no connection type: connect must throw "Connection failed." without
    // starting the send thread, and with no input stream to hand out.
    ScriptedController controller(0);
    MEDPSession session;
    session.setSilent(true);
    const char* error = "";
    try {
        session.connect("127.0.0.1", controller.port());
    } catch (const char* text) {
        error = text;
    }
    EXPECT_STREQ(error, "Connection failed.");
    EXPECT_FALSE(session.getSendThread().isRunning());
    EXPECT_THROW(session.getInputStream(), const char*);
}

TEST(MEDPSession, StopCutsABlockedReadShortAndEndsEveryThreadPromptly) {
    ScriptedController controller(1); // plain connection: the read blocks in the kernel
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    // Gives the receive thread time to enter its blocking read before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the receive thread waits
    auto started = Clock::now();
    session.stopSession();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    // The stop must cut the read short rather than wait for data that never comes.
    EXPECT_LT(took, 1500);
    EXPECT_TRUE(session.isSessionStopped());
}

TEST(MEDPSession, ControllerClosingTheConnectionStopsTheSession) {
    TraceCapture trace;
    ScriptedController controller(4);
    // Held by unique_ptr so that it can be destroyed at a chosen point, while the trace capture
    // still runs, after the receive thread has stopped it.
    auto session = std::make_unique<MEDPSession>();
    session->setSilent(true);
    session->connect("127.0.0.1", controller.port());
    ASSERT_TRUE(controller.waitConnected());
    // The receive thread sees the peer close, traces the exception and stops the session by
    // itself.
    controller.close();
    ASSERT_TRUE(eventually([&] { return session->isSessionStopped(); }));
    EXPECT_TRUE(trace.has("ReceiveThread::run const Exception: Socket Closed by peer."));
    session.reset(); // nothing left running that could touch it
    EXPECT_TRUE(trace.has("MEDPSession::~ Destructor called"));
}

TEST(SessionThreads, PacketsQueuedFromSeveralThreadsArriveWholeAndInQueueOrderPerThread) {
    ScriptedController controller(4);
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    const int each = 150;
    // Each producer queues 150 statuses numbered 0 to 149 for its own disk. The two threads
    // interleave freely, but each disk's numbers must arrive in order and each packet must arrive
    // whole.
    auto producer = [&](int disk) {
        for (int i = 0; i < each; ++i)
            session.sendRequest(new ClientStatusMessage(disk, i));
    };
    std::thread a(producer, 1), b(producer, 2);
    a.join();
    b.join();
    // Indexed by disk id 1 or 2; index 0 is unused.
    int next[3] = {0, 0, 0};
    for (int n = 0; n < 2 * each;) {
        auto p = controller.receive();
        ASSERT_TRUE(p) << "after " << n << " packets";
        // Heartbeats may arrive between the statuses; they are skipped without counting toward n.
        if (p->getPacketType() == MEDPPacket::HEARTBEAT)
            continue;
        ASSERT_EQ(p->getPacketType(), MEDPPacket::CLIENT_STATUS);
        auto* status = static_cast<ClientStatusMessage*>(p.get());
        int disk = status->getRemoteDiskId();
        ASSERT_TRUE(disk == 1 || disk == 2);
        EXPECT_EQ(status->getStatus(), next[disk]++);
        ++n;
    }
    session.stopSession();
}

TEST(SessionThreads, AStopQueuedBehindOtherPacketsDoesNotLoseWhatWasQueuedBeforeIt) {
    ScriptedController controller(4);
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    for (int i = 0; i < 20; ++i)
        session.sendRequest(new ClientStatusMessage(0, i));
    // The stop comes after 20 queued statuses. Reading until the controller sees the connection
    // end must still yield all 20.
    session.stopSession();
    int seen = 0;
    while (auto p = controller.receive())
        if (p->getPacketType() == MEDPPacket::CLIENT_STATUS)
            ++seen;
    EXPECT_EQ(seen, 20);
}

TEST(SessionThreads, AnEncoderThatRefusesItsPacketDropsOnlyThatPacket) {
    TraceCapture trace;
    ScriptedController controller(4);
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    // Its encoder throws. The session must drop only this packet, trace the error and still send
    // the next one.
    session.sendRequest(new LoginMessage()); // no credentials: its encoder throws
    session.sendRequest(new ClientStatusMessage(4, 9));
    auto p = controller.receiveSkippingHeartbeats();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getPacketType(), MEDPPacket::CLIENT_STATUS);
    session.stopSession();
    EXPECT_TRUE(trace.has("Invalid auth data length in login request."));
}

TEST(SessionThreads, AnUnknownPacketEndsTheReceiveThreadAndTheSession) {
    TraceCapture trace;
    ScriptedController controller(4);
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    Heartbeat stray; // a client message type: unknown on the client's side
    ASSERT_TRUE(controller.send(stray));
    ASSERT_TRUE(eventually([&] { return session.isSessionStopped(); }));
    // An unknown packet type is handled like the end of the packet stream.
    EXPECT_TRUE(trace.has("ReceiveThread::run EOF on packet stream.  Shutting down receive thread,"));
}

TEST(SessionThreads, AnUnknownPacketSaysOnTheConsoleWhyTheSessionEnds) {
    ScriptedController controller(4);
    MEDPSession session;
    ASSERT_TRUE(connectSilently(session, controller));
    // The console is turned on only after connecting, so the captured output holds what follows
    // the stray packet.
    session.setSilent(false);
    testing::internal::CaptureStdout();
    Heartbeat stray;
    ASSERT_TRUE(controller.send(stray));
    bool stopped = eventually([&] { return session.isSessionStopped(); });
    // The capture is ended before any assertion, so a failed wait cannot leave stdout captured.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stopped);
    EXPECT_NE(out.find("Error: Unknown MEDP packet type 0x0400 received; ending the session.\n"),
              std::string::npos)
        << out;
}

// A stream out of step in a live session: the console says so and the session stops cleanly.
TEST(SessionThreads, ABadMagicOrAnOversizedPacketStopsTheSessionWithAConsoleLine) {
    // Each case is a raw byte sequence the controller writes as it is, together with the console
    // text expected for it.
    struct {
        const char* label;
        std::vector<unsigned char> bytes;
        const char* console;
    } cases[] = {
        {"bad magic", {'M', 'E', 'D', 'Q', 0, 0, 0, 12, 0x84, 0x10, 0, 0},
         "Error: Bad magic string while reading MEDP packet.\n"},
        {"oversized", {'M', 'E', 'D', 'P', 0, 0, 0x80, 0x0C, 0x83, 0x00, 0, 0}, "Receive Thread Error"},
    };
    for (const auto& c : cases) {
        // A fresh trace, controller and session for each case, so that one stopped session cannot
        // affect the next.
        TraceCapture trace;
        ScriptedController controller(4);
        MEDPSession session;
        ASSERT_TRUE(connectSilently(session, controller)) << c.label;
        session.setSilent(false);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(controller.sendRaw(c.bytes)) << c.label;
        bool stopped = eventually([&] { return session.isSessionStopped(); });
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(stopped) << c.label;
        EXPECT_NE(out.find(c.console), std::string::npos) << c.label << "\n" << out;
        EXPECT_TRUE(trace.has("MEDPSession::stopSession Socket Closed and Threads Stopped.")) << c.label;
        // The controller sees the connection end.
        while (controller.receive()) {
        }
    }
}

// The receive thread stops the session itself (the controller went away) while another
// thread stops it too: neither may wait for the other.
TEST(SessionThreads, TwoConcurrentStopsOneFromTheReceiveThreadNeverHang) {
    // Twenty rounds with outside delays of 0, 200, 400, 600 and 800 microseconds vary which of the
    // two stops runs first.
    for (int round = 0; round < 20; ++round) {
        ScriptedController controller(1);
        MEDPSession session;
        ASSERT_TRUE(connectSilently(session, controller));
        auto outside = std::async(std::launch::async, [&] {
            controller.close();  // the receive thread sees the end and stops the session
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
            session.stopSession();
        });
        // Bounding the wait at 10 seconds turns two stops that wait on each other into a reported
        // failure.
        ASSERT_EQ(outside.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "round " << round << ": the two stops wait on each other";
        EXPECT_TRUE(eventually([&] { return session.isSessionStopped(); })) << "round " << round;
    }
}
