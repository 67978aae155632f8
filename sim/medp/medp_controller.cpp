/*
 * Plays the controller side of a MEDP virtual-media session with one client. run() takes the
 * login, maps and checks drives as the scenario configures, ends the session as configured and
 * turns every outcome into a SessionResult. All input passes through receiveRaw, which decodes
 * packets and turns stream errors into the internal exceptions SessionFailure, ClientClosed and
 * Stopped. next() adds handling for packets that need no caller (heartbeats, disk list requests,
 * map requests), so a drive can be mapped during any wait. Reads are sent by sendRead and
 * collected by collectRead, optionally through nextLean, which parses read responses straight into
 * a scratch buffer.
 */
#include "medp/medp_controller.h"

#include "medp/sha256_digest.h"
#include "protocol/ClientStatusMessage.h"
#include "protocol/DeviceStatus.h"
#include "protocol/LoginMessage.h"
#include "protocol/LoginResponse.h"
#include "protocol/ReadRequest.h"
#include "protocol/ReadResponse.h"
#include "protocol/VDiskInfo.h"
#include "protocol/VDiskRelease.h"
#include "protocol/VDiskRequest.h"
#include "protocol/VDiskRequest2.h"
#include "protocol/VDiskWrite.h"
#include "sim_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// Thrown for any protocol error or failed check; what becomes the session outcome text.
struct SessionFailure {
    std::string what;
};
// Thrown when the peer closes the connection; waitingFor names what was expected, and waitForClose
// catches it as the end it waits for.
struct ClientClosed {
    std::string waitingFor;
};
// Thrown when I/O fails while the stop flag is set, so a requested stop is not reported as a
// failure.
struct Stopped {};

// The client accepts payloads up to 32,767 bytes; a write carries offset and count too.
constexpr int CLIENT_MAX_PAYLOAD = 0x7FFF;
// One day stands for an open-ended wait; it is also the value that makes waitForClose watch
// heartbeats.
constexpr long FOREVER_MS = 24L * 3600 * 1000;
// Time the client gets to close the connection after every drive was released.
constexpr long CLOSE_AFTER_RELEASE_MS = 5000;
// The least a client's pass over a very large read may carry before the next one starts.
constexpr uint64_t CLIENT_MIN_PASS_BYTES = 1 << 20;

// The only block sizes a map request may give.
bool validBlockSize(int bs) { return bs == 512 || bs == 1024 || bs == 2048 || bs == 4096; }

// An empty kind matches any drive; "floppy" and "usb" both match every drive that is not a CD.
bool kindMatches(const std::string& kind, bool cd) {
    return kind.empty() || (cd ? kind == "cd" : (kind == "floppy" || kind == "usb"));
}

} // namespace

// expectationUsed_ holds one flag per configured expectation, so addDrive gives each expectation
// to one drive at most.
MedpController::MedpController(ServerStream& stream, const ScenarioConfig& config, std::vector<uint8_t> hshkRandom,
                               const std::atomic<bool>* stop)
    : stream_(stream), config_(config), hshkRandom_(std::move(hshkRandom)), stop_(stop),
      receiver_(true, SIM_MAX_PAYLOAD), expectationUsed_(config.expectations.size(), false) {}

// A finished scenario or a refusal on purpose counts as completed; SessionFailure and ClientClosed
// count as failed, Stopped as neither, and EndedByCheck as completed with its own outcome. Drive
// reports are collected in every case, so drives checked before an exception still appear, and any
// failed drive fails the result.
SessionResult MedpController::run() {
    SessionResult result;
    try {
        login();
        if (loginRefusedOnPurpose_) {
            result.outcome = "login refused as configured";
        } else {
            serveDrives();
            finish();
            result.outcome = "completed";
        }
        result.completed = true;
    } catch (const SessionFailure& f) {
        result.failed = true;
        result.outcome = f.what;
    } catch (const ClientClosed& c) {
        result.failed = true;
        result.outcome = "client closed the connection while the simulator waited for " + c.waitingFor;
    } catch (const Stopped&) {
        result.outcome = "stopped before the scenario completed";
    } catch (const EndedByCheck& e) {
        result.completed = true;
        result.outcome = e.outcome;
    }
    for (const Drive& d : drives_) {
        result.drives.push_back(d.report);
        if (d.report.failed) result.failed = true;
    }
    // A run that went through with a failing drive check gets a clearer outcome than "completed".
    if (result.failed && result.outcome == "completed") result.outcome = "a drive check failed";
    result.heartbeats = heartbeats_;
    return result;
}

// ---- messages ----------------------------------------------------------------------------

std::vector<unsigned char> MedpController::encode(MEDPPacket& p) {
    // Both encoders return arrays that are freed below after copying; the payload is copied only
    // when present and of positive length.
    unsigned char* header = p.encodeHeader();
    unsigned char* payload = p.encodePayload();
    const size_t n = payload && p.getPayloadLength() > 0 ? static_cast<size_t>(p.getPayloadLength()) : 0;
    std::vector<unsigned char> bytes(MEDPPacket::HEADER_SIZE + n);
    std::memcpy(bytes.data(), header, MEDPPacket::HEADER_SIZE);
    if (n > 0) std::memcpy(bytes.data() + MEDPPacket::HEADER_SIZE, payload, n);
    delete[] header;
    delete[] payload;
    return bytes;
}

// Unlike send(), a time-out here returns false instead of failing the session, so the caller can
// tell a stalled client from a lost connection; a set stop flag still throws Stopped.
bool MedpController::sendWithin(const unsigned char* bytes, size_t n, long ms, const char* what) {
    stream_.setTimeLimitMs(ms);
    if (stream_.write(bytes, static_cast<int>(n)) >= 0) return true;
    if (stop_ && *stop_) throw Stopped();
    if (stream_.timedOut()) return false;
    throw SessionFailure{std::string("connection lost while sending ") + what};
}

// Every send uses the configured I/O time-out, which replaces any time limit set before; a failed
// write fails the session unless stopping.
void MedpController::send(MEDPPacket& p) {
    std::vector<unsigned char> bytes = encode(p);
    stream_.setTimeLimitMs(config_.ioTimeoutMs);
    if (stream_.write(bytes.data(), static_cast<int>(bytes.size())) < 0) {
        if (stop_ && *stop_) throw Stopped();
        throw SessionFailure{"connection lost while sending " + p.getDisplayMessage()};
    }
}

std::unique_ptr<MEDPPacket> MedpController::receiveRaw(const std::string& waitingFor) {
    return receiveRaw(waitingFor, stream_);
}

namespace {

// Reads through to a stream, calling back once after the first read of a packet: its header.
class AfterHeader : public ZInputStream {
public:
    // The first successful readFully of a packet is its header, so the callback runs after the
    // header and before the payload is read.
    AfterHeader(ZInputStream& in, std::function<void()> then) : in_(in), then_(std::move(then)) {}
    int read(unsigned char* buf, int offset, int len) override { return in_.read(buf, offset, len); }
    int readFully(unsigned char* buf, int offset, int len) override {
        int n = in_.readFully(buf, offset, len);
        if (n >= 0 && !headerSeen_) {
            headerSeen_ = true;
            then_();
        }
        return n;
    }
    int readInt(int& v) override { return in_.readInt(v); }
    int readShort(short& v) override { return in_.readShort(v); }
    int readByte(unsigned char& v) override { return in_.readByte(v); }

private:
    ZInputStream& in_;
    std::function<void()> then_;
    bool headerSeen_ = false;
};

} // namespace

// With record checks on, the stream must sit at a TLS record end at each point this is called.
void MedpController::checkRecordEnd(const char* after) {
    if (config_.checkRecords && !stream_.atRecordEnd())
        throw SessionFailure{std::string("record framing: a TLS record runs on after ") + after};
}

// On the real stream with record checks on, framing is checked before the header, right after it
// (through AfterHeader) and after the payload, and the packet is counted. On another stream (the
// HeaderReplay of nextLean) only the packet end is checked here, because nextLean checks the
// header itself.
std::unique_ptr<MEDPPacket> MedpController::receiveRaw(const std::string& waitingFor, ZInputStream& from) {
    MEDPPacket* raw = nullptr;
    try {
        if (config_.checkRecords && &from == &stream_) {
            checkRecordEnd("the packet before");
            AfterHeader checked(stream_, [this] { checkRecordEnd("a packet header"); });
            raw = receiver_.receive(checked);
            checkRecordEnd("the end of a packet");
            framedPackets_++;
        } else {
            raw = receiver_.receive(from);
            if (&from != &stream_) checkRecordEnd("the end of a packet");
        }
    } catch (const char* e) {
        if (stop_ && *stop_) throw Stopped();
        if (stream_.timedOut()) throw SessionFailure{"timed out waiting for " + waitingFor};
        if (std::strcmp(e, "Socket Closed by peer.") == 0) throw ClientClosed{waitingFor};
        throw SessionFailure{std::string("protocol error: ") + e};
    } catch (int length) {
        throw SessionFailure{"protocol error: packet of " + std::to_string(length) + " bytes is too long"};
    }
    // A null packet means the receiver met a packet type that the client never sends.
    if (!raw) throw SessionFailure{"protocol error: message of a type no client sends (waiting for " + waitingFor + ")"};
    return std::unique_ptr<MEDPPacket>(raw);
}

// Loops until a packet the caller must handle arrives. Heartbeats are counted, disk list requests
// answered and map requests added as drives; with Until::HEARTBEAT or Until::MAP the matching
// event returns nullptr instead. The time limit is set again after an answered request, since
// send() replaces it with the I/O time-out.
std::unique_ptr<MEDPPacket> MedpController::next(const std::string& waitingFor, long ms, Until until) {
    stream_.setTimeLimitMs(ms);
    for (;;) {
        std::unique_ptr<MEDPPacket> p = receiveRaw(waitingFor);
        switch (p->getPacketType()) {
        case MEDPPacket::HEARTBEAT:
            heartbeats_++;
            if (until == Until::HEARTBEAT) return nullptr;
            break;
        case MEDPPacket::GET_VDISK_INFO:
            sendDiskList();
            stream_.setTimeLimitMs(ms);
            break;
        case MEDPPacket::VDISK_REQUEST:
        case MEDPPacket::VDISK_REQUEST2:
            addDrive(*p);
            if (until == Until::MAP) return nullptr;
            stream_.setTimeLimitMs(ms);
            break;
        // A second login at any point ends the session.
        case MEDPPacket::LOGIN:
            throw SessionFailure{"protocol error: a second login request"};
        default:
            return p;
        }
    }
}

// The list follows the configured disks in order; a map request's disk ID is an index into this
// list.
void MedpController::sendDiskList() {
    VDiskInfo info;
    for (const ListedDisk& d : config_.disks) info.addVDisk(d.type, d.status, 0);
    send(info);
    simLog("medp: disk list sent (%zu disks)", config_.disks.size());
}

// Validates a map request and records the drive. VDISK_REQUEST maps a CD and VDISK_REQUEST2 a
// block device; any invalid field fails the whole session.
void MedpController::addDrive(MEDPPacket& request) {
    Drive d;
    DriveReport& r = d.report;
    bool cd = request.getPacketType() == MEDPPacket::VDISK_REQUEST;
    int flags;
    if (cd) {
        auto& m = static_cast<VDiskRequest&>(request);
        r.diskId = m.getRemoteDiskId();
        r.blockSize = m.getBlockSize();
        r.capacity = static_cast<uint32_t>(m.getCapacity());
        flags = m.getDriveFlags();
        const unsigned char* toc = m.getTOC();
        int n = m.getTOCLength();
        // The table of contents starts with a 16-bit length of the bytes after it, so a 20-byte
        // table must start with 18.
        if (n < 4 || MEDPPacket::decodeShort(toc, 0) != n - 2)
            throw SessionFailure{"protocol error: map request with a table of contents of " + std::to_string(n) + " bytes that does not describe itself"};
        std::string hex;
        for (int i = 0; i < n; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", toc[i]);
            hex += b;
        }
        simLog("medp: disk %d table of contents %s", m.getRemoteDiskId(), hex.c_str());
    } else {
        auto& m = static_cast<VDiskRequest2&>(request);
        r.diskId = m.getRemoteDiskId();
        r.blockSize = m.getBlockSize();
        r.capacity = static_cast<uint32_t>(m.getCapacity());
        flags = m.getDriveFlags();
        // The block request also carries the capacity clamped to one byte: a 100-block medium
        // gives 100, and 256 blocks or more give 255.
        int clamped = r.capacity < 256 ? static_cast<int>(r.capacity) : 255;
        if (m.getClampedCapacity() != clamped)
            throw SessionFailure{"protocol error: map request byte 9 is " + std::to_string(m.getClampedCapacity()) + ", expected " + std::to_string(clamped)};
        simLog("medp: disk %d geometry %d/%d/%d", r.diskId, m.getCylinders(), m.getHeads(), m.getSectors());
    }
    r.cd = cd;
    // Bit 0 of the drive flags means read-only; any other set bit is rejected below.
    r.readOnly = (flags & 1) != 0;
    if (r.diskId < 0 || r.diskId >= static_cast<int>(config_.disks.size()))
        throw SessionFailure{"protocol error: map request for disk " + std::to_string(r.diskId) + ", which is not in the list"};
    int type = config_.disks[r.diskId].type;
    // A CD request must name a DISK_CD entry, and a block request must name a DISK_BLOCK or
    // DISK_USB entry.
    if (cd != (type == DISK_CD) || (!cd && type != DISK_BLOCK && type != DISK_USB))
        throw SessionFailure{"protocol error: " + std::string(cd ? "CD" : "block device") + " map request for disk " +
                             std::to_string(r.diskId) + " of type " + std::to_string(type)};
    for (const Drive& other : drives_)
        if (other.report.diskId == r.diskId)
            throw SessionFailure{"protocol error: disk " + std::to_string(r.diskId) + " mapped twice"};
    if (!validBlockSize(r.blockSize) || r.capacity == 0 || (flags & ~1) != 0)
        throw SessionFailure{"protocol error: map request for disk " + std::to_string(r.diskId) + " with block size " +
                             std::to_string(r.blockSize) + ", capacity " + std::to_string(r.capacity) + ", flags " + std::to_string(flags)};
    // The first unused expectation of a matching kind goes to this drive, so expectations pair
    // with drives in the order they are mapped; a drive that gets none is read without hashing or
    // verification.
    for (size_t i = 0; i < config_.expectations.size(); ++i)
        if (!expectationUsed_[i] && kindMatches(config_.expectations[i].kind, cd)) {
            expectationUsed_[i] = true;
            d.expectation = static_cast<int>(i);
            break;
        }
    simLog("medp: disk %d mapped as %s, %u blocks of %d bytes, %s", r.diskId, cd ? "cd" : "floppy", r.capacity,
           r.blockSize, r.readOnly ? "read-only" : "read/write");
    drives_.push_back(d);
}

// ---- login -----------------------------------------------------------------------------

void MedpController::login() {
    // Heartbeats before the login are counted and skipped; any other first packet than a login
    // fails the session.
    stream_.setTimeLimitMs(config_.ioTimeoutMs);
    std::unique_ptr<MEDPPacket> p;
    do {
        p = receiveRaw("the login request");
        if (p->getPacketType() == MEDPPacket::HEARTBEAT) heartbeats_++;
    } while (p->getPacketType() == MEDPPacket::HEARTBEAT);
    if (p->getPacketType() != MEDPPacket::LOGIN)
        throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " before the login"};
    auto& m = static_cast<LoginMessage&>(*p);

    // Both credentials are compared as 32-byte blocks, zero-padded or cut from the configured
    // password and the handshake random data; password "abc" becomes those three bytes followed by
    // 29 zeros.
    unsigned char passwordBlock[32] = {};
    std::memcpy(passwordBlock, config_.loginPassword.data(), std::min<size_t>(32, config_.loginPassword.size()));
    unsigned char randomBlock[32] = {};
    if (!hshkRandom_.empty()) std::memcpy(randomBlock, hshkRandom_.data(), std::min<size_t>(32, hshkRandom_.size()));
    bool userOk = m.getUserName() == config_.loginUser;
    // loginAuth limits which credential counts: RANDOM rules out the password and PASSWORD rules
    // out the random data; the random data counts only when handshake data exists.
    bool byPassword = std::memcmp(m.getAuthData(), passwordBlock, 32) == 0 && config_.loginAuth != LoginAuth::RANDOM;
    bool byRandom = !hshkRandom_.empty() && std::memcmp(m.getAuthData(), randomBlock, 32) == 0 &&
                    config_.loginAuth != LoginAuth::PASSWORD;
    bool accepted = userOk && (byPassword || byRandom);
    // A configured loginStatus of 0 or more overrides the verdict; otherwise the client gets 0
    // when accepted and 1 when refused.
    int status = config_.loginStatus >= 0 ? config_.loginStatus : (accepted ? 0 : 1);

    LoginResponse resp;
    resp.setLoginStatus(status);
    resp.setUserName(m.getUserName());
    send(resp);
    const char* how = !userOk ? "unknown user" : byPassword ? "password" : byRandom ? "random data" : "wrong credential";
    simLog("medp: login of user \"%s\" (%s), status %d", m.getUserName().c_str(), how, status);
    if (status == 0) return;
    // After a refusal the client ends its session.
    waitForClose(config_.ioTimeoutMs, "client kept the connection open after its login was refused");
    // Only a refusal forced by a positive configured status is intended; a refusal by the
    // credentials fails the session with the reason.
    if (config_.loginStatus > 0) {
        loginRefusedOnPurpose_ = true;
        return;
    }
    throw SessionFailure{std::string("login refused: ") + how};
}

// ---- drives ----------------------------------------------------------------------------

void MedpController::serveDrives() {
    // Drives wanted: the configured count, or else one per expectation and at least one. Every
    // mapped drive is processed once, including drives mapped during another drive's checks; only
    // when none is pending and fewer than wanted are done does it wait for another map request.
    size_t want = config_.drives >= 0 ? static_cast<size_t>(config_.drives)
                                      : std::max<size_t>(1, config_.expectations.size());
    size_t done = 0;
    for (;;) {
        auto pending = std::find_if(drives_.begin(), drives_.end(), [](const Drive& d) { return !d.done; });
        if (pending != drives_.end()) {
            processDrive(*pending);
            ++done;
            continue;
        }
        if (done >= want) return;
        std::unique_ptr<MEDPPacket> p = next("a map request", config_.ioTimeoutMs, Until::MAP);
        // next returns nullptr for a map request; any packet it returns here is unexpected.
        if (p) throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " while no request was outstanding"};
    }
}

// done is set first, so a failing drive is never picked again. The stress checks run first, then
// either the bad-block check (for drives of its kind) or the whole-medium read, then the write,
// past-end and device-status checks, each only when configured. A SessionFailure marks this drive
// failed before it is passed up.
void MedpController::processDrive(Drive& d) {
    d.done = true;
    try {
        if (config_.refusedFlood > 0) checkRefusedFlood(d);
        if (config_.hugeRead) checkHugeRead(d);
        if (config_.floodReads > 0) checkReadFlood(d);
        if (config_.badBlock >= 0 && kindMatches(config_.badBlockKind, d.report.cd))
            checkBadBlock(d);
        else
            readWhole(d);
        if (config_.write) checkWrite(d);
        if (config_.readPastEnd) checkPastEnd(d);
        if (config_.deviceStatus >= 0) checkDeviceStatus(d);
    } catch (const SessionFailure&) {
        d.report.failed = true;
        throw;
    }
}

// One request, fully collected before returning: the result is the client's closing status, and
// got holds the bytes delivered.
int MedpController::readRange(Drive& d, uint32_t offset, uint32_t count, const Sink& sink, uint64_t& got) {
    sendRead(d, offset, count);
    return collectRead(d, offset, count, sink, got);
}

void MedpController::sendRead(Drive& d, uint32_t offset, uint32_t count) {
    ReadRequest rq;
    rq.setRemoteDiskId(d.report.diskId);
    rq.setOffset(static_cast<int>(offset));
    rq.setBlockCount(static_cast<int>(count));
    rq.setMaxBlocksPerPacket(config_.maxBlocks);
    send(rq);
}

// Collects responses until a client status for this drive ends the read, and returns that status.
// Each response must be for this drive, start at the current pass, hold 1 to maxBlocks blocks with
// exactly blocks times block size bytes, and keep the total within the request.
int MedpController::collectRead(Drive& d, uint32_t offset, uint32_t count, const Sink& sink, uint64_t& got) {
    got = 0;
    // A client serves a request larger than its read buffer (megabytes) in passes; the
    // responses of each pass carry the block where that pass starts.
    uint64_t passOffset = offset;
    uint64_t passStartBytes = 0;
    const uint64_t bs = static_cast<uint64_t>(d.report.blockSize);
    // Texts only for failures: the common path builds none.
    auto at = [&] { return " for disk " + std::to_string(d.report.diskId) + " at block " + std::to_string(offset); };
    for (;;) {
        BlockAnswer a;
        // nextLean fills a and returns nullptr for a read response; any other packet comes back
        // decoded.
        std::unique_ptr<MEDPPacket> p = config_.leanReads ? nextLean(at, a) : next("read data" + at(), config_.ioTimeoutMs);
        if (p && p->getPacketType() == MEDPPacket::CLIENT_STATUS) {
            auto& s = static_cast<ClientStatusMessage&>(*p);
            if (s.getRemoteDiskId() != d.report.diskId)
                throw SessionFailure{"protocol error: status for disk " + std::to_string(s.getRemoteDiskId()) + " answers a read" + at()};
            return s.getStatus();
        }
        if (p && p->getPacketType() != MEDPPacket::READ_RESPONSE)
            throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " in answer to a read" + at()};
        if (p) {
            auto& r = static_cast<ReadResponse&>(*p);
            a = {r.getRemoteDiskId(), static_cast<uint32_t>(r.getOffset()), static_cast<uint32_t>(r.getBlockCount()),
                 r.getData(), static_cast<uint64_t>(r.getDataLength())};
        }
        const uint64_t blocks = a.blocks;
        const uint64_t from = a.offset;
        // A new pass starts when a response begins at the block right after all data so far and
        // the current pass carried at least 1 MiB. For 2048-byte blocks read from block 0 in 1 MiB
        // passes, after 1048576 bytes a response at block 512 starts the next pass.
        if (from != passOffset && from == offset + got / bs && got - passStartBytes >= CLIENT_MIN_PASS_BYTES) {
            passOffset = from;
            passStartBytes = got;
        }
        if (a.diskId != d.report.diskId || from != passOffset)
            throw SessionFailure{"protocol error: read response for disk " + std::to_string(a.diskId) + " block " +
                                 std::to_string(a.offset) + " answers a read" + at()};
        if (blocks == 0 || blocks > static_cast<uint64_t>(config_.maxBlocks))
            throw SessionFailure{"protocol error: read response of " + std::to_string(blocks) + " blocks (at most " +
                                 std::to_string(config_.maxBlocks) + " per packet)" + at()};
        if (a.dataLength != blocks * bs)
            throw SessionFailure{"protocol error: read response of " + std::to_string(blocks) + " blocks carries " +
                                 std::to_string(a.dataLength) + " bytes" + at()};
        // The total may not exceed the blocks asked for; a shorter total is allowed and judged by
        // the caller through got.
        if (got + blocks * bs > uint64_t(count) * bs)
            throw SessionFailure{"protocol error: more data than the " + std::to_string(count) + " blocks asked for" + at()};
        sink(a.data, static_cast<size_t>(a.dataLength));
        got += blocks * bs;
    }
}

namespace {

// A stream that first gives back a header already read, then reads on from the real one.
class HeaderReplay : public ZInputStream {
public:
    // Replays the header nextLean already read, so the normal receiver can decode the packet from
    // its first byte; only read and readFully work, the other reads return -1.
    HeaderReplay(const unsigned char* header, ZInputStream& rest) : header_(header), rest_(rest) {}
    int read(unsigned char* buf, int offset, int len) override {
        if (used_ < MEDPPacket::HEADER_SIZE) return take(buf + offset, len);
        return rest_.read(buf, offset, len);
    }
    int readFully(unsigned char* buf, int offset, int len) override {
        int n = used_ < MEDPPacket::HEADER_SIZE ? take(buf + offset, len) : 0;
        if (n == len) return len;
        // When the header runs out partway through the request, the rest comes from the real
        // stream, and success reports the whole length.
        return rest_.readFully(buf, offset + n, len - n) < 0 ? -1 : len;
    }
    int readInt(int&) override { return -1; }
    int readShort(short&) override { return -1; }
    int readByte(unsigned char&) override { return -1; }

private:
    int take(unsigned char* to, int len) {
        int n = std::min(len, MEDPPacket::HEADER_SIZE - used_);
        std::memcpy(to, header_ + used_, static_cast<size_t>(n));
        used_ += n;
        return n;
    }
    const unsigned char* header_;
    ZInputStream& rest_;
    int used_ = 0;
};

} // namespace

// Fast path for reads: a READ_RESPONSE is recognised from its header's magic and type, and its
// payload is read straight into scratch_, filling answer and returning nullptr. Any other packet
// is decoded through HeaderReplay and handled as next() does, and a packet for the caller is
// returned.
std::unique_ptr<MEDPPacket> MedpController::nextLean(const std::function<std::string()>& at, BlockAnswer& answer) {
    stream_.setTimeLimitMs(config_.ioTimeoutMs);
    for (;;) {
        unsigned char header[MEDPPacket::HEADER_SIZE];
        checkRecordEnd("the packet before");
        if (stream_.readFully(header, 0, MEDPPacket::HEADER_SIZE) < 0) {
            if (stop_ && *stop_) throw Stopped();
            if (stream_.timedOut()) throw SessionFailure{"timed out waiting for read data" + at()};
            throw ClientClosed{"read data" + at()};
        }
        checkRecordEnd("a packet header");
        framedPackets_++;
        if (std::memcmp(header, "MEDP", 4) == 0 && MEDPPacket::TYPE_FIELD.get(header) == MEDPPacket::READ_RESPONSE) {
            // Offset and count, then the data straight into the scratch buffer: no packet,
            // no copy, nothing computed over the data.
            const int payload = MEDPPacket::LENGTH_FIELD.get(header) - MEDPPacket::HEADER_SIZE;
            // The payload must hold at least the fixed offset and count fields and must fit the
            // simulator's payload limit.
            if (payload < BlockDataMessage::FIXED_PAYLOAD || payload > SIM_MAX_PAYLOAD)
                throw SessionFailure{"protocol error: read response with a payload of " + std::to_string(payload) + " bytes" + at()};
            // scratch_ is grown straight to the largest payload, so later responses reuse it;
            // answer.data points into it and stays valid only until the next read.
            if (scratch_.size() < static_cast<size_t>(payload)) scratch_.resize(SIM_MAX_PAYLOAD);
            if (stream_.readFully(scratch_.data(), 0, payload) < 0)
                throw SessionFailure{"connection lost in a read response" + at()};
            checkRecordEnd("the end of a read response");
            answer.diskId = MEDPPacket::DISK_ID_FIELD.get(header);
            // Offset and block count are the payload's first two 32-bit fields, and the data
            // follows them.
            answer.offset = static_cast<uint32_t>(MEDPPacket::decodeInt(scratch_.data(), 0));
            answer.blocks = static_cast<uint32_t>(MEDPPacket::decodeInt(scratch_.data(), 4));
            answer.data = scratch_.data() + BlockDataMessage::FIXED_PAYLOAD;
            answer.dataLength = static_cast<uint64_t>(payload - BlockDataMessage::FIXED_PAYLOAD);
            return nullptr;
        }
        // Anything else is decoded as usual, and what needs no answer is dealt with here.
        HeaderReplay replay(header, stream_);
        std::unique_ptr<MEDPPacket> p = receiveRaw("read data" + at(), replay);
        switch (p->getPacketType()) {
        case MEDPPacket::HEARTBEAT:
            heartbeats_++;
            break;
        case MEDPPacket::GET_VDISK_INFO:
            sendDiskList();
            break;
        case MEDPPacket::VDISK_REQUEST:
        case MEDPPacket::VDISK_REQUEST2:
            addDrive(*p);
            break;
        case MEDPPacket::LOGIN:
            throw SessionFailure{"protocol error: a second login request"};
        default:
            return p;
        }
        // The time limit is set again after a heartbeat or an answered request, since send()
        // replaces it.
        stream_.setTimeLimitMs(config_.ioTimeoutMs);
    }
}

// Reads the medium, or its first readBlocks blocks, in requests of readSize bytes and at least one
// block each, keeping up to inFlight requests outstanding. The data is hashed only when the drive
// has an expectation.
void MedpController::readWhole(Drive& d) {
    DriveReport& r = d.report;
    // readSize 65536 with 2048-byte blocks gives 32 blocks per request; a readSize below one block
    // still gives 1.
    const uint32_t perRequest = std::max<uint32_t>(1, static_cast<uint32_t>(config_.readSize / r.blockSize));
    Sha256 sha;
    // Without an expectation nothing is hashed, so the figure shows the transfer alone.
    const bool digest = d.expectation >= 0;
    const uint64_t end = config_.readBlocks >= 0 ? std::min<uint64_t>(r.capacity, config_.readBlocks) : r.capacity;
    auto start = std::chrono::steady_clock::now();
    // Up to inFlight requests stay outstanding. The client answers them in the order sent,
    // so the oldest one is always the one collected (collectRead matches disk and offset).
    struct Outstanding {
        uint64_t offset;
        uint32_t count;
    };
    std::deque<Outstanding> window;
    uint64_t nextOffset = 0;
    const size_t depth = static_cast<size_t>(std::max(1, config_.inFlight));
    // The window is refilled before each collection, so it stays full until the last request has
    // been sent.
    while (nextOffset < end || !window.empty()) {
        while (nextOffset < end && window.size() < depth) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(perRequest, end - nextOffset));
            sendRead(d, static_cast<uint32_t>(nextOffset), n);
            window.push_back({nextOffset, n});
            nextOffset += n;
        }
        const Outstanding head = window.front();
        window.pop_front();
        uint64_t got = 0;
        int status = collectRead(d, static_cast<uint32_t>(head.offset), head.count, [&](const uint8_t* p, size_t len) {
            if (digest) sha.update(p, len);
        }, got);
        r.bytesRead += got;
        // Any failed or short read ends the whole session, not only this drive's check.
        if (status != 0 || got != static_cast<uint64_t>(head.count) * r.blockSize)
            throw SessionFailure{"read of " + std::to_string(head.count) + " blocks at block " + std::to_string(head.offset) +
                                 " of disk " + std::to_string(r.diskId) + " ended with status " + std::to_string(status) +
                                 " after " + std::to_string(got) + " bytes"};
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!digest) return;  // "not checked"
    const std::string hex = sha.hex();
    const DriveExpectation& e = config_.expectations[d.expectation];
    uint64_t mediumBytes = static_cast<uint64_t>(r.capacity) * r.blockSize;
    // When the expectation names a file, the medium's full size must equal the file's size before
    // the hash is compared.
    if (!e.file.empty() && e.fileSize != mediumBytes) {
        r.verify = "MISMATCH (medium is " + std::to_string(mediumBytes) + " bytes, " + e.file + " is " + std::to_string(e.fileSize) + ")";
        r.failed = true;
    } else if (hex != e.sha256) {
        r.verify = "MISMATCH (sha256 " + hex + ", expected " + e.sha256 + ")";
        r.failed = true;
    } else {
        r.verify = "ok";
    }
}

// The next packet that needs the caller must be a client status for this drive.
int MedpController::awaitStatus(Drive& d, const char* what) {
    std::unique_ptr<MEDPPacket> p = next(std::string("the status of a ") + what, config_.ioTimeoutMs);
    auto* s = p->getPacketType() == MEDPPacket::CLIENT_STATUS ? static_cast<ClientStatusMessage*>(p.get()) : nullptr;
    if (!s || s->getRemoteDiskId() != d.report.diskId)
        throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " in answer to a " + what + " on disk " + std::to_string(d.report.diskId)};
    return s->getStatus();
}

// Splits a write into packets of at most (32767 - 8) / block size blocks, since offset and count
// take 8 payload bytes: 15 blocks of 2048 bytes or 63 of 512. Each packet waits for its status;
// writing goes on after a failure, and the first non-zero status is returned.
int MedpController::writeRange(Drive& d, uint32_t offset, uint32_t count, const std::vector<uint8_t>& data) {
    const int bs = d.report.blockSize;
    const uint32_t perPacket = std::max(1, (CLIENT_MAX_PAYLOAD - 8) / bs);
    int worst = 0;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = std::min(perPacket, count - done);
        VDiskWrite w;
        w.setRemoteDiskId(d.report.diskId);
        w.setOffset(static_cast<int>(offset + done));
        w.setBlockCount(static_cast<int>(n));
        w.setData(data.data() + static_cast<size_t>(done) * bs, static_cast<int>(n * bs));
        send(w);
        int status = awaitStatus(d, "write");
        if (status != 0 && worst == 0) worst = status;
        done += n;
    }
    return worst;
}

// Writes a pattern over writeBlocks blocks (at least 1, at most the medium) at writeOffset or
// mid-medium, reading the range back before and after. A read/write drive must return status 0 and
// read back the pattern; a read-only drive must refuse with a non-zero status and leave the data
// as it was.
void MedpController::checkWrite(Drive& d) {
    DriveReport& r = d.report;
    const uint32_t blocks = static_cast<uint32_t>(std::min<int64_t>(std::max(1, config_.writeBlocks), r.capacity));
    int64_t offset = config_.writeOffset >= 0 ? config_.writeOffset : r.capacity / 2;
    // The range is moved back to end within the medium: capacity 100, offset 99 and 4 blocks give
    // offset 96.
    offset = std::min<int64_t>(offset, static_cast<int64_t>(r.capacity) - blocks);
    const size_t bytes = static_cast<size_t>(blocks) * r.blockSize;
    auto readBack = [&](std::vector<uint8_t>& into) {
        into.clear();
        uint64_t got = 0;
        int status = readRange(d, static_cast<uint32_t>(offset), blocks,
                               [&](const uint8_t* p, size_t n) { into.insert(into.end(), p, p + n); }, got);
        if (status != 0 || into.size() != bytes)
            throw SessionFailure{"read-back of disk " + std::to_string(r.diskId) + " ended with status " + std::to_string(status)};
    };
    std::vector<uint8_t> before, after;
    readBack(before);
    std::vector<uint8_t> pattern(bytes);
    // Each pattern byte is computed from its absolute byte position on the medium.
    for (size_t i = 0; i < bytes; ++i) pattern[i] = writePatternByte(static_cast<uint64_t>(offset) * r.blockSize + i);
    int status = writeRange(d, static_cast<uint32_t>(offset), blocks, pattern);
    readBack(after);
    std::string where = std::to_string(blocks) + " blocks at block " + std::to_string(offset);
    if (!r.readOnly) {
        if (status == 0 && after == pattern) {
            r.write = "ok (" + where + ")";
        } else {
            r.write = "FAILED (" + where + ": status " + std::to_string(status) + (after == pattern ? "" : ", data differs") + ")";
            r.failed = true;
        }
    } else if (status != 0 && after == before) {
        r.write = "refused on the read-only drive (status " + std::to_string(status) + ")";
    } else {
        r.write = "FAILED (read-only drive: status " + std::to_string(status) + (after == before ? "" : ", data changed") + ")";
        r.failed = true;
    }
}

// A one-block read at block capacity, just past the last block, must be refused with a non-zero
// status and no data.
void MedpController::checkPastEnd(Drive& d) {
    uint64_t got = 0;
    int status = readRange(d, d.report.capacity, 1, [](const uint8_t*, size_t) {}, got);
    if (status != 0 && got == 0) {
        d.report.pastEnd = "refused (status " + std::to_string(status) + ")";
    } else {
        d.report.pastEnd = "FAILED (status " + std::to_string(status) + ", " + std::to_string(got) + " bytes)";
        d.report.failed = true;
    }
}

// Codes 6, 8 and 9 must unmap the drive, so the following read must fail with no data; with any
// other code, a one-block read at block 0 must be served whole. An unmapping sets
// unmappedByStatus, which lets releaseDrive accept a refused release.
void MedpController::checkDeviceStatus(Drive& d) {
    const int code = config_.deviceStatus;
    DeviceStatus ds;
    ds.setRemoteDiskId(d.report.diskId);
    ds.setStatus(code);
    send(ds);
    // The client answers no status report; a read shows what it did with the drive.
    bool unmaps = code == 6 || code == 8 || code == 9;
    uint64_t got = 0;
    int status = readRange(d, 0, 1, [](const uint8_t*, size_t) {}, got);
    bool served = status == 0 && got == static_cast<uint64_t>(d.report.blockSize);
    std::string text = std::to_string(code);
    if (unmaps && status != 0 && got == 0) {
        d.unmappedByStatus = true;
        d.report.deviceStatus = text + " unmapped the drive";
    } else if (!unmaps && served) {
        d.report.deviceStatus = text + " kept the drive";
    } else {
        d.report.deviceStatus = text + " FAILED (a read then ended with status " + std::to_string(status) + ")";
        d.report.failed = true;
    }
}

// ---- end of the session ------------------------------------------------------------------

void MedpController::releaseDrive(Drive& d) {
    // Sends the controller's release, then expects the client's release of the same disk or a
    // client status for it; anything else is a protocol error.
    VDiskRelease rel(MEDPPacket::VDISK_RELEASE_CONTROLLER);
    rel.setRemoteDiskId(d.report.diskId);
    send(rel);
    std::unique_ptr<MEDPPacket> p = next("the release of disk " + std::to_string(d.report.diskId), config_.ioTimeoutMs);
    if (p->getPacketType() == MEDPPacket::VDISK_RELEASE_CLIENT &&
        static_cast<VDiskRelease&>(*p).getRemoteDiskId() == d.report.diskId) {
        d.report.release = "released";
        return;
    }
    if (p->getPacketType() == MEDPPacket::CLIENT_STATUS && static_cast<ClientStatusMessage&>(*p).getRemoteDiskId() == d.report.diskId) {
        int status = static_cast<ClientStatusMessage&>(*p).getStatus();
        d.report.release = "release refused (status " + std::to_string(status) + ")";
        // Only a drive the client already unmapped may refuse.
        if (!d.unmappedByStatus || status == 0) d.report.failed = true;
        return;
    }
    throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " in answer to the release of disk " + std::to_string(d.report.diskId)};
}

// Returns once the client closes the connection. With FOREVER_MS and a heartbeat time-out, each
// wait lasts one heartbeat gap, so a silent client times out; any packet other than a heartbeat
// fails. On a time-out, failureIfOpen, when given, replaces the time-out message.
void MedpController::waitForClose(long ms, const char* failureIfOpen) {
    // An open-ended wait may require the client to show it is alive.
    const bool watchHeartbeats = ms == FOREVER_MS && config_.heartbeatTimeoutMs > 0;
    try {
        for (;;) {
            std::unique_ptr<MEDPPacket> p = watchHeartbeats
                ? next("a heartbeat (none for " + std::to_string(config_.heartbeatTimeoutMs / 1000) + " s)",
                       config_.heartbeatTimeoutMs, Until::HEARTBEAT)
                : next("the client to close the connection", ms);
            if (!p) continue;  // a heartbeat: the next gap starts
            throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " while waiting for the client to close"};
        }
    } catch (const ClientClosed&) {
        return;
    } catch (const SessionFailure& f) {
        if (stream_.timedOut() && failureIfOpen) throw SessionFailure{failureIfOpen};
        throw;
    }
}

// The medium was taken away during the session (a USB stick pulled out): reads at its start
// and at its end must fail rather than bring data, and the client must stay to answer them.
void MedpController::checkLost(Drive& d) {
    DriveReport& r = d.report;
    std::string verdict = "ok";
    // The medium's first and last block; either read that brings data or reports status 0 fails
    // the drive.
    for (uint32_t block : {0u, r.capacity > 0 ? r.capacity - 1 : 0u}) {
        uint64_t got = 0;
        const int status = readRange(d, block, 1, [](const uint8_t*, size_t) {}, got);
        simLog("medp: disk %d, medium gone: read at block %u: status %d after %llu bytes", r.diskId, block, status,
               static_cast<unsigned long long>(got));
        if (status == 0 || got > 0) verdict = "FAILED (a read at block " + std::to_string(block) + " brought data)";
    }
    r.lost = verdict;
    if (verdict != "ok") r.failed = true;
}

// Runs after all drives: it waits for an expected heartbeat not yet seen, then for the finishWhen
// file (polled every 100 ms, at most the I/O time-out) followed by the lost-medium checks, then
// ends the session as configured.
void MedpController::finish() {
    if (config_.expectHeartbeat && heartbeats_ == 0) {
        std::unique_ptr<MEDPPacket> p = next("a heartbeat", config_.ioTimeoutMs, Until::HEARTBEAT);
        if (p) throw SessionFailure{"protocol error: " + p->getDisplayMessage() + " while waiting for a heartbeat"};
    }
    if (!config_.finishWhen.empty()) {
        simLog("medp: drives checked, waiting for %s before finishing", config_.finishWhen.c_str());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.ioTimeoutMs);
        while (access(config_.finishWhen.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw SessionFailure{"no " + config_.finishWhen + " within the answer time-out"};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (config_.expectLost)
            for (Drive& d : drives_) checkLost(d);
    }
    // framedPackets_ counts the packets whose header and end were checked against record
    // boundaries.
    if (config_.checkRecords && stream_.tls())
        simLog("medp: record framing ok: %llu packets, each header alone in its TLS record",
               static_cast<unsigned long long>(framedPackets_));
    else if (config_.checkRecords)
        simLog("medp: record framing not checked (no TLS)");
    // CLOSE closes from this side. NONE and RELEASE_ONE leave the close to the client with no
    // limit, watching heartbeats if configured. RELEASE_ALL gives the client 5 s to close once
    // every drive was released, and no limit otherwise.
    switch (config_.finish) {
    case Finish::CLOSE:
        stream_.close();
        return;
    case Finish::RELEASE_ONE:
        if (!drives_.empty()) releaseDrive(drives_.front());
        waitForClose(FOREVER_MS, nullptr);
        return;
    case Finish::NONE:
        waitForClose(FOREVER_MS, nullptr);
        return;
    case Finish::RELEASE_ALL: {
        bool all = true;
        for (Drive& d : drives_) {
            releaseDrive(d);
            all = all && d.report.release == "released";
        }
        // The release of the last mapped medium ends the client's session.
        if (all) waitForClose(CLOSE_AFTER_RELEASE_MS, "client kept the connection open after the last release");
        else waitForClose(FOREVER_MS, nullptr);
        return;
    }
    }
}

} // namespace sim
