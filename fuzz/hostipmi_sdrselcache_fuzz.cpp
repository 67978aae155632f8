// The stand-in host library's SDR and SEL caches, filled by walking the BMC's repository and
// log over arbitrary replies (the BMC side is the input: a status choice, a length and the
// bytes of each reply). The walk and every read from the cache afterwards must stay inside
// their buffers: an SDR is read as 64 bytes, a SEL entry as 16, the handle list as its count.
#include "hstipm_util.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t* gData;
size_t gSize, gAt;

uint8_t next() { return gAt < gSize ? gData[gAt++] : 0; }

} // namespace

namespace hstipm {

Reply call(uint8_t, uint8_t, const vmcodec::Bytes&, int32_t) {
    Reply r;
    if (gAt >= gSize) return r; // no more answers: a time-out
    const uint8_t kind = next();
    if (kind % 13 == 0) return r;
    r.status = kind % 7 == 0 ? kCcBase + (kind % 2 ? 0xCB : 0xC1) : 0;
    const size_t n = next() % 40;
    for (size_t i = 0; i < n; ++i) r.data.push_back(next());
    return r;
}

} // namespace hstipm

namespace {

volatile uint8_t gSink;

void touch(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) gSink = gSink + p[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gData = data;
    gSize = size;
    gAt = 0;
    if (HSTIPMSDRCacheAttach() == 0) {
        const u32 count = HSTIPMGetNumSDREntries();
        for (u32 i = 0; i <= count + 1; ++i) {
            if (u8* sdr = HSTIPMGetSDRByIndex(i)) {
                touch(sdr, 64);
                std::free(sdr);
            }
        }
        if (u8* list = HSTIPMGetSDRHandleList()) {
            u32 n = 0;
            std::memcpy(&n, list, 4);
            for (u32 i = 0; i < n; ++i) {
                u16 handle = static_cast<u16>(list[4 + 2 * i] | (list[5 + 2 * i] << 8));
                if (const u8* sdr = HSTIPMGetSDR(handle)) touch(sdr, 64);
            }
            std::free(list);
        }
    }
    if (HSTIPMSELCacheAttach() == 0) {
        const u32 count = HSTIPMGetNumSELEntries();
        for (u32 i = 0; i <= count + 1; ++i) {
            if (u8* sel = HSTIPMGetSELEntryByIndex(i)) {
                touch(sel, 16);
                std::free(sel);
            }
        }
    }
    u8 progress = 0;
    HSTIPMClearSEL(0xAA, &progress);
    HSTIPMSDRCacheDetach();
    HSTIPMSELCacheDetach();
    return 0;
}
