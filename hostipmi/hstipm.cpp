// The host IPMI access library "libhstipm32.so": its entry points over raw IPMI requests to
// the controller through the kernel's IPMI device (see hstipm_link.h).
// The prototypes are those the configuration library resolves (libctlcfgapi/vexa.h); SEL
// and SDR caches live in hstipm_cache.cpp.
#include "hstipm_util.h"
#include "vexa.h"

#include <vector>

using hstipm::call;
using hstipm::readReply;
using hostipmi::Bytes;
using hostipmi::Target;
namespace {

// Reads one configuration parameter: only the low four bits of channel are sent (0x81 goes out as
// 0x01), followed by parameter, set selector and block selector. The reply is handed out
// zero-padded to at least dataLen bytes, so a caller can read a fixed-size layout even from a
// shorter reply.
uint8_t* getParameter(uint8_t net, uint8_t cmd, uint8_t channel, uint8_t parameter, uint8_t set,
                      uint8_t block, uint32_t* status, uint8_t dataLen, s32 timeout) {
    return readReply(call(net, cmd, {static_cast<uint8_t>(channel & 0x0F), parameter, set, block}, timeout),
                     status, dataLen);
}

// Writes one parameter as channel (low four bits), parameter, then len data bytes. A null data
// pointer with a nonzero length is refused with an invalid-data-field completion status, and no
// request is sent. With len 0, only the two header bytes go out.
uint32_t setParameter(uint8_t net, uint8_t cmd, uint8_t channel, uint8_t parameter, const uint8_t* data,
                      uint8_t len, s32 timeout) {
    if (data == nullptr && len != 0) return hstipm::ccStatus(cc::kInvalidDataField);
    Bytes req{static_cast<uint8_t>(channel & 0x0F), parameter};
    if (len) req.insert(req.end(), data, data + len);
    return call(net, cmd, req, timeout).status;
}

// Always appends exactly three bytes, so the fields after the IANA number keep fixed offsets in
// the request. A null pointer appends three zero bytes instead of reading from the pointer.
void putIana(Bytes& req, const uint8_t* iana) {
    static const uint8_t zero[3] = {0, 0, 0};
    const uint8_t* p = iana ? iana : zero;
    req.insert(req.end(), p, p + 3);
}

} // namespace

extern "C" {

// Releases the buffers the read entry points hand out; handOut allocates them with calloc, so
// std::free is the matching release.
void HSTIPMIFreeGeneric(void* buffer) { std::free(buffer); }

u8* HSTIPMGetChannelInfo(u8, u8 channel, u32* status, s32 timeout) {
    // The leading u8 argument is ignored here, as it is in most entry points below. The buffer is
    // padded to at least 9 bytes.
    return readReply(call(nf::kApp, ic::kGetChannelInfo, {channel}, timeout), status, 9);
}

u8* HSTIPMGetChannelAccessInfo(u8, u8 channel, u8 accessType, u32* status, s32 timeout) {
    return readReply(call(nf::kApp, ic::kGetChannelAccess, {channel, accessType}, timeout), status, 2);
}

u32 HSTIPMSetChannelAccessInfo(u8, u8 channel, u8 access, u8 limits, s32 timeout) {
    return call(nf::kApp, ic::kSetChannelAccess, {channel, access, limits}, timeout).status;
}

// Key bytes are appended only for operation 1 with a non-null key. The minimum length of the
// returned buffer is 1 for operation 1 and keyLen for every other operation.
u8* HSTIPMSetChannelSecurityKeys(u8 channel, u8 operation, u8 keyId, const u8* key, u8 keyLen,
                                 u32* status, s32 timeout) {
    Bytes req{channel, operation, keyId};
    if (operation == 1 && key != nullptr) req.insert(req.end(), key, key + keyLen);
    return readReply(call(nf::kApp, ic::kSetChannelSecurityKeys, req, timeout), status, operation == 1 ? 1 : keyLen);
}

u8* HSTIPMGetLANConfigurationParameter(u8, u8 channel, u8 parameter, u8 set, u8 block, u32* status,
                                       u8 dataLen, s32 timeout) {
    // The LAN, serial and SOL readers differ only in the command byte; all three go through the
    // transport network function.
    return getParameter(nf::kTransport, ic::kGetLanConfiguration, channel, parameter, set, block, status, dataLen, timeout);
}

u32 HSTIPMSetLANConfigurationParameter(u8, u8 channel, u8 parameter, const u8* data, u8 len, s32 timeout) {
    return setParameter(nf::kTransport, ic::kSetLanConfiguration, channel, parameter, data, len, timeout);
}

u8* HSTIPMGetSerialConfigurationParameter(u8, u8 channel, u8 parameter, u8 set, u8 block,
                                          u32* status, u8 dataLen, s32 timeout) {
    return getParameter(nf::kTransport, ic::kGetSerialConfiguration, channel, parameter, set, block, status, dataLen, timeout);
}

u32 HSTIPMSetSerialConfigurationParameter(u8, u8 channel, u8 parameter, const u8* data, u8 len,
                                          s32 timeout) {
    return setParameter(nf::kTransport, ic::kSetSerialConfiguration, channel, parameter, data, len, timeout);
}

u8* HSTIPMGetSOLConfigurationParameter(u8, u8 channel, u8 parameter, u8 set, u8 block, u32* status,
                                       u8 dataLen, s32 timeout) {
    return getParameter(nf::kTransport, ic::kGetSolConfiguration, channel, parameter, set, block, status, dataLen, timeout);
}

u32 HSTIPMSetSOLConfigurationParameter(u8, u8 channel, u8 parameter, const u8* data, u8 len, s32 timeout) {
    return setParameter(nf::kTransport, ic::kSetSolConfiguration, channel, parameter, data, len, timeout);
}

// The OEM variants address the same SOL parameters; this BMC has no separate OEM set.
u8* HSTIPMGetOEMSOLConfigurationParameter(u8 r, u8 channel, u8 parameter, u8 set, u8 block,
                                          u32* status, u8 dataLen, s32 timeout) {
    return HSTIPMGetSOLConfigurationParameter(r, channel, parameter, set, block, status, dataLen, timeout);
}

u32 HSTIPMSetOEMSOLConfigurationParameter(u8 r, u8 channel, u8 parameter, const u8* data, u8 len,
                                          s32 timeout) {
    return HSTIPMSetSOLConfigurationParameter(r, channel, parameter, data, len, timeout);
}

// Unlike the LAN, serial and SOL readers, this request carries no channel byte: it is only
// parameter, set and block.
u8* HSTIPMGetPEFConfiguration(u8, u8 parameter, u8 set, u8 block, u32* status, u8 dataLen, s32 timeout) {
    return readReply(call(nf::kSensorEvent, ic::kGetPefConfiguration, {parameter, set, block}, timeout), status, dataLen);
}

u32 HSTIPMSetPEFConfiguration(u8, u8 parameter, const u8* data, u8 len, s32 timeout) {
    if (data == nullptr && len != 0) return hstipm::ccStatus(cc::kInvalidDataField);
    Bytes req{parameter};
    if (len) req.insert(req.end(), data, data + len);
    return call(nf::kSensorEvent, ic::kSetPefConfiguration, req, timeout).status;
}

u8* HSTIPMGetPEFCapabilities(u8, u32* status, s32 timeout) {
    // Sends an empty request and pads the reply to at least 3 bytes.
    return readReply(call(nf::kSensorEvent, ic::kGetPefCapabilities, {}, timeout), status, 3);
}

u8* HSTIPMGetSystemInfoParameter(u8, u8 revisionOnly, u8 parameter, u8 set, u8 block, u8 dataLen,
                                 u32* status, s32 timeout) {
    // A nonzero revisionOnly sets bit 7 of the first request byte; any nonzero value counts, not
    // just 1.
    Bytes req{static_cast<uint8_t>(revisionOnly ? 0x80 : 0x00), parameter, set, block};
    return readReply(call(nf::kApp, ic::kGetSystemInfoParameters, req, timeout), status, dataLen);
}

u32 HSTIPMSetSystemInfoParameter(u8, u8 parameter, u8 len, const u8* data, s32 timeout) {
    if (data == nullptr && len != 0) return hstipm::ccStatus(cc::kInvalidDataField);
    Bytes req{parameter};
    if (len) req.insert(req.end(), data, data + len);
    return call(nf::kApp, ic::kSetSystemInfoParameters, req, timeout).status;
}

u32 HSTIPMAlertImmediate(u8 channel, u8 destSelector, u8 stringSelector, u8* alertStatus, s32 timeout) {
    hstipm::Reply r = call(nf::kSensorEvent, ic::kAlertImmediate, {channel, destSelector, stringSelector}, timeout);
    // The first reply byte is stored even when the status is nonzero; a reply with no data stores
    // 0. The return value is the call's status.
    if (alertStatus != nullptr) *alertStatus = r.data.empty() ? 0 : r.data[0];
    return r.status;
}

// OEM extended configuration, network function 2Eh:
//   Get 02h: IANA(3), reservation, token, index, offset (u16), count -> IANA(3), count, data
//   Set 03h: IANA(3), reservation, token, index, offset (u16), flags (bit 0: last piece),
//            data -> IANA(3), bytes taken
// Writes longer than one request travel in pieces at increasing offsets.
u8* HSTIPMGetRACExtendedConfigParameter(u8, u8 rsSA, u8 channel, u8 netFnLun, const u8* iana, u8 reservationId,
                                        u8 token, u8 index, u16 offset, u8 count, u32* status, s32 timeout) {
    // Builds the request as the IANA number, reservation, token and index, then the offset low
    // byte first (offset 0x0123 goes out as 23h, 01h), then count. netFnLun carries the network
    // function in its upper six bits and the LUN in its low two bits: 0xB8 splits into netfn 2Eh
    // and LUN 0.
    Bytes req;
    putIana(req, iana);
    req.insert(req.end(), {reservationId, token, index, static_cast<uint8_t>(offset & 0xFF),
                           static_cast<uint8_t>(offset >> 8), count});
    hstipm::Reply r = call(Target{rsSA, channel}, netFnLun >> 2, netFnLun & 3, ic::kGetExtendedConfig, req, timeout);
    if (r.status == 0 && (r.data.size() < 4 || r.data[3] != r.data.size() - 4))
        r.status = hstipm::ccStatus(cc::kCannotProvideResponse); // malformed reply: the count must match the data
    // Skips the three IANA bytes, so the caller's buffer starts at the count byte. For example, a
    // 6-byte reply with count 2 yields [2, d0, d1].
    return readReply(r, status, 1, 3);
}

u32 HSTIPMSetRACExtendedConfigParameter(u8, u8 channel, u8 netFnLun, u8 rsSA, const u8* iana, u8 reservationId,
                                        u8 token, u8 index, u16 offset, u16 totalLen, u16* bytesWritten, u8,
                                        const u8* data, s32 timeout) {
    // Splits the write into 64-byte pieces. With totalLen 150, three requests go out: 64 bytes at
    // offset, 64 at offset+64, and 22 at offset+128, and only the last carries flag 1. With
    // totalLen 0, one request with no data and the last flag set is still sent.
    constexpr size_t kPiece = 64;
    // Zeroed before any check, then updated only after each acknowledged piece, so after a failure
    // it counts the bytes the controller confirmed.
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (data == nullptr && totalLen != 0) return hstipm::ccStatus(cc::kInvalidDataField);
    size_t done = 0;
    do {
        size_t n = totalLen - done < kPiece ? totalLen - done : kPiece;
        size_t at = offset + done;
        bool last = done + n == totalLen;
        Bytes req;
        putIana(req, iana);
        req.insert(req.end(), {reservationId, token, index, static_cast<uint8_t>(at & 0xFF),
                               static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(last ? 1 : 0)});
        req.insert(req.end(), data + done, data + done + n);
        hstipm::Reply r = call(Target{rsSA, channel}, netFnLun >> 2, netFnLun & 3, ic::kSetExtendedConfig, req, timeout);
        if (r.status != 0) return r.status;
        // The controller must report taking exactly the bytes of this piece; a partial take ends
        // the write with a cannot-provide-response status.
        if (r.data.size() < 4 || r.data[3] != n) return hstipm::ccStatus(cc::kCannotProvideResponse);
        done += n;
        if (bytesWritten != nullptr) *bytesWritten = static_cast<u16>(done);
    } while (done < totalLen);
    return 0;
}

// The transport's 8-bit address, widened into the low bits of the u32.
u32 HSTIPMGetBMCSlaveAddress(void) { return hstipm::controllerAddress(); }

u8* HSTIPMGetSensorReading(u8 rsSA, u8 channel, u8 sensor, u32* status, s32 timeout) {
    // Takes an explicit target, so the request can reach a responder other than the controller,
    // always on LUN 0.
    return readReply(call(Target{rsSA, channel}, nf::kSensorEvent, 0, ic::kGetSensorReading, {sensor}, timeout), status, 4);
}

u8* HSTIPMGetDeviceID(u8 rsSA, u8 channel, u32* status, s32 timeout) {
    return readReply(call(Target{rsSA, channel}, nf::kApp, 0, ic::kGetDeviceId, {}, timeout), status, 15);
}

// Returns byte 4 of the Device ID reply for the controller's default target. Because readReply
// pads to 15 bytes, id[4] is readable even from a short reply. Any failure yields 0, and the
// status is not reported.
u32 HSTIPMGetIPMIVersion(void) {
    u32 st = 0;
    u8* id = HSTIPMGetDeviceID(0, 0, &st, VEXA_TIMEOUT);
    u32 v = id ? id[4] : 0;
    std::free(id);
    return v;
}

u8* HSTIPMGetSystemGUID(u8, u32* status, s32 timeout) {
    return readReply(call(nf::kApp, ic::kGetSystemGuid, {}, timeout), status, 16);
}

// There is no standard command for it; the BMC is told the command is not supported.
u32 HSTIPMResetToDefaultConfig(u8, s32) { return hstipm::ccStatus(cc::kInvalidCommand); }

// FRU inventory: reads the common header of the device, then the area whose offset sits at
// header byte areaType (1 internal use, 2 chassis, 3 board, 4 product, 5 multi-record).
// Status 0 and no buffer when the area is absent.
u8* HSTIPMReadFRUData(u8 rsSA, u8 channel, u8 device, u8 areaType, u8, u32* status, s32 timeout) {
    // Reads count bytes in requests of at most 16. Each reply's first byte is the number of bytes
    // returned, and the loop advances by that number: asking for 8 and getting 5 leads to a second
    // request for 3 bytes at at+5. A count of 0, a count above the request, or a reply shorter
    // than its count fails with a cannot-return-requested-bytes status.
    auto read = [&](size_t at, size_t count, Bytes& out) -> u32 {
        while (count > 0) {
            uint8_t n = static_cast<uint8_t>(count < 16 ? count : 16);
            hstipm::Reply r = call(Target{rsSA, channel}, nf::kStorage, 0, ic::kReadFruData,
                                   {device, static_cast<uint8_t>(at & 0xFF), static_cast<uint8_t>(at >> 8), n},
                                   timeout);
            if (r.status != 0) return r.status;
            if (r.data.empty() || r.data[0] == 0 || r.data[0] > n || r.data.size() < 1u + r.data[0])
                return hstipm::ccStatus(cc::kCannotReturnRequestedBytes);
            out.insert(out.end(), r.data.begin() + 1, r.data.begin() + 1 + r.data[0]);
            at += r.data[0];
            count -= r.data[0];
        }
        return 0;
    };
    // Cleared first so that an absent area ends with status 0 and a null buffer.
    if (status != nullptr) *status = 0;
    if (areaType < 1 || areaType > 5) {
        if (status != nullptr) *status = hstipm::ccStatus(cc::kInvalidDataField);
        return nullptr;
    }
    Bytes header;
    u32 st = read(0, 8, header);
    // A successful read guarantees 8 header bytes. A header byte gives the area's start in 8-byte
    // units (2 means byte 16), and 0 means the area is absent.
    if (st == 0 && header[areaType] != 0) {
        size_t start = header[areaType] * 8u;
        Bytes area;
        // Reads the two-byte area prefix first; byte 1 is the area length in 8-byte units. When it
        // is 3, the remaining 22 bytes are read from start+2 and appended. When it is 0, only the
        // two prefix bytes are returned.
        st = read(start, 2, area);
        if (st == 0 && area[1] != 0) st = read(start + 2, area[1] * 8u - 2, area);
        // Wraps the collected bytes in a successful Reply so the caller gets the usual malloc'd
        // buffer and status 0.
        if (st == 0) return readReply(hstipm::Reply{0, area}, status, area.size());
    }
    if (status != nullptr) *status = st;
    return nullptr;
}

u8* HSTIPMGetChassisStatus(u8, u32* status, s32 timeout) {
    return readReply(call(nf::kChassis, ic::kGetChassisStatus, {}, timeout), status, 4);
}

u32 HSTIPMChassisControl(u8, u8 control, s32 timeout) {
    return call(nf::kChassis, ic::kChassisControl, {control}, timeout).status;
}

u8* HSTIPMGetWatchdogTimer(u8, u32* status, s32 timeout) {
    return readReply(call(nf::kApp, ic::kGetWatchdogTimer, {}, timeout), status, 8);
}

u8* HSTIPMGetSessionInfo(u8, u8 sessionIndex, u8 addLen, const u8* addData, u32* status, u8 replyLen,
                         s32 timeout) {
    Bytes req{sessionIndex};
    // addData is appended only when it is non-null; addLen is then trusted as its length. The
    // reply is padded to at least replyLen bytes.
    if (addData != nullptr) req.insert(req.end(), addData, addData + addLen);
    return readReply(call(nf::kApp, ic::kGetSessionInfo, req, timeout), status, replyLen);
}

u8* HSTIPMGetUserName(u8, u8 userId, u32* status, s32 timeout) {
    // Only the low six bits of userId are sent, so for example 0x41 asks for user 1.
    return readReply(call(nf::kApp, ic::kGetUserName, {static_cast<uint8_t>(userId & 0x3F)}, timeout), status, 16);
}

u32 HSTIPMSetUserName(u8, u8 userId, const u8* name16, s32 timeout) {
    if (name16 == nullptr) return hstipm::ccStatus(cc::kInvalidDataField);
    Bytes req{static_cast<uint8_t>(userId & 0x3F)};
    // Exactly 16 bytes are read from name16, whatever its content.
    req.insert(req.end(), name16, name16 + 16);
    return call(nf::kApp, ic::kSetUserName, req, timeout).status;
}

// dataLen 20 selects the 20-byte password form; operation 0 disable, 1 enable, 2 set, 3 test.
u32 HSTIPMSetUserPassword(u8, u8 userId, u8 operation, u8 dataLen, const u8* data, s32 timeout) {
    // dataLen 20 sets bit 7 of the first byte and sends 20 password bytes. Any other nonzero
    // length sends 16 bytes, zero-filled or cut: 8 bytes become 8 plus 8 zeros, and 18 become the
    // first 16. With no data, only the user and operation bytes go out.
    Bytes req{static_cast<uint8_t>((userId & 0x3F) | (dataLen == 20 ? 0x80 : 0)), operation};
    if (dataLen && data != nullptr) {
        Bytes pw(data, data + dataLen);
        pw.resize(dataLen == 20 ? 20 : 16, 0);
        req.insert(req.end(), pw.begin(), pw.end());
    }
    return call(nf::kApp, ic::kSetUserPassword, req, timeout).status;
}

u8* HSTIPMGetUserAccessInfo(u8, u8 channel, u8 userId, u32* status, s32 timeout) {
    return readReply(call(nf::kApp, ic::kGetUserAccess, {channel, userId}, timeout), status, 4);
}

u32 HSTIPMSetUserAccessInfo(u8, u8 requestByte1, u8 userId, u8 limits, s32 timeout) {
    // requestByte1 is passed through unchanged, with no masking of the user or channel bits.
    return call(nf::kApp, ic::kSetUserAccess, {requestByte1, userId, limits}, timeout).status;
}

u8* HSTIPMGetUserPayloadAccessData(u8 channel, u8 userId, u32* status, s32 timeout) {
    return readReply(call(nf::kApp, ic::kGetUserPayloadAccess, {channel, userId}, timeout), status, 4);
}

u32 HSTIPMSetUserPayloadAccessData(u8 channel, u8 userByte, const u8* data4, s32 timeout) {
    if (data4 == nullptr) return hstipm::ccStatus(cc::kInvalidDataField);
    Bytes req{channel, userByte};
    // Exactly four bytes are read from data4.
    req.insert(req.end(), data4, data4 + 4);
    return call(nf::kApp, ic::kSetUserPayloadAccess, req, timeout).status;
}

u8* HSTIPMGetSELTime(u8, u32* status, s32 timeout) {
    return readReply(call(nf::kStorage, ic::kGetSelTime, {}, timeout), status, 4);
}

u32 HSTIPMSetSELTime(u8, u32 seconds, s32 timeout) {
    // The seconds go out low byte first: 0x12345678 is sent as 78h 56h 34h 12h.
    return call(nf::kStorage, ic::kSetSelTime,
                {static_cast<uint8_t>(seconds), static_cast<uint8_t>(seconds >> 8),
                 static_cast<uint8_t>(seconds >> 16), static_cast<uint8_t>(seconds >> 24)},
                timeout)
        .status;
}

} // extern "C"
