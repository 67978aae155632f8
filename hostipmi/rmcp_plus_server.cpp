/*
 * Serves the controller side of RMCP+ for the simulator. handle routes each datagram by its
 * session id: nonzero ids go to an active session, and id 0 goes to the pre-session commands or to
 * the Open Session, RAKP 1 and RAKP 3 steps. Sessions live in sessions_, keyed by the BMC session
 * id. openSession creates a session, rakp1 binds the user and the randoms to it, and rakp3 checks
 * the console's code, derives the keys and marks the session active; a refusal at RAKP 1 or RAKP 3
 * erases it. The result is a list of datagrams to send, and an empty list means staying silent.
 */
#include "rmcp_plus_server.h"

#include <algorithm>

namespace rmcpplus {

namespace {

// Sessions still in set-up count toward this limit too.
constexpr size_t kMaxSessions = 32;
// Tag bits set on the integrity and confidentiality bytes of each cipher suite record.
constexpr uint8_t kAlgIntegrityTag = 0x40, kAlgConfidentialityTag = 0x80;
namespace netfn = hostipmi::netfn;
namespace cmd = hostipmi::cmd;
namespace cc = hostipmi::cc;
// The session id follows the RMCP header, the auth type byte and the payload type byte.
constexpr size_t kSessionIdOffset = kRmcpHeaderLen + 2;

// If the generator fails, the bytes are filled with a fixed value so that the length still holds.
Bytes random(size_t n) {
    Bytes b(n);
    if (!randomBytes(b.data(), n)) b.assign(n, 0x5A);
    return b;
}

} // namespace

// user stays null until RAKP 1 succeeds, and active is set only by RAKP 3. inSeq is the highest
// inbound sequence accepted; outSeq is the last one sent. consoleId is the id that replies are
// addressed to.
struct RmcpPlusServer::Session {
    uint32_t consoleId = 0;
    const CipherSuite* suite = nullptr;
    RakpValues rakp;
    const User* user = nullptr;
    bool active = false;
    uint8_t privilege = kPrivUser;
    uint8_t maxPrivilege = kPrivUser;
    SessionKeys keys;
    uint32_t inSeq = 0, outSeq = 0;
};

// guid_ is random for each server instance; it is sent in RAKP 2 and covered by the RAKP codes.
RmcpPlusServer::RmcpPlusServer(std::vector<User> users, std::vector<uint8_t> suites, Bytes kg)
    : users_(std::move(users)), suites_(std::move(suites)), kg_(std::move(kg)), guid_(random(kGuidLen)) {}

RmcpPlusServer::~RmcpPlusServer() {
    for (User& u : users_) wipe(u.password);
    wipe(kg_);
}

size_t RmcpPlusServer::activeSessions() const {
    return static_cast<size_t>(std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s.second.active; }));
}

const RmcpPlusServer::User* RmcpPlusServer::findUser(const std::string& name) const {
    for (const User& u : users_)
        if (u.name == name) return &u;
    return nullptr;
}

std::vector<Bytes> RmcpPlusServer::handle(const uint8_t* p, size_t n, const Handler& handler) {
    Datagram d;
    std::string why;
    // The raw bytes are read before decoding because the integrity length needed to decode depends
    // on the session. Unknown or inactive session ids are dropped silently.
    if (n > kSessionIdOffset + 4 && p[kRmcpHeaderLen] == kAuthFormatRmcpPlus && getU32(p + kSessionIdOffset) != 0) {
        auto it = sessions_.find(getU32(p + kSessionIdOffset));
        if (it == sessions_.end() || !it->second.active ||
            !decodeDatagram(p, n, it->second.keys.integrityLen(), d, why))
            return {};
        return inSession(d, handler);
    }
    if (!decodeDatagram(p, n, 0, d, why) || d.header.sessionId != 0) return {};
    SessionHeader h;
    const uint8_t type = d.header.payloadType & kPayloadTypeMask;
    Bytes reply;
    // A v1.5 header (auth type none) or an RMCP+ IPMI payload goes to presession; the other
    // payload types drive the set-up steps, and every reply goes out with session id 0.
    if (d.header.authType == kAuthTypeNone || type == kPayloadIpmi) return presession(d, d.payload);
    switch (type) {
    case kPayloadOpenSessionRequest: reply = openSession(d.payload); h.payloadType = kPayloadOpenSessionResponse; break;
    case kPayloadRakp1: reply = rakp1(d.payload); h.payloadType = kPayloadRakp2; break;
    case kPayloadRakp3: reply = rakp3(d.payload); h.payloadType = kPayloadRakp4; break;
    default: return {};
    }
    if (reply.empty()) return {};
    return {encodeDatagram(h, reply)};
}

// Only Get Channel Authentication Capabilities and Get Channel Cipher Suites are answered; the
// reply copies the request's auth type, so it comes back in the same header form.
std::vector<Bytes> RmcpPlusServer::presession(const Datagram& d, const Bytes& message) {
    IpmiMessage m;
    if (!decodeIpmiRequest(message, m) || m.netfn != netfn::kApp) return {};
    if (m.cmd == cmd::kGetChannelAuthCapabilities) {
        // K_g counts as set only when some byte is nonzero; all zeros means none, just as in
        // rakp3.
        const uint8_t kgSet = !kg_.empty() && std::any_of(kg_.begin(), kg_.end(), [](uint8_t c) { return c != 0; });
        // Channel 1; IPMI v2.0 extended data; K_g status; v2.0 sessions; no OEM data.
        m.data = {cc::kOk, 0x01, 0x80, static_cast<uint8_t>(kgSet ? 0x20 : 0x00), 0x02, 0, 0, 0, 0};
    } else if (m.cmd == cmd::kGetChannelCipherSuites && m.data.size() >= 3) {
        Bytes records;
        for (uint8_t id : suites_) {
            const CipherSuite* s = findCipherSuite(id);
            records.insert(records.end(), {kCipherRecordStandard, id, s->auth,
                                           static_cast<uint8_t>(kAlgIntegrityTag | s->integrity),
                                           static_cast<uint8_t>(kAlgConfidentialityTag | s->confidentiality)});
        }
        // The records are paged by the list index in the low 6 bits of data[2]: index i returns
        // bytes i·N to (i+1)·N, with N being kCipherRecordBytesPerReply, clipped at the end. An
        // index past the end yields only the completion code and the channel.
        const size_t from = std::min(records.size(), (m.data[2] & 0x3Fu) * kCipherRecordBytesPerReply);
        const size_t to = std::min(records.size(), from + kCipherRecordBytesPerReply);
        m.data = {cc::kOk, 0x01};
        m.data.insert(m.data.end(), records.begin() + static_cast<long>(from), records.begin() + static_cast<long>(to));
    } else {
        return {}; // nothing else is answered outside a session
    }
    SessionHeader h;
    h.authType = d.header.authType;
    return {encodeDatagram(h, encodeIpmiResponse(m))};
}

Bytes RmcpPlusServer::openSession(const Bytes& payload) {
    OpenSessionRequest req;
    if (!decode(payload, req)) return {};
    OpenSessionResponse rsp;
    rsp.tag = req.tag;
    rsp.consoleSessionId = req.consoleSessionId;
    const CipherSuite* suite = nullptr;
    // A suite must match all three algorithms; when several match, the last one in suites_ wins.
    for (uint8_t id : suites_) {
        const CipherSuite* s = findCipherSuite(id);
        if (s->auth == req.auth && s->integrity == req.integrity && s->confidentiality == req.confidentiality) suite = s;
    }
    if (suite == nullptr) {
        rsp.status = kRakpNoCipherSuiteMatch;
        return encode(rsp);
    }
    if (sessions_.size() >= kMaxSessions) {
        rsp.status = kRakpInsufficientResources;
        return encode(rsp);
    }
    uint32_t id = 0;
    while (id == 0 || sessions_.count(id)) id = getU32(random(4).data());
    Session& s = sessions_[id];
    s.consoleId = req.consoleSessionId;
    s.suite = suite;
    // A requested maximum privilege of 0 is answered as administrator.
    rsp.maxPrivilege = req.maxPrivilege ? req.maxPrivilege : static_cast<uint8_t>(kPrivAdministrator);
    rsp.bmcSessionId = id;
    rsp.auth = suite->auth;
    rsp.integrity = suite->integrity;
    rsp.confidentiality = suite->confidentiality;
    return encode(rsp);
}

Bytes RmcpPlusServer::rakp1(const Bytes& payload) {
    Rakp1 r1;
    if (!decode(payload, r1)) return {};
    auto it = sessions_.find(r1.bmcSessionId);
    // RAKP 1 is taken only for a session that is not yet active.
    if (it == sessions_.end() || it->second.active) return {};
    Session& s = it->second;
    Rakp2 r2;
    r2.tag = r1.tag;
    r2.consoleSessionId = s.consoleId;
    const User* u = findUser(r1.user);
    // The privilege is masked out for checking, but the whole role byte is kept later because the
    // codes cover the lookup bit too.
    const uint8_t wanted = r1.role & kRolePrivilegeMask;
    if (u == nullptr) r2.status = kRakpUnauthorizedName;
    else if (wanted > u->maxPrivilege || wanted < kPrivCallback) r2.status = kRakpUnauthorizedRole;
    // An unknown name, or a role below callback or above the user's maximum, gets an error status
    // and ends the session.
    if (r2.status != kRakpOk) {
        sessions_.erase(it);
        return encode(r2);
    }
    s.user = u;
    s.maxPrivilege = wanted;
    s.rakp.auth = s.suite->auth;
    s.rakp.consoleSessionId = s.consoleId;
    s.rakp.bmcSessionId = it->first;
    s.rakp.consoleRandom = r1.consoleRandom;
    s.rakp.bmcRandom = random(kRandomLen);
    s.rakp.bmcGuid = guid_;
    s.rakp.role = r1.role;
    s.rakp.user = r1.user;
    r2.bmcRandom = s.rakp.bmcRandom;
    r2.bmcGuid = guid_;
    Bytes kuid = paddedKey(u->password);
    r2.authCode = rakp2Code(s.rakp, kuid);
    wipe(kuid);
    return encode(r2);
}

Bytes RmcpPlusServer::rakp3(const Bytes& payload) {
    Rakp3 r3;
    if (!decode(payload, r3)) return {};
    auto it = sessions_.find(r3.bmcSessionId);
    // A RAKP 3 message needs a prior accepted RAKP 1, which set the user.
    if (it == sessions_.end() || it->second.user == nullptr) return {};
    Session& s = it->second;
    Rakp4 r4;
    r4.tag = r3.tag;
    r4.consoleSessionId = s.consoleId;
    Bytes kuid = paddedKey(s.user->password);
    if (r3.status != kRakpOk || !sameCode(rakp3Code(s.rakp, kuid), r3.authCode)) {
        wipe(kuid);
        r4.status = kRakpInvalidIntegrityCheck;
        sessions_.erase(it);
        return encode(r4);
    }
    const bool kgSet = std::any_of(kg_.begin(), kg_.end(), [](uint8_t c) { return c != 0; });
    // The SIK is keyed with K_g when any of its bytes is nonzero, else with K_uid; K_uid and the
    // SIK are wiped right after use.
    Bytes sik = sessionIntegrityKey(s.rakp, kgSet ? paddedKey(kg_) : kuid);
    wipe(kuid);
    r4.integrityCheck = rakp4Check(s.rakp, sik);
    s.keys = deriveSessionKeys(*s.suite, sik);
    wipe(sik);
    s.active = true;
    return encode(r4);
}

std::vector<Bytes> RmcpPlusServer::inSession(const Datagram& d, const Handler& handler) {
    auto it = sessions_.find(d.header.sessionId);
    // handle has already found this session active, so the iterator is valid.
    Session& s = it->second;
    Bytes message;
    std::string why;
    IpmiMessage m;
    // The packet must pass integrity and decryption, carry a sequence above the last one accepted,
    // and decode, before inSeq moves.
    if (!openPayload(s.keys, d, message, why) || d.header.sequence <= s.inSeq || !decodeIpmiRequest(message, m))
        return {};
    s.inSeq = d.header.sequence;
    bool closing = false;
    Bytes data;
    if (m.netfn == netfn::kApp && m.cmd == cmd::kSetSessionPrivilegeLevel && !m.data.empty()) {
        // A request above the RAKP role's privilege or the user's maximum is refused; a request of
        // 0 only reports the current level.
        if (m.data[0] > s.maxPrivilege || m.data[0] > s.user->maxPrivilege) {
            data = {cc::kPrivilegeExceedsLimit};
        } else {
            if (m.data[0] != 0) s.privilege = m.data[0];
            data = {cc::kOk, s.privilege};
        }
    } else if (m.netfn == netfn::kApp && m.cmd == cmd::kCloseSession) {
        // A session closes only when its own id is given in the first four data bytes.
        closing = m.data.size() >= 4 && getU32(m.data.data()) == it->first;
        data = {closing ? cc::kOk : cc::kInvalidDataField};
    } else {
        data = handler ? handler(m) : Bytes{cc::kInvalidCommand};
        if (data.empty()) return {}; // the controller stays silent
    }
    const SessionKeys keys = s.keys;
    const uint32_t consoleId = s.consoleId;
    // The keys and console id are captured by value, so seal still works after the session is
    // erased below.
    auto seal = [keys, consoleId, m](const Bytes& replyData, uint32_t sequence) {
        IpmiMessage r = m;
        r.data = replyData;
        return sealPayload(keys, consoleId, sequence, encodeIpmiResponse(r));
    };
    // The outbound sequence skips 0 when it wraps.
    if (++s.outSeq == 0) s.outSeq = 1;
    Outgoing out{seal(data, s.outSeq), s.outSeq, seal};
    if (closing) sessions_.erase(it);
    // When tamper is set, it receives the reply with its sequence and sealer and returns what is
    // sent instead.
    if (tamper) return tamper(out);
    return {out.datagram};
}

} // namespace rmcpplus
