// The host libraries' reading of the firmware's SMBIOS System Information structure and of a
// system ID text: any bytes give an answer, never a read past the input.
#include "system_id.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    std::string sku;
    uint16_t id = 0;
    if (hostipmi::smbiosType1Sku(raw, &sku) && sku.size() > raw.size()) __builtin_trap();
    hostipmi::parseSystemId(sku, &id);
    hostipmi::parseSystemId(raw, &id);
    return 0;
}
