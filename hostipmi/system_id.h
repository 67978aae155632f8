// The host's system ID, which the host-information entry points report and the updater
// insists on (a non-zero 16-bit number). It is the SKU Number of the firmware's SMBIOS System
// Information structure (type 1), which this maker's servers fill with the system ID in
// hexadecimal ("0236"): read from the raw table the kernel shows as
// /sys/firmware/dmi/entries/1-0/raw, or, on a kernel without those entries (dmi-sysfs), from
// /sys/class/dmi/id/product_sku. When the firmware gives none that reads as one, the
// configuration file's "system_id" line gives it (hexadecimal, with or without 0x, as the
// firmware writes it).
#pragma once

#include <cstdint>
#include <string>

namespace hostipmi {

constexpr const char* kDmiDir = "/sys/firmware/dmi";
constexpr const char* kDmiIdDir = "/sys/class/dmi/id";
constexpr const char* kConfigFile = "/etc/vantro-hostipmi.conf";

enum class SystemIdFrom : uint8_t { None = 0, Firmware = 1, ConfigFile = 2 };

struct SystemId {
    uint16_t id = 0;
    SystemIdFrom from = SystemIdFrom::None;
    std::string error; // why there is none
};

SystemId readSystemId(const std::string& dmiDir = kDmiDir, const std::string& dmiIdDir = kDmiIdDir,
                      const std::string& configFile = kConfigFile);

// 1 to 4 hexadecimal digits, optionally after 0x, not 0; blanks around are ignored.
bool parseSystemId(const std::string& text, uint16_t* id);

// The SKU Number string of a raw SMBIOS type 1 structure (as the kernel shows it in
// entries/1-0/raw); false when it has none.
bool smbiosType1Sku(const std::string& raw, std::string* sku);

} // namespace hostipmi
