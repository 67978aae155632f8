// The extended configuration command (read and write of a controller parameter addressed by
// token and index, moved in chunks) and the controller status probe.
#define RAC_MODULE "racext"
#include "racext_secrets.h"
#include "racipmi_ops.h"
#include "tracelog.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr u8 kOemNetFnLun = 0xB8; // OEM/Group network function 2Eh, LUN 0
// The parameter header, as setRacExtCfgParam builds it: the total length as a little-endian 16-bit
// value, one header byte, then a little-endian 16-bit mask. A read asks for these bytes first, and
// the data begins at this offset.
constexpr u16 kHeaderLen = 5;
// The most bytes asked for in one read request after the header.
constexpr u8 kMaxChunk = 16;
constexpr u8 kControllerStatusSensor = 112;
// The token getRacInitStatus reads, at index 0, into a one-byte buffer.
constexpr u8 kInitStatusToken = 26;

// Trace only. The reservation ID and channel are shown as 0 to match the zeros readChunk passes.
void traceReadRequest(u8 token, u8 index, u16 offset, u8 count) {
    RAC_DEBUG("\nHSTIPMGetRACExtendedConfigParam:0\nIpmiRacRSSA: 0x%02X \nChannel Number: 0x%02X "
              "\nNetFn/LUn: 0x%02X\n",
              g_IpmiRacRSSA, 0, kOemNetFnLun);
    for (int i = 0; i < 3; ++i) RAC_DEBUG("RacIANA[%d]: 0x%02X\n", i, IPMI_RAC_IANA[i]);
    RAC_DEBUG("Reservation ID: 0x%02X \nToken: 0x%02X \nIndex: 0x%02X \nOffset: 0x%02X "
              "\nBytes to read: 0x%02X \n\n",
              0, token, index, offset, count);
}

// The dump of a read reply: its count byte, then the bytes from wire offset `offset` on, the
// secret ones hidden.
void dumpChunk(const u8* reply, u8 shown, u16 offset, RacSecretBytes& secrets) {
    // Index 0 is the count byte and stays unflagged; the 255 further entries cover any u8 count.
    // classify is given the chunk's wire offset along with its bytes.
    bool secret[1 + 255] = {};
    secrets.classify(reply + 1, shown, offset, secret + 1);
    racTraceHexDumpRedacted(TRACELOG_LEVEL_DEBUG, "Returned data:\n", reply, 1u + shown, secret);
}

// One read request under the extended retry rule. On success reply holds the host buffer.
unsigned readChunk(VexaEntryTable* t, u8 token, u8 index, u16 offset, u8 count, VexaBuffer& reply,
                   RacSecretBytes& secrets) {
    traceReadRequest(token, index, offset, count);
    u32 status = 0;
    // Each try replaces the held buffer with the new one. The second callback traces the
    // completion code of the try that failed and the number of tries left.
    status = racRetry(
        kRacExtRetry,
        [&] {
            reply.reset(t->fpHSTIPMGetRACExtendedConfigParameter(
                0, static_cast<u8>(g_IpmiRacRSSA), 0, kOemNetFnLun, IPMI_RAC_IANA, 0, token, index,
                offset, count, &status, VEXA_TIMEOUT));
            return status;
        },
        [&](int left) {
            RAC_DEBUG("\nHSTIPMGetRACExtendedConfigParam failed with IPMI Completion Code: 0x%02X -- %s\n\n",
                      status, getIpmiCompletionCodeStr(status));
            RAC_DEBUG("\nCommand Retry count: %d\n\n", left);
        });
    // A zero status with no buffer also fails, so on success reply.get()[0] can be read.
    if (status != 0 || !reply) {
        RAC_ERROR("\nHSTIPMGetRACExtendedConfigParam failed with IPMI Completion Code: 0x%02X -- %s\n\n",
                  status, getIpmiCompletionCodeStr(status));
        return RACIPMI_CMD_FAILED;
    }
    // The count byte says how many bytes follow; more than were asked for is a broken reply
    // (and would overrun the caller's buffer).
    // The count byte is checked first: only the bytes asked for are known to be there, even
    // for the trace's dump.
    u8 got = reply.get()[0];
    // Asking for 16 bytes and getting a count of 20 fails, and the dump shows only the 16 bytes
    // asked for.
    if (got > count) {
        dumpChunk(reply.get(), count, offset, secrets);
        RAC_ERROR("\nHSTIPMGetRACExtendedConfigParam returned %u bytes for %u requested\n\n", got, count);
        return RACIPMI_CMD_FAILED;
    }
    dumpChunk(reply.get(), got, offset, secrets);
    return RACIPMI_SUCCESS;
}

} // namespace

extern "C" {

unsigned getRacExtCfgParam(RacIpmiPrivateData* pd, u8 token, u8 index, u16 capacity, u16* length,
                           u8* dest) {
    RAC_TRACE_FN(__func__);
    // length is zeroed before the checks, so any failure with a non-null length reports 0 bytes.
    // After that it counts the bytes copied into dest.
    if (length != nullptr) *length = 0;
    if (pd == nullptr || pd->pVexa == nullptr || length == nullptr || dest == nullptr ||
        pd->pVexa->fpHSTIPMGetRACExtendedConfigParameter == nullptr)
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    VexaEntryTable* t = pd->pVexa;

    VexaBuffer reply(t);
    RacSecretBytes secrets(token, index);
    unsigned st = readChunk(t, token, index, 0, kHeaderLen, reply, secrets);
    if (st != RACIPMI_SUCCESS) return racResult(__func__, st);
    u8 got = reply.get()[0];
    // The count must cover bytes 1 and 2 of the reply, which hold the little-endian total length.
    if (got < 2) { // the total length is not even there
        RAC_ERROR("\nHSTIPMGetRACExtendedConfigParam returned a short header\n\n");
        return racResult(__func__, RACIPMI_CMD_FAILED);
    }
    u16 total = static_cast<u16>(reply.get()[1] | (reply.get()[2] << 8));
    if (total < got) {
        RAC_ERROR("\nExtended parameter length 0x%02X is shorter than its header\n\n", total);
        return racResult(__func__, RACIPMI_CMD_FAILED);
    }
    // The total includes the header bytes already received. A total of 37 with a five-byte header
    // leaves 32 to read, and that must fit capacity before any data is read.
    u16 remaining = static_cast<u16>(total - got);
    if (remaining > capacity) return racResult(__func__, RACIPMI_BUF_TOO_SMALL);

    u16 offset = kHeaderLen;
    // With 20 remaining, the first request asks for 16, then 4. A short reply leaves chunk at 16
    // while at least 16 remain, so the next request simply asks again from the new offset.
    u8 chunk = remaining < kMaxChunk ? static_cast<u8>(remaining) : kMaxChunk;
    while (remaining != 0) {
        st = readChunk(t, token, index, offset, chunk, reply, secrets);
        if (st != RACIPMI_SUCCESS) return racResult(__func__, st);
        u8 n = reply.get()[0];
        if (n == 0) { // the controller stopped sending while data remains
            RAC_ERROR("\nHSTIPMGetRACExtendedConfigParam returned no data at offset 0x%02X, "
                      "0x%02X bytes missing\n\n",
                      offset, remaining);
            return racResult(__func__, RACIPMI_CMD_FAILED);
        }
        // readChunk has checked that n is at most chunk, which is at most remaining, so the copies
        // together stay within the capacity checked above.
        std::memcpy(dest + *length, reply.get() + 1, n);
        *length = static_cast<u16>(*length + n);
        offset = static_cast<u16>(offset + n);
        remaining = static_cast<u16>(remaining - n);
        if (remaining < chunk) chunk = static_cast<u8>(remaining);
        // Releases this chunk's buffer before the next request reuses reply.
        reply.reset();
    }
    return RACIPMI_SUCCESS;
}

unsigned setRacExtCfgParam(RacIpmiPrivateData* pd, u8 token, u8 index, u8 header, u16 mask,
                           u16 dataLen, const u8* data) {
    RAC_TRACE_FN(__func__);
    // The limit keeps dataLen plus the header within 16 bits: dataLen 0xFFFA gives a total of
    // 0xFFFF.
    if (pd == nullptr || pd->pVexa == nullptr || (data == nullptr && dataLen != 0) ||
        dataLen > 0xFFFF - kHeaderLen || pd->pVexa->fpHSTIPMSetRACExtendedConfigParameter == nullptr)
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    VexaEntryTable* t = pd->pVexa;
    u16 total = static_cast<u16>(dataLen + kHeaderLen);
    u8* buf = static_cast<u8*>(std::calloc(total, 1));
    if (buf == nullptr) return racResult(__func__, RACIPMI_MEM_ALLOC_FAILED);
    // The buffer is the header, then the data. dataLen 3 with mask 0x0102 gives 08 00, the header
    // byte, 02 01, then the three data bytes.
    buf[0] = static_cast<u8>(total & 0xFF);
    buf[1] = static_cast<u8>(total >> 8);
    buf[2] = header;
    buf[3] = static_cast<u8>(mask & 0xFF);
    buf[4] = static_cast<u8>(mask >> 8);
    if (dataLen) std::memcpy(buf + kHeaderLen, data, dataLen);

    RAC_DEBUG("\nHSTIPMSetRACExtendedConfigParam:\nReservation ID: 0x%02X \nToken: 0x%02X \n"
              "Index: 0x%02X \nOffset: 0x%02X \nBytes to write: 0x%02X \n\n",
              0, token, index, 0, total);
    // The flags array is allocated without throwing; if that fails, a null pointer reaches the
    // dump.
    std::unique_ptr<bool[]> secret(new (std::nothrow) bool[total]);
    RacSecretBytes secrets(token, index);
    if (secret) secrets.classify(buf, total, 0, secret.get());
    // Without room for the flags every byte is hidden.
    racTraceHexDumpRedacted(TRACELOG_LEVEL_DEBUG, "Data to be set:\n", buf, total, secret.get());
    u16 written = 0;
    // The whole buffer goes in one request at offset 0, and written receives the host's count.
    u32 status = racRetry(
        kRacExtRetry,
        [&] {
            return t->fpHSTIPMSetRACExtendedConfigParameter(0, 0, kOemNetFnLun,
                                                            static_cast<u8>(g_IpmiRacRSSA),
                                                            IPMI_RAC_IANA, 0, token, index, 0, total,
                                                            &written, 0, buf, VEXA_TIMEOUT);
        },
        [&](int left) { RAC_DEBUG("IPMI Timeout occured. Retry count: %d\n\n", left); });
    // The buffer is released right after the call, whatever its status.
    std::free(buf);
    if (status != 0) {
        RAC_ERROR("\nHSTIPMSetRacExtCfgParam failed with status: 0x%02X -- %s\n\n", status,
                  getIpmiCompletionCodeStr(status));
        // Only for tokens 14 and 20 does a not-present status become RACIPMI_SD_ABSENT_OR_WP;
        // every other failure is RACIPMI_CMD_FAILED.
        unsigned st = ((token == 14 || token == 20) && status == VEXA_STATUS_NOT_PRESENT)
                          ? RACIPMI_SD_ABSENT_OR_WP
                          : RACIPMI_CMD_FAILED;
        return racResult(__func__, st);
    }
    return RACIPMI_SUCCESS;
}

unsigned getRacStatus(RacIpmi* pRacIpmi, uint32_t* statusWord) {
    RAC_TRACE_OP(__func__);
    VexaEntryTable* t = racVexa(pRacIpmi);
    // Both host entry points must exist before any call is made.
    if (t == nullptr || statusWord == nullptr || t->fpHSTIPMGetBMCSlaveAddress == nullptr ||
        t->fpHSTIPMGetSensorReading == nullptr)
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);

    unsigned st = RACIPMI_SUCCESS;
    // The host's slave address is truncated to 8 bits and is the address of the sensor request.
    u8 rsSA = static_cast<u8>(t->fpHSTIPMGetBMCSlaveAddress());
    RAC_DEBUG("Slave Address: %x\n\n", rsSA);
    RAC_DEBUG("\nHSTIPMGetSensorReading:\nrsSA: 0x%02X\nchannelNumber: 0x%02X\nsensorNumber: 0x%02X\n\n",
              rsSA, 0, kControllerStatusSensor);
    VexaBuffer reply(t);
    u32 status = 0;
    status = racRetry(
        kRacStdRetry,
        [&] {
            reply.reset(t->fpHSTIPMGetSensorReading(rsSA, 0, kControllerStatusSensor, &status,
                                                    VEXA_TIMEOUT));
            return status;
        },
        [&](int left) { RAC_DEBUG("IPMI Timeout occured. Retry count: %d\n\n", left); });
    if (status != 0) {
        RAC_ERROR("\nHSTIPMGetSensorReading IPMI Completion Code: 0x%02X -- %s\n\n", status,
                  getIpmiCompletionCodeStr(status));
        st = RACIPMI_CMD_FAILED;
    } else if (!reply) {
        RAC_ERROR("\nHSTIPMGetSensorReading failed to return any data\n\n");
        st = RACIPMI_CMD_FAILED;
    } else {
        // Byte 2 of the reading decides the result. It is also stored in ameaPresent, which
        // getRacType reads later.
        RAC_DUMP("Returned data:\n", reply.get(), 4);
        u8 adapter = reply.get()[2];
        ameaPresent = adapter;
        RAC_DEBUG("AMEA Status: %x\n\n", adapter);
        // Only adapter values 1 and 129 set g_IpmiRacRSSA, the address both extended-parameter
        // commands in this file send to. The other outcomes leave it unchanged.
        if (adapter == 1 || adapter == 129) {
            g_IpmiRacRSSA = 32;
        } else if (adapter == 2 || adapter == 130) {
            st = RACIPMI_AMEA_ABSENT;
        } else {
            st = RACIPMI_UNKNOWN_VALUE;
        }
    }
    *statusWord |= 0x0Fu;
    return racResult(__func__, st);
}

unsigned getRacType(void) {
    RAC_DEBUG("*************getRacType\n*************\n\n");
    // Only a stored 129 from the last probe gives 1; every other value, including 1, gives 0.
    if (ameaPresent == 129) {
        RAC_DEBUG("TYPE=Vantro modular\n\n");
        return 1;
    }
    RAC_DEBUG("TYPE=Vantro monolithic\n\n");
    return 0;
}

unsigned getRacInitStatus(RacIpmi* pRacIpmi, uint32_t* initStatus) {
    RAC_TRACE_OP(__func__);
    if (pRacIpmi == nullptr || pRacIpmi->pPrivateData == nullptr || initStatus == nullptr)
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    u8 value = 0;
    u16 len = 0;
    // With capacity 1, a parameter with more than one data byte returns RACIPMI_BUF_TOO_SMALL. One
    // with no data bytes succeeds with value still 0.
    unsigned st = getRacExtCfgParam(pRacIpmi->pPrivateData, kInitStatusToken, 0, 1, &len, &value);
    if (st == RACIPMI_SUCCESS) *initStatus = value;
    return racResult(__func__, st);
}

} // extern "C"
