// The controller's side of one MEDP session: checks the login, lists the virtual disks,
// and puts every drive the client maps through the scenario (whole-medium read against
// the expected digest, write check, past-end read, status report), then releases the
// drives as asked. Runs on the thread that accepted the connection.
#pragma once

#include "medp/drive_report.h"
#include "medp/scenario.h"
#include "protocol/MEDPPacket.h"
#include "protocol/PacketReceiver.h"
#include "server_stream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// A check that ends the session on purpose (the connection is closed), as a success.
struct EndedByCheck {
    std::string outcome;
};

struct SessionResult {
    bool completed = false;  // the scenario ran to its end
    bool failed = false;     // a check failed or the client broke the protocol
    std::string outcome;     // what happened, for the summary line
    std::vector<DriveReport> drives;
    int heartbeats = 0;
    bool ok() const { return completed && !failed; }
};

class MedpController {
public:
    // hshkRandom: the random data this side sent in the set-up exchange (the client's
    // credential when it logs in without a password).
    MedpController(ServerStream& stream, const ScenarioConfig& config, std::vector<uint8_t> hshkRandom,
                   const std::atomic<bool>* stop);
    SessionResult run();

private:
    struct Drive {
        DriveReport report;
        int expectation = -1;
        bool done = false;
        bool unmappedByStatus = false;
    };
    using Sink = std::function<void(const uint8_t*, size_t)>;

    void login();
    void serveDrives();
    void processDrive(Drive& d);
    void readWhole(Drive& d);
    void checkWrite(Drive& d);
    void checkPastEnd(Drive& d);
    void checkDeviceStatus(Drive& d);
    // Clients that must hold back (medp_stress_checks.cpp): one read of 0x7FFFFFFF blocks,
    // and a flood of reads left unanswered for a while.
    void checkHugeRead(Drive& d);
    void checkReadFlood(Drive& d);
    // Reads for a disk nobody mapped, sent without collecting one answer: a client that
    // holds back (TCP pushes back) ends the session here (EndedByCheck); one that takes them
    // all must answer each with a refusal.
    void checkRefusedFlood(Drive& d);
    // A medium that cannot be read at one block (medp_bad_block_check.cpp): read whole, the
    // reads that touch that block must fail, every other one must bring the right data.
    void checkBadBlock(Drive& d);
    void checkLost(Drive& d);
    // A sink that compares the data with the drive's expectation file from block offset on
    // (does nothing without a file); mismatches are counted in bad.
    Sink fileComparer(Drive& d, uint32_t offset, uint64_t& bad);
    void finish();
    void releaseDrive(Drive& d);
    void waitForClose(long ms, const char* failureIfOpen);

    // One request: returns the client's status; got counts the data bytes.
    int readRange(Drive& d, uint32_t offset, uint32_t count, const Sink& sink, uint64_t& got);
    // The two halves of readRange, for requests sent before their answers are collected.
    void sendRead(Drive& d, uint32_t offset, uint32_t count);
    int collectRead(Drive& d, uint32_t offset, uint32_t count, const Sink& sink, uint64_t& got);
    int writeRange(Drive& d, uint32_t offset, uint32_t count, const std::vector<uint8_t>& data);
    int awaitStatus(Drive& d, const char* what);

    // What else ends a wait for the next message (with a null result).
    enum class Until { MESSAGE, HEARTBEAT, MAP };
    // The next message that needs an answer from the scenario; heartbeats, disk list
    // requests and map requests are handled on the way.
    std::unique_ptr<MEDPPacket> next(const std::string& waitingFor, long ms, Until until = Until::MESSAGE);
    std::unique_ptr<MEDPPacket> receiveRaw(const std::string& waitingFor);
    std::unique_ptr<MEDPPacket> receiveRaw(const std::string& waitingFor, ZInputStream& from);
    // A read response's fields, wherever they were read from.
    struct BlockAnswer {
        int diskId = -1;
        uint32_t offset = 0;
        uint32_t blocks = 0;
        const uint8_t* data = nullptr;
        uint64_t dataLength = 0;
    };
    // With leanReads: the next message, except that a read response is read into the
    // scratch buffer and described by answer (the result is then null). at: the failure text.
    std::unique_ptr<MEDPPacket> nextLean(const std::function<std::string()>& at, BlockAnswer& answer);
    // With checkRecords: throws unless what was read so far ends a TLS record.
    void checkRecordEnd(const char* after);
    void addDrive(MEDPPacket& request);
    void sendDiskList();
    void send(MEDPPacket& p);
    static std::vector<unsigned char> encode(MEDPPacket& p);
    // Raw bytes; false when the client took them not all within ms (the stream is then
    // unusable), throws like send on other failures.
    bool sendWithin(const unsigned char* bytes, size_t n, long ms, const char* what);

    ServerStream& stream_;
    const ScenarioConfig& config_;
    std::vector<uint8_t> hshkRandom_;
    const std::atomic<bool>* stop_;
    PacketReceiver receiver_;
    std::deque<Drive> drives_;  // in map order; a deque keeps references valid while it grows
    std::vector<bool> expectationUsed_;
    int heartbeats_ = 0;
    bool loginRefusedOnPurpose_ = false;
    std::vector<uint8_t> scratch_;  // read data that is only counted (leanReads)
    uint64_t framedPackets_ = 0;    // packets whose records were checked (checkRecords)
};

} // namespace sim
