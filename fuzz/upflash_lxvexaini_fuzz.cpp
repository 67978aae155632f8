// The "lxvexa.ini" reader on arbitrary file contents: lines of any length, NUL bytes, no line
// ends; every value it keeps must fit the 256-character texts.
#include "ipmi/driver_os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!f) return 0;
    CLinuxTessel os;
    os.ReadConfiguration(f);
    std::fclose(f);
    for (const char* text : {os.VexaPath(), os.InstallCommand(), os.UninstallCommand(), os.CheckstatusCommand()})
        if (text && std::strlen(text) >= DRIVER_TEXT_SIZE) std::abort();
    return 0;
}
