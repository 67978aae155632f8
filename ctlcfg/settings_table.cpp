// The table itself. Rows are in a working write order: within the LAN channel the address
// source comes before the addresses and the VLAN ID before its enable bit; a user's name and
// password come before the user is enabled.
#include "settings_table.h"

#include <cstdio>

namespace ctlcfg {

namespace {

// Value 0 ("unset") is not settable: it can be shown when the controller reports it, but a file
// cannot ask for it.
const std::vector<EnumName> kPrivilege = {
    {1, "callback", true}, {2, "user", true},     {3, "operator", true},  {4, "administrator", true},
    {5, "oem", true},      {15, "no_access", true}, {0, "unset", false},
};
const std::vector<EnumName> kChannelPrivilege = {
    {1, "callback", true}, {2, "user", true}, {3, "operator", true}, {4, "administrator", true},
    {5, "oem", true},      {0, "unset", false},
};
// SOL has no unset or callback name here, so only these three values parse.
const std::vector<EnumName> kSolPrivilege = {{2, "user", true}, {3, "operator", true}, {4, "administrator", true}};
// The library maps the IPMI address sources 1 and 2 to 0 and 1 and names the others only in
// its trace; those are read from there as kIpSourceRaw + the IPMI number (see traceValue).
constexpr uint32_t kIpSourceRaw = 0x100;
// The raw sources are offset by kIpSourceRaw, so they can never collide with the mapped 0 and 1.
// For example, IPMI source 3 appears as 0x103, "bios". None of them is settable.
const std::vector<EnumName> kIpSource = {{0, "static", true},
                                         {1, "dhcp", true},
                                         {kIpSourceRaw + 0, "unspecified", false},
                                         {kIpSourceRaw + 3, "bios", false},
                                         {kIpSourceRaw + 4, "other", false}};
// Neither name is settable, so chassis.power can be read but never written through the setting.
const std::vector<EnumName> kPower = {{0, "off", false}, {1, "on", false}};
// "unknown" (3) may be reported, but only the first three can be written.
const std::vector<EnumName> kRestorePolicy = {
    {0, "always-off", true}, {1, "previous", true}, {2, "always-on", true}, {3, "unknown", false}};
// The stored value is the rate itself, except 0, which the help text of sol.bit_rate calls the
// serial channel's rate.
const std::vector<EnumName> kSolBitRate = {{0, "serial", true},    {9600, "9600", true},   {19200, "19200", true},
                                           {38400, "38400", true}, {57600, "57600", true}, {115200, "115200", true}};
const std::vector<EnumName> kSerialBitRate = {
    {9600, "9600", true}, {19200, "19200", true}, {38400, "38400", true}, {57600, "57600", true}, {115200, "115200", true}};
const std::vector<EnumName> kFlowControl = {{0x00, "none", true}, {0x40, "rts_cts", true}, {0x80, "xon_xoff", true}};
const std::vector<EnumName> kConnectMode = {{1, "basic", true}, {4, "terminal", true}};
const std::vector<EnumName> kDeleteControl = {{0, "backspace", true}, {1, "delete", true}};

constexpr ValueType kIp{Kind::Ipv4};
constexpr ValueType kIp6{Kind::Ipv6};
constexpr ValueType kMacT{Kind::Mac};
constexpr ValueType kBool{Kind::Bool};
// The ValueType keeps a pointer to the list, so the list must outlive the table; every list passed
// here is a namespace-level constant.
ValueType enumOf(const std::vector<EnumName>& names) { return ValueType{Kind::Enum, 0, 0, &names}; }
constexpr ValueType intRange(int64_t lo, int64_t hi) { return ValueType{Kind::Int, lo, hi, nullptr}; }
constexpr ValueType text(int64_t lo, int64_t hi) { return ValueType{Kind::Text, lo, hi, nullptr}; }
constexpr ValueType secret(int64_t lo, int64_t hi) { return ValueType{Kind::Secret, lo, hi, nullptr}; }

// User-indexed rows use 1 to kUsers, so allKeys makes user.1 to user.16.
constexpr unsigned kUsers = 16; // IPMI user IDs 1 to 16

// The slot calls of a group, typed by its record (Rec) and whether it has an index.
template <typename Rec, Slot S>
unsigned readPlain(RacIpmi* r, uint8_t, uint8_t* b) {
    // Calls slot S of r, cast to a function taking the record type, with the byte buffer viewed as
    // that record. The unused index keeps plain and indexed groups on one read signature.
    return reinterpret_cast<unsigned (*)(RacIpmi*, Rec*)>(r->*S)(r, reinterpret_cast<Rec*>(b));
}
template <typename Rec, Slot S>
unsigned writePlain(RacIpmi* r, uint8_t, uint16_t mask, const uint8_t* b) {
    // The mask passes straight through to the set operation; the index is ignored, as in
    // readPlain.
    return reinterpret_cast<unsigned (*)(RacIpmi*, uint16_t, const Rec*)>(r->*S)(r, mask,
                                                                                 reinterpret_cast<const Rec*>(b));
}
template <typename Rec, Slot S>
unsigned readIndexed(RacIpmi* r, uint8_t index, uint8_t* b) {
    // The index is passed on, e.g. the N of "rac.email.N.address".
    return reinterpret_cast<unsigned (*)(RacIpmi*, uint8_t, Rec*)>(r->*S)(r, index, reinterpret_cast<Rec*>(b));
}
template <typename Rec, Slot S>
unsigned writeIndexed(RacIpmi* r, uint8_t index, uint16_t mask, const uint8_t* b) {
    return reinterpret_cast<unsigned (*)(RacIpmi*, uint8_t, uint16_t, const Rec*)>(r->*S)(
        r, index, mask, reinterpret_cast<const Rec*>(b));
}

// Extended groups (field layouts as the library's header gives them).
const Group kDnsGroup{&RacIpmi::getRacDnsDdnsGroup, &RacIpmi::setRacDnsDdnsGroup,
                      readPlain<RacDnsDdnsGroup, &RacIpmi::getRacDnsDdnsGroup>,
                      writePlain<RacDnsDdnsGroup, &RacIpmi::setRacDnsDdnsGroup>, sizeof(RacDnsDdnsGroup),
                      {{'1', 0}, {'4', 0}, {'4', 0}, {'1', 0}, {'s', 64}, {'1', 0}, {'s', 256}}};
// Fields are listed in record order, and each GroupField row's field number indexes them. Across
// these groups, bool rows sit on '1' fields, IPv4 rows on '4' fields and text rows on 's' fields
// with their length. For example, rac.network.name is field 4, {'s', 64}, typed text(0, 64).
const Group kSnmpGroup{&RacIpmi::getRacSnmpGroup, &RacIpmi::setRacSnmpGroup,
                       readPlain<RacSnmpGroup, &RacIpmi::getRacSnmpGroup>,
                       writePlain<RacSnmpGroup, &RacIpmi::setRacSnmpGroup>, sizeof(RacSnmpGroup),
                       {{'1', 0}, {'s', 32}, {'s', 32}}};
// This is the only indexed group here, so its rows expand to rac.email.1 to rac.email.4.
const Group kEmailGroup{&RacIpmi::getRacEmailAlertCfg, &RacIpmi::setRacEmailAlertCfg,
                        readIndexed<RacEmailAlertCfg, &RacIpmi::getRacEmailAlertCfg>,
                        writeIndexed<RacEmailAlertCfg, &RacIpmi::setRacEmailAlertCfg>, sizeof(RacEmailAlertCfg),
                        {{'1', 0}, {'s', 64}, {'s', 32}}};
// There is no set operation or write function, so rac.info rows resolve with a null set.
const Group kInfoGroup{&RacIpmi::getRacInfo, nullptr, readPlain<RacInfo, &RacIpmi::getRacInfo>, nullptr,
                       sizeof(RacInfo), {{'s', 32}, {'s', 256}, {'s', 10}, {'s', 64}, {'s', 10}}};

// Read-only views of records: Get Device ID (getBmcInfo) and Get Chassis Status.
template <typename Rec, Slot S>
unsigned readRecord(RacIpmi* r, uint8_t* b) {
    // Record views have no index or mask: the buffer of the given size is filled by one call, and
    // a lambda picks the value out of it.
    return reinterpret_cast<unsigned (*)(RacIpmi*, Rec*)>(r->*S)(r, reinterpret_cast<Rec*>(b));
}
// Four views share this size and the same getBmcInfo call, and each decodes a different field.
constexpr unsigned kDeviceIdSize = sizeof(RacBmcInfo);
const RecordView kFirmwareRevision{kDeviceIdSize, readRecord<RacBmcInfo, &RacIpmi::getBmcInfo>,
                                   [](const uint8_t* b, Value& v) {
                                       const auto* d = reinterpret_cast<const RacBmcInfo*>(b);
                                       char t[16]; // major in binary, minor in BCD: "1.02"
                                       // Bit 7 of the first byte is masked off, and the second
                                       // byte prints as its two hex digits. For example, 0x81 and
                                       // 0x25 give "1.25".
                                       std::snprintf(t, sizeof t, "%u.%02x", d->firmwareRevision1 & 0x7Fu,
                                                     d->firmwareRevision2);
                                       v.text = t;
                                   }};
const RecordView kIpmiVersion{kDeviceIdSize, readRecord<RacBmcInfo, &RacIpmi::getBmcInfo>,
                              [](const uint8_t* b, Value& v) {
                                  const auto* d = reinterpret_cast<const RacBmcInfo*>(b);
                                  char t[16]; // BCD: low nibble major, high nibble minor
                                  // For example, 0x51 gives "1.5" and 0x02 gives "2.0".
                                  std::snprintf(t, sizeof t, "%x.%x", d->ipmiVersion & 0x0Fu, d->ipmiVersion >> 4);
                                  v.text = t;
                              }};
const RecordView kManufacturerId{kDeviceIdSize, readRecord<RacBmcInfo, &RacIpmi::getBmcInfo>,
                                 [](const uint8_t* b, Value& v) {
                                     const auto* d = reinterpret_cast<const RacBmcInfo*>(b);
                                     // The three bytes are little-endian, and only the low nibble
                                     // of the third is kept. For example, 0x01, 0x02, 0xF3 gives
                                     // 0x30201, within the row's range of 0 to 0xFFFFF.
                                     v.n = (d->manufacturerId[0] | d->manufacturerId[1] << 8 |
                                            (d->manufacturerId[2] & 0x0Fu) << 16); // 20 bits
                                 }};
const RecordView kProductId{kDeviceIdSize, readRecord<RacBmcInfo, &RacIpmi::getBmcInfo>,
                            [](const uint8_t* b, Value& v) {
                                const auto* d = reinterpret_cast<const RacBmcInfo*>(b);
                                // Little-endian: 0x34, 0x12 gives 0x1234.
                                v.n = static_cast<uint64_t>(d->productId[0] | d->productId[1] << 8);
                            }};
// Get Chassis Status, its first byte: bit 0 power on.
constexpr unsigned kChassisStatusSize = 4;
// The record is read into a uint32_t and only bit 0 of its first byte is kept, which gives 0 or 1
// for kPower's "off" or "on".
const RecordView kPowerState{kChassisStatusSize, readRecord<uint32_t, &RacIpmi::getChassisStatus>,
                             [](const uint8_t* b, Value& v) { v.n = b[0] & 0x01u; }};

constexpr unsigned kAlertDestinations = 4; // the library's destinations 1 to 4
constexpr unsigned kKeyIdKg = 1;           // Set Channel Security Keys: key ID 1 is K_g

// Turns an operation name into the RacIpmi member pointer that table rows and actions store.
#define OP(name) &RacIpmi::name

// A row the record has no operation for (see host_settings.h).
Setting hostRow(const char* key, unsigned first, unsigned last, ValueType type, const HostAccess& access,
                const char* help) {
    // Host rows have no get, set, group or field. Their access is reached only through s.host,
    // which points at the access object passed in, so that object must outlive the table.
    Setting s{key, first, last, type, Access::Host, nullptr, nullptr, nullptr, 0, help};
    s.host = &access;
    return s;
}
constexpr unsigned kCipherSuiteIdLast = 19; // the IDs IPMI v2.0 defines

const std::vector<Setting>& table() {
    // Each row gives the key (where # stands for its index), the first and last index (0, 0 when
    // it has none), the value type, the access kind, the get and set operations, the group and
    // field number, and the help text. A few rows add trailing fields: record rows a view, and
    // lan.ip_source a text and kIpSourceRaw. The table is built once, on first call.
    static const std::vector<Setting> t = {
        // The controller's identity (Get Device ID) and the chassis (Get Chassis Status).
        {"mc.firmware_revision", 0, 0, text(0, 16), Access::Record, OP(getBmcInfo), nullptr, nullptr, 0,
         "firmware revision", false, &kFirmwareRevision},
        {"mc.ipmi_version", 0, 0, text(0, 8), Access::Record, OP(getBmcInfo), nullptr, nullptr, 0,
         "IPMI version", false, &kIpmiVersion},
        {"mc.manufacturer_id", 0, 0, intRange(0, 0xFFFFF), Access::Record, OP(getBmcInfo), nullptr, nullptr, 0,
         "IANA manufacturer ID", false, &kManufacturerId},
        {"mc.product_id", 0, 0, intRange(0, 0xFFFF), Access::Record, OP(getBmcInfo), nullptr, nullptr, 0,
         "product ID", false, &kProductId},
        {"chassis.power", 0, 0, enumOf(kPower), Access::Record, OP(getChassisStatus), nullptr, nullptr, 0,
         "system power (the power-on/off actions change it)", false, &kPowerState},
        hostRow("chassis.power_restore_policy", 0, 0, enumOf(kRestorePolicy), kRestorePolicyAccess,
                "what the chassis does when power returns"),
        hostRow("chassis.boot_device", 0, 0, enumOf(kBootDevices), kBootDeviceAccess,
                "the device the server boots from instead of its own order (none: its own order)"),
        hostRow("chassis.boot_persistent", 0, 0, kBool, kBootPersistentAccess,
                "the boot device holds for every boot (no: the next boot only)"),
        // The IPMI LAN channel and its NIC.
        {"lan.enabled", 0, 0, kBool, Access::U32, OP(getLanChanState), OP(setLanChanState), nullptr, 0,
         "LAN channel access (always available or disabled)"},
        {"lan.privilege_limit", 0, 0, enumOf(kChannelPrivilege), Access::U32, OP(getLanChanPrivLimit),
         OP(setLanChanPrivLimit), nullptr, 0, "highest privilege a LAN session may have"},
        {"lan.ip_source", 0, 0, enumOf(kIpSource), Access::U32, OP(getNicUseDhcpState), OP(setNicUseDhcpState),
         nullptr, 0, "where the IPv4 address comes from (unspecified, bios and other are only read)", false, nullptr,
         "Unknown IP address source: 0x", kIpSourceRaw},
        {"lan.ip_address", 0, 0, kIp, Access::Bytes, OP(getNicIpAddr), OP(setNicIpAddr), nullptr, 0,
         "IPv4 address"},
        {"lan.netmask", 0, 0, kIp, Access::Bytes, OP(getNicSubnetMask), OP(setNicSubnetMask), nullptr, 0,
         "IPv4 subnet mask"},
        {"lan.gateway", 0, 0, kIp, Access::Bytes, OP(getNicGateway), OP(setNicGateway), nullptr, 0,
         "IPv4 default gateway"},
        {"lan.mac_address", 0, 0, kMacT, Access::Bytes, OP(getNicMacAddr), nullptr, nullptr, 0,
         "MAC address of the NIC"},
        {"lan.vlan_id", 0, 0, intRange(0, 4095), Access::U16, OP(getNicVlanID), OP(setNicVlanID), nullptr, 0,
         "802.1Q VLAN ID"},
        {"lan.vlan_priority", 0, 0, intRange(0, 7), Access::U8, OP(getNicVlanPriority), OP(setNicVlanPriority),
         nullptr, 0, "802.1Q VLAN priority"},
        {"lan.vlan_enabled", 0, 0, kBool, Access::U32, OP(getNicVlanState), OP(setNicVlanState), nullptr, 0,
         "802.1Q VLAN tagging"},
        {"lan.kg", 0, 0, secret(0, 20), Access::ChannelKey, OP(getChanSecurityKey), OP(setChanSecurityKey), nullptr,
         kKeyIdKg, "K_g, the key of RMCP+ sessions (empty: none)"},
        hostRow("lan.cipher_suites", 0, 0, text(0, 64), kCipherSuitesAccess,
                "the RMCP+ cipher suite IDs the controller offers"),
        hostRow("lan.cipher_suite.#.privilege", 0, kCipherSuiteIdLast, enumOf(kCipherPrivileges),
                kCipherPrivilegeAccess, "highest privilege of a session with cipher suite N (unused: none)"),
        // PET alerts over the LAN channel.
        {"lan.alert.enabled", 0, 0, kBool, Access::U32, OP(getPetState), OP(setPetState), nullptr, 0,
         "Platform Event Traps"},
        {"lan.alert.community", 0, 0, secret(0, 18), Access::Community, OP(getLanPetCommunityName),
         OP(setLanPetCommunityName), nullptr, 0, "SNMP community of the traps"},
        {"lan.alert.#.address", 1, kAlertDestinations, kIp, Access::IndexAddress, OP(getPetAlertDest),
         OP(setPetAlertDest), nullptr, 0, "IPv4 address of alert destination N"},
        {"lan.alert.#.ipv6_address", 1, kAlertDestinations, kIp6, Access::IndexText, OP(getPetIpv6AlertDest),
         OP(setPetIpv6AlertDest), nullptr, 0, "IPv6 address of alert destination N (empty: none)"},
        // IPMI users on the LAN channel.
        {"user.#.name", 1, kUsers, text(0, 16), Access::UserName, OP(getUsername), OP(setUsername), nullptr, 0,
         "user name"},
        {"user.#.password", 1, kUsers, secret(0, 20), Access::UserPassword, nullptr, OP(setPassword), nullptr, 0,
         "password (write-only, always written; empty: none; checked after writing)"},
        {"user.#.privilege", 1, kUsers, enumOf(kPrivilege), Access::UserU8, OP(getUserIpmiLanPriv),
         OP(setUserIpmiLanPriv), nullptr, 0, "privilege limit on the LAN channel"},
        {"user.#.lan_messaging", 1, kUsers, kBool, Access::UserU32, OP(getUserIpmiLanState),
         OP(setUserIpmiLanState), nullptr, 0, "IPMI messaging on the LAN channel"},
        {"user.#.sol", 1, kUsers, kBool, Access::UserU32, OP(getUserIpmiSolState), OP(setUserIpmiSolState),
         nullptr, 0, "Serial-over-LAN payload access"},
        {"user.#.serial_privilege", 1, kUsers, enumOf(kPrivilege), Access::UserU8, OP(getUserIpmiSerialPriv),
         OP(setUserIpmiSerialPriv), nullptr, 0, "privilege limit on the serial channel", true},
        {"user.#.enabled", 1, kUsers, kBool, Access::UserU8, OP(getUserState), OP(setUserState), nullptr, 0,
         "user enabled"},
        // Serial over LAN.
        {"sol.enabled", 0, 0, kBool, Access::U32, OP(getSolState), OP(setSolState), nullptr, 0,
         "Serial over LAN"},
        {"sol.bit_rate", 0, 0, enumOf(kSolBitRate), Access::U32, OP(getSolBaudRate), OP(setSolBaudRate), nullptr,
         0, "bit rate in bits per second (serial: the serial channel's)"},
        {"sol.privilege", 0, 0, enumOf(kSolPrivilege), Access::U32, OP(getSolMinReqPriv), OP(setSolMinReqPriv),
         nullptr, 0, "lowest privilege that may activate SOL"},
        {"sol.accumulate_interval", 0, 0, intRange(1, 255), Access::U8, OP(getSolAccumInterval),
         OP(setSolAccumInterval), nullptr, 0, "character accumulate interval (5 ms units)"},
        {"sol.send_threshold", 0, 0, intRange(1, 255), Access::U8, OP(getSolSendThld), OP(setSolSendThld), nullptr,
         0, "characters that make a SOL packet"},
        // The IPMI serial channel.
        {"serial.bit_rate", 0, 0, enumOf(kSerialBitRate), Access::U32, OP(getSerialBaudRate),
         OP(setSerialBaudRate), nullptr, 0, "bit rate in bits per second", true},
        {"serial.flow_control", 0, 0, enumOf(kFlowControl), Access::U32, OP(getSerialFlowCtrl),
         OP(setSerialFlowCtrl), nullptr, 0, "flow control", true},
        {"serial.connect_mode", 0, 0, enumOf(kConnectMode), Access::U32, OP(getSerialConnectMode),
         OP(setSerialConnectMode), nullptr, 0, "connection mode", true},
        {"serial.privilege_limit", 0, 0, enumOf(kChannelPrivilege), Access::U32, OP(getSerialChanPrivLimit),
         OP(setSerialChanPrivLimit), nullptr, 0, "highest privilege on the serial channel", true},
        {"serial.echo", 0, 0, kBool, Access::U32, OP(getSerialEchoCtrlState), OP(setSerialEchoCtrlState), nullptr,
         0, "terminal mode echo", true},
        {"serial.handshake", 0, 0, kBool, Access::U32, OP(getSerialHandshakeState), OP(setSerialHandshakeState),
         nullptr, 0, "terminal mode handshake", true},
        {"serial.line_edit", 0, 0, kBool, Access::U32, OP(getSerialLineEditState), OP(setSerialLineEditState),
         nullptr, 0, "terminal mode line editing", true},
        {"serial.delete_control", 0, 0, enumOf(kDeleteControl), Access::U32, OP(getSerialDelBkspState),
         OP(setSerialDelBkspState), nullptr, 0, "key that deletes a character", true},
        // The controller's own settings (extended groups).
        {"rac.network.dns_from_dhcp", 0, 0, kBool, Access::GroupField, nullptr, nullptr, &kDnsGroup, 0,
         "DNS server addresses from DHCP"},
        {"rac.network.dns_server_1", 0, 0, kIp, Access::GroupField, nullptr, nullptr, &kDnsGroup, 1,
         "first DNS server"},
        {"rac.network.dns_server_2", 0, 0, kIp, Access::GroupField, nullptr, nullptr, &kDnsGroup, 2,
         "second DNS server"},
        {"rac.network.register_name", 0, 0, kBool, Access::GroupField, nullptr, nullptr, &kDnsGroup, 3,
         "register the controller's name in DNS"},
        {"rac.network.name", 0, 0, text(0, 64), Access::GroupField, nullptr, nullptr, &kDnsGroup, 4,
         "the controller's DNS name"},
        {"rac.network.domain_from_dhcp", 0, 0, kBool, Access::GroupField, nullptr, nullptr, &kDnsGroup, 5,
         "domain name from DHCP"},
        {"rac.network.domain", 0, 0, text(0, 255), Access::GroupField, nullptr, nullptr, &kDnsGroup, 6,
         "DNS domain name"},
        {"rac.snmp.enabled", 0, 0, kBool, Access::GroupField, nullptr, nullptr, &kSnmpGroup, 0, "SNMP agent"},
        {"rac.snmp.community", 0, 0, secret(0, 32), Access::GroupField, nullptr, nullptr, &kSnmpGroup, 1,
         "SNMP community"},
        {"rac.snmp.trap_community", 0, 0, secret(0, 32), Access::GroupField, nullptr, nullptr, &kSnmpGroup, 2,
         "SNMP trap community"},
        {"rac.email.#.enabled", 1, 4, kBool, Access::GroupField, nullptr, nullptr, &kEmailGroup, 0,
         "e-mail alert"},
        {"rac.email.#.address", 1, 4, text(0, 64), Access::GroupField, nullptr, nullptr, &kEmailGroup, 1,
         "e-mail alert destination address"},
        {"rac.email.#.description", 1, 4, text(0, 32), Access::GroupField, nullptr, nullptr, &kEmailGroup, 2,
         "e-mail alert description"},
        {"rac.info.name", 0, 0, text(0, 32), Access::GroupField, nullptr, nullptr, &kInfoGroup, 0,
         "controller name"},
        {"rac.info.description", 0, 0, text(0, 255), Access::GroupField, nullptr, nullptr, &kInfoGroup, 1,
         "controller description"},
        {"rac.info.version", 0, 0, text(0, 10), Access::GroupField, nullptr, nullptr, &kInfoGroup, 2,
         "firmware version"},
        {"rac.info.build", 0, 0, text(0, 64), Access::GroupField, nullptr, nullptr, &kInfoGroup, 3,
         "firmware build"},
        {"rac.info.date", 0, 0, text(0, 10), Access::GroupField, nullptr, nullptr, &kInfoGroup, 4,
         "firmware date"},
    };
    // Rows with no set operation, such as lan.mac_address, cannot be written through it.
    return t;
}

// Group fields take their operations from the group; other rows name their own.
Setting resolved(Setting s) {
    // Group rows carry null operations in the table. Copying the group's own get and set here lets
    // them be checked like any other row. rac.info rows thus get a null set.
    if (s.group) {
        s.get = s.group->get;
        s.set = s.group->set;
    }
    return s;
}

} // namespace

const std::vector<Key>& allKeys() {
    // Keys keep pointers to these resolved rows, so the vector is static and never changed after
    // it is built.
    static const std::vector<Setting> rows = [] {
        std::vector<Setting> v;
        for (const Setting& s : table()) v.push_back(resolved(s));
        return v;
    }();
    static const std::vector<Key> keys = [] {
        // Consecutive indexed rows of one prefix ("user.#.") expand index by index, so each
        // user's settings stay together and in their row order.
        std::vector<Key> v;
        // For a key without '#', find gives npos and the whole key comes back, so such a row never
        // matches an indexed prefix.
        auto prefix = [](const Setting& s) { return std::string(s.key).substr(0, std::string(s.key).find('#')); };
        for (size_t r = 0; r < rows.size();) {
            const Setting& s = rows[r];
            if (std::string(s.key).find('#') == std::string::npos) {
                v.push_back(Key{&s, 0, s.key});
                ++r;
                continue;
            }
            // Collects the following rows with the same index range and prefix. For example, the
            // seven "user.#." rows with range 1 to 16 give 112 keys: user.1.name through
            // user.1.enabled, then user.2.name and so on. lan.alert.#.address and
            // lan.alert.#.ipv6_address alternate in the same way for 1 to 4, and
            // "lan.cipher_suite.#." runs alone from 0 to 19.
            size_t end = r;
            while (end < rows.size() && rows[end].first == s.first && rows[end].last == s.last &&
                   prefix(rows[end]) == prefix(s))
                ++end;
            for (unsigned i = s.first; i <= s.last; ++i)
                for (size_t j = r; j < end; ++j) {
                    std::string name = rows[j].key;
                    // Only the first '#' is replaced, which is enough because every key in the
                    // table has at most one.
                    name.replace(name.find('#'), 1, std::to_string(i));
                    v.push_back(Key{&rows[j], i, name});
                }
            r = end;
        }
        return v;
    }();
    return keys;
}

// This is an exact, linear match. The returned pointer stays valid because allKeys' vector is
// static.
const Key* findKey(const std::string& name) {
    for (const Key& k : allKeys())
        if (k.name == name) return &k;
    return nullptr;
}

// No words selects every key. A word matches a key exactly or as a prefix that ends at a dot:
// "user.1" selects user.1.name but not user.10.name, and "use" selects nothing. The first word
// that matches nothing is put in bad, and out then stays empty. Otherwise out is in allKeys order,
// not word order, and duplicates appear once.
bool selectKeys(const std::vector<std::string>& words, std::vector<const Key*>& out, std::string& bad) {
    out.clear();
    if (words.empty()) {
        for (const Key& k : allKeys()) out.push_back(&k);
        return true;
    }
    std::vector<bool> chosen(allKeys().size(), false);
    for (const std::string& w : words) {
        bool any = false;
        for (size_t i = 0; i < allKeys().size(); ++i) {
            const std::string& n = allKeys()[i].name;
            if (n == w || (n.size() > w.size() && n.compare(0, w.size(), w) == 0 && n[w.size()] == '.')) {
                chosen[i] = true;
                any = true;
            }
        }
        if (!any) {
            bad = w;
            return false;
        }
    }
    for (size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i]) out.push_back(&allKeys()[i]);
    return true;
}

const std::vector<Action>& allActions() {
    // The fourth field is -1 except on the chassis-control rows, which share executeChassisCtrl
    // and differ only in that number. The last two fields bound the action's N: 1 to 4 for
    // test-email, and 0, 0 elsewhere.
    static const std::vector<Action> a = {
        {"hard-reset", "reset the controller at once", OP(racHardReset), -1, 0, 0},
        {"soft-reset", "restart the controller's firmware", OP(racSoftReset), -1, 0, 0},
        {"graceful-reset", "restart the controller after its sessions end", OP(racGracefulReset), -1, 0, 0},
        {"reset-config", "restore the controller's factory configuration", OP(racResetCfgToDefault), -1, 0, 0},
        {"clear-log", "clear the controller log", OP(racClearRaclog), -1, 0, 0},
        {"clear-coredump", "discard the controller's core dump", OP(racClearCoredump), -1, 0, 0},
        {"clear-asr-screen", "discard the saved crash screen", OP(racClrAsrScreen), -1, 0, 0},
        {"vm-disconnect", "disconnect the virtual media session", OP(racVmDisconnect), -1, 0, 0},
        {"generate-csr", "make a new certificate signing request", OP(racGenerateCsr), -1, 0, 0},
        {"test-email", "send a test e-mail for alert N (1-4)", OP(racTestEmailAlert), -1, 1, 4},
        {"power-off", "switch the server off (chassis control)", OP(executeChassisCtrl), 0, 0, 0},
        {"power-on", "switch the server on (chassis control)", OP(executeChassisCtrl), 1, 0, 0},
        {"power-cycle", "switch the server off and on (chassis control)", OP(executeChassisCtrl), 2, 0, 0},
        {"power-reset", "hard-reset the server (chassis control)", OP(executeChassisCtrl), 3, 0, 0},
        {"power-soft", "ask the server's OS to shut down (chassis control)", OP(executeChassisCtrl), 5, 0, 0},
    };
    return a;
}

const Action* findAction(const std::string& name) {
    // This is an exact name match; an unknown name gives nullptr.
    for (const Action& a : allActions())
        if (name == a.name) return &a;
    return nullptr;
}

const std::vector<std::pair<const char*, const char*>>& sections() {
    // The names are the first dot-separated part of the keys, listed in the table's order.
    static const std::vector<std::pair<const char*, const char*>> s = {
        {"mc", "the controller's identity (read-only)"},
        {"chassis", "the chassis power, its restore policy and the boot device"},
        {"lan", "the IPMI LAN channel, its NIC and its alerts"},
        {"user", "IPMI users 1 to 16 on the LAN channel"},
        {"sol", "Serial over LAN"},
        {"serial", "the IPMI serial channel"},
        {"rac", "the controller's own settings (extended groups)"},
    };
    return s;
}

} // namespace ctlcfg
