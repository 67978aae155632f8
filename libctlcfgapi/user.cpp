// IPMI users: names, passwords and their test, enable state, per-channel privilege limits,
// IPMI messaging and SOL payload access; and the BMC's session counts.
#define RAC_MODULE "user"
#include "rac_operation.h"

#include <cstring>

namespace {

// Sizes in bytes as the BMC stores them: a name takes 16 bytes and a password 16 (short form) or
// 20 (long form). Shorter strings are zero-padded in the local buffers, and a string that fills
// its buffer goes out with no terminating zero.
constexpr size_t kNameLen = 16, kPasswordLen = 20, kShortPasswordLen = 16;
constexpr u8 kMaxUserId = 0x3F;     // user IDs are six bits: higher bits carry flags
// Set in the user ID byte of the password command to pick the 20-byte form; user 2, for example,
// becomes 0x82. The flag lies above kMaxUserId, so it never collides with a valid ID.
constexpr u8 kLongPasswordFlag = 0x80;
// Operation codes of the password command. setUserState passes 0 and 1 (disable and enable)
// through the same call.
constexpr u8 kOpSetPassword = 2, kOpTestPassword = 3;

// The user's access on a channel: the four reply bytes of Get User Access.
unsigned readUserAccess(RacIpmiPrivateData* pd, u8 chan, u8 uid, u8 out[4]) {
    // out is filled only on success and is left untouched on failure, so callers must check the
    // status before reading it.
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMGetUserAccessInfo:\nuserChannelNumber: 0x%02X\nuserID: 0x%02X\n\n", chan, uid);
    VexaBuffer reply(t);
    unsigned st = racHostRead("HSTIPMGetUserAccessInfo", reply, [&](u32* status) {
        return t->fpHSTIPMGetUserAccessInfo(0, chan, uid, status, VEXA_TIMEOUT);
    });
    if (st != RACIPMI_SUCCESS) return st;
    RAC_DUMP("Returned data:\n", reply.get(), 4);
    std::memcpy(out, reply.get(), 4);
    return RACIPMI_SUCCESS;
}

// The stored name of a user (16 bytes, zero-padded); reply holds it on success.
unsigned readUserName(RacIpmiPrivateData* pd, u8 uid, VexaBuffer& reply) {
    // The caller owns reply and keeps it alive to read the name, because the bytes live in the
    // buffer and are not copied here.
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMGetUserName:\nuserID: 0x%02X\n\n", uid);
    return racHostRead("HSTIPMGetUserName", reply,
                       [&](u32* status) { return t->fpHSTIPMGetUserName(0, uid, status, VEXA_TIMEOUT); });
}

// shownChannel is the channel the trace names: the privilege setters show 0, the messaging
// setter the channel it writes.
unsigned writeUserAccess(RacIpmiPrivateData* pd, u8 shownChannel, u8 byte1, u8 uid, u8 limits) {
    // byte1 carries the channel in its low nibble, and its bit 7 decides whether the BMC takes the
    // messaging bits 4-6 from it. limits is passed unchanged as the fourth byte.
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMSetUserAccessInfo:\nchannelNumber: 0x%02X\nreqDataByte1: 0x%02X\nuserid: 0x%02X\n"
              "userLimits: 0x%02X\n\n",
              shownChannel, byte1, uid, limits);
    return racHostWrite("HSTIPMSetUserAccessInfo",
                        [&] { return t->fpHSTIPMSetUserAccessInfo(0, byte1, uid, limits, VEXA_TIMEOUT); });
}

// Returns the host call's raw status (zero on success) through racRetry, not an RACIPMI code;
// callers turn any nonzero value into a failure. The secret dump always covers 20 bytes, so a
// non-null data must hold kPasswordLen bytes even when len is 16.
unsigned passwordCall(RacIpmiPrivateData* pd, u8 uidByte, u8 op, u8 len, const u8* data) {
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMSetUserPassword:\nuserID: 0x%02X\noperation: 0x%02X\npasswordLen: 0x%02X\n\n", uidByte,
              op, len);
    if (data != nullptr) RAC_DUMP_SECRET("password:\n", data, kPasswordLen);
    return racRetry(
        kRacStdRetry, [&] { return t->fpHSTIPMSetUserPassword(0, uidByte, op, len, data, VEXA_TIMEOUT); },
        racTraceTimeout);
}

// The enable decision on one channel's access reply.
u32 decideState(const u8 a[4]) {
    // Bits 7-6 of the second reply byte give the enable status: 0x40 (enabled) is checked first,
    // then 0x80 (disabled).
    if (a[1] & 0x40) {
        RAC_DEBUG("Enabling user\n");
        return 1;
    }
    if (a[1] & 0x80) {
        RAC_DEBUG("Disabling user\n");
        return 0;
    }
    // When neither status bit is set, bits 4-5 of the fourth byte decide, and either one counts as
    // enabled. For example, a[1] = 0x03 with a[3] = 0x14 reads as enabled, while a[3] = 0x04 reads
    // as disabled.
    if (a[3] & 0x30) {
        RAC_DEBUG("Enabling user OLD check\n");
        return 1;
    }
    RAC_DEBUG("Disabling user OLD check\n");
    return 0;
}

// An operation on the user's access on a channel: body(pd, chan, access) runs once the four
// access bytes are read.
template <class Body>
unsigned userAccessOp(RacIpmi* r, const char* name, RacChannel which, bool argsOk, u8 uid, Body body) {
    // The user ID range check is folded into the argument check that racChannelOp receives,
    // alongside the caller's own check such as a null out-pointer.
    return racChannelOp(r, name, which, RacLookupTrace::Plain, argsOk && uid <= kMaxUserId,
                        [&](RacIpmiPrivateData* pd, u8 chan) {
                            u8 a[4];
                            unsigned st = readUserAccess(pd, chan, uid, a);
                            // body runs only after a successful read, and its return value becomes
                            // the status of the whole operation.
                            if (st == RACIPMI_SUCCESS) st = body(pd, chan, a);
                            return st;
                        });
}

// The access is not read first here: byte1 is just the channel nibble, and limits is written
// exactly as the caller gave it.
unsigned setPriv(RacIpmi* r, const char* name, RacChannel which, u8 uid, u8 limits) {
    // Bit 7 clear: the BMC leaves the messaging bits as they are.
    return racChannelOp(r, name, which, RacLookupTrace::Plain, uid <= kMaxUserId, [&](RacIpmiPrivateData* pd, u8 chan) {
        return writeUserAccess(pd, 0, static_cast<u8>(chan & 0x0F), uid, limits);
    });
}

unsigned getPriv(RacIpmi* r, const char* name, RacChannel which, u8 uid, u32* priv) {
    // The privilege limit is the low nibble of the fourth access byte; a[3] = 0x14, for example,
    // gives 4.
    return userAccessOp(r, name, which, priv != nullptr, uid, [&](RacIpmiPrivateData*, u8, const u8* a) {
        *priv = a[3] & 0x0F;
        return 0u;
    });
}

// byte picks one of the three reply bytes: 1 gives the maximum and 2 the active count. Only its
// low six bits count, so 0x45 gives 5. Session index 0 is asked with no extra request data.
unsigned sessionInfo(RacIpmi* r, const char* name, int byte, u32* count) {
    const RacOp op(r, name);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || count == nullptr) return op.refuse();
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMGetSessionInfo:\nsessionIndex: 0x%02X\naddSessionReqDataLen: 0x%02X\nsessionInfoLen: 0x%02X\n\n",
              0, 0, 3);
    VexaBuffer reply(t);
    unsigned st = racHostRead("HSTIPMGetSessionInfo", reply, [&](u32* status) {
        return t->fpHSTIPMGetSessionInfo(0, 0, 0, nullptr, status, 3, VEXA_TIMEOUT);
    });
    if (st == RACIPMI_SUCCESS) {
        RAC_DUMP("Returned data:\n", reply.get(), 3);
        *count = reply.get()[byte] & 0x3F;
    }
    return op.done(st);
}

} // namespace

extern "C" {

// A name of up to 16 characters is copied into a zeroed 16-byte buffer, so "bob" goes out as three
// letters followed by 13 zeros.
unsigned setUsername(RacIpmi* r, u8 uid, const char* name) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    // A longer name would be cut short on the BMC while the caller is told it was set.
    if (pd == nullptr || name == nullptr || uid > kMaxUserId || std::strlen(name) > kNameLen)
        return op.refuse();
    u8 buf[kNameLen] = {};
    std::memcpy(buf, name, std::strlen(name));
    RAC_DUMP("userName:\n", buf, kNameLen);
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMSetUserName:\nuserid: 0x%02X\n\n", uid);
    unsigned st = racHostWrite("HSTIPMSetUserName",
                               [&] { return t->fpHSTIPMSetUserName(0, uid, buf, VEXA_TIMEOUT); });
    return op.done(st);
}

// name must hold at least 16 bytes. It is cleared first, so a failure leaves it empty. On success
// the copy stops at the first zero byte, and a 16-character name fills the buffer with no
// terminator.
unsigned getUsername(RacIpmi* r, u8 uid, char* name) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || name == nullptr || uid > kMaxUserId)
        return op.refuse();
    std::memset(name, 0, kNameLen);
    VexaBuffer reply(pd->pVexa);
    unsigned st = readUserName(pd, uid, reply);
    if (st == RACIPMI_SUCCESS) {
        RAC_DUMP("Returned data:\n", reply.get(), kNameLen);
        for (size_t i = 0; i < kNameLen && reply.get()[i] != 0; ++i) name[i] = static_cast<char>(reply.get()[i]);
    }
    return op.done(st);
}

// A password longer than 20 characters is refused before any host call. Up to 16 characters use
// the short form with the plain user ID; 17 to 20 use the long form with the flag set and a data
// length of 20.
unsigned setPassword(RacIpmi* r, u8 uid, const char* password) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || password == nullptr || uid > kMaxUserId || std::strlen(password) > kPasswordLen)
        return op.refuse();
    const size_t len = std::strlen(password);
    u8 buf[kPasswordLen] = {};
    std::memcpy(buf, password, len);
    const bool longForm = len > kShortPasswordLen;
    const u8 uidByte = longForm ? static_cast<u8>(uid | kLongPasswordFlag) : uid;
    const u8 dataLen = longForm ? kPasswordLen : kShortPasswordLen;
    // Any nonzero host status becomes RACIPMI_CMD_FAILED; the raw value appears only in the error
    // trace.
    u32 status = passwordCall(pd, uidByte, kOpSetPassword, dataLen, buf);
    unsigned st = RACIPMI_SUCCESS;
    if (status != 0) {
        RAC_ERROR("\nHSTIPMSetUserPassword Return Status: 0x%02X\n\n", status);
        st = RACIPMI_CMD_FAILED;
    }
    // Clears the local copy of the password on success and on failure alike before returning.
    std::memset(buf, 0, sizeof buf);
    return op.done(st);
}

// The name is compared before any password test, so the host is asked to test a password only for
// a user whose stored name matches. strncmp stops at the first zero, so a stored "bob" padded with
// zeros matches "bob".
unsigned validateUser(RacIpmi* r, u8 uid, const char* name, const char* password) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || name == nullptr || password == nullptr || uid > kMaxUserId)
        return op.refuse();
    VexaBuffer reply(pd->pVexa);
    unsigned st = readUserName(pd, uid, reply);
    if (st != RACIPMI_SUCCESS) return op.done(st);
    // The stored name holds 16 characters at most: a longer one never matches.
    if (std::strlen(name) > kNameLen ||
        std::strncmp(reinterpret_cast<const char*>(reply.get()), name, kNameLen) != 0) {
        RAC_DEBUG("\nvalidateUser: user name does not match\n\n");
        return op.done(RACIPMI_FUNCTION_FAILED);
    }
    const size_t len = std::strlen(password);
    // A password longer than 20 characters fails here without any host call.
    if (len > kPasswordLen) return op.done(RACIPMI_FUNCTION_FAILED);
    u8 buf[kPasswordLen] = {};
    std::memcpy(buf, password, len);
    // status starts nonzero, so a password of 17 to 20 characters skips the 16-byte test and goes
    // straight to the 20-byte one.
    u32 status = 1;
    // A password longer than 16 characters is only tested whole, in the 20-byte form: its
    // first 16 characters must not pass for it.
    if (len <= kShortPasswordLen) {
        status = passwordCall(pd, uid, kOpTestPassword, kShortPasswordLen, buf);
        RAC_DEBUG("\nHSTIPMSetUserPassword to Test Password Return Status: 0x%02X\n\n", status);
    }
    // A short password that fails the 16-byte test is tried again in the 20-byte form, zero
    // padding included. st becomes a failure only when that test fails too; otherwise it keeps the
    // success from the name read.
    if (status != 0) {
        status = passwordCall(pd, static_cast<u8>(uid | kLongPasswordFlag), kOpTestPassword, kPasswordLen, buf);
        if (status != 0) {
            RAC_ERROR("\nHSTIPMSetUserPassword to Test Password Return Status: 0x%02X\n\n", status);
            st = RACIPMI_FUNCTION_FAILED;
        }
    }
    std::memset(buf, 0, sizeof buf);
    return op.done(st);
}

// operation goes to the password command as its operation code, with length 0 and no data, so
// nothing is dumped.
unsigned setUserState(RacIpmi* r, u8 uid, u8 operation) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    // Only enable (1) and disable (0): the other operations of the command need a password.
    if (pd == nullptr || uid > kMaxUserId || operation > 1)
        return op.refuse();
    u32 status = passwordCall(pd, uid, operation, 0, nullptr);
    unsigned st = RACIPMI_SUCCESS;
    if (status != 0) {
        RAC_ERROR("\nHSTIPMSetUserPassword Return Status: 0x%02X\n\n", status);
        st = RACIPMI_CMD_FAILED;
    }
    return op.done(st);
}

// The LAN channel is read first, and the serial channel is asked only when LAN decides 0, so a
// user enabled on either channel reads as 1.
unsigned getUserState(RacIpmi* r, u8 uid, u32* state) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || state == nullptr || uid > kMaxUserId)
        return op.refuse();
    u8 chan = 0;
    // When the channel lookup fails, its status is returned as it is.
    unsigned st = op.channel(RacChannel::Lan, chan, RacLookupTrace::Plain);
    if (st != RACIPMI_SUCCESS) return st;
    u8 a[4];
    st = readUserAccess(pd, chan, uid, a);
    if (st != RACIPMI_SUCCESS) return op.done(st);
    // The state stays "disabled" (0) until a channel's access decides it; the caller's value
    // is only written on success.
    u32 decided = 0;
    RAC_DEBUG("EnabledUserNumber: %x, AccessLevel: %x\n", a[1], a[3]);
    RAC_DEBUG("pState: %x\n", decided);
    decided = decideState(a);
    RAC_DEBUG("pState: %x\n", decided);
    if (decided == 0) { // not enabled on the LAN channel: the serial channel decides
        st = op.channel(RacChannel::Serial, chan, RacLookupTrace::Plain);
        if (st != RACIPMI_SUCCESS) return st;
        st = readUserAccess(pd, chan, uid, a);
        if (st != RACIPMI_SUCCESS) return op.done(st);
        RAC_DEBUG(":: %x\n", a[1]);
        decided = decideState(a);
        RAC_DEBUG("pState: %x\n", decided);
    }
    *state = decided;
    return RACIPMI_SUCCESS;
}

// The four privilege entry points differ only in the channel; __func__ names each one in the
// traces.
unsigned setUserIpmiLanPriv(RacIpmi* r, u8 uid, u8 limits) {
    return setPriv(r, __func__, RacChannel::Lan, uid, limits);
}
unsigned getUserIpmiLanPriv(RacIpmi* r, u8 uid, u32* priv) {
    return getPriv(r, __func__, RacChannel::Lan, uid, priv);
}
unsigned setUserIpmiSerialPriv(RacIpmi* r, u8 uid, u8 limits) {
    return setPriv(r, __func__, RacChannel::Serial, uid, limits);
}
unsigned getUserIpmiSerialPriv(RacIpmi* r, u8 uid, u32* priv) {
    return getPriv(r, __func__, RacChannel::Serial, uid, priv);
}

// byte1 example: channel 1 with state 1 gives 0x01 | 0x80 | 0x10 = 0x91, and any state other than
// 1 clears messaging (0x81).
unsigned setUserIpmiLanState(RacIpmi* r, u8 uid, u32 state) {
    return userAccessOp(r, __func__, RacChannel::Lan, true, uid, [&](RacIpmiPrivateData* pd, u8 chan, const u8* a) {
        // Bit 7 makes the BMC take bits 4-6: IPMI messaging as asked, callback and link
        // authentication off.
        const u8 byte1 = static_cast<u8>((chan & 0x0F) | 0x80 | (state == 1 ? 0x10 : 0));
        // The privilege limit just read (low nibble of the fourth byte) is written back, so it is
        // kept while the messaging bits change.
        return writeUserAccess(pd, chan, byte1, uid, static_cast<u8>(a[3] & 0x0F));
    });
}

// IPMI messaging on the channel is bit 4 of the fourth access byte.
unsigned getUserIpmiLanState(RacIpmi* r, u8 uid, u32* state) {
    return userAccessOp(r, __func__, RacChannel::Lan, state != nullptr, uid, [&](RacIpmiPrivateData*, u8, const u8* a) {
        *state = (a[3] & 0x10) ? 1 : 0;
        return 0u;
    });
}

unsigned setUserIpmiSolState(RacIpmi* r, u8 uid, u32 state) {
    return racChannelOp(r, __func__, RacChannel::Lan, RacLookupTrace::Plain, uid <= kMaxUserId,
                        [&](RacIpmiPrivateData* pd, u8 chan) {
                            const u8 data[4] = {0x02, 0x00, 0x00, 0x00};                        // the SOL payload
                            // Adding 0x40 equals OR-ing it in, because uid is at most 0x3F: user 5
                            // with state 0 gives 0x45, and with any other state 0x05.
                            const u8 userByte = static_cast<u8>(uid + (state == 0 ? 0x40 : 0)); // 01b disables
                            VexaEntryTable* t = pd->pVexa;
                            RAC_DEBUG("\nHSTIPMSetUserPayloadAccessData:\nchannelNumber: 0x%02X\nopUserID: 0x%02X\n\n",
                                      chan, userByte);
                            RAC_DUMP("IPMIUserPayloadData:\n", data, 4);
                            return racHostWrite("HSTIPMSetUserPayloadAccessData", [&] {
                                // This call takes the looked-up channel as its first argument,
                                // where the other host calls here pass 0.
                                return t->fpHSTIPMSetUserPayloadAccessData(chan, userByte, data, VEXA_TIMEOUT);
                            });
                        });
}

// Reads bit 1 of the first payload-access byte, the same bit that setUserIpmiSolState sends as
// 0x02 in its data.
unsigned getUserIpmiSolState(RacIpmi* r, u8 uid, u32* state) {
    return racChannelOp(r, __func__, RacChannel::Lan, RacLookupTrace::Plain, state != nullptr && uid <= kMaxUserId,
                        [&](RacIpmiPrivateData* pd, u8 chan) {
                            VexaEntryTable* t = pd->pVexa;
                            RAC_DEBUG("\nHSTIPMGetUserPayloadAccessData:\nchannelNumber: 0x%02X\nuserID: 0x%02X\n\n",
                                      chan, uid);
                            VexaBuffer reply(t);
                            const unsigned st = racHostRead("HSTIPMGetUserPayloadAccessData", reply, [&](u32* status) {
                                return t->fpHSTIPMGetUserPayloadAccessData(chan, uid, status, VEXA_TIMEOUT);
                            });
                            if (st == RACIPMI_SUCCESS) {
                                RAC_DUMP("Returned data:\n", reply.get(), 4);
                                *state = (reply.get()[0] & 0x02) ? 1 : 0;
                            }
                            return st;
                        });
}

// Bytes 1 and 2 of the session-info reply hold the possible and the currently active session
// counts.
unsigned getMaxActiveSessions(RacIpmi* r, u32* count) { return sessionInfo(r, __func__, 1, count); }
unsigned getNumbActiveSessions(RacIpmi* r, u32* count) { return sessionInfo(r, __func__, 2, count); }

} // extern "C"
