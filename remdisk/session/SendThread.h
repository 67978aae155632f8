// Writes the session's packets: those queued from any thread one at a time, in queue order,
// each as a header write and a payload write; a burst of queued packets is handed to the
// network together. An answer to the controller is written by the thread that made it
// (sendNow) when nothing is queued or being written, so it costs no hand-off; the order is
// the same as if it had been queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "foundation/Monitor.h"
#include "foundation/ZThread.h"

class MEDPPacket;
class ZOutputStream;
class ZSocket;
class MEDPSession;

class SendThread : public ZThread {
public:
    // How often a producer waiting for room looks again whether the thread still runs.
    static constexpr int ROOM_RECHECK_MS = 250;
    // What a queued packet costs besides its wire bytes (the object, its allocations, the
    // queue slot), counted with them: a flood of small answers is bounded by memory too.
    static constexpr int64_t QUEUED_PACKET_COST = 256;

    explicit SendThread(MEDPSession& session);
    // Packets still queued are released unwritten.
    ~SendThread() override;

    // Clears an earlier stop request before starting again.
    bool start() override;
    void run() override;
    void stopThread() override;

    // Takes ownership of packet (a null packet is ignored).
    void send(MEDPPacket* packet);
    // Takes ownership of packet and writes it on the calling thread when the thread runs and
    // nothing is queued or being written; otherwise queues it as send() does. more: another
    // packet follows at once from the same caller, so its records may wait to leave with it.
    void sendNow(MEDPPacket* packet, bool more);
    // Waits at most ms milliseconds until every packet queued before the call has been
    // written (or dropped); returns whether that happened.
    bool waitUntilSent(int ms);
    int queuedPackets();
    // Bytes of the packets queued or being written, each counted with QUEUED_PACKET_COST.
    int64_t bytesInFlight();
    // Waits until at most limit bytes are queued or being written (once it has to wait, until
    // at most half of limit are, so it is woken once for many packets). Returns false when the
    // thread is stopping (the caller should give up producing), true at once when it is not
    // running. Heartbeats and other senders never wait: only producers of bulk data do.
    bool waitForRoom(int64_t limit);

private:
    // socket: out as a ZSocket when it is one (its records may then wait for flush()).
    void writePacket(MEDPPacket& packet, ZOutputStream* out, ZSocket* socket);

    std::deque<MEDPPacket*> queue;
    MEDPSession* session;
    Monitor monitor;
    // Packets handed to send() and packets finished with (written or dropped), both under
    // monitor.
    uint64_t accepted = 0;
    uint64_t done = 0;
    // Whether the send thread waits for packets (under monitor): producers wake it only then.
    bool senderWaiting = false;
    // Whether a thread (this one with a batch, or a caller of sendNow) is writing, under
    // monitor: one writer at a time, and a packet queued before is written first.
    bool writing = false;
    // Bytes queued or being written (with QUEUED_PACKET_COST each). Changed under monitor by send(); the send thread takes
    // them off without the lock and wakes producers only when one waits for room.
    std::atomic<int64_t> inFlight{0};
    std::atomic<int> roomWaiters{0};
    // What a producer waiting for room waits for: at most this many bytes in flight.
    std::atomic<int64_t> roomLevel{0};
};
