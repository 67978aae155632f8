/*
 * Reads and writes the boot device, boot persistence, power restore policy and cipher suite
 * privileges with standard IPMI requests sent through a HostIo, and lists the offered cipher
 * suites. Boot-flag writes read the five data bytes of parameter 5 first, change one field and
 * send all five back, so the other bits keep their values. Cipher privilege calls first find the
 * suite's position from parameters 22 and 23, then read parameter 24 and change the nibble at that
 * position. Failures from HostIo are passed on as they are; answers that are too short or for the
 * wrong parameter become a Failure with text only.
 */
#include "host_settings.h"

#include <algorithm>
#include <string>

namespace ctlcfg {

namespace {

using namespace hostcmd;

// Clears f so no outcome from an earlier call is left in it. It always returns false, so callers
// can return its result directly.
bool shortAnswer(const char* what, size_t got, Failure& f) {
    f = Failure{};
    f.text = std::string(what) + ": the controller's answer is too short (" + std::to_string(got) + " bytes)";
    return false;
}

// System boot options, parameter 5 (boot flags): data 1 bit 7 the flags are valid, bit 6 they
// hold for every boot (else the next one only); data 2 bits 5-2 the boot device.
constexpr uint8_t kBootFlags = 5;
constexpr size_t kBootFlagsSize = 5;
constexpr uint8_t kFlagsValid = 0x80, kPersistent = 0x40, kDeviceMask = 0x3C;
constexpr unsigned kDeviceShift = 2;

bool readBootFlags(HostIo& io, std::vector<uint8_t>& flags, Failure& f) {
    std::vector<uint8_t> reply;
    // The request is the parameter selector 5, then a set selector and a block selector of 0.
    if (!io.command("Get System Boot Options", kChassis, kGetBootOptions, {kBootFlags, 0, 0}, reply, f)) return false;
    // parameter version, then the parameter's selector, then its data
    if (reply.size() < 2 + kBootFlagsSize) return shortAnswer("Get System Boot Options", reply.size(), f);
    // Only bits 6-0 are compared, because the high bit of this byte is not part of the parameter
    // number.
    if ((reply[1] & 0x7F) != kBootFlags) {
        f = Failure{};
        f.text = "Get System Boot Options: the controller answered for another parameter";
        return false;
    }
    // Keeps exactly the five data bytes and drops any extra bytes after them.
    flags.assign(reply.begin() + 2, reply.begin() + 2 + kBootFlagsSize);
    return true;
}

bool writeBootFlags(HostIo& io, const std::vector<uint8_t>& flags, Failure& f) {
    // The request is the parameter number followed by the flags; for five flag bytes it is six
    // bytes long.
    std::vector<uint8_t> request(1 + flags.size());
    request[0] = kBootFlags;
    std::copy(flags.begin(), flags.end(), request.begin() + 1);
    std::vector<uint8_t> reply;
    return io.command("Set System Boot Options", kChassis, kSetBootOptions, request, reply, f);
}

bool readBootDevice(HostIo& io, unsigned, Value& v, Failure& f) {
    std::vector<uint8_t> flags;
    if (!readBootFlags(io, flags, f)) return false;
    // Flags that are not valid override nothing.
    v.n = (flags[0] & kFlagsValid) ? (flags[1] & kDeviceMask) >> kDeviceShift : 0;
    return true;
}

bool writeBootDevice(HostIo& io, unsigned, const Value& v, Failure& f) {
    std::vector<uint8_t> flags;
    if (!readBootFlags(io, flags, f)) return false;
    // Writing a device always sets the valid bit. The persistence bit and the other bits stay as
    // they were read.
    flags[0] = static_cast<uint8_t>((flags[0] & ~kFlagsValid) | kFlagsValid);
    // Worked example: v.n = 5 ("cdrom") gives 5<<2 = 0x14, and masking with 0x3C keeps 0x14.
    // Values above 15 lose their high bits: 0x11 gives 0x44 & 0x3C = 0x04, which is device 1.
    flags[1] = static_cast<uint8_t>((flags[1] & ~kDeviceMask) | ((v.n << kDeviceShift) & kDeviceMask));
    return writeBootFlags(io, flags, f);
}

bool readBootPersistent(HostIo& io, unsigned, Value& v, Failure& f) {
    std::vector<uint8_t> flags;
    if (!readBootFlags(io, flags, f)) return false;
    // Reads bit 6 whether or not the valid bit is set.
    v.n = (flags[0] & kPersistent) ? 1 : 0;
    return true;
}

bool writeBootPersistent(HostIo& io, unsigned, const Value& v, Failure& f) {
    std::vector<uint8_t> flags;
    if (!readBootFlags(io, flags, f)) return false;
    // Only bit 6 changes here. The valid bit is not set, so changing persistence does not make the
    // flags valid.
    flags[0] = static_cast<uint8_t>(v.n ? (flags[0] | kPersistent) : (flags[0] & ~kPersistent));
    return writeBootFlags(io, flags, f);
}

// Get Chassis Status, data 1 bits 6-5; Set Power Restore Policy takes the same numbers.
bool readRestorePolicy(HostIo& io, unsigned, Value& v, Failure& f) {
    std::vector<uint8_t> reply;
    if (!io.command("Get Chassis Status", kChassis, kGetChassisStatus, {}, reply, f)) return false;
    if (reply.empty()) return shortAnswer("Get Chassis Status", 0, f);
    // Worked example: reply[0] = 0x40 gives (0x40>>5) & 3 = 2.
    v.n = (reply[0] >> 5) & 0x03u;
    return true;
}

bool writeRestorePolicy(HostIo& io, unsigned, const Value& v, Failure& f) {
    std::vector<uint8_t> reply; // the policies the chassis supports
    // Only the low three bits of v.n are sent. The reply is received but not used.
    return io.command("Set Power Restore Policy", kChassis, kSetPowerRestorePolicy, {static_cast<uint8_t>(v.n & 0x07)},
                      reply, f);
}

// LAN configuration parameters 22 (how many cipher suites the controller offers), 23 (their
// IDs, after a reserved byte) and 24 (after a reserved byte, the highest privilege of each of those
// entries, one nibble each, the first entry in the low nibble).
constexpr uint8_t kCipherSuiteCount = 22, kCipherSuiteIds = 23, kCipherSuitePrivileges = 24;
// Parameter 24 is a reserved byte plus eight bytes of two nibbles each, which covers the 16
// entries of kMaxEntries.
constexpr size_t kPrivilegeBytes = 9, kMaxEntries = 16;

bool readLanParameter(HostIo& io, uint8_t parameter, std::vector<uint8_t>& data, Failure& f) {
    uint8_t channel = 0;
    if (!io.lanChannel(channel, f)) return false;
    std::vector<uint8_t> reply;
    if (!io.command("Get LAN Configuration Parameters", kTransport, kGetLanParameter, {channel, parameter, 0, 0}, reply,
                    f))
        return false;
    if (reply.empty()) return shortAnswer("Get LAN Configuration Parameters", 0, f);
    // Drops the revision byte. A one-byte reply leaves data empty.
    data.assign(reply.begin() + 1, reply.end()); // after the parameter revision
    return true;
}

bool offeredSuites(HostIo& io, std::vector<uint8_t>& ids, Failure& f) {
    // The entry count (parameter 22) bounds the list: a controller may pad it.
    std::vector<uint8_t> count, data;
    // This default applies when the controller does not support the count parameter.
    size_t entries = kMaxEntries;
    if (readLanParameter(io, kCipherSuiteCount, count, f)) {
        // Uses the low five bits of the count, capped at 16. For example, 0x05 gives five entries.
        // An empty count keeps the default of 16.
        if (!count.empty()) entries = std::min<size_t>(count[0] & 0x1F, kMaxEntries);
    } else if (f.outcome != Outcome::NotSupported) {
        // Only a NotSupported failure lets the list be read without a count; any other failure
        // stops here.
        return false;
    }
    if (!readLanParameter(io, kCipherSuiteIds, data, f)) return false;
    ids.clear();
    // Starts at 1 to skip the reserved byte. Stops at the entry count or at the end of the data,
    // whichever comes first.
    for (size_t i = 1; i < data.size() && ids.size() < entries; ++i) ids.push_back(data[i]);
    return true;
}

// Where suite `id` stands in the controller's list; false (not supported) when it is absent.
bool suiteEntry(HostIo& io, unsigned id, size_t& entry, Failure& f) {
    std::vector<uint8_t> ids;
    if (!offeredSuites(io, ids, f)) return false;
    // If an ID appears more than once, the first matching position is used.
    for (entry = 0; entry < ids.size(); ++entry)
        if (ids[entry] == id) return true;
    f = Failure{};
    f.outcome = Outcome::NotSupported;
    f.text = "Get LAN Configuration Parameters: the controller offers no such cipher suite";
    return false;
}

bool readPrivileges(HostIo& io, std::vector<uint8_t>& data, Failure& f) {
    if (!readLanParameter(io, kCipherSuitePrivileges, data, f)) return false;
    if (data.size() < kPrivilegeBytes) return shortAnswer("Get LAN Configuration Parameters", data.size(), f);
    data.resize(kPrivilegeBytes);
    return true;
}

uint8_t nibble(const std::vector<uint8_t>& data, size_t entry) {
    // Entry 0 is the low nibble of data[1], entry 1 its high nibble, and entry 3 the high nibble
    // of data[2]. The nine-byte data covers every entry below 16.
    uint8_t b = data[1 + entry / 2];
    return static_cast<uint8_t>(entry % 2 ? b >> 4 : b & 0x0F);
}

bool readCipherPrivilege(HostIo& io, unsigned id, Value& v, Failure& f) {
    size_t entry = 0;
    std::vector<uint8_t> data;
    // The suite is looked up before the privileges are read, so an absent suite returns
    // NotSupported without reading parameter 24.
    if (!suiteEntry(io, id, entry, f) || !readPrivileges(io, data, f)) return false;
    v.n = nibble(data, entry);
    return true;
}

bool writeCipherPrivilege(HostIo& io, unsigned id, const Value& v, Failure& f) {
    size_t entry = 0;
    std::vector<uint8_t> data;
    uint8_t channel = 0;
    // The LAN channel is fetched again here because the Set request must name it.
    if (!suiteEntry(io, id, entry, f) || !readPrivileges(io, data, f) || !io.lanChannel(channel, f)) return false;
    uint8_t& b = data[1 + entry / 2];
    const auto level = static_cast<uint8_t>(v.n & 0x0F);
    // Worked example: entry 3 at level 4 replaces the high nibble of data[2] with 4 and keeps its
    // low nibble.
    b = static_cast<uint8_t>(entry % 2 ? (b & 0x0F) | level << 4 : (b & 0xF0) | level);
    // The request is the channel, parameter 24, then the nine bytes, eleven in all. The reserved
    // byte is sent back as it was read.
    std::vector<uint8_t> request(2 + data.size());
    request[0] = channel;
    request[1] = kCipherSuitePrivileges;
    std::copy(data.begin(), data.end(), request.begin() + 2);
    std::vector<uint8_t> reply;
    return io.command("Set LAN Configuration Parameters", kTransport, kSetLanParameter, request, reply, f);
}

bool readCipherSuites(HostIo& io, unsigned, Value& v, Failure& f) {
    std::vector<uint8_t> ids;
    if (!offeredSuites(io, ids, f)) return false;
    v.text.clear();
    // Builds a comma-separated list such as "1,2,3". An empty list gives empty text.
    for (uint8_t id : ids) v.text += (v.text.empty() ? "" : ",") + std::to_string(id);
    return true;
}

} // namespace

// The boot and restore functions ignore the index, while the cipher privilege functions use it as
// the suite ID.
const HostAccess kBootDeviceAccess{"Get/Set System Boot Options", readBootDevice, writeBootDevice};
const HostAccess kBootPersistentAccess{"Get/Set System Boot Options", readBootPersistent, writeBootPersistent};
const HostAccess kRestorePolicyAccess{"Get Chassis Status/Set Power Restore Policy", readRestorePolicy,
                                      writeRestorePolicy};
const HostAccess kCipherPrivilegeAccess{"Get/Set LAN Configuration Parameters", readCipherPrivilege,
                                        writeCipherPrivilege};
// This setting is read-only, so its write function is null.
const HostAccess kCipherSuitesAccess{"Get LAN Configuration Parameters", readCipherSuites, nullptr};

// Boot devices as IPMI numbers them; the ones an administrator picks can be written.
const std::vector<EnumName> kBootDevices = {
    {0x0, "none", true},          {0x1, "pxe", true},           {0x2, "disk", true},
    {0x3, "safe_disk", false},    {0x4, "diagnostic", false},   {0x5, "cdrom", true},
    {0x6, "bios", true},          {0x7, "remote_floppy", false}, {0x8, "remote_cdrom", false},
    {0x9, "remote_media", false}, {0xB, "remote_disk", false},  {0xF, "floppy", true},
};

// These numbers match the privilege nibbles of parameter 24, and every level can be written.
const std::vector<EnumName> kCipherPrivileges = {
    {0, "unused", true}, {1, "callback", true}, {2, "user", true},
    {3, "operator", true}, {4, "administrator", true}, {5, "oem", true},
};

} // namespace ctlcfg
