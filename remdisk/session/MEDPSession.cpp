/*
 * Runs one client session. connect joins any earlier threads, performs the HSHK set-up, installs
 * the new socket and random data under lifecycle, and starts the receive, send and heartbeat
 * threads. Messages are built here and handed to the send thread, and answers first wait for room
 * under MAX_ANSWER_BYTES_IN_FLIGHT. connect, stopSession and the destructor all follow one order:
 * ask the threads to stop and shut the socket down under lifecycle, join outside it, then close.
 * The stops counter lets connect notice a stop that arrived during set-up, and destroying turns
 * every sender into a no-op.
 */
#include "session/MEDPSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "devices/DeviceTypes.h"
#include "devices/LocalDevice.h"
#include "devices/RemoteDevice.h"
#include "foundation/KernelTls.h"
#include "foundation/ZSocket.h"
#include "foundation/ZTrace.h"
#include "protocol/GetVDiskInfo.h"
#include "protocol/Heartbeat.h"
#include "protocol/LoginMessage.h"
#include "protocol/ReadResponse.h"
#include "protocol/VDiskRequest.h"
#include "protocol/VDiskRequest2.h"
#include "session/ProtocolHSHK.h"
#include "session/VMSessionListener.h"

MEDPSession::MEDPSession()
    : deviceManager(*this), sendThread(*this), receiveThread(*this), requestProcessor(*this),
      heartBeatThread(*this) {
    deviceManager.updateLocalDeviceList();
}

MEDPSession::~MEDPSession() {
    // Set first, so senders called from threads still running drop their packets instead of
    // queuing to a thread that is about to end.
    destroying.store(true);
    {
        std::lock_guard<std::mutex> hold(lifecycle);
        askThreadsToStop();
        // No thread may outlive the session: cut a blocked read short and wait for all three.
        if (ZSocket* s = currentSocket())
            s->shutdownConnection();
    }
    sendThread.join();
    heartBeatThread.join();
    receiveThread.join();
    // The exchange leaves the atomic null before the old socket is closed and deleted. All three
    // threads were joined above.
    if (ZSocket* s = socket.exchange(nullptr)) {
        s->close();
        delete s;
    }
    delete[] randomData;
    ZTRACE(1, "%s Destructor called\n", "MEDPSession::~");
}

void MEDPSession::askThreadsToStop() {
    if (heartBeatThread.isRunning())
        heartBeatThread.stopThread();
    if (receiveThread.isRunning())
        receiveThread.stopThread();
    if (sendThread.isRunning())
        sendThread.stopThread();
}

void MEDPSession::connect(const std::string& host, int port) {
    static const char* const where = "MEDPSession::connect";
    ZTRACE(1, "%s started\n", where);
    if (destroying.load())
        return;
    // Snapshot of the stop count. If the count differs once set-up is done, a stopSession ran
    // during the connection and the new socket is discarded.
    const unsigned stopsBefore = stops.load();

    // Threads of an earlier connection.
    {
        std::lock_guard<std::mutex> hold(lifecycle);
        // The earlier connection's threads are stopped and joined before the new socket replaces
        // the old one. This way no thread still uses a socket that is about to be deleted.
        askThreadsToStop();
        if (ZSocket* s = currentSocket())
            s->shutdownConnection();
    }
    receiveThread.join();
    sendThread.join();
    heartBeatThread.join();

    if (!silent.load())
        std::printf(" Connecting to: %s at port %i\n", host.c_str(), port);
    ZTRACE(1, "%s Connecting to: %s at port %i\n", where, host.c_str(), port);

    std::unique_ptr<ProtocolHSHK> hshk(new ProtocolHSHK(host.c_str(), port));
    hshk->setSilent(silent.load());
    hshk->setPeerCheck(peerCheck);
    hshk->setConnectionCapabilities(ProtocolHSHK::CAP_TLS);
    // getSocket sends the first argument as the session type byte and ignores the second.
    std::unique_ptr<ZSocket> fresh(hshk->getSocket(2, 2000));
    // Null means the controller granted no usable connection type: capabilities 0, or neither
    // plain nor TLS.
    if (!fresh) {
        ZTRACE(0, "%s Connection Failed. Throwing Exception.\n", where);
        throw "Connection failed.";
    }
    ZTRACE(5, "%s got socket\n", where);
    fresh->setNoDelay(true);
    if (fresh->kernelSends())
        ZTRACE(1, "%s the kernel's TLS sends the session's records\n", where);
    else if (KernelTls::wanted() && fresh->tlsSession())
        ZTRACE(1, "%s the kernel's TLS is not available for this connection (%s); records are %s in user space\n",
               where, fresh->kernelTlsRefusal().c_str(), fresh->sealsOwnRecords() ? "sealed" : "made by OpenSSL");

    // Held until connect returns. A stopSession that increments stops after the check below waits
    // here, then stops the threads just started.
    std::lock_guard<std::mutex> hold(lifecycle);
    if (stops.load() != stopsBefore || destroying.load()) {
        // Stopped while the connection was being set up: do not start serving.
        ZTRACE(0, "%s session stopped during connection set-up\n", where);
        // fresh still owns the socket, so it is deleted when connect returns. randomData and
        // socket stay as they were.
        fresh->close();
        return;
    }
    delete[] randomData;
    randomDataLength = hshk->getRandomDataLength();
    // At least one byte is allocated, so randomData is non-null even when the length is 0; the ()
    // zero-fills it.
    randomData = new unsigned char[randomDataLength > 0 ? randomDataLength : 1]();
    if (randomDataLength > 0)
        std::memcpy(randomData, hshk->getRandomData(), static_cast<size_t>(randomDataLength));
    if (ZSocket* old = socket.exchange(fresh.release())) {
        old->close();
        delete old;
    }
    sessionStopped.store(false);

    ZTRACE(1, "%s Starting send and recv threads\n", where);
    // Threads start in the order receive, send, heartbeat, and the first failure keeps the rest
    // from starting. The failure is printed, not rethrown, so connect returns normally and any
    // threads already started keep running.
    try {
        if (!receiveThread.start() || !sendThread.start() || !heartBeatThread.start())
            throw "Unable to start the session threads.";
    } catch (const char* text) {
        ZTRACE(0, "%s const Exception %s caught\n", where, text);
        std::printf("Error: %s\n", text);
    } catch (...) {
        ZTRACE(0, "%s ... Exception caught\n", where);
        std::printf("??? Error\n");
    }
}

ZOutputStream* MEDPSession::getOutputStream() { return currentSocket(); }

ZInputStream& MEDPSession::getInputStream() {
    ZSocket* s = currentSocket();
    if (!s) {
        ZTRACE(0, "%s socket is NULL. Throwing Exception.\n", "MEDPSession::getInputStream");
        throw "MEDPSession input stream not set.";
    }
    return *s;
}

void MEDPSession::sendLogin(const std::string& user) {
    static const char* const where = "MEDPSession::sendLogin";
    if (destroying.load())
        return;
    ZTRACE(1, "%s Sending login request for user:[%s]\n", where, user.c_str());
    // The name is checked before any packet is built, so an oversized name throws without queuing
    // anything.
    if (user.size() > static_cast<size_t>(LoginMessage::MAX_USER_NAME))
        throw "Invalid username specified for login request.";
    auto* login = new LoginMessage();
    // The login carries 32 bytes of credential; longer random data is cut there.
    login->setCredentials(user, randomData, std::min(randomDataLength, MAX_CREDENTIAL));
    ZTRACE(1, "%s Sending request to sendThread\n", where);
    sendRequest(login);
}

void MEDPSession::sendLoginUser(const std::string& user, const std::string& password) {
    if (destroying.load())
        return;
    ZTRACE(1, "%s Sending login request with password for user: %s\n", "MEDPSession::sendLoginUser",
           user.c_str());
    if (user.size() > static_cast<size_t>(LoginMessage::MAX_USER_NAME))
        throw "Invalid username specified for login request.";
    // A cut password could only fail the login with a misleading message.
    if (password.size() > static_cast<size_t>(MAX_CREDENTIAL))
        throw "Password too long for the login request.";
    auto* login = new LoginMessage();
    // The password's bytes are passed with their exact size and no terminator; the check above
    // limits them to 32.
    login->setCredentials(user, reinterpret_cast<const unsigned char*>(password.data()),
                          static_cast<int>(password.size()));
    sendRequest(login);
}

void MEDPSession::sendVDiskInfoRequest() {
    if (destroying.load())
        return;
    sendRequest(new GetVDiskInfo());
}

// Records the mapping in the device manager, queues the request and counts the map. The "Success."
// line prints whatever silent says, and means only that the request was queued.
void MEDPSession::queueMapRequest(LocalDevice& local, RemoteDevice& remote, MEDPPacket* request) {
    if (!silent.load())
        std::printf("\nMapping %s to Remote Device[%i] as %s.", local.getPath().c_str(),
                    remote.getId(), local.isWritable() ? "Read/Write" : "Read Only");
    deviceManager.map(local, remote);
    sendRequest(request);
    ++numMaps;
    std::printf(" Success.\n");
    std::fflush(stdout);
}

// The request lives in a unique_ptr, so any throw before the end frees it. Ownership passes to the
// send queue only in queueMapRequest.
void MEDPSession::sendMapRequest(LocalDevice& local, RemoteDevice& remote, bool) {
    if (destroying.load())
        return;
    auto request = std::make_unique<VDiskRequest>();
    request->setRemoteDiskId(remote.getId());
    request->setBlockSize(local.getBlockSize());
    request->setCapacity(local.getCapacity());
    // Drive flags are 0 for writable and 1 for read-only. They are set here from what is known
    // before opening, then again after it.
    request->setDriveFlags(local.isWritable() ? 0 : 1);
    request->setRequestBlockLimit(REQUEST_BLOCK_LIMIT);
    if (local.getType() != CD_DVD && local.getType() != ISO_IMAGE) {
        ZTRACE(0, "%s Incorrect local device for call\n", "MEDPSession::sendMapRequest (CD_DVD_ISO)");
        throw "Programmer error: Incorrect local device for call";
    }
    int tocLength = 0;
    // getTOC reports the length through its out-parameter. setTOC copies the bytes, and treats a
    // null pointer or length 0 as an empty TOC.
    unsigned char* toc = local.getTOC(tocLength);
    request->setTOC(toc, 0, tocLength);
    local.openDevice(true);
    // The flags follow what opening found out about writability.
    request->setDriveFlags(local.isWritable() ? 0 : 1);
    queueMapRequest(local, remote, request.release());
}

void MEDPSession::sendMapRequest2(LocalDevice& local, RemoteDevice& remote, bool) {
    if (destroying.load())
        return;
    ZTRACE(1, "%s for local,remote:[%i,%i] capacity[%d] cylinders[%d] sectors[%d]\n",
           "MEDPSession::sendMapRequest2", local.getId(), remote.getId(), local.getCapacity(),
           local.getCylinders(), local.getSectors());
    // Opened before the request is built, so isWritable() below reflects what opening found.
    local.openDevice(true);
    auto request = std::make_unique<VDiskRequest2>();
    request->setRemoteDiskId(remote.getId());
    request->setBlockSize(local.getBlockSize());
    // setCapacity also clears any received byte 9, so byte 9 goes out as this capacity clamped to
    // 255.
    request->setCapacity(local.getCapacity());
    request->setCylinders(local.getCylinders());
    request->setHeads(local.getHeads());
    request->setSectors(local.getSectors());
    request->setDriveFlags(local.isWritable() ? 0 : 1);
    request->setRequestBlockLimit(REQUEST_BLOCK_LIMIT);
    queueMapRequest(local, remote, request.release());
}

// While destroying, the packet is freed here and nothing is queued.
void MEDPSession::sendRequest(MEDPPacket* packet) {
    if (destroying.load()) {
        delete packet;
        return;
    }
    ZTRACE(9, "%s calling sendThread.send\n", "MEDPSession::sendRequest");
    sendThread.send(packet);
}

bool MEDPSession::sendAnswer(MEDPPacket* packet, bool more) {
    // A false from waitForRoom drops the packet just as destruction does. The trace tolerates a
    // null packet.
    if (destroying.load() || !sendThread.waitForRoom(MAX_ANSWER_BYTES_IN_FLIGHT)) {
        ZTRACE(0, "%s session stopping: answer (0x%.4x) not sent\n", "MEDPSession::sendAnswer",
               packet ? packet->getPacketType() : 0);
        delete packet;
        return false;
    }
    ZTRACE(9, "%s calling sendThread.sendNow\n", "MEDPSession::sendAnswer");
    sendThread.sendNow(packet, more);
    return true;
}

bool MEDPSession::sendResponseData(RemoteDevice& remote, LocalDevice& local, int offset,
                                   int maxBlocks, unsigned char* data, int length) {
    // The caller's bytes may change once this returns: the packets send from a copy.
    const int copied = data && length > 0 ? length : 0;
    SharedBlocks* blocks = SharedBlocks::create(copied);
    if (copied > 0)
        std::memcpy(blocks->data(), data, static_cast<size_t>(copied));
    // The creating reference is released whether or not every packet was sent.
    const bool sent = sendReadBlocks(remote, local, offset, maxBlocks, *blocks, copied);
    blocks->release();
    return sent;
}

bool MEDPSession::sendReadBlocks(RemoteDevice& remote, LocalDevice& local, int offset,
                                 int maxBlocks, SharedBlocks& blocks, int length) {
    return sendReadPackets(remote, local, offset, maxBlocks, length,
                           [&blocks](ReadResponse& r, int position, int bytes) { r.setData(blocks, position, bytes); });
}

bool MEDPSession::sendReadFile(RemoteDevice& remote, LocalDevice& local, int offset, int maxBlocks,
                               SharedFile& file, int64_t position, int length) {
    return sendReadPackets(remote, local, offset, maxBlocks, length,
                           [&file, position](ReadResponse& r, int at, int bytes) {
                               r.setData(file, position + at, bytes);
                           });
}

bool MEDPSession::sendsFilesThroughKernel() const {
    ZSocket* s = currentSocket();
    return s && s->kernelSends();
}

void MEDPSession::waitForFileReads(const SharedFile& file) {
    // Rechecks every ROOM_RECHECK_MS until this is the file's only holder. It also gives up once
    // the session is being destroyed or the send thread stops or is asked to, so a stopped session
    // cannot hang the caller.
    while (!file.soleHolder() && !destroying.load() && sendThread.isRunning() && !sendThread.isStopRequested())
        sendThread.waitUntilSent(SendThread::ROOM_RECHECK_MS);
}

bool MEDPSession::sendReadPackets(RemoteDevice& remote, LocalDevice& local, int offset, int maxBlocks, int length,
                                  const std::function<void(ReadResponse&, int, int)>& fill) {
    static const char* const where = "MEDPSession::sendResponseData";
    if (destroying.load())
        return false;
    const int blockSize = local.getBlockSize();
    // Example: blockSize 512 and length 300 send nothing and return true. Data shorter than a
    // block counts as success, not as a stop.
    if (blockSize <= 0 || length < blockSize) {
        if (length > 0)
            ZTRACE(0, "%s nothing sent for %i bytes with bs=%i\n", where, length, blockSize);
        return true;
    }
    // A limit below one block per packet is read as one block per packet.
    const int perPacket = std::max(1, maxBlocks);
    // Example: maxBlocks 8, blockSize 512, length 5 × 512 + 100 gives increment min(8, 5) = 5. One
    // packet of 5 blocks goes out, and the 100 remaining bytes are traced below.
    const int increment = std::min(perPacket, length / blockSize);
    int position = 0;
    int remaining = length;
    while (remaining >= blockSize) {
        // With increment 4 and 10 blocks, the counts are 4, 4, then 2 from the division.
        const int count =
            remaining >= increment * blockSize ? increment : remaining / blockSize;
        ZTRACE(9, "%s sending %i(blocks), remaining=%i(bytes), increment=%i\n", where, count,
               remaining, increment);
        auto* response = new ReadResponse();
        response->setRemoteDistId(remote.getId());
        response->setOffset(offset);
        response->setBlockCount(count);
        fill(*response, position, count * blockSize);
        // The request's status or its next packet follows.
        if (!sendAnswer(response, true)) {
            ZTRACE(0, "%s session stopping: %i bytes not sent\n", where, remaining);
            return false;
        }
        position += count * blockSize;
        remaining -= count * blockSize;
        ZTRACE(8, "%s remaining %i\n", where, remaining);
    }
    if (remaining > 0)
        ZTRACE(0, "%s %i bytes short of a block not sent\n", where, remaining);
    return true;
}

void MEDPSession::sendHeartbeatMsg() {
    if (destroying.load())
        return;
    sendRequest(new Heartbeat());
}

void MEDPSession::fireLoginResponse(int status) {
    // Listeners are copied under the lock and called outside it, so a callback may add or remove
    // listeners without deadlocking on listenerLock.
    std::vector<VMSessionListener*> current;
    {
        std::lock_guard<std::mutex> hold(listenerLock);
        current = listeners;
    }
    for (VMSessionListener* l : current)
        l->loginResponse(status);
}

void MEDPSession::addListener(VMSessionListener& listener) {
    std::lock_guard<std::mutex> hold(listenerLock);
    // A listener added twice is stored and called twice, and removeListener removes one entry per
    // call.
    listeners.push_back(&listener);
}

void MEDPSession::removeListener(VMSessionListener& listener) {
    std::lock_guard<std::mutex> hold(listenerLock);
    auto found = std::find(listeners.begin(), listeners.end(), &listener);
    if (found != listeners.end())
        listeners.erase(found);
}

void MEDPSession::setSilent(bool on) {
    silent.store(on);
    requestProcessor.setSilent(on);
}

void MEDPSession::stopSession() {
    static const char* const where = "MEDPSession::stopSession";
    ZTRACE(1, "%s **************\n", where);
    if (destroying.load())
        return;
    try {
        // Incremented before anything else, so a connect in progress sees the stop at its check
        // and starts no threads.
        ++stops;
        // What was queued before the stop (the answer to a release, say) still goes out,
        // as long as the connection takes it within a moment.
        if (sendThread.isRunning() && !sendThread.isStopRequested())
            sendThread.waitUntilSent(STOP_FLUSH_MS);
        {
            std::lock_guard<std::mutex> hold(lifecycle);
            askThreadsToStop();
            // A read blocked in the receive thread returns at once; its thread then sees
            // the stop request and leaves quietly.
            if (ZSocket* s = currentSocket())
                s->shutdownConnection();
        }
        ZTRACE(1, "%s Waiting for receive thread to end.\n", where);
        receiveThread.join();
        ZTRACE(1, "%s Waiting for send thread to end.\n", where);
        sendThread.join();
        ZTRACE(1, "%s Waiting for heartbeat thread to end.\n", where);
        heartBeatThread.join();

        std::lock_guard<std::mutex> hold(lifecycle);
        // The socket is closed but kept; only connect or the destructor replace and delete it.
        if (ZSocket* s = currentSocket())
            s->close();
        for (LocalDevice* local : deviceManager.getLocalDeviceList())
            if (local->isFileHandleValid())
                local->closeDevice();
        requestProcessor.freeBuffer();
        // Set last, so isSessionStopped() turns true only after the socket and devices are closed.
        sessionStopped.store(true);
    } catch (const char* text) {
        ZTRACE(0, "%s exception caught: %s\n", where, text);
    }
    ZTRACE(1, "%s Socket Closed and Threads Stopped.\n", where);
}
