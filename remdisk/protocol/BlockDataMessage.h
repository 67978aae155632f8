// Shared layout of the two messages that carry blocks of a disk: offset (first block),
// block count, then the data. ReadResponse (client) and VDiskWrite (controller) use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "protocol/MEDPPacket.h"

// Blocks read from a medium for one request, shared by the packets that carry them, so the
// medium is read once straight into the bytes that are encrypted and sent. FIXED_PAYLOAD
// bytes of headroom precede the data: the packet that carries the first chunk puts its
// offset and count there, and each later packet puts them over the last bytes of the chunk
// before it, which has gone out by then (packets are encoded in the order they are sent).
class SharedBlocks {
public:
    // A buffer for capacity bytes of data, held once by the caller.
    static SharedBlocks* create(int capacity);
    unsigned char* data() { return bytes.get() + HEADROOM; }
    int capacity() const { return size; }
    void retain() { holders.fetch_add(1, std::memory_order_relaxed); }
    // Frees the buffer when the last holder lets go.
    void release();
    // Whether the caller holds the only reference: the bytes may then be refilled.
    bool soleHolder() const { return holders.load(std::memory_order_acquire) == 1; }

private:
    static constexpr int HEADROOM = 8;
    explicit SharedBlocks(int capacity);
    std::unique_ptr<unsigned char[]> bytes;
    int size;
    std::atomic<int> holders{1};
};

// An open image file shared by the packets that carry ranges of it, sent straight from the
// page cache by the kernel's TLS: a descriptor of its own (a duplicate), so a medium closed
// while packets still wait never leaves them with a descriptor number since reused.
class SharedFile {
public:
    // Null when fd is no regular file or cannot be duplicated. Held once by the caller.
    static SharedFile* create(int fd);
    int descriptor() const { return fd; }
    // Whether fd (the medium's own descriptor) still is this file.
    bool sameFileAs(int fd) const;
    // The file's size now, or -1.
    int64_t size() const;
    void retain() { holders.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // Whether the caller holds the only reference: no packet waits to send from the file.
    bool soleHolder() const { return holders.load(std::memory_order_acquire) == 1; }

private:
    SharedFile(int fd, uint64_t device, uint64_t inode) : fd(fd), device(device), inode(inode) {}
    ~SharedFile();
    int fd;
    uint64_t device, inode;
    std::atomic<int> holders{1};
};

class BlockDataMessage : public MEDPPacket {
public:
    static constexpr int FIXED_PAYLOAD = 8;

    int getPacketLength() override { return HEADER_SIZE + FIXED_PAYLOAD + getDataLength(); }
    unsigned char* encodeHeader() override { return encodeHeaderWithDisk(remoteDiskId); }
    unsigned char* encodePayload() override;
    // The payload as it goes on the wire, encoded in place (valid while the message lives
    // and its data is not changed): no copy of the data. For data in SharedBlocks this
    // overwrites the 8 bytes before it, so the packets of one buffer must be encoded in
    // the order they are sent.
    const unsigned char* encodedPayload();
    ~BlockDataMessage() override;
    BlockDataMessage* asBlockData() override { return this; }
    BlockDataMessage(const BlockDataMessage&) = delete;
    BlockDataMessage& operator=(const BlockDataMessage&) = delete;
    // Refuses a packet without room for offset and count (shorter than 20 bytes).
    void decode(unsigned char* header, unsigned char* payload, int packetLength) override;

    int getRemoteDiskId() const { return remoteDiskId; }
    int getOffset() const { return offset; }
    int getBlockCount() const { return blockCount; }
    int getDataLength() const {
        if (shared || file)
            return sharedLength;
        return wireLength > FIXED_PAYLOAD ? wireLength - FIXED_PAYLOAD : 0;
    }
    void setRemoteDiskId(int v) { remoteDiskId = v; }
    void setOffset(int v) { offset = v; }
    void setBlockCount(int v) { blockCount = v; }

    // The data lies in a file (shareFile): the packet is sent as its header, the fixed part
    // (encodedFixed) and sourceLength bytes of the file at sourcePosition.
    const SharedFile* sourceFile() const { return file; }
    int64_t sourcePosition() const { return filePosition; }
    // Offset and count as they go on the wire (valid while the message lives).
    const unsigned char* encodedFixed();

    // Payload layout before the data: first block, block count.
    static const MessageField<BlockDataMessage> LAYOUT[2];

protected:
    explicit BlockDataMessage(int type) : MEDPPacket(type), remoteDiskId(0), offset(0), blockCount(0) {}
    // Copies length bytes from buffer (nothing for a null buffer or length <= 0).
    void assignData(const unsigned char* buffer, int length);
    // Room for length bytes of data (their old contents are not kept), to be filled in place.
    unsigned char* dataRoom(int length);
    // The data is length bytes at start of blocks, which the message holds from now on.
    void shareData(SharedBlocks& blocks, int start, int length);
    // The data is length bytes of file at position, which the message holds from now on.
    void shareFile(SharedFile& source, int64_t position, int length);
    const unsigned char* dataBytes() const {
        return shared ? sharedData : wire ? wire.get() + FIXED_PAYLOAD : nullptr;
    }

    int remoteDiskId;
    int offset;
    int blockCount;

private:
    // The payload: offset and count (filled by encodedPayload), then the data. Empty until
    // data is set; left uninitialised on purpose, since the data overwrites it at once.
    std::unique_ptr<unsigned char[]> wire;
    int wireLength = 0;
    // Or the data lies in a buffer shared with the other packets of one read.
    SharedBlocks* shared = nullptr;
    unsigned char* sharedData = nullptr;
    int sharedLength = 0;  // also the length of a file's range
    // Or in a file.
    SharedFile* file = nullptr;
    int64_t filePosition = 0;
    unsigned char fixed[FIXED_PAYLOAD] = {};
    // Lets go of shared bytes or a file.
    void dropSources();
    // Reads a file's range into wire (throws "Read of the medium failed." when it cannot).
    void loadFile();
};
