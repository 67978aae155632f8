/*
 * Carries IPMI requests to one controller over the LAN in a single RMCP+ session, opened by the
 * first transact. openSession connects a UDP socket, chooseSuite asks the channel's authentication
 * capabilities and cipher suites outside any session, keyExchange runs Open Session and RAKP 1 to
 * 4 to derive the session keys, and Set Session Privilege Level confirms the level. Every datagram
 * goes through exchange, which retransmits at growing intervals until an accept callback takes a
 * reply or the deadline passes. A failed opening or an unanswered request marks the transport
 * dead, and each later request then gets the same status and text without any traffic.
 */
#include "lan_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hostipmi {

using namespace rmcpplus;

namespace {

// Retransmissions wait 1, 2, 4, 4... s, each wait cut at the deadline: with a 15000 ms deadline
// one request goes out at 0, 1, 3, 7 and 11 s.
constexpr int kFirstRetransmitMs = 1000; // then doubling, up to
constexpr int kMaxRetransmitMs = 4000;
constexpr int kCloseBudgetMs = 3000;     // Close Session: a courtesy, never a long wait
constexpr size_t kMaxDatagram = 1024;    // more than any reply we take
// With untilDeadline the two header forms take turns in slices of this length; without it each
// form gets one slice.
constexpr int kHeaderFormWaitMs = 3000; // before a session: in one header form, then the other
constexpr uint8_t kCipherListByCipherSuite = 0x80;
constexpr uint8_t kMaxCipherListIndex = 0x3F;
constexpr uint8_t kGetExtendedCapabilities = 0x80;
// Get Channel Authentication Capabilities reply (after the completion code).
constexpr size_t kCapsLen = 8;
constexpr uint8_t kCapsExtended = 0x80;    // byte 1: IPMI v2.0 extended capabilities
constexpr uint8_t kCapsKgSet = 0x20;       // byte 2: K_g is not all zeros
constexpr uint8_t kCapsIpmi20 = 0x02;      // byte 3: IPMI v2.0 connections

int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return d < 0 ? 0 : static_cast<int>(d);
}

std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
    return b;
}

std::string privilegeName(uint8_t p) {
    switch (p) {
    case kPrivCallback: return "callback";
    case kPrivUser: return "user";
    case kPrivOperator: return "operator";
    case kPrivAdministrator: return "administrator";
    default: return "level " + std::to_string(p);
    }
}

// Rounds up to whole seconds: 1500 ms gives "2 s", 15000 gives "15 s".
std::string seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// True for an empty vector as well.
bool allZero(const Bytes& b) { return std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; }); }

std::string listIds(const std::vector<uint8_t>& ids) {
    std::string t;
    for (uint8_t id : ids) t += (t.empty() ? "" : ", ") + std::to_string(id);
    return t.empty() ? "none" : t;
}

} // namespace

// The port is shown only when it is not kDefaultPort.
std::string LanTarget::where() const {
    return port == kDefaultPort ? host : host + ":" + std::to_string(port);
}

// Returns an empty string when the target can be used, else the first problem found, checked in
// the order written.
std::string LanTarget::check() const {
    if (host.empty()) return "no controller host given";
    if (user.size() > kMaxUserNameLen) return "the user name is longer than 16 bytes";
    if (password.size() > kPasswordLen) return "the password is longer than 20 bytes";
    if (kg.size() > kPasswordLen) return "the K_g key is longer than 20 bytes";
    // kLanAutoSuite skips the lookup; any other value must fit a byte and be a suite
    // findCipherSuite knows.
    if (cipherSuite != kLanAutoSuite &&
        (cipherSuite < 0 || cipherSuite > 0xFF || findCipherSuite(static_cast<uint8_t>(cipherSuite)) == nullptr))
        return "cipher suite " + std::to_string(cipherSuite) + " is not supported (0-3 and 15-17 are)";
    if (privilege < kPrivUser || privilege > kPrivAdministrator) return "the privilege level is user, operator or administrator";
    if (timeoutMs <= 0) return "the time-out must be positive";
    return "";
}

LanTransport::LanTransport(const LanTarget& target) : target_(target), where_(target.where()) {}

// close runs first because it may still send Close Session through fd_.
LanTransport::~LanTransport() {
    close();
    if (fd_ >= 0) ::close(fd_);
}

// Records that the controller went quiet and returns false, so a failing step can end with return
// silent(); openSession turns the flag into kTimeout.
bool LanTransport::silent() {
    silent_ = true;
    return false;
}

// With dead set, status and text are kept for every later transact, a kTimeout being kept as
// kLanUnreachable so later callers do not take it as a time-out to retry; this call still returns
// the status given.
Reply LanTransport::fail(uint32_t status, const std::string& text, bool dead) {
    error_ = text;
    if (dead) {
        dead_ = true;
        deadStatus_ = status == kTimeout ? kLanUnreachable : status;
        deadText_ = text;
    }
    Reply r;
    r.status = status;
    return r;
}

bool LanTransport::openSocket() {
    if (fd_ >= 0) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    std::string service = std::to_string(target_.port);
    int rc = getaddrinfo(target_.host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
        error_ = "cannot resolve controller " + target_.host + ": " + gai_strerror(rc);
        return false;
    }
    // Set beforehand so that a list yielding no usable socket still explains itself; a failed
    // connect replaces it with the reason.
    error_ = "no address for controller " + target_.host;
    // Addresses are tried in getaddrinfo's order until one socket connects.
    for (addrinfo* a = res; a != nullptr && fd_ < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Connected: the kernel hands us datagrams from the controller's address only.
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            fd_ = fd;
        } else {
            error_ = "cannot reach controller " + where_ + ": " + std::strerror(errno);
            ::close(fd);
        }
    }
    freeaddrinfo(res);
    return fd_ >= 0;
}

// build runs for each transmission, so a sealed in-session message gets a new sequence number on
// every retry, and an empty result ends the exchange at once. Datagrams that accept turns down are
// counted as dropped, and waiting goes on to the end of the current interval.
bool LanTransport::exchange(const std::function<Bytes()>& build, const Accept& accept, Clock::time_point deadline) {
    int interval = kFirstRetransmitMs;
    uint8_t buf[kMaxDatagram];
    while (Clock::now() < deadline) {
        Bytes d = build();
        if (d.empty()) return false;
        ++counters_.datagrams;
        (void)send(fd_, d.data(), d.size(), MSG_NOSIGNAL); // a lost datagram is what retransmission is for
        auto next = std::min(Clock::now() + std::chrono::milliseconds(interval), deadline);
        interval = std::min(interval * 2, kMaxRetransmitMs);
        while (Clock::now() < next) {
            pollfd pfd{fd_, POLLIN, 0};
            int pr = poll(&pfd, 1, msLeft(next));
            if (pr <= 0) continue; // time-out or EINTR: the loop condition decides
            ssize_t n = recv(fd_, buf, sizeof buf, MSG_TRUNC);
            if (n < 0) continue; // ECONNREFUSED from an ICMP error: keep waiting
            // With MSG_TRUNC recv returns the full datagram length, so one longer than the buffer
            // shows here as n above kMaxDatagram and is dropped unread.
            if (static_cast<size_t>(n) <= sizeof buf && accept(buf, static_cast<size_t>(n))) return true;
            ++counters_.dropped;
        }
    }
    return false;
}

bool LanTransport::presession(bool v15, uint8_t cmd, const Bytes& data, Bytes& reply, Clock::time_point deadline) {
    IpmiMessage m;
    m.netfn = netfn::kApp;
    m.cmd = cmd;
    // The 6-bit request sequence advances on every request, wrapping from 63 to 0, and a reply is
    // taken only with the same sequence, command and netfn, so a late answer to an earlier request
    // is passed over.
    m.rqSeq = rqSeq_ = static_cast<uint8_t>((rqSeq_ + 1) & 0x3F);
    m.data = data;
    SessionHeader h;
    h.authType = v15 ? kAuthTypeNone : kAuthFormatRmcpPlus;
    const Bytes datagram = encodeDatagram(h, encodeIpmiRequest(m));
    ++counters_.requests;
    // The same bytes go out on every retransmission.
    return exchange([&] { return datagram; },
                    [&](const uint8_t* p, size_t n) {
                        Datagram d;
                        IpmiMessage r;
                        std::string why;
                        // Only replies outside any session (session id 0) carrying a plain IPMI
                        // payload are taken.
                        if (!decodeDatagram(p, n, 0, d, why) || d.header.sessionId != 0 ||
                            (d.header.payloadType & ~kPayloadTypeMask) != 0 ||
                            (d.header.payloadType & kPayloadTypeMask) != kPayloadIpmi ||
                            !decodeIpmiResponse(d.payload, r) || r.rqSeq != m.rqSeq || r.cmd != cmd ||
                            r.netfn != netfn::kApp)
                            return false;
                        reply = r.data;
                        return true;
                    },
                    deadline);
}

bool LanTransport::presessionEither(uint8_t cmd, const Bytes& data, Bytes& reply, Clock::time_point deadline,
                                    bool untilDeadline) {
    // v15_ flips only after a form goes unanswered, so it stays at the form that last answered and
    // later pre-session requests start with it.
    for (int tries = 0; untilDeadline || tries < 2; ++tries, v15_ = !v15_) {
        if (Clock::now() >= deadline) return false;
        auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(kHeaderFormWaitMs));
        if (presession(v15_, cmd, data, reply, until)) return true;
    }
    return false;
}

// A window of 32: inHighest_ is the highest sequence taken and bit k of inSeen_ marks inHighest_ -
// k as taken. With inHighest_ 100, 101 is fresh, 90 is fresh unless bit 10 is set, 68 is 32 back
// and refused, and 0 is never fresh.
bool LanTransport::freshSequence(uint32_t seq) {
    if (seq == 0) return false;
    if (seq > inHighest_) return true;
    uint32_t back = inHighest_ - seq;
    return back < 32 && !((inSeen_ >> back) & 1);
}

bool LanTransport::inSession(uint8_t netfn, uint8_t lun, uint8_t cmd, const Bytes& data, Bytes& reply,
                             Clock::time_point deadline) {
    IpmiMessage m;
    m.netfn = netfn;
    m.rsLun = lun;
    m.cmd = cmd;
    m.rqSeq = rqSeq_ = static_cast<uint8_t>((rqSeq_ + 1) & 0x3F);
    m.data = data;
    const Bytes message = encodeIpmiRequest(m);
    ++counters_.requests;
    return exchange(
        [&] {
            // Each transmission, retries included, takes the next outbound sequence number,
            // skipping 0 on wrap.
            if (++outSeq_ == 0) outSeq_ = 1;
            return sealPayload(keys_, bmcId_, outSeq_, message);
        },
        [&](const uint8_t* p, size_t n) {
            Datagram d;
            Bytes plain;
            IpmiMessage r;
            std::string why;
            // A reply must decode with the session's integrity length, belong to our console
            // session id, pass integrity and decryption, and carry a fresh sequence before its
            // IPMI fields are compared.
            if (!decodeDatagram(p, n, keys_.integrityLen(), d, why) || d.header.authType != kAuthFormatRmcpPlus ||
                d.header.sessionId != consoleId_ || !openPayload(keys_, d, plain, why) ||
                !freshSequence(d.header.sequence) || !decodeIpmiResponse(plain, r) || r.rqSeq != m.rqSeq ||
                r.cmd != cmd || r.netfn != netfn)
                return false;
            // Taken: its sequence number is used up.
            const uint32_t seq = d.header.sequence;
            // A higher sequence slides the window: with inHighest_ 100 and seq 103, inSeen_ shifts
            // left by 3 and bit 0 then stands for 103; a jump of 32 or more starts with an empty
            // window.
            if (seq > inHighest_) {
                const uint32_t shift = seq - inHighest_;
                inSeen_ = shift >= 32 ? 0 : inSeen_ << shift;
                inHighest_ = seq;
            }
            inSeen_ |= 1u << (inHighest_ - seq);
            reply = std::move(r.data);
            return true;
        },
        deadline);
}

// Returns false with error_ set when the controller answers but cannot be used, and through
// silent() when the deadline passes unanswered.
bool LanTransport::chooseSuite(Clock::time_point deadline) {
    Bytes caps;
    if (!presessionEither(cmd::kGetChannelAuthCapabilities,
                          {static_cast<uint8_t>(kGetExtendedCapabilities | kChannelCurrent), target_.privilege}, caps,
                          deadline, true))
        return silent();
    // From here, a later silence is reported as the controller stopping during set-up.
    answered_ = true;
    // caps holds the completion code and then the 8 reply bytes, so caps[2] is reply byte 1.
    if (caps.empty() || caps[0] != 0 || caps.size() < 1 + kCapsLen) {
        error_ = where_ + ": Get Channel Authentication Capabilities was refused" +
                 (caps.empty() ? std::string() : " (completion code " + hex2(caps[0]) + ")");
        return false;
    }
    if (!(caps[2] & kCapsExtended) || !(caps[4] & kCapsIpmi20)) {
        error_ = where_ + ": the controller does not offer IPMI v2.0 (RMCP+) sessions on this channel";
        return false;
    }
    kgRequired_ = (caps[3] & kCapsKgSet) != 0;

    // The suites offered, record by record, 16 bytes a reply.
    Bytes records;
    bool listed = false;
    // Reads list pages 0 to 3Fh; a page with fewer record bytes than kCipherRecordBytesPerReply is
    // the last one.
    for (uint8_t index = 0; index <= kMaxCipherListIndex; ++index) {
        Bytes r;
        if (!presessionEither(cmd::kGetChannelCipherSuites,
                              {kChannelCurrent, kPayloadIpmi, static_cast<uint8_t>(kCipherListByCipherSuite | index)}, r,
                              deadline, false)) {
            // Only a passed deadline makes silence fatal; otherwise one unanswered page just
            // leaves the list unknown.
            if (Clock::now() >= deadline) return silent();
            break; // unanswered: the list is unknown
        }
        if (r.size() < 2 || r[0] != 0) break; // not supported: the list is unknown
        listed = true;
        records.insert(records.end(), r.begin() + 2, r.end());
        if (r.size() - 2 < kCipherRecordBytesPerReply) break;
    }
    const std::vector<uint8_t> ids = cipherSuiteIds(records);
    // Without a list every suite counts as offered, and Open Session's answer decides.
    auto offers = [&](uint8_t id) { return !listed || std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // A named suite is used if offered or if the list is unknown; no other suite is tried in its
    // place.
    if (target_.cipherSuite != kLanAutoSuite) {
        const uint8_t id = static_cast<uint8_t>(target_.cipherSuite);
        if (!offers(id)) {
            error_ = where_ + " does not offer cipher suite " + std::to_string(id) + " (it offers " + listIds(ids) + ")";
            return false;
        }
        suite_ = findCipherSuite(id);
        return true;
    }
    // Chosen automatically: only suites with both integrity and encryption.
    for (uint8_t id : {17, 3})
        if (listed ? offers(id) : id == 3) { // an unlisted controller gets the suite every one has
            suite_ = findCipherSuite(id);
            return true;
        }
    error_ = where_ + " offers neither cipher suite 17 nor 3 (it offers " + listIds(ids) +
             "); a suite without integrity or encryption is used only when named";
    return false;
}

bool LanTransport::keyExchange(Clock::time_point deadline) {
    // Open Session.
    uint8_t idBytes[4];
    // Our session id must not be 0, the id of datagrams outside any session, so ids are drawn
    // until one is non-zero.
    do {
        if (!randomBytes(idBytes, sizeof idBytes)) {
            error_ = "no random numbers for the session";
            return false;
        }
        consoleId_ = getU32(idBytes);
    } while (consoleId_ == 0);
    OpenSessionRequest open;
    open.tag = ++tag_;
    open.maxPrivilege = target_.privilege;
    open.consoleSessionId = consoleId_;
    open.auth = suite_->auth;
    open.integrity = suite_->integrity;
    open.confidentiality = suite_->confidentiality;
    OpenSessionResponse opened;
    // Each set-up message is resent unchanged; a reply must be of the expected payload type, hold
    // at least 8 bytes and begin with the same first payload byte as the request.
    auto setup = [&](uint8_t type, const Bytes& payload, uint8_t replyType, Bytes& reply) {
        SessionHeader h;
        h.payloadType = type;
        const Bytes datagram = encodeDatagram(h, payload);
        ++counters_.requests;
        return exchange([&] { return datagram; },
                        [&](const uint8_t* p, size_t n) {
                            Datagram d;
                            std::string why;
                            if (!decodeDatagram(p, n, 0, d, why) || d.header.authType != kAuthFormatRmcpPlus ||
                                d.header.payloadType != replyType || d.payload.size() < 8 || d.payload[0] != payload[0])
                                return false;
                            reply = d.payload;
                            return true;
                        },
                        deadline);
    };
    Bytes reply;
    if (!setup(kPayloadOpenSessionRequest, encode(open), kPayloadOpenSessionResponse, reply)) return silent();
    if (!decode(reply, opened) || opened.consoleSessionId != consoleId_) {
        error_ = where_ + ": malformed Open Session response";
        return false;
    }
    if (opened.status != kRakpOk) {
        error_ = where_ + " refused the session with cipher suite " + describe(*suite_) + ": " +
                 rakpStatusText(opened.status);
        return false;
    }
    // The controller must echo exactly the suite's algorithms and give a non-zero session id of
    // its own.
    if (opened.auth != suite_->auth || opened.integrity != suite_->integrity ||
        opened.confidentiality != suite_->confidentiality || opened.bmcSessionId == 0) {
        error_ = where_ + " answered Open Session with other algorithms than cipher suite " + describe(*suite_);
        return false;
    }
    bmcId_ = opened.bmcSessionId;

    // RAKP 1 and 2: the controller proves it knows the user's password.
    RakpValues v;
    v.auth = suite_->auth;
    v.consoleSessionId = consoleId_;
    v.bmcSessionId = bmcId_;
    v.consoleRandom.resize(kRandomLen);
    v.role = static_cast<uint8_t>(target_.privilege | kRoleNameOnlyLookup);
    v.user = target_.user;
    if (!randomBytes(v.consoleRandom.data(), kRandomLen)) {
        error_ = "no random numbers for the session";
        return false;
    }
    Rakp1 r1;
    r1.tag = ++tag_;
    r1.bmcSessionId = bmcId_;
    r1.consoleRandom = v.consoleRandom;
    r1.role = v.role;
    r1.user = v.user;
    if (!setup(kPayloadRakp1, encode(r1), kPayloadRakp2, reply)) return silent();
    Rakp2 r2;
    if (!decode(reply, r2) || r2.consoleSessionId != consoleId_) {
        error_ = where_ + ": malformed RAKP message 2";
        return false;
    }
    const std::string who = "user \"" + target_.user + "\"";
    switch (r2.status) {
    case kRakpOk: break;
    case kRakpUnauthorizedName:
        error_ = where_ + ": login refused: the controller does not know " + who + " (" + rakpStatusText(r2.status) + ")";
        return false;
    case kRakpInvalidRole:
    case kRakpUnauthorizedRole:
    case kRakpNoResourcesForRole:
        error_ = where_ + ": login refused: privilege level " + privilegeName(target_.privilege) + " is not allowed for " +
                 who + " (" + rakpStatusText(r2.status) + ")";
        return false;
    default: error_ = where_ + ": login refused: " + rakpStatusText(r2.status); return false;
    }
    v.bmcRandom = r2.bmcRandom;
    v.bmcGuid = r2.bmcGuid;
    // kuid is wiped on every path out of this function once it exists.
    Bytes kuid = paddedKey(target_.password);
    // RAKP 2's code is checked before anything is sent back, so no RAKP 3 code goes to a
    // controller that cannot prove it knows the password.
    if (!sameCode(rakp2Code(v, kuid), r2.authCode)) {
        wipe(kuid);
        error_ = where_ + ": login refused: wrong password for " + who;
        return false;
    }

    // RAKP 3 and 4: we prove it back; both derive the session integrity key.
    Rakp3 r3;
    r3.tag = ++tag_;
    r3.bmcSessionId = bmcId_;
    r3.authCode = rakp3Code(v, kuid);
    // Without K_g, or with an all-zero one, the padded password key is used in its place to derive
    // the session integrity key.
    Bytes kg = target_.kg.empty() || allZero(target_.kg) ? kuid : paddedKey(target_.kg);
    Bytes sik = sessionIntegrityKey(v, kg);
    wipe(kg);
    wipe(kuid);
    // RAKP 4's check then proves the controller derived the same integrity key.
    bool ok = setup(kPayloadRakp3, encode(r3), kPayloadRakp4, reply);
    if (!ok) {
        silent();
    } else {
        Rakp4 r4;
        if (!decode(reply, r4) || r4.consoleSessionId != consoleId_) {
            error_ = where_ + ": malformed RAKP message 4";
            ok = false;
        } else if (r4.status != kRakpOk) {
            error_ = where_ + ": login refused: " + rakpStatusText(r4.status);
            ok = false;
        } else if (!sameCode(rakp4Check(v, sik), r4.integrityCheck)) {
            // The reason offered depends on whether a K_g was given and whether the capabilities
            // said one is set.
            error_ = where_ + ": login refused: " +
                     (!target_.kg.empty() ? std::string("wrong K_g key (two-key login)")
                      : kgRequired_       ? std::string("the controller requires a K_g key (two-key login)")
                                          : std::string("the session keys do not match (wrong K_g key?)"));
            ok = false;
        }
    }
    // Session keys are kept only after RAKP 4 checks out; sik is wiped either way.
    if (ok) keys_ = deriveSessionKeys(*suite_, sik);
    wipe(sik);
    return ok;
}

bool LanTransport::openSession() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(target_.timeoutMs);
    // A refused login is the default outcome; only an unresolvable host or a silent controller
    // changes it.
    setupStatus_ = kLanLoginRefused;
    silent_ = answered_ = false;
    if (!openSocket()) {
        setupStatus_ = kLanUnreachable;
        return false;
    }
    // Sequence state restarts with each session, so a reopened session counts from 1 again.
    outSeq_ = inHighest_ = inSeen_ = 0;
    Bytes r;
    if (chooseSuite(deadline) && keyExchange(deadline)) {
        open_ = true;
        if (!inSession(netfn::kApp, 0, cmd::kSetSessionPrivilegeLevel, {target_.privilege}, r, deadline)) {
            open_ = false;
            silent();
        }
    }
    // silent_ may come from any step, so a controller that stops answering mid set-up is reported
    // as a time-out, not a refusal.
    if (silent_) {
        setupStatus_ = kTimeout;
        error_ = "no answer from controller " + where_ + " within " + seconds(target_.timeoutMs) +
                 (answered_ ? " (it stopped answering during the session set-up)" : "");
        return false;
    }
    if (!open_) return false;
    // Some controllers (ipmi_sim) answer success but grant a lower level: that is a refusal too.
    if (r[0] != 0 || (r.size() >= 2 && (r[1] & kRolePrivilegeMask) != target_.privilege)) {
        close();
        error_ = where_ + ": login refused: privilege level " + privilegeName(target_.privilege) +
                 " is not allowed for user \"" + target_.user + "\"" +
                 (r[0] == cc::kPrivilegeNotAvailable || r[0] == cc::kPrivilegeExceedsLimit
                      ? std::string()
                      : " (completion code " + hex2(r[0]) + ")");
        return false;
    }
    return true;
}

// The per-call time-out is not used; every exchange takes the target's timeoutMs.
Reply LanTransport::transact(const Request& request, int) {
    if (dead_) return fail(deadStatus_, deadText_, false);
    // Only the controller itself is reached: responder 0 or kBmcAddress.
    if (request.target.responder != 0 && request.target.responder != kBmcAddress)
        return fail(kRefused,
                    "requests to another controller (slave address " + hex2(request.target.responder) +
                        ") are not carried over the LAN",
                    false);
    // The first request opens the session; a failed opening marks the transport dead with the
    // set-up status.
    if (!open_ && !openSession()) return fail(setupStatus_, error_, true);
    Bytes r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(target_.timeoutMs);
    if (!inSession(request.netfn, request.lun, request.cmd, request.data, r, deadline)) {
        // An unanswered request ends the session and the transport: this call returns kTimeout,
        // later ones kLanUnreachable with the same text.
        open_ = false;
        return fail(kTimeout,
                    "controller " + where_ + " stopped answering: no reply to netfn " + hex2(request.netfn) +
                        " command " + hex2(request.cmd) + " within " + seconds(target_.timeoutMs),
                    true);
    }
    error_.clear();
    Reply reply;
    // Same mapping as the kernel device: a non-zero completion code becomes kCcBase plus the code,
    // and the data after it is kept.
    reply.status = r[0] == 0 ? kOk : kCcBase + r[0];
    reply.data.assign(r.begin() + 1, r.end());
    return reply;
}

void LanTransport::close() {
    // Close Session is sent only on a live session, within at most 3 s, and its reply is not
    // examined; the keys are wiped whether or not it was sent.
    if (open_ && !dead_) {
        Bytes id, r;
        putU32(id, bmcId_);
        inSession(netfn::kApp, 0, cmd::kCloseSession, id, r,
                  Clock::now() + std::chrono::milliseconds(std::min(target_.timeoutMs, kCloseBudgetMs)));
    }
    open_ = false;
    wipe(keys_.k1);
    wipe(keys_.k2);
}

} // namespace hostipmi
