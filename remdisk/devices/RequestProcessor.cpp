/*
 * Turns packets from the controller's session into work on local media and answers.
 * process(MEDPPacket*) dispatches by packet type. Read and write handlers look up the remote
 * device by id, go through its mapped LocalDevice and the registry's VMProvider, and each ends
 * with one client status. Reads are sent either straight from a shared file or from
 * reference-counted buffers, kept in files and buffers so that packets still queued in the session
 * can hold their data after later requests start. Release, device-status and drive-list packets
 * change the registry, and the last release stops the session.
 */
#include "devices/RequestProcessor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "devices/DeviceManager.h"
#include "devices/DeviceTypes.h"
#include "devices/LocalDevice.h"
#include "devices/RemoteDevice.h"
#include "foundation/ZTrace.h"
#include "media/VMProvider.h"
#include "protocol/BlockDataMessage.h"
#include "protocol/ClientStatusMessage.h"
#include "protocol/DeviceStatus.h"
#include "protocol/LoginResponse.h"
#include "protocol/ReadRequest.h"
#include "protocol/VDiskInfo.h"
#include "protocol/VDiskRelease.h"
#include "protocol/VDiskWrite.h"
#include "session/MEDPSession.h"

namespace {
// Status codes the client reports.
const int STATUS_OK = 0;
const int STATUS_READ_FAILED = 2;
const int STATUS_WRITE_FAILED = 3;
// Sent when a request cannot be served at all: an unknown or unmapped drive, a read-only drive, or
// an exception while reading.
const int STATUS_REFUSED = 7;
// Negative, so it cannot collide with any of the positive failure codes.
const int STATUS_PARTIAL_WRITE = -1;

// Throws the exact text that process(ReadRequest) compares against in order to rethrow, so the two
// strings must stay identical.
VMProvider& providerOf(DeviceManager& manager) {
    VMProvider* provider = manager.getVMProvider();
    if (!provider)
        throw "No VMProvider has been set.";
    return *provider;
}
} // namespace

// The session's silent setting is copied once, here.
RequestProcessor::RequestProcessor(MEDPSession& owner) : session(owner), silent(owner.isSilent()) {}

RequestProcessor::~RequestProcessor() {
    ZTRACE(0, "%s Destructor called\n", "RequestProcessor::");
    // Releases this processor's references to files and buffers; packets still queued keep their
    // own.
    freeBuffer();
}

void RequestProcessor::takeReadBuffer(int bytes) {
    // The packets of earlier reads are sent from the buffers themselves: one is refilled
    // only once they have all gone. Several are kept, so a controller with reads in flight
    // does not cost a fresh allocation (and its page faults) per request.
    for (SharedBlocks* spare : buffers)
        if (spare->capacity() >= bytes && spare->soleHolder()) {
            // The first spare in creation order wins if it is large enough and nothing else holds
            // it.
            buffer = spare;
            return;
        }
    // A new buffer is exactly as large as asked; bufferSize keeps the largest size ever made.
    buffer = SharedBlocks::create(bytes);
    buffers.push_back(buffer);
    buffersBytes += bytes;
    bufferSize = std::max(bufferSize, bytes);
    // The oldest go first; packets still queued keep theirs alive until sent.
    while (buffersBytes > MAX_SPARE_BYTES && buffers.front() != buffer) {
        // The buffer just taken is never dropped, even if it alone exceeds MAX_SPARE_BYTES,
        // because the loop stops once it reaches the front.
        buffersBytes -= buffers.front()->capacity();
        buffers.front()->release();
        buffers.erase(buffers.begin());
    }
}

// Returns the known SharedFile for the handle or makes one. It returns null when create fails,
// which serveFromFile treats as not servable from the file.
SharedFile* RequestProcessor::fileFor(long handle) {
    const int fd = static_cast<int>(handle);
    for (SharedFile* known : files)
        if (known->sameFileAs(fd))
            return known;
    SharedFile* fresh = SharedFile::create(fd);
    if (!fresh)
        return nullptr;
    files.push_back(fresh);
    // Media come and go; packets still queued keep their file open until sent.
    if (files.size() > MAX_FILES) {
        files.front()->release();
        files.erase(files.begin());
    }
    return fresh;
}

// Blocks until the session has sent the queued reads of this file. Writes call it before changing
// the file.
void RequestProcessor::settleFileReads(long handle) {
    for (SharedFile* known : files)
        if (known->sameFileAs(static_cast<int>(handle)))
            session.waitForFileReads(*known);
}

// Returns NOT_FROM_FILE when the range is not wholly inside the file, so the caller reads through
// the provider instead. Example: offset 10, count 100, bs 2048 gives position 20480 and 204800
// bytes, which must end within file->size().
int RequestProcessor::serveFromFile(RemoteDevice& remote, LocalDevice& local, int offset, int count, int bs,
                                    int maxBlocks) {
    const long handle = local.getFileHandle();
    SharedFile* file = handle > 0 ? fileFor(handle) : nullptr;
    const int64_t position = int64_t(offset) * bs;
    const int64_t bytes = int64_t(count) * bs;
    // What the file does not hold whole is read the usual way, with its statuses.
    if (!file || position + bytes > file->size())
        return NOT_FROM_FILE;
    // A pass always has at least one block, even when one block is larger than MAX_READ_BUFFER.
    const int passBlocks = static_cast<int>(std::max<int64_t>(1, MAX_READ_BUFFER / bs));
    for (int done = 0; done < count;) {
        const int blocks = std::min(count - done, passBlocks);
        // Each pass reads from byte position + done*bs, and the blocks it sends are numbered from
        // offset + done.
        if (!session.sendReadFile(remote, local, offset + done, maxBlocks, *file, position + int64_t(done) * bs,
                                  blocks * bs)) {
            ZTRACE(0, "%s ## SESSION STOPPING: READ ABANDONED ##\n", "RequestProcessor::process(ReadRequest)");
            return STATUS_READ_FAILED;
        }
        done += blocks;
    }
    return STATUS_OK;
}

void RequestProcessor::freeBuffer() {
    ZTRACE(0, "%s freeBuffer called\n", "RequestProcessor::");
    for (SharedFile* kept : files)
        kept->release();
    files.clear();
    for (SharedBlocks* kept : buffers)
        kept->release();  // packets still queued keep their part alive
    buffers.clear();
    buffersBytes = 0;
    // Clearing buffer and bufferSize makes the next read take or allocate a buffer again.
    buffer = nullptr;
    bufferSize = 0;
}

void RequestProcessor::sendClientStatus(int diskId, int status) {
    session.sendAnswer(new ClientStatusMessage(diskId, status));
}

void RequestProcessor::process(MEDPPacket* packet) {
    if (!packet)
        return;
    ZTRACE(2, "%s  Received packet: type=%x, name=%s\n", "RequestProcessor::process",
           packet->getPacketType(), packet->getDisplayMessage().c_str());
    // The static_casts rely on the packet type code matching the packet's class; null packets are
    // ignored above.
    switch (packet->getPacketType()) {
    case MEDPPacket::LOGIN_RESPONSE:
        process(static_cast<LoginResponse*>(packet));
        break;
    case MEDPPacket::VDISK_INFO:
        process(static_cast<VDiskInfo*>(packet));
        break;
    case MEDPPacket::VDISK_RELEASE_CONTROLLER:
        process(static_cast<VDiskRelease*>(packet));
        break;
    case MEDPPacket::READ_REQUEST:
        process(static_cast<ReadRequest*>(packet));
        break;
    case MEDPPacket::VDISK_WRITE:
        process(static_cast<VDiskWrite*>(packet));
        break;
    case MEDPPacket::DEVICE_STATUS:
        process(static_cast<DeviceStatus*>(packet));
        break;
    default:
        ZTRACE(0, "%s *** Unknown packet type: %x ***\n", "RequestProcessor::process",
               packet->getPacketType());
        break;
    }
}

void RequestProcessor::process(LoginResponse* packet) {
    session.fireLoginResponse(packet->getLoginStatus());
}

void RequestProcessor::process(VDiskInfo* packet) {
    static const char* const where = "RequestProcessor::process(VDI)";
    const int count = packet->getVDiskCount();
    ZTRACE(1, "%s for %i remote devices.\n", where, count);
    std::vector<ReportedRemoteDevice> list;
    int cdCount = 0;
    int blockCount = 0;
    for (int i = 0; i < count; ++i) {
        const int type = packet->getVDiskTypeAt(i);
        ZTRACE(1, "%s vdisk: %i Type: %i\n", where, i, type);
        char name[64];
        ReportedRemoteDevice d;
        // Type 2 becomes a CD/DVD, types 1 and 4 block devices, and others are skipped. The id
        // stays the packet index, so ids can have gaps. Example: types [1,2,4] give "Generic Block
        // Device (0)" id 0, "CD/DVD (0)" id 1, "Generic Block Device (1)" id 2.
        if (type == 2) {
            d.type = REMOTE_CD_DVD;
            std::snprintf(name, sizeof name, "CD/DVD (%i)", cdCount++);
        } else if (type == 1 || type == 4) {
            d.type = REMOTE_BLOCK_DEVICE;
            std::snprintf(name, sizeof name, "Generic Block Device (%i)", blockCount++);
        } else {
            continue;
        }
        d.id = i;
        d.status = packet->getVDiskStatusAt(i);
        d.name = name;
        list.push_back(d);
    }
    // Passed to the registry even when it is empty.
    session.getDeviceManager().updateRemoteDeviceList(list);
}

void RequestProcessor::process(ReadRequest* packet) {
    static const char* const where = "RequestProcessor::process(ReadRequest)";
    const int id = packet->getRemoteDiskId();
    RemoteDevice* remote = session.getDeviceManager().getRemoteDeviceForId(id);
    // These checks must come first: serveRead dereferences the remote and local devices without
    // checking them.
    if (!remote || !remote->isMapped()) {
        ZTRACE(0, "%s Read request for unknown or unmapped vdisk with id: %i\n", where, id);
        sendClientStatus(id, STATUS_REFUSED);
        return;
    }
    if (!remote->getLocalDevice()) {
        ZTRACE(0, "%s Read request for unmapped drive: %i\n", where, id);
        sendClientStatus(id, STATUS_REFUSED);
        return;
    }
    int status;
    // Every exception becomes STATUS_REFUSED, except the missing-provider text, which is rethrown
    // to the caller of process.
    try {
        status = serveRead(*packet);
    } catch (const char* text) {
        // A missing provider is the session's problem, not this request's.
        if (std::strcmp(text, "No VMProvider has been set.") == 0)
            throw;
        ZTRACE(0, "%s const Exception: %s\n", where, text);
        std::printf("%s", text);
        status = STATUS_REFUSED;
    } catch (int e) {
        ZTRACE(0, "%s int Exception : %i\n", where, e);
        std::printf("Exception %i\n", e);
        status = STATUS_REFUSED;
    } catch (unsigned int e) {
        ZTRACE(0, "%s unsigned int Exception : %i\n", where, static_cast<int>(e));
        std::printf("Exception: %i\n", static_cast<int>(e));
        status = STATUS_REFUSED;
    } catch (const std::exception& e) {
        ZTRACE(0, "%s exception e : %s\n", where, e.what());
        std::printf("exception: %s\n", e.what());
        status = STATUS_REFUSED;
    } catch (...) {
        ZTRACE(0, "%s ... Exception: %i\n", where, errno);
        status = STATUS_REFUSED;
    }
    // A medium pulled out fails its reads or reads as empty (its size drops to 0).
    if (status == STATUS_READ_FAILED)
        sayIfGone(*remote->getLocalDevice());
    // Each read request gets exactly one status, including refusals.
    sendClientStatus(id, status);
}

// Every failed request gets its status; that the medium itself has gone away is said once.
void RequestProcessor::sayIfGone(LocalDevice& local) {
    // Only the first call after the path disappears prints anything; later failures stay quiet.
    if (!local.newlyGone())
        return;
    ZTRACE(0, "%s %s is gone\n", "RequestProcessor::sayIfGone", local.getPath().c_str());
    if (!silent.load()) {
        std::printf("\n%s is gone: the controller's requests for it fail.\n", local.getPath().c_str());
        std::fflush(stdout);
    }
}

// Reads in passes. Each pass takes a free buffer, reads up to passBlocks blocks, sends the whole
// ones, and moves offset and count on by what was sent, so a short read continues where it
// stopped.
int RequestProcessor::serveRead(ReadRequest& request) {
    static const char* const where = "RequestProcessor::process(ReadRequest)";
    RemoteDevice& remote = *session.getDeviceManager().getRemoteDeviceForId(request.getRemoteDiskId());
    LocalDevice& local = *remote.getLocalDevice();
    int count = request.getBlockCount();
    int offset = request.getOffset();
    const int bs = local.getBlockSize();
    const int maxBlocks = request.getMaxBlocksPerPacket();
    ZTRACE(4, "%s Reading %i blocks at offset %i with bs=%i and max blocks=%i\n", where, count,
           offset, bs, maxBlocks);
    // The provider is checked before the count, so a missing provider throws even for an empty
    // request.
    VMProvider& provider = providerOf(session.getDeviceManager());
    if (count <= 0)
        return count == 0 ? STATUS_OK : STATUS_READ_FAILED;
    if (bs <= 0 || offset < 0) {
        ZTRACE(0, "%s ## invalid read: offset %i, bs=%i ##\n", where, offset, bs);
        return STATUS_READ_FAILED;
    }

    // With the kernel's TLS an image file's blocks go from the page cache to the socket.
    if (session.sendsFilesThroughKernel()) {
        const int fromFile = serveFromFile(remote, local, offset, count, bs, maxBlocks);
        // A NOT_FROM_FILE result falls through to the buffered reads below.
        if (fromFile != NOT_FROM_FILE)
            return fromFile;
    }
    // One pass reads what the buffer holds: the whole request unless it is very large.
    const int passBlocks = static_cast<int>(
        std::min<int64_t>(count, std::max<int64_t>(1, MAX_READ_BUFFER / bs)));
    // Example: with bs 512, count 10 and MAX_READ_BUFFER at least 5120, passBlocks is 10 and
    // wanted is 5120 bytes.
    const int wanted = passBlocks * bs;
    int64_t remaining = int64_t(count) * bs;
    long handle = local.getFileHandle();
    while (remaining > 0) {
        if (handle <= 0) {
            ZTRACE(0, "%s ############################FILE CLOSED REOPENING#############\n", where);
            // Reopened without locking and stored in the device, so later requests reuse the
            // handle.
            handle = provider.openDrive(local.getDisplayableType(), local.isWritable(), false);
            local.setFileHandle(handle);
        }
        // Only the final pass asks for fewer blocks; the buffer stays wanted bytes long either
        // way.
        const int blocks = std::min(count, passBlocks);
        // Between passes of one request the packets of the last pass may still hold it.
        takeReadBuffer(wanted);
        const int n = provider.readDrive(local, handle, offset, blocks, buffer->data());
        if (n == -1) {
            ZTRACE(0, "%s ## READ FAILED: SENT STATUS <>0 ##\n", where);
            return STATUS_READ_FAILED;
        }
        // Only whole blocks go out. Nothing whole means the medium ends here: the request
        // cannot be served any further.
        const int whole = n > 0 ? (n / bs) : 0;
        if (whole <= 0) {
            ZTRACE(0, "%s ## READ AT END OF MEDIUM: offset %i, %i blocks short ##\n", where, offset,
                   count);
            return STATUS_READ_FAILED;
        }
        if (!session.sendReadBlocks(remote, local, offset, maxBlocks, *buffer, whole * bs)) {
            ZTRACE(0, "%s ## SESSION STOPPING: READ ABANDONED ##\n", where);
            return STATUS_READ_FAILED;
        }
        remaining -= int64_t(whole) * bs;
        // offset and count move only when more remains, so they stay unchanged once the request is
        // complete.
        if (remaining > 0) {
            offset += whole;
            count -= whole;
        }
    }
    return STATUS_OK;
}

// Checks run in order (mapping, local drive, writability, packet size, range), and the first
// failure decides the status. Exactly one status is sent.
void RequestProcessor::process(VDiskWrite* packet) {
    static const char* const where = "RequestProcessor::process(VDiskWrite)";
    const int id = packet->getRemoteDiskId();
    int status = STATUS_OK;
    ZTRACE(9, "%s ----Process Write request for remote device: %i.\n", where, id);
    RemoteDevice* remote = session.getDeviceManager().getRemoteDeviceForId(id);
    LocalDevice* local = remote ? remote->getLocalDevice() : nullptr;
    if (!remote || !remote->isMapped()) {
        ZTRACE(0, "%s write request for unknown or unmapped vdisk with id: %i\n", where, id);
        status = STATUS_REFUSED;
    } else if (!local) {
        ZTRACE(0, "%s write request for unmapped drive: %i\n", where, id);
        status = STATUS_REFUSED;
    } else if (!local->isWritable()) {
        ZTRACE(0, "%s write request for read only drive: %i\n", where, id);
        status = STATUS_REFUSED;
    } else {
        const int count = packet->getBlockCount();
        const int offset = packet->getOffset();
        const int bs = local->getBlockSize();
        ZTRACE(9, "%s  writing at offset %i, no of blocks %i with bs=%i \n", where, offset, count, bs);
        VMProvider& provider = providerOf(session.getDeviceManager());
        const int64_t end = int64_t(offset) + count;
        // The packet must carry count*bs bytes; a non-positive block size or negative count is
        // refused the same way.
        if (bs <= 0 || count < 0 || !packet->holdsBlocks(bs)) {
            // Writing what is not there would put stale bytes on the medium.
            ZTRACE(0, "%s write of %i blocks of %i bytes carries only %i bytes: refused\n", where,
                   count, bs, packet->getDataLength());
            status = STATUS_WRITE_FAILED;
        } else if (offset < 0 || end > local->getCapacity()) {
            // An image file would grow instead of failing.
            ZTRACE(0, "%s write of blocks %i to %lld beyond the medium's %i blocks: refused\n",
                   where, offset, static_cast<long long>(end), local->getCapacity());
            status = STATUS_WRITE_FAILED;
        } else if (count > 0) {
            std::vector<unsigned char> data(static_cast<size_t>(count) * static_cast<size_t>(bs));
            packet->getData(data.data(), bs);
            if (local->getFileHandle() <= 0) {
                ZTRACE(0, "%s #########FILE CLOSED REOPENING#############\n", where);
                local->setFileHandle(
                    provider.openDrive(local->getDisplayableType(), local->isWritable(), false));
            }
            // Example: offset 3,000,000 with bs 2048 is byte 6,144,000,000, beyond the int range,
            // hence long long.
            const long long position = static_cast<long long>(offset) * bs;
            // Answers still waiting to be sent from the file carry what it held before.
            settleFileReads(local->getFileHandle());
            int n = 0;
            // A failed seek would put the data somewhere else.
            if (provider.seekDrive(local->getFileHandle(), position) == position)
                n = provider.writeDrive(*local, offset, count, data.data());
            else
                ZTRACE(0, "%s seek to %lld failed\n", where, position);
            // Example: count 4, bs 512. n = 2048 is OK, n = 1024 is a partial write (-1), and 0 or
            // a negative result is a write failure.
            if (n == count * bs)
                status = STATUS_OK;
            else if (n <= 0)
                status = STATUS_WRITE_FAILED;
            else
                status = STATUS_PARTIAL_WRITE;
            if (status != STATUS_OK)
                sayIfGone(*local);
        }
    }
    ZTRACE(9, "%s Sending status=%d for id=%i\n", where, status, id);
    sendClientStatus(id, status);
}

void RequestProcessor::process(DeviceStatus* packet) {
    static const char* const where = "RequestProcessor::process(DeviceStatus)";
    const int id = packet->getRemoteDiskId();
    const int status = packet->getStatus();
    if (status == 0) {
        ZTRACE(1, "%s VDisk status OK for id=%i\n", where, id);
        return;
    }
    ZTRACE(1, "%s Error Status: %i [%s]\n", where, status, DeviceStatus::statusText(status));
    // Only statuses 6, 8 and 9 unmap the device; other nonzero statuses are only traced.
    if (status != 6 && status != 8 && status != 9)
        return;
    if (!silent.load())
        std::printf("  Attempting to unmap device due to errors.\n");
    ZTRACE(0, "%s Attempting to unmap device due to errors.\n", where);
    RemoteDevice* remote = session.getDeviceManager().getRemoteDeviceForId(id);
    if (!remote) {
        ZTRACE(0, "%s Cannot find a remote device with ID=%i\n", where, id);
        return;
    }
    // A remote device with no local medium has nothing to unmap.
    if (LocalDevice* local = remote->getLocalDevice())
        session.getDeviceManager().unmap(*local);
}

void RequestProcessor::process(VDiskRelease* packet) {
    static const char* const where = "RequestProcessor::process(VDiskRelease)";
    const int id = packet->getRemoteDiskId();
    ZTRACE(1, "%s -Process VDisk Release request for remote device %i.\n", where, id);
    DeviceManager& manager = session.getDeviceManager();
    RemoteDevice* remote = manager.getRemoteDeviceForId(id);
    if (!remote || !remote->isMapped()) {
        ZTRACE(0, "%s release request for unmapped vdisk(1) %i\n", where, id);
        sendClientStatus(id, STATUS_REFUSED);
        return;
    }
    LocalDevice* local = remote->getLocalDevice();
    if (!local) {
        ZTRACE(0, "%s release request for unmapped vdisk(2) %i\n", where, id);
        sendClientStatus(id, STATUS_REFUSED);
        return;
    }
    const std::string path = local->getPath();
    ZTRACE(1, "%s UNMAP LocalDevice: %s\n", where, path.c_str());
    // A zero handle means the medium is not open, and the release is refused.
    if (local->getFileHandle() == 0) {
        ZTRACE(0, "%s release request for unmapped vdisk(3) %i\n", where, id);
        sendClientStatus(id, STATUS_REFUSED);
        return;
    }
    auto* answer = new VDiskRelease();
    answer->setRemoteDiskId(id);
    // The confirmation goes out through sendRequest, before the device is unmapped and closed.
    session.sendRequest(answer);
    manager.unmap(*local);
    // Closing after unmapping: closeDevice itself unlocks and ejects a CD/DVD through the
    // provider.
    local->closeDevice();
    if (local->getType() == CD_DVD) {
        ZTRACE(1, "%s unlock CD and eject %s\n", where, path.c_str());
        if (VMProvider* provider = manager.getVMProvider()) {
            if (provider->unLockCd(path) < 0)
                ZTRACE(0, "%s unLock Errno: %i %s\n", where, errno, std::strerror(errno));
            if (provider->ejectCd(path) < 0)
                ZTRACE(0, "%s eject Errno: %i %s\n", where, errno, std::strerror(errno));
        }
    }
    local->setFileHandle(0);
    if (!silent.load()) {
        std::printf("\n%s Released.", path.c_str());
        std::fflush(stdout);
    }
    // Example: with one map left, n becomes 0 and the session stops. A count already at 0 or below
    // stops it too.
    const int n = session.getNumMaps() - 1;
    session.setNumMaps(n);
    if (n <= 0) {
        if (!silent.load())
            std::printf("\nAll Virtual Media Released.\nTerminating.\n");
        ZTRACE(0, "%s All Virtual Media Released. Program Ending. Success!\n", where);
        session.stopSession();
    }
}
