// Where the controller's messages take effect, on the receive thread: the login result, the
// virtual disk list, block reads and writes on the mapped media, status reports and
// releases.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class DeviceStatus;
class LocalDevice;
class LoginResponse;
class MEDPPacket;
class MEDPSession;
class ReadRequest;
class LocalDevice;
class RemoteDevice;
class SharedBlocks;
class SharedFile;
class VDiskInfo;
class VDiskRelease;
class VDiskWrite;

class RequestProcessor {
public:
    // The read buffer never grows beyond this; larger reads are served in several passes.
    static constexpr int MAX_READ_BUFFER = 16 * 1024 * 1024;
    // Read buffers kept for reuse beyond the one in use: room for the answers a session
    // lets wait for the network (4 MiB) and more.
    static constexpr int64_t MAX_SPARE_BYTES = 8 * 1024 * 1024;

    explicit RequestProcessor(MEDPSession& session);
    virtual ~RequestProcessor();
    RequestProcessor(const RequestProcessor&) = delete;
    RequestProcessor& operator=(const RequestProcessor&) = delete;

    // The caller keeps the packet.
    void process(MEDPPacket* packet);
    void process(LoginResponse* packet);
    void process(VDiskInfo* packet);
    void process(ReadRequest* packet);
    void process(VDiskWrite* packet);
    void process(DeviceStatus* packet);
    void process(VDiskRelease* packet);

    void sendClientStatus(int diskId, int status);
    void freeBuffer();
    void setSilent(bool on) { silent.store(on); }

    int getReadBufferSize() const { return bufferSize; }

private:
    // Serves a read of a mapped drive; returns the status to report.
    int serveRead(ReadRequest& request);
    void sayIfGone(LocalDevice& local);
    // Points buffer at one holding at least bytes that no queued packet still uses.
    void takeReadBuffer(int bytes);
    // Serves a read from the image file behind the drive, sent by the kernel: a status, or
    // NOT_FROM_FILE when the medium is no regular file or does not hold the range whole.
    int serveFromFile(RemoteDevice& remote, LocalDevice& local, int offset, int count, int bs, int maxBlocks);
    static constexpr int NOT_FROM_FILE = -1000;
    // The shared file for the medium open as handle (kept in files), or null.
    SharedFile* fileFor(long handle);
    // Before the medium open as handle is written: waits for the answers that send from it.
    void settleFileReads(long handle);

    MEDPSession& session;
    std::atomic<bool> silent;
    // The read buffer in use, one of buffers; the response packets send straight from it.
    SharedBlocks* buffer = nullptr;
    // Every read buffer kept (each held once by the processor), oldest first.
    std::vector<SharedBlocks*> buffers;
    int64_t buffersBytes = 0;
    int bufferSize = 0;  // the largest read buffer taken since the last freeBuffer()
    // Image files whose ranges answers send (each held once by the processor), oldest first.
    static constexpr size_t MAX_FILES = 4;
    std::vector<SharedFile*> files;
};
