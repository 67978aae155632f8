// Fuzzes the parser of /proc/self/mountinfo: any text gives entries whose mount points are
// absolute, and unescaping never grows a field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usb/mountinfo_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<MountInfoEntry> entries = parse_mountinfo(text);
    for (const MountInfoEntry& e : entries) {
        if (e.mountPoint.empty() || e.mountPoint[0] != '/' || !mount_at(entries, e.mountPoint))
            __builtin_trap();
    }
    if (unescape_mountinfo_field(text).size() > text.size())
        __builtin_trap();
    return 0;
}
