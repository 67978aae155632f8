// The client end of one virtual media session: the connection (set up through HSHK), the
// device registry, the request processor and the send, receive and heartbeat threads. It
// builds and queues every outgoing MEDP message and stops everything in a fixed order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devices/DeviceManager.h"
#include "devices/RequestProcessor.h"
#include "session/HeartBeatThread.h"
#include "session/ReceiveThread.h"
#include "session/SendThread.h"

class LocalDevice;
class MEDPPacket;
class RemoteDevice;
class ReadResponse;
class SharedBlocks;
class SharedFile;
class TlsPeerCheck;
class VMSessionListener;
class ZInputStream;
class ZOutputStream;
class ZSocket;

class MEDPSession {
public:
    // The most a login credential can carry.
    static constexpr int MAX_CREDENTIAL = 32;
    static constexpr int REQUEST_BLOCK_LIMIT = 255;
    // How long a stop lets the send thread finish the packets queued before it.
    static constexpr int STOP_FLUSH_MS = 1000;
    // Answer bytes queued or being written (read data and statuses, with the cost of each
    // queued packet) before the receive thread waits.
    static constexpr int64_t MAX_ANSWER_BYTES_IN_FLIGHT = 4 * 1024 * 1024;

    MEDPSession();
    virtual ~MEDPSession();
    MEDPSession(const MEDPSession&) = delete;
    MEDPSession& operator=(const MEDPSession&) = delete;

    // Set-up exchange, then the receive, send and heartbeat threads. Throws the socket's and
    // the set-up's C strings, and "Connection failed." when no connection type is granted.
    void connect(const std::string& host, int port);

    ZOutputStream* getOutputStream();
    // The same stream as the socket it is (null before connect).
    ZSocket* getSocket() { return currentSocket(); }
    // Throws "MEDPSession input stream not set." without a socket.
    ZInputStream& getInputStream();
    DeviceManager& getDeviceManager() { return deviceManager; }
    RequestProcessor& getRequestProcessor() { return requestProcessor; }

    // The credential is the controller's random data (its first 32 bytes).
    void sendLogin(const std::string& user);
    // Throws "Password too long for the login request." for more than 32 characters.
    void sendLoginUser(const std::string& user, const std::string& password);
    void sendVDiskInfoRequest();
    // CD/DVD drives and ISO images; throws "Programmer error: Incorrect local device for
    // call" for any other type.
    void sendMapRequest(LocalDevice& local, RemoteDevice& remote, bool unused);
    // Floppy, USB and other block devices and their images.
    void sendMapRequest2(LocalDevice& local, RemoteDevice& remote, bool unused);
    // Takes ownership of packet.
    void sendRequest(MEDPPacket* packet);
    // An answer to the controller (a status, say): queued like sendRequest once the answers
    // in flight leave room (MAX_ANSWER_BYTES_IN_FLIGHT), so a controller that floods
    // requests and collects nothing holds the client back instead of filling its memory.
    // Takes ownership; returns false (and drops the packet) when the session stopped meanwhile.
    // Written on the calling thread when the send thread is idle (SendThread::sendNow); more:
    // another answer follows at once.
    bool sendAnswer(MEDPPacket* packet, bool more = false);
    // Sends length bytes read for one request as ReadResponse packets of at most maxBlocks
    // blocks, each carrying offset. Only whole blocks are sent. Before each packet it waits
    // until the answers in flight leave room (MAX_ANSWER_BYTES_IN_FLIGHT), so a controller
    // that does not collect its data holds the client back instead of filling its memory.
    // Returns false when the session stopped meanwhile (the rest is not sent).
    bool sendResponseData(RemoteDevice& remote, LocalDevice& local, int offset, int maxBlocks,
                          unsigned char* data, int length);
    // The same, with packets that send straight from blocks (no copy of the data), which
    // must not be refilled before they are all gone (SharedBlocks::soleHolder).
    bool sendReadBlocks(RemoteDevice& remote, LocalDevice& local, int offset, int maxBlocks,
                        SharedBlocks& blocks, int length);
    // The same for length bytes of file at position, which the kernel's TLS sends from the
    // page cache when the packets go out (only where sendsFilesThroughKernel()).
    bool sendReadFile(RemoteDevice& remote, LocalDevice& local, int offset, int maxBlocks,
                      SharedFile& file, int64_t position, int length);
    // Whether the session's records are made and sent by the kernel (kernel TLS).
    bool sendsFilesThroughKernel() const;
    // Waits until no queued packet still sends from file (before the file is written), or
    // the session stops.
    void waitForFileReads(const SharedFile& file);
    void sendHeartbeatMsg();

    void fireLoginResponse(int status);
    void addListener(VMSessionListener& listener);
    void removeListener(VMSessionListener& listener);

    void stopSession();

    // The check of the controller's certificate for the set-up exchange (null: none); it
    // must outlive the session's connects.
    void setPeerCheck(TlsPeerCheck* check) { peerCheck = check; }
    void setSilent(bool on);
    bool isSilent() const { return silent.load(); }
    bool isSessionStopped() const { return sessionStopped.load(); }
    void setNumMaps(int n) { numMaps.store(n); }
    int getNumMaps() const { return numMaps.load(); }

    // For tests: the send queue.
    SendThread& getSendThread() { return sendThread; }

private:
    void askThreadsToStop();
    // The packets of one read: each gets its part (position and bytes within length) from
    // fill.
    bool sendReadPackets(RemoteDevice& remote, LocalDevice& local, int offset, int maxBlocks, int length,
                         const std::function<void(ReadResponse&, int position, int bytes)>& fill);
    void queueMapRequest(LocalDevice& local, RemoteDevice& remote, MEDPPacket* request);
    ZSocket* currentSocket() const { return socket.load(); }

    std::atomic<bool> sessionStopped{false};
    std::atomic<bool> silent{false};
    std::atomic<bool> destroying{false};
    TlsPeerCheck* peerCheck = nullptr;
    int randomDataLength = 0;
    std::atomic<int> numMaps{0};
    unsigned char* randomData = nullptr;
    DeviceManager deviceManager;
    std::atomic<ZSocket*> socket{nullptr};
    SendThread sendThread;
    ReceiveThread receiveThread;
    RequestProcessor requestProcessor;
    std::vector<VMSessionListener*> listeners;
    HeartBeatThread heartBeatThread;

    // Serialises the start of the threads in connect against a stop from another thread,
    // and the closing steps of concurrent stops. Never held while joining a thread.
    std::mutex lifecycle;
    // Incremented by every stop; connect starts no threads when a stop came in meanwhile.
    std::atomic<unsigned> stops{0};
    std::mutex listenerLock;
};
