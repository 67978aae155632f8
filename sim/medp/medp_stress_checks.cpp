// Checks for a client that must hold back: a read far larger than the medium, a flood of
// reads whose answers are not collected for a while, and a flood of reads it must refuse
// whose answers are never collected. Either would make a client that queues
// every answer grow without bound; the data must still arrive whole and in order.
#include "medp/medp_controller.h"

#include "protocol/ClientStatusMessage.h"
#include "protocol/ReadRequest.h"
#include "sim_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace sim {

namespace {

// The expectation file, open for as long as the comparer that reads it lives.
struct ExpectationFile {
    int fd;
    explicit ExpectationFile(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ExpectationFile() {
        if (fd >= 0) close(fd);
    }
    ExpectationFile(const ExpectationFile&) = delete;
    ExpectationFile& operator=(const ExpectationFile&) = delete;
};

} // namespace

MedpController::Sink MedpController::fileComparer(Drive& d, uint32_t offset, uint64_t& bad) {
    if (d.expectation < 0 || config_.expectations[d.expectation].file.empty())
        return [](const uint8_t*, size_t) {};
    auto file = std::make_shared<ExpectationFile>(config_.expectations[d.expectation].file);
    auto position = std::make_shared<uint64_t>(uint64_t(offset) * d.report.blockSize);
    return [file, position, &bad](const uint8_t* p, size_t n) {
        std::vector<uint8_t> want(n);
        ssize_t r = file->fd >= 0 ? pread(file->fd, want.data(), n, static_cast<off_t>(*position)) : -1;
        if (r != static_cast<ssize_t>(n) || std::memcmp(want.data(), p, n) != 0) ++bad;
        *position += n;
    };
}

void MedpController::checkHugeRead(Drive& d) {
    DriveReport& r = d.report;
    uint64_t bad = 0, got = 0;
    const uint32_t huge = 0x7FFFFFFF;
    sendRead(d, 0, huge);
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.collectPauseMs));
    int status = collectRead(d, 0, huge, fileComparer(d, 0, bad), got);
    const uint64_t medium = uint64_t(r.capacity) * r.blockSize;
    std::string text = "huge read " + std::to_string(got) + " bytes, status " + std::to_string(status);
    if (got == medium && status != 0 && bad == 0) {
        r.stress += "huge read ok";
    } else {
        r.stress += "huge read FAILED (" + text + (bad ? ", data differs" : "") + ")";
        r.failed = true;
    }
    simLog("medp: %s", text.c_str());
}

void MedpController::checkReadFlood(Drive& d) {
    DriveReport& r = d.report;
    const uint32_t perRequest = std::max<uint32_t>(1, static_cast<uint32_t>(config_.readSize / r.blockSize));
    const uint32_t count = std::min<uint32_t>(perRequest, r.capacity);
    const uint32_t span = r.capacity - count + 1;
    auto offsetOf = [&](int i) { return static_cast<uint32_t>((uint64_t(i) * count) % span); };
    for (int i = 0; i < config_.floodReads; ++i) sendRead(d, offsetOf(i), count);
    simLog("medp: %d reads of %u blocks sent; collecting after %d ms", config_.floodReads, count, config_.collectPauseMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.collectPauseMs));
    uint64_t bad = 0;
    int failures = 0;
    for (int i = 0; i < config_.floodReads; ++i) {
        uint64_t got = 0;
        int status = collectRead(d, offsetOf(i), count, fileComparer(d, offsetOf(i), bad), got);
        if (status != 0 || got != uint64_t(count) * r.blockSize) ++failures;
    }
    if (!r.stress.empty()) r.stress += ", ";
    if (failures == 0 && bad == 0) {
        r.stress += "read flood ok";
    } else {
        r.stress += "read flood FAILED (" + std::to_string(failures) + " reads short, " + std::to_string(bad) +
                    " chunks differ)";
        r.failed = true;
    }
}

void MedpController::checkRefusedFlood(Drive& d) {
    DriveReport& r = d.report;
    // No disk of the list has this id, so every read must be refused.
    const int unlisted = static_cast<int>(config_.disks.size()) + 7;
    ReadRequest rq;
    rq.setRemoteDiskId(unlisted);
    rq.setOffset(0);
    rq.setBlockCount(1);
    rq.setMaxBlocksPerPacket(config_.maxBlocks);
    const std::vector<unsigned char> one = encode(rq);
    // Sent in batches of whole requests; a batch the client does not take within this long
    // means it holds back.
    const int perBatch = 512;
    const long holdBackMs = 3000;
    std::vector<unsigned char> batch;
    for (int i = 0; i < perBatch; ++i) batch.insert(batch.end(), one.begin(), one.end());
    int sent = 0;
    while (sent < config_.refusedFlood) {
        const int n = std::min(perBatch, config_.refusedFlood - sent);
        if (!sendWithin(batch.data(), n * one.size(), holdBackMs, "a refused-read flood")) {
            // A batch stuck half-written cannot be taken back: the session ends here.
            simLog("medp: client held back after %d of %d refused reads; closing", sent, config_.refusedFlood);
            r.stress += std::string(r.stress.empty() ? "" : ", ") + "refused flood held back";
            stream_.close();
            throw EndedByCheck{"closed after the client held back a refused-read flood"};
        }
        sent += n;
    }
    simLog("medp: %d refused reads sent; collecting after %d ms", sent, config_.collectPauseMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.collectPauseMs));
    int wrong = 0;
    for (int i = 0; i < sent; ++i) {
        std::unique_ptr<MEDPPacket> p = next("a refusal of a read for disk " + std::to_string(unlisted), config_.ioTimeoutMs);
        auto* status = p->getPacketType() == MEDPPacket::CLIENT_STATUS ? static_cast<ClientStatusMessage*>(p.get()) : nullptr;
        if (!status || status->getRemoteDiskId() != unlisted || status->getStatus() == 0) ++wrong;
    }
    if (!r.stress.empty()) r.stress += ", ";
    if (wrong == 0) {
        r.stress += "refused flood answered";
    } else {
        r.stress += "refused flood FAILED (" + std::to_string(wrong) + " answers not a refusal)";
        r.failed = true;
    }
}

} // namespace sim
