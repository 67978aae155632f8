/*
 * Drives the controller through the configuration library's record of operation slots and, for
 * requests that record has no slot for, through the host library's generic command entry point.
 * read and write dispatch on a setting's Access kind to a typed slot, a group or view record, or a
 * Host handler. Every library call goes through call, which drains the trace file before and after
 * so the new bytes are that call's own trace, and classifies a failure from the last host status
 * found in them. A failure of the link is kept in lost_, and every later call or command returns
 * it without reaching the controller. The constructor sets up the trace, open must succeed before
 * reads and writes, and the destructor uninitialises and drains the trace.
 */
#include "controller.h"

#include <cslfsel.h>
#include <ctlcfgapi_ext.h>
#include <hstipm_command.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace ctlcfg {

namespace {

// Operation types of the slots ctlcfg calls (the record holds untyped pointers).
using GetBytesFn = unsigned (*)(RacIpmi*, uint8_t*);
using SetBytesFn = unsigned (*)(RacIpmi*, const uint8_t*);
using GetU32Fn = unsigned (*)(RacIpmi*, uint32_t*);
using SetU32Fn = unsigned (*)(RacIpmi*, uint32_t);
using GetU16Fn = unsigned (*)(RacIpmi*, uint16_t*);
using SetU16Fn = unsigned (*)(RacIpmi*, uint16_t);
using SetU8Fn = unsigned (*)(RacIpmi*, uint8_t);
using GetUserU32Fn = unsigned (*)(RacIpmi*, uint8_t, uint32_t*);
using SetUserU32Fn = unsigned (*)(RacIpmi*, uint8_t, uint32_t);
using SetUserU8Fn = unsigned (*)(RacIpmi*, uint8_t, uint8_t);
using GetUserTextFn = unsigned (*)(RacIpmi*, uint8_t, char*);
using SetUserTextFn = unsigned (*)(RacIpmi*, uint8_t, const char*);
using ValidateUserFn = unsigned (*)(RacIpmi*, uint8_t, const char*, const char*);
using CountFn = unsigned (*)(RacIpmi*, uint16_t*);
using RecordFn = unsigned (*)(RacIpmi*, uint16_t, uint8_t*, uint16_t*);
using ConvertFn = unsigned (*)(RacIpmi*, const uint8_t*, char*, uint16_t, char*, uint16_t, uint8_t*);
using ActionFn = unsigned (*)(RacIpmi*);
using GetIndexAddrFn = unsigned (*)(RacIpmi*, uint8_t, uint32_t*);
using SetIndexBytesFn = unsigned (*)(RacIpmi*, uint8_t, const uint8_t*);
using GetIndexBytesFn = unsigned (*)(RacIpmi*, uint8_t, uint8_t*);
using GetIndexTextFn = unsigned (*)(RacIpmi*, uint8_t, char*);
using SetIndexTextFn = unsigned (*)(RacIpmi*, uint8_t, const char*);

// The read buffer is one byte longer, so the text stays NUL-terminated; the write buffer is
// exactly this long, zero-padded, and a longer text is cut to it.
constexpr size_t kCommunityLen = 18; // IPMI community string (the read gets a terminating NUL)
constexpr size_t kChannelKeyLen = 20;
constexpr size_t kIndexTextSize = 256; // the IPv6 alert destinations' text record

// Text of a fixed field padded with NULs.
std::string paddedText(const uint8_t* b, size_t n) {
    // The text ends at the first NUL or after n bytes, whichever comes first.
    size_t len = 0;
    while (len < n && b[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(b), len);
}

template <typename Fn>
Fn op(RacIpmi& rec, Slot s) {
    // Reads the slot's untyped pointer through the member pointer s and casts it to Fn; nothing
    // checks that Fn is the slot's real signature, so each caller must pick the matching type.
    return reinterpret_cast<Fn>(rec.*s);
}

struct SlotNameEntry {
    Slot slot;
    const char* name;
};
// Expands the slot list into one {member pointer, name} pair per slot, so slotName can name a slot
// in messages.
#define CTLCFG_SLOT_NAME_(n) {&RacIpmi::n, #n},
const SlotNameEntry kSlotNames[] = {CTLCFG_RACIPMI_SLOTS(CTLCFG_SLOT_NAME_)};
#undef CTLCFG_SLOT_NAME_

// Where a field of a packed group record starts.
size_t fieldOffset(const Group& g, unsigned field) {
    // Adds up the sizes of the fields before this one: a string field takes a length byte plus its
    // capacity, any other field as many bytes as its kind digit. Fields '1', 's' with capacity 16,
    // and '4' put field 2 at 1 + 17 = 18.
    size_t off = 0;
    for (unsigned i = 0; i < field; ++i)
        off += g.fields[i].kind == 's' ? 1u + g.fields[i].capacity : static_cast<size_t>(g.fields[i].kind - '0');
    return off;
}

void decodeField(const Group& g, unsigned field, const std::vector<uint8_t>& rec, const ValueType& t, Value& v) {
    const GroupField& f = g.fields[field];
    size_t off = fieldOffset(g, field);
    if (f.kind == 's') {
        // A string field's first byte is its length; the text follows it.
        size_t len = rec[off];
        if (len > f.capacity) len = f.capacity; // a length beyond the field is cut to the field
        v.text.assign(reinterpret_cast<const char*>(&rec[off + 1]), len);
        return;
    }
    size_t n = static_cast<size_t>(f.kind - '0');
    if (t.kind == Kind::Ipv4) {
        v.bytes.assign(rec.begin() + off, rec.begin() + off + n); // addresses lie in network order
        return;
    }
    v.n = 0;
    // Numbers are little-endian: bytes 34 12 in a '2' field give 0x1234.
    for (size_t i = 0; i < n; ++i) v.n |= static_cast<uint64_t>(rec[off + i]) << (8 * i);
}

// The caller passes a zero-filled record and only this field's bytes are set; write's mask tells
// the library which field to take from it.
void encodeField(const Group& g, unsigned field, const Value& v, const ValueType& t, std::vector<uint8_t>& rec) {
    const GroupField& f = g.fields[field];
    size_t off = fieldOffset(g, field);
    if (f.kind == 's') {
        rec[off] = static_cast<uint8_t>(v.text.size());
        std::memcpy(&rec[off + 1], v.text.data(), v.text.size());
        return;
    }
    size_t n = static_cast<size_t>(f.kind - '0');
    if (t.kind == Kind::Ipv4) {
        std::memcpy(&rec[off], v.bytes.data(), n);
        return;
    }
    for (size_t i = 0; i < n; ++i) rec[off + i] = static_cast<uint8_t>(v.n >> (8 * i));
}

// "20080315142530.000000" -> "2008-03-15 14:25:30"; other texts ("<System Boot>") unchanged.
std::string readableDate(const char* d) {
    // Only a text starting with 14 digits is reformatted; anything after those digits is dropped.
    if (std::strlen(d) < 14) return d;
    for (int i = 0; i < 14; ++i)
        if (d[i] < '0' || d[i] > '9') return d;
    std::string s(d, 14);
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) + ":" +
           s.substr(10, 2) + ":" + s.substr(12, 2);
}

} // namespace

const char* slotName(Slot s) {
    // Linear search of the table; a slot not in it reads "?".
    for (const SlotNameEntry& e : kSlotNames)
        if (e.slot == s) return e.name;
    return "?";
}

Controller::Controller(const TraceOptions& trace) {
    if (trace.fd >= 0) {
        // The user's --trace file, opened safely by the command line: the library appends to it
        // through this process's own descriptor, and ctlcfg reads the new lines from it.
        traceFd_ = trace.fd;
        // The /proc name lets the library open the same file; reading starts at the file's current
        // size, so its earlier content is never taken as new trace.
        tracePath_ = "/proc/self/fd/" + std::to_string(trace.fd);
        struct stat st;
        if (fstat(traceFd_, &st) == 0) traceOffset_ = st.st_size;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ctlcfg-trace-XXXXXX";
        // The library keeps at most 254 characters of a trace file's name.
        int fd = path.size() <= 254 ? mkstemp(&path[0]) : -1;
        if (fd >= 0) {
            // Kept open and named through /proc, the file is removed at once: nothing is left
            // behind, even when ctlcfg is killed.
            std::string byFd = "/proc/self/fd/" + std::to_string(fd);
            // If the /proc name is not writable or unlink fails, the real name is used, and
            // privateName_ makes the destructor remove the file.
            if (access(byFd.c_str(), W_OK) == 0 && unlink(path.c_str()) == 0) {
                tracePath_ = byFd;
            } else {
                tracePath_ = path;
                privateName_ = true;
            }
            traceFd_ = fd;
            privateTrace_ = true;
        }
        echoTrace_ = trace.level > 0; // debugging without a file: the trace goes to standard error
    }
    TraceLogSetComponent(0xFFFFFFFFu);
    // Errors are always traced; debug lines only when a trace level was given.
    TraceLogSetLevel(TRACELOG_LEVEL_ERROR | (trace.level > 0 ? TRACELOG_LEVEL_DEBUG : 0u));
    TraceLogSetLogFile(tracePath_.c_str());
    TraceLogSetTarget(tracePath_.empty() ? 0u : TRACELOG_TARGET_FILE);
}

Controller::~Controller() {
    // The record is uninitialised before the host library handle is closed; dlclose drops the
    // reference that hostEntry's dlopen took.
    if (opened_) RacIpmiUninit(&rec_);
    if (hostLibrary_) dlclose(hostLibrary_);
    // Drains the last lines so they are still echoed when echoTrace_ is set.
    newTrace();
    if (privateName_) unlink(tracePath_.c_str());
    // Only a descriptor this object opened is closed; the --trace descriptor stays with its owner.
    if (privateTrace_ && traceFd_ >= 0) close(traceFd_);
}

std::string Controller::newTrace() {
    std::string out;
    if (traceFd_ < 0) return out;
    char buf[4096];
    for (;;) {
        // pread at an explicit offset leaves the descriptor's own position alone; the loop reads
        // until end of file or an error, retrying after EINTR.
        ssize_t n = pread(traceFd_, buf, sizeof buf, traceOffset_ + static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    traceOffset_ += static_cast<off_t>(out.size());
    if (echoTrace_ && !out.empty()) std::fwrite(out.data(), 1, out.size(), stderr);
    // A private trace only serves the last call: keep it small.
    if (privateTrace_ && traceOffset_ > (off_t{1} << 20) && ftruncate(traceFd_, 0) == 0) traceOffset_ = 0;
    return out;
}

// Host statuses of the link itself (the host library's own, above the completion codes).
constexpr unsigned long kHostTimeout = 0x10C3, kHostLinkFirst = 0x2000, kHostLinkLast = 0x2FFF;
constexpr unsigned long kHostNoDevice = 0x2001, kHostNoPermission = 0x2002, kHostDeviceGone = 0x2003;
// The host library would not send this one request (e.g. to a responder its link cannot reach,
// such as another controller's slave address over the LAN): the link itself is fine.
constexpr unsigned long kHostRefused = 0x2004;

// Completion codes with which a controller says it lacks an optional command or parameter.
// Their meaning here (80h is "command specific" in general; for configuration parameters it
// is "parameter not supported").
const char* notSupportedText(unsigned cc) {
    // Any other code returns nullptr, and classify then reports it as Failed with the completion
    // code's text.
    switch (cc) {
    case 0x80: return "parameter not supported";
    case 0xC1: return "command not supported";
    case 0xC9: return "parameter out of range";
    case 0xCB: return "requested data not present";
    default: return nullptr;
    }
}

const char* linkFailureText(unsigned long hostStatus) {
    switch (hostStatus) {
    case kHostTimeout: return "the controller did not answer in time";
    case kHostNoDevice: return "no IPMI device (or no driver behind it)";
    case kHostNoPermission: return "access to the IPMI device was denied";
    case kHostDeviceGone: return "the IPMI device went away";
    default: return "the IPMI link failed";
    }
}

// The last host status the library reported in a call's trace.
bool lastHostStatus(const std::string& trace, std::smatch& last) {
    // The regex is compiled once; each search starts after the previous match, so last ends as the
    // final match in the trace.
    static const std::regex code("(?:Completion Code|Return Status|status): 0x([0-9A-Fa-f]+)");
    std::smatch m;
    bool found = false;
    for (auto it = trace.cbegin(); std::regex_search(it, trace.cend(), m, code); it = m[0].second) {
        last = m;
        found = true;
    }
    return found;
}

bool isLinkFailure(unsigned long hostStatus) {
    // 0x2001 is a link failure; 0x2004, kHostRefused, is not, although it lies in the link range.
    return hostStatus == kHostTimeout ||
           (hostStatus >= kHostLinkFirst && hostStatus <= kHostLinkLast && hostStatus != kHostRefused);
}

// What a host status says about a request: the link failed (no completion code was received),
// the host library would not carry it or the controller lacks it (not supported), or the
// controller refused it (failed: the completion code's text follows f.text).
void classify(const char* opName, unsigned long hostStatus, Failure& f) {
    char text[200];
    if (isLinkFailure(hostStatus)) {
        std::snprintf(text, sizeof text, "%s (%s, host status 0x%lX)", linkFailureText(hostStatus), opName, hostStatus);
        f.outcome = Outcome::Transport;
        f.text = text;
        return;
    }
    // A refused request becomes NotSupported without touching lost_, so the run goes on.
    if (hostStatus == kHostRefused) {
        f.outcome = Outcome::NotSupported;
        std::snprintf(text, sizeof text, "%s: the host library cannot carry this request (host status 0x%lX)", opName,
                      hostStatus);
        f.text = text;
        return;
    }
    // Statuses 0x1000 to 0x10FF and 0 to 0xFF carry a completion code in the low byte: 0x10C1
    // gives C1h, "command not supported". kHostTimeout lies in that range but was already taken as
    // a link failure above.
    if ((hostStatus & ~0xFFul) == 0x1000ul || hostStatus <= 0xFF) {
        f.completionCode = static_cast<int>(hostStatus & 0xFF);
        const char* missing = notSupportedText(static_cast<unsigned>(f.completionCode));
        if (missing != nullptr) {
            f.outcome = Outcome::NotSupported;
            std::snprintf(text, sizeof text, "%s: IPMI completion code %02Xh: %s", opName, f.completionCode, missing);
            f.text = text;
            return;
        }
        // Any other code is a refusal: its text is appended to the head that call already put in
        // f.text.
        std::snprintf(text, sizeof text, "; IPMI completion code %02Xh: %s", f.completionCode,
                      getIpmiCompletionCodeStr(static_cast<unsigned>(f.completionCode)));
    } else {
        std::snprintf(text, sizeof text, "; host status 0x%lX", hostStatus);
    }
    f.outcome = Outcome::Failed;
    f.text += text;
}

// Whether the call's last host status is a failure of the link (no completion code received).
bool linkFailure(const char* opName, const std::string& trace, Failure& f) {
    std::smatch last;
    // Used after a call that succeeded; only a link failure in its trace counts, and f is then
    // replaced by a Transport failure.
    if (!lastHostStatus(trace, last)) return false;
    unsigned long hostStatus = std::strtoul(last[1].str().c_str(), nullptr, 16);
    if (!isLinkFailure(hostStatus)) return false;
    f = Failure{};
    f.status = RACIPMI_CMD_FAILED;
    classify(opName, hostStatus, f);
    return true;
}

template <typename Call>
bool Controller::call(const char* opName, Failure& f, Call&& c) {
    // Once the link is lost nothing more is sent; every call returns the stored failure.
    if (lost()) {
        f = lost_;
        return false;
    }
    // Draining first means the bytes read right after the call belong to it alone.
    newTrace(); // anything earlier is not this call's
    unsigned st = c();
    std::string trace = newTrace();
    // Kept even on success, for valueFromTrace and for open's probe check.
    lastTrace_ = trace;
    if (st == RACIPMI_SUCCESS) return true;
    f = Failure{};
    f.status = st;
    char head[160];
    std::snprintf(head, sizeof head, "%s: %s (status %u)", opName, RacIpmiGetStatusStr(st), st);
    f.text = head;
    std::smatch last;
    // Without a host status the library failed by itself; the outcome is then the one Failure{}
    // sets.
    if (!lastHostStatus(trace, last)) {
        f.text += "; no IPMI command failed";
        return false;
    }
    // A Transport outcome here also sets lost_, which stops the rest of the run.
    classify(opName, std::strtoul(last[1].str().c_str(), nullptr, 16), f);
    // No completion code was received: the link failed, and with it the rest of the run.
    if (f.outcome == Outcome::Transport) lost_ = f;
    return false;
}

// The host library the configuration library loaded (by this name): its generic command entry
// point carries the requests the record has no operation for, the same way as the library's.
constexpr const char* kHostLibrary = "libhstipm32.so";

bool Controller::hostEntry(const char* what, Failure& f) {
    if (hostCommand_ != nullptr) return true;
    // RTLD_NOLOAD yields a handle only when the library is already loaded, so nothing is looked up
    // before open; both symbols must be present, and the entry point and slave address are fetched
    // once and cached.
    hostLibrary_ = opened_ ? dlopen(kHostLibrary, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    void* entry = hostLibrary_ ? dlsym(hostLibrary_, "HSTIPMCommand") : nullptr;
    void* address = hostLibrary_ ? dlsym(hostLibrary_, "HSTIPMGetBMCSlaveAddress") : nullptr;
    if (entry == nullptr || address == nullptr) {
        f.status = RACIPMI_CMD_FAILED;
        f.text = std::string(what) + ": the host library " + kHostLibrary + " has no command entry point";
        return false;
    }
    hostCommand_ = entry;
    slaveAddress_ = static_cast<uint8_t>(reinterpret_cast<unsigned (*)()>(address)());
    return true;
}

bool Controller::command(const char* what, uint8_t netfn, uint8_t cmd, const std::vector<uint8_t>& request,
                         std::vector<uint8_t>& reply, Failure& f) {
    reply.clear();
    if (lost()) {
        f = lost_;
        return false;
    }
    f = Failure{};
    f.status = RACIPMI_CMD_FAILED;
    if (!hostEntry(what, f)) return false;
    // The message holds the netfn/LUN byte and the command byte before the data, so the data may
    // be at most HSTIPM_RECORD_MESSAGE_SIZE minus 2 bytes.
    if (request.size() + 2 > HSTIPM_RECORD_MESSAGE_SIZE) {
        f.text = std::string(what) + ": the request is too long for the host library";
        return false;
    }
    uint8_t req[HSTIPM_RECORD_SIZE] = {}, rsp[HSTIPM_RECORD_SIZE] = {};
    hstipm_record_put32(req, HSTIPM_RECORD_KIND, HSTIPM_REQUEST_KIND);
    hstipm_record_put32(req, HSTIPM_RECORD_REQUEST_LENGTH, static_cast<uint32_t>(request.size() + 2));
    hstipm_record_put32(req, HSTIPM_RECORD_RESPONSE_LENGTH, HSTIPM_RECORD_MESSAGE_SIZE);
    // The netfn fills the upper six bits, with LUN 0 in the lower two: netfn 0x04 gives 0x10.
    req[HSTIPM_RECORD_MESSAGE] = static_cast<uint8_t>(netfn << 2); // LUN 0
    req[HSTIPM_RECORD_MESSAGE + 1] = cmd;
    if (!request.empty()) std::memcpy(req + HSTIPM_RECORD_MESSAGE + 2, request.data(), request.size());
    req[HSTIPM_RECORD_SLAVE] = slaveAddress_;
    using CommandFn = int (*)(BrdIPMICmdIoctlReq*, BrdIPMICmdIoctlReq*);
    int taken = reinterpret_cast<CommandFn>(hostCommand_)(reinterpret_cast<BrdIPMICmdIoctlReq*>(req),
                                                           reinterpret_cast<BrdIPMICmdIoctlReq*>(rsp));
    const uint32_t status = hstipm_record_get32(rsp, HSTIPM_RECORD_STATUS);
    const uint32_t answered = hstipm_record_get32(rsp, HSTIPM_RECORD_RESPONSE_LENGTH);
    TraceLogMessage(TRACELOG_LEVEL_DEBUG,
                    "\nctlcfg %s: netfn 0x%02X, command 0x%02X, %u data bytes; host status %u, %s 0x%02X\n\n", what,
                    netfn, cmd, static_cast<unsigned>(request.size()), status,
                    answered >= 3 ? "completion code" : "no answer", answered >= 3 ? rsp[HSTIPM_RECORD_MESSAGE + 2] : 0);
    // Echoes the line just logged now, before the next call drains the trace.
    newTrace(); // echoed where the library's trace is
    if (taken != 1) {
        f.text = std::string(what) + ": the host library did not take the request";
        return false;
    }
    f.text = what;
    // A nonzero host status is classified like a library call's; a Transport outcome also marks
    // the link as lost.
    if (status != 0) {
        classify(what, status, f);
        if (f.outcome == Outcome::Transport) lost_ = f;
        return false;
    }
    // The response length counts the netfn, command and completion code bytes, so fewer than 3
    // means no answer; data starts at offset 3, and a length of 5 leaves two data bytes.
    if (answered < 3 || answered > HSTIPM_RECORD_MESSAGE_SIZE) {
        f.text = std::string(what) + ": the host library returned no answer";
        return false;
    }
    // A nonzero completion code is passed as 0x1000 + cc, the form the library's statuses take, so
    // C1h becomes NotSupported just as it would for a slot call.
    if (uint8_t cc = rsp[HSTIPM_RECORD_MESSAGE + 2]) {
        classify(what, 0x1000u + cc, f);
        return false;
    }
    reply.assign(rsp + HSTIPM_RECORD_MESSAGE + 3, rsp + HSTIPM_RECORD_MESSAGE + answered);
    return true;
}

bool Controller::lanChannel(uint8_t& channel, Failure& f) {
    return call("getLanChanNumb", f, [&] { return getLanChanNumb(rec_.pPrivateData, &channel); });
}

bool Controller::open(Failure& f) {
    opened_ = call("RacIpmiInit", f, [&] { return RacIpmiInit(&rec_, nullptr); });
    // The initialisation's probe of the controller does not fail it; a probe that got no
    // answer at all does end the run here, before every setting waits for its own time-out.
    Failure probe;
    // Even when RacIpmiInit succeeds, a link failure in its trace ends the run here and is stored
    // in lost_.
    if (opened_ && linkFailure("RacIpmiInit", lastTrace_, probe)) {
        f = probe;
        lost_ = probe;
        std::fflush(stdout);
        return false;
    }
    std::fflush(stdout); // the library's notes (on standard error, see main) before ctlcfg's own lines
    return opened_;
}

bool Controller::valueFromTrace(const Setting& s, Value& v) {
    // The library names the value it would not map in its trace line; the last one is this call's.
    std::string trace = lastTrace_;
    // rfind takes the last occurrence of the marker; the hex digits after it are parsed, and at
    // least one is required. A marker followed by "1F" with a traceBase of 100 gives 131.
    size_t at = trace.rfind(s.traceValue);
    if (at == std::string::npos) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(trace.c_str() + at + std::strlen(s.traceValue), &end, 16);
    if (end == trace.c_str() + at + std::strlen(s.traceValue)) return false;
    v.n = s.traceBase + n;
    return true;
}

bool Controller::serialChannel(Failure& f) {
    // serialChannel_ is negative until it is fetched; once fetched, channel 0 gives NotSupported
    // every time without asking again.
    if (serialChannel_ < 0) {
        uint8_t chan = 0;
        if (!call("getSerialChanNumb", f, [&] { return getSerialChanNumb(rec_.pPrivateData, &chan); })) return false;
        serialChannel_ = chan;
    }
    if (serialChannel_ != 0) return true;
    f = Failure{};
    f.outcome = Outcome::NotSupported;
    f.status = RACIPMI_CMD_FAILED;
    f.text = "the controller has no serial channel (the library would address channel 0, the IPMB)";
    return false;
}

bool Controller::read(const Key& k, Value& v, Failure& f) {
    if (readValue(k, v, f)) return true;
    // A read the controller calls an invalid request (CCh) is one it does not understand: an
    // optional parameter or OEM group it lacks. (A write's CCh stays a failure: a bad value.)
    if (f.outcome == Outcome::Failed && f.completionCode == 0xCC) {
        f.outcome = Outcome::NotSupported;
        f.text = std::string(k.setting->host ? k.setting->host->command
                                             : k.setting->get ? slotName(k.setting->get) : "?") +
                 ": IPMI completion code CCh: invalid data field in request";
    }
    return false;
}

bool Controller::readValue(const Key& k, Value& v, Failure& f) {
    const Setting& s = *k.setting;
    // v is cleared, so no field from an earlier value survives a partial read.
    v = Value{};
    if (s.serialChannel && !serialChannel(f)) return false;
    auto user = static_cast<uint8_t>(k.index);
    // Host settings go to their handler before any slot is checked.
    if (s.access == Access::Host) return s.host->read(*this, k.index, v, f);
    if (s.get == nullptr || rec_.*s.get == nullptr) {
        f.status = RACIPMI_INVALID_INPUT_PARAM;
        f.text = k.name + " cannot be read";
        return false;
    }
    const char* name = slotName(s.get);
    switch (s.access) {
    case Access::Bytes: {
        uint8_t b[6] = {};
        if (!call(name, f, [&] { return op<GetBytesFn>(rec_, s.get)(&rec_, b); })) return false;
        // Six bytes are kept for a MAC address and four otherwise; the buffer holds six either
        // way.
        v.bytes.assign(b, b + (s.type.kind == Kind::Mac ? 6 : 4));
        return true;
    }
    case Access::U32: {
        uint32_t x = 0;
        if (!call(name, f, [&] { return op<GetU32Fn>(rec_, s.get)(&rec_, &x); }))
            return s.traceValue != nullptr && f.status == RACIPMI_UNKNOWN_VALUE && valueFromTrace(s, v);
        v.n = x;
        return true;
    }
    case Access::U16: {
        uint16_t x = 0;
        if (!call(name, f, [&] { return op<GetU16Fn>(rec_, s.get)(&rec_, &x); })) return false;
        v.n = x;
        return true;
    }
    case Access::U8: {
        uint8_t x = 0;
        if (!call(name, f, [&] { return op<GetBytesFn>(rec_, s.get)(&rec_, &x); })) return false;
        v.n = x;
        return true;
    }
    case Access::UserU32:
    case Access::UserU8: {
        uint32_t x = 0;
        // UserU8 is read through the same 32-bit getter as UserU32.
        if (!call(name, f, [&] { return op<GetUserU32Fn>(rec_, s.get)(&rec_, user, &x); })) return false;
        v.n = x;
        return true;
    }
    case Access::UserName: {
        // Room for 16 characters and a terminating NUL.
        char text[17] = {};
        if (!call(name, f, [&] { return op<GetUserTextFn>(rec_, s.get)(&rec_, user, text); })) return false;
        v.text = text;
        return true;
    }
    case Access::UserPassword:
    // UserPassword and Host fall through to the false result at the end.
    case Access::Host: break;
    case Access::GroupField: {
        std::vector<uint8_t> rec(s.group->size, 0);
        if (!call(name, f, [&] { return s.group->read(&rec_, user, rec.data()); })) return false;
        decodeField(*s.group, s.field, rec, s.type, v);
        return true;
    }
    case Access::Record: {
        std::vector<uint8_t> rec(s.view->size, 0);
        if (!call(name, f, [&] { return s.view->read(&rec_, rec.data()); })) return false;
        s.view->decode(rec.data(), v);
        return true;
    }
    case Access::IndexAddress: {
        uint8_t b[4] = {};
        uint32_t raw = 0;
        if (!call(name, f, [&] { return op<GetIndexAddrFn>(rec_, s.get)(&rec_, user, &raw); })) return false;
        // The raw value is copied byte for byte, so the bytes keep their memory order, not numeric
        // order.
        std::memcpy(b, &raw, 4); // the address bytes in memory order
        v.bytes.assign(b, b + 4);
        return true;
    }
    case Access::Community: {
        uint8_t b[kCommunityLen + 1] = {};
        if (!call(name, f, [&] { return op<GetBytesFn>(rec_, s.get)(&rec_, b); })) return false;
        v.text = paddedText(b, kCommunityLen);
        return true;
    }
    case Access::ChannelKey: {
        uint8_t b[kChannelKeyLen] = {};
        // For a channel key, s.field holds the key id passed to the slot.
        auto keyId = static_cast<uint8_t>(s.field);
        if (!call(name, f, [&] { return op<GetIndexBytesFn>(rec_, s.get)(&rec_, keyId, b); })) return false;
        v.text = paddedText(b, kChannelKeyLen);
        return true;
    }
    case Access::IndexText: {
        char text[kIndexTextSize + 1] = {};
        if (!call(name, f, [&] { return op<GetIndexTextFn>(rec_, s.get)(&rec_, user, text); })) return false;
        v.text = text;
        return true;
    }
    }
    return false;
}

bool Controller::write(const Key& k, const Value& v, Failure& f) {
    const Setting& s = *k.setting;
    if (s.serialChannel && !serialChannel(f)) return false;
    auto user = static_cast<uint8_t>(k.index);
    if (s.access == Access::Host) {
        // A Host handler without a write function makes the setting read-only.
        if (s.host->write == nullptr) {
            f.status = RACIPMI_INVALID_INPUT_PARAM;
            f.text = k.name + " is read-only";
            return false;
        }
        return s.host->write(*this, k.index, v, f);
    }
    // A setting without a set slot, or whose slot is empty in the record, is read-only.
    if (s.set == nullptr || rec_.*s.set == nullptr) {
        f.status = RACIPMI_INVALID_INPUT_PARAM;
        f.text = k.name + " is read-only";
        return false;
    }
    const char* name = slotName(s.set);
    switch (s.access) {
    case Access::Bytes:
        return call(name, f, [&] { return op<SetBytesFn>(rec_, s.set)(&rec_, v.bytes.data()); });
    case Access::U32:
        return call(name, f, [&] { return op<SetU32Fn>(rec_, s.set)(&rec_, static_cast<uint32_t>(v.n)); });
    case Access::U16:
        return call(name, f, [&] { return op<SetU16Fn>(rec_, s.set)(&rec_, static_cast<uint16_t>(v.n)); });
    case Access::U8:
        return call(name, f, [&] { return op<SetU8Fn>(rec_, s.set)(&rec_, static_cast<uint8_t>(v.n)); });
    case Access::UserU32:
        return call(name, f,
                    [&] { return op<SetUserU32Fn>(rec_, s.set)(&rec_, user, static_cast<uint32_t>(v.n)); });
    case Access::UserU8:
        return call(name, f, [&] { return op<SetUserU8Fn>(rec_, s.set)(&rec_, user, static_cast<uint8_t>(v.n)); });
    case Access::UserName:
    case Access::UserPassword:
        return call(name, f, [&] { return op<SetUserTextFn>(rec_, s.set)(&rec_, user, v.text.c_str()); });
    case Access::GroupField: {
        std::vector<uint8_t> rec(s.group->size, 0);
        encodeField(*s.group, s.field, v, s.type, rec);
        // One mask bit per field: field 3 gives 0x0008, so the library takes only that field from
        // the zero-filled record.
        auto mask = static_cast<uint16_t>(1u << s.field);
        return call(name, f, [&] { return s.group->write(&rec_, user, mask, rec.data()); });
    }
    case Access::Record:
    // Record and Host fall through to the false result at the end.
    case Access::Host: break;
    case Access::IndexAddress:
        return call(name, f, [&] { return op<SetIndexBytesFn>(rec_, s.set)(&rec_, user, v.bytes.data()); });
    case Access::Community: {
        uint8_t b[kCommunityLen] = {};
        // The community text is zero-padded to the field.
        std::memcpy(b, v.text.data(), std::min(v.text.size(), kCommunityLen));
        return call(name, f, [&] { return op<SetBytesFn>(rec_, s.set)(&rec_, b); });
    }
    case Access::ChannelKey: {
        uint8_t b[kChannelKeyLen] = {};
        std::memcpy(b, v.text.data(), std::min(v.text.size(), kChannelKeyLen));
        auto keyId = static_cast<uint8_t>(s.field);
        bool ok = call(name, f, [&] { return op<SetIndexBytesFn>(rec_, s.set)(&rec_, keyId, b); });
        // Cleared after the call, so the key does not stay in the stack buffer.
        std::memset(b, 0, sizeof b);
        return ok;
    }
    case Access::IndexText:
        return call(name, f, [&] { return op<SetIndexTextFn>(rec_, s.set)(&rec_, user, v.text.c_str()); });
    }
    return false;
}

bool Controller::check(const Key& k, const Value& v, bool& matches, Failure& f) {
    // Reads the name of user k.index, then asks validateUser whether that name and the candidate
    // text match. matches is set only by that call's success; its failure is ignored, so only a
    // failed name read returns false.
    matches = false;
    auto user = static_cast<uint8_t>(k.index);
    char name[17] = {};
    if (!call("getUsername", f, [&] { return op<GetUserTextFn>(rec_, &RacIpmi::getUsername)(&rec_, user, name); }))
        return false;
    Failure ignored;
    matches = call("validateUser", ignored, [&] {
        return op<ValidateUserFn>(rec_, &RacIpmi::validateUser)(&rec_, user, name, v.text.c_str());
    });
    return true;
}

bool Controller::selList(std::vector<SelEntry>& out, Failure& f) {
    out.clear();
    uint16_t count = 0;
    if (!call("getNumbOfSelEntries", f, [&] { return op<CountFn>(rec_, &RacIpmi::getNumbOfSelEntries)(&rec_, &count); }))
        return false;
    // Index 0 and index 1 are both the first entry: the entries are indexes 1 to the count.
    for (uint16_t i = 1; i <= count && i != 0; ++i) {
        uint8_t sel[16] = {}, severity = 0;
        uint16_t next = 0;
        char desc[512] = {}, date[64] = {};
        if (!call("getSel", f, [&] { return op<RecordFn>(rec_, &RacIpmi::getSel)(&rec_, i, sel, &next); }))
            return false;
        if (!call("convertSelToString", f, [&] {
                return op<ConvertFn>(rec_, &RacIpmi::convertSelToString)(&rec_, sel, desc, sizeof desc, date,
                                                                          sizeof date, &severity);
            }))
            return false;
        // The record id comes from the first two bytes, little-endian; date and severity come from
        // convertSelToString.
        out.push_back(SelEntry{i, static_cast<unsigned>(sel[0] | sel[1] << 8), readableDate(date), severity, desc});
    }
    return true;
}

bool Controller::selTime(uint32_t& seconds, Failure& f) {
    return call("getSelTime", f, [&] { return op<GetU32Fn>(rec_, &RacIpmi::getSelTime)(&rec_, &seconds); });
}

bool Controller::selClear(Failure& f) {
    return call("clearSel", f, [&] { return op<ActionFn>(rec_, &RacIpmi::clearSel)(&rec_); });
}

bool Controller::sdrList(std::vector<SensorView>& out, Failure& f) {
    out.clear();
    uint16_t count = 0;
    if (!call("getNumbOfSdrEntries", f, [&] { return op<CountFn>(rec_, &RacIpmi::getNumbOfSdrEntries)(&rec_, &count); }))
        return false;
    // The i != 0 test ends the loop after index 65535 instead of wrapping round to 0.
    for (uint16_t i = 1; i <= count && i != 0; ++i) {
        // Each record is read into a fresh 64-byte buffer.
        std::vector<uint8_t> sdr(64, 0);
        uint16_t next = 0;
        if (!call("getSdr", f, [&] { return op<RecordFn>(rec_, &RacIpmi::getSdr)(&rec_, i, sdr.data(), &next); }))
            return false;
        std::optional<std::vector<uint8_t>> reading;
        if (std::optional<SensorAddress> a = sensorAddress(sdr)) {
            // Without the host entry point the slave address is unknown, so the whole list fails.
            if (!hostEntry("Get Sensor Reading", f)) return false;
            // Only sensors this controller owns on LUN 0 are asked: others would need bridging.
            if (a->owner == slaveAddress_ && a->channel == 0 && a->lun == 0) {
                std::vector<uint8_t> answer;
                Failure refused;
                // A refused reading leaves reading empty, which is the sensor's "no reading"; only
                // a lost link ends the list.
                if (command("Get Sensor Reading", hostcmd::kSensorEvent, hostcmd::kGetSensorReading, {a->number},
                            answer, refused))
                    reading = answer;
                else if (refused.outcome == Outcome::Transport) { // a refusal is the sensor's "no reading"
                    f = refused;
                    return false;
                }
            }
        }
        out.push_back(sensorView(sdr, reading));
    }
    return true;
}

bool Controller::runAction(const Action& a, unsigned arg, Failure& f) {
    const char* name = slotName(a.slot);
    // A fixed chassis control value is sent when one is set, the caller's arg when the action
    // takes one, and otherwise nothing.
    if (a.chassisControl >= 0)
        return call(name, f,
                    [&] { return op<SetU8Fn>(rec_, a.slot)(&rec_, static_cast<uint8_t>(a.chassisControl)); });
    if (a.argMax > 0)
        return call(name, f, [&] { return op<SetU8Fn>(rec_, a.slot)(&rec_, static_cast<uint8_t>(arg)); });
    return call(name, f, [&] { return op<ActionFn>(rec_, a.slot)(&rec_); });
}

bool Controller::csr(std::string& text, Failure& f) {
    std::unique_ptr<RacBlob> blob(new RacBlob()); // 64 KiB: not on the stack
    if (!call("getRacCsr", f, [&] { return op<unsigned (*)(RacIpmi*, RacBlob*)>(rec_, &RacIpmi::getRacCsr)(&rec_, blob.get()); }))
        return false;
    // The length is capped at RAC_BLOB_MAX.
    text.assign(reinterpret_cast<const char*>(blob->data), std::min<size_t>(blob->length, RAC_BLOB_MAX));
    return true;
}

bool Controller::controllerLog(std::vector<std::string>& lines, Failure& f) {
    lines.clear();
    uint16_t count = 0;
    if (!call("getRaclogRecordCount", f,
              [&] { return op<CountFn>(rec_, &RacIpmi::getRaclogRecordCount)(&rec_, &count); }))
        return false;
    using LineFn = unsigned (*)(RacIpmi*, uint16_t, char*);
    // The i != 0 test ends the loop after index 65535 instead of wrapping round to 0.
    for (uint16_t i = 1; i <= count && i != 0; ++i) { // lines are numbered from 1
        char line[RAC_LOG_LINE_SIZE] = {};
        if (!call("getRaclogRecord", f, [&] { return op<LineFn>(rec_, &RacIpmi::getRaclogRecord)(&rec_, i, line); }))
            return false;
        // strnlen stops at the buffer's end when a line fills it without a NUL; one trailing
        // newline is then dropped.
        std::string l(line, strnlen(line, sizeof line));
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    return true;
}

} // namespace ctlcfg
