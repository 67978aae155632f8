// A medium that cannot be read at one block (a CD with a scratch, say): the client must report
// the reads that touch it as failed, serve every other read whole and right, and go on.
#include "medp/medp_controller.h"
#include "sim_log.h"

#include <algorithm>
#include <chrono>

namespace sim {

void MedpController::checkBadBlock(Drive& d) {
    DriveReport& r = d.report;
    const uint64_t bad = static_cast<uint64_t>(config_.badBlock);
    const uint64_t bs = static_cast<uint64_t>(r.blockSize);
    if (bad >= r.capacity) {
        r.verify = "FAILED (block " + std::to_string(bad) + " is beyond the medium)";
        r.failed = true;
        return;
    }
    uint64_t mismatches = 0;
    int refused = 0;
    std::string problems;
    auto readAndJudge = [&](uint64_t offset, uint32_t count) {
        uint64_t got = 0;
        const int status = readRange(d, static_cast<uint32_t>(offset), count, fileComparer(d, static_cast<uint32_t>(offset), mismatches), got);
        const bool touches = offset <= bad && bad < offset + count;
        simLog("medp: read of %u blocks at block %llu: status %d after %llu bytes%s", count,
               static_cast<unsigned long long>(offset), status, static_cast<unsigned long long>(got),
               touches ? " (touches the bad block)" : "");
        r.bytesRead += got;
        const std::string at = " at block " + std::to_string(offset);
        if (touches) {
            if (status == 0 || got > (bad - offset) * bs)
                problems += "; the read" + at + " claimed the bad block";
            else
                ++refused;
        } else if (status != 0 || got != count * bs) {
            problems += "; the read" + at + " failed with status " + std::to_string(status);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const uint32_t perRequest = std::max<uint32_t>(1, static_cast<uint32_t>(config_.readSize / r.blockSize));
    for (uint64_t offset = 0; offset < r.capacity; offset += perRequest)
        readAndJudge(offset, static_cast<uint32_t>(std::min<uint64_t>(perRequest, r.capacity - offset)));
    // The block alone, and single blocks near it: the drive goes on serving after the failure.
    readAndJudge(bad, 1);
    if (bad >= 2) readAndJudge(bad - 2, 1);
    if (bad + 2 < r.capacity) readAndJudge(bad + 2, 1);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mismatches) problems += "; " + std::to_string(mismatches) + " answers differ from the expectation";
    if (problems.empty()) {
        r.verify = "ok (block " + std::to_string(bad) + " refused by " + std::to_string(refused) +
                   " reads, every other read whole and right)";
    } else {
        r.verify = "FAILED" + problems;
        r.failed = true;
    }
}

} // namespace sim
