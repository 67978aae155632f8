#include "session/SendThread.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "foundation/SecretWipe.h"
#include "foundation/ZOutputStream.h"
#include "foundation/ZSocket.h"
#include "foundation/ZTrace.h"
#include "protocol/BlockDataMessage.h"
#include "protocol/MEDPPacket.h"
#include "session/MEDPSession.h"

SendThread::SendThread(MEDPSession& owner) : session(&owner) {
    ZTRACE(0, "%s Created\n", "SendThread");
}

SendThread::~SendThread() {
    ZTRACE(0, "%s Destructor called\n", "SendThread");
    for (MEDPPacket* packet : queue)
        delete packet;
    queue.clear();
}

bool SendThread::start() {
    stopRequested.store(false);
    return ZThread::start();
}

void SendThread::send(MEDPPacket* packet) {
    if (!packet) {
        ZTRACE(1, "%s Ignoring NULL packet.\n", "SendThread::send");
        return;
    }
    bool wake;
    {
        MonitorLock lock = monitor.acquireLock();
        ZTRACE(9, "%s Add to Queue\n", "SendThread::send");
        queue.push_back(packet);
        ++accepted;
        inFlight += packet->getPacketLength() + QUEUED_PACKET_COST;
        wake = senderWaiting;
    }
    // Only a send thread that waits needs waking: one that is writing looks at the queue
    // again before it waits. Woken after the lock is released, it does not run straight
    // into the lock held here.
    if (wake)
        monitor.notifyAll();
}

void SendThread::sendNow(MEDPPacket* packet, bool more) {
    if (!packet)
        return;
    bool direct;
    {
        MonitorLock lock = monitor.acquireLock();
        direct = !writing && queue.empty() && !stopRequested.load() && isRunning();
        if (direct) {
            writing = true;
            ++accepted;
        }
    }
    if (!direct) {
        send(packet);
        return;
    }
    std::unique_ptr<MEDPPacket> owned(packet);
    ZSocket* socket = session->getSocket();
    ZOutputStream* out = socket;
    writePacket(*owned, out, socket);
    owned.reset();
    if (socket && !more)
        socket->flush();
    bool wake;
    {
        MonitorLock lock = monitor.acquireLock();
        writing = false;
        ++done;
        // What was queued meanwhile is the send thread's.
        wake = senderWaiting && !queue.empty();
    }
    if (wake)
        monitor.notifyAll();
}

void SendThread::stopThread() {
    ZTRACE(1, "%s Stopping\n", "SendThread::stopThread");
    MonitorLock lock = monitor.acquireLock();
    stopRequested.store(true);
    // Wakes the send thread and a producer waiting for room alike.
    monitor.notifyAll();
}

int64_t SendThread::bytesInFlight() { return inFlight.load(); }

bool SendThread::waitForRoom(int64_t limit) {
    if (inFlight.load() <= limit)
        return !stopRequested.load();
    MonitorLock lock = monitor.acquireLock();
    // Once full, the producer goes on only when half the limit is free again: one wake-up
    // then lets it queue many packets instead of one per packet sent.
    const int64_t resume = limit / 2;
    roomLevel.store(resume);
    // Announced before the test below: the send thread either sees the waiter (and notifies
    // under the lock held here until the wait) or has taken its bytes off before the test.
    roomWaiters.fetch_add(1);
    bool result = true;
    while (inFlight.load() > resume) {
        if (stopRequested.load()) {
            result = false;
            break;
        }
        if (!isRunning())
            break;  // nobody would make room
        monitor.wait(ROOM_RECHECK_MS);
    }
    roomWaiters.fetch_sub(1);
    return result && !stopRequested.load();
}

int SendThread::queuedPackets() {
    MonitorLock lock = monitor.acquireLock();
    return static_cast<int>(queue.size());
}

bool SendThread::waitUntilSent(int ms) {
    // A short poll: the monitor's condition belongs to the send thread's own wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint64_t target;
    {
        MonitorLock lock = monitor.acquireLock();
        target = accepted;
    }
    for (;;) {
        {
            MonitorLock lock = monitor.acquireLock();
            if (done >= target)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || !isRunning() || isStopRequested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SendThread::run() {
    {
        MonitorLock lock = monitor.acquireLock();
        ZTRACE(1, "%s called: queue (%x), size(%i)\n", "SendThread::run",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(&queue)),
               static_cast<int>(queue.size()));
    }
    // Everything queued by the time the thread wakes is taken in one go, so a burst of read
    // responses costs one wake-up and one lock round; the order stays the queue's.
    std::deque<MEDPPacket*> batch;
    monitor.fastLock();
    while (!stopRequested.load()) {
        while ((queue.empty() || writing) && !stopRequested.load()) {
            senderWaiting = true;
            monitor.wait();
            senderWaiting = false;
        }
        if (stopRequested.load())
            break;
        batch.swap(queue);
        writing = true;
        monitor.releaseLock();
        // The batch's packets leave in a few large sends; whatever still waits goes out
        // before the thread looks at the queue again.
        ZSocket* socket = session->getSocket();
        ZOutputStream* out = socket;
        for (MEDPPacket* taken : batch) {
            std::unique_ptr<MEDPPacket> packet(taken);
            const int64_t cost = packet->getPacketLength() + QUEUED_PACKET_COST;
            // After a stop request the rest of the batch is released unwritten, as it would
            // have been in the queue.
            if (!stopRequested.load())
                writePacket(*packet, out, socket);
            packet.reset();
            // Room for a producer waiting in waitForRoom; the lock only when one does.
            inFlight.fetch_sub(cost);
            if (roomWaiters.load() > 0 && inFlight.load() <= roomLevel.load()) {
                MonitorLock lock = monitor.acquireLock();
                monitor.notifyAll();
            }
        }
        if (socket)
            socket->flush();
        const size_t finished = batch.size();
        batch.clear();
        monitor.fastLock();
        done += finished;
        writing = false;
    }
    monitor.releaseLock();
    ZTRACE(1, "%s Stopped\n", "SendThread::run");
}

void SendThread::writePacket(MEDPPacket& packet, ZOutputStream* out, ZSocket* socket) {
    static const char* const where = "SendThread::run";
    // An encoder that refuses its message (a login with an impossible name, say) must not
    // take the session down: the packet is dropped and the queue goes on.
    try {
        ZTRACE(7, "%s sending (0x%.4x) length=%i.\n", where, packet.getPacketType(),
               packet.getPacketLength());
        std::unique_ptr<unsigned char[]> header(packet.encodeHeader());
        if (!header) {
            ZTRACE(0, "%s Error: NULL packet header seen.\n", where);
            return;
        }
        if (!out) {
            ZTRACE(0, "%s Error: no output stream, packet dropped.\n", where);
            return;
        }
        // Block data (read responses above all) is sent from the packet's own buffer; other
        // messages are small and encoded into a new one.
        std::unique_ptr<unsigned char[]> encoded;
        const unsigned char* payload;
        BlockDataMessage* blocks = packet.asBlockData();
        if (blocks && blocks->sourceFile() && socket && socket->kernelSends()) {
            // Read data in an image file: from the page cache through the kernel's TLS.
            socket->sendFileParts(header.get(), MEDPPacket::HEADER_SIZE, blocks->encodedFixed(),
                                  BlockDataMessage::FIXED_PAYLOAD, blocks->sourceFile()->descriptor(),
                                  blocks->sourcePosition(), blocks->getDataLength());
            return;
        }
        if (blocks) {
            payload = blocks->encodedPayload();
        } else {
            encoded.reset(packet.encodePayload());
            payload = encoded.get();
        }
        const int payloadLength = payload ? packet.getPayloadLength() : 0;
        // Header and payload together: one network write per packet at most, fewer when
        // the socket can hold the records for the packets that follow.
        if (socket)
            socket->queueParts(header.get(), MEDPPacket::HEADER_SIZE, payload, payloadLength);
        else
            out->writeParts(header.get(), MEDPPacket::HEADER_SIZE, payload, payloadLength);
        // The login's payload carries the credential.
        if (encoded && packet.getPacketType() == MEDPPacket::LOGIN)
            wipeSecret(encoded.get(), static_cast<size_t>(payloadLength));
    } catch (const char* text) {
        ZTRACE(0, "%s Error: %s Packet (0x%.4x) dropped.\n", where, text, packet.getPacketType());
    } catch (const std::exception& e) {
        ZTRACE(0, "%s Error: %s Packet (0x%.4x) dropped.\n", where, e.what(),
               packet.getPacketType());
    } catch (...) {
        ZTRACE(0, "%s Error: packet (0x%.4x) dropped.\n", where, packet.getPacketType());
    }
}
