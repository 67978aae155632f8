// ctlcfg's configuration file reader on arbitrary file contents. Whatever it accepts must come
// back unchanged when written out and read again (quoting and escapes included).
#include "config_file.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ctlcfg::FileEntry> entries, again;
    std::vector<std::string> errors;
    if (!ctlcfg::parseConfigFile(text, "fuzz", entries, errors)) return 0;
    std::string written;
    for (const ctlcfg::FileEntry& e : entries)
        written += e.key->name + " = " + ctlcfg::fileValue(e.key->type(), e.value) + "\n";
    if (!ctlcfg::parseConfigFile(written, "fuzz", again, errors) || again.size() != entries.size()) std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (again[i].key != entries[i].key ||
            !ctlcfg::sameValue(entries[i].key->type(), again[i].value, entries[i].value))
            std::abort();
    return 0;
}
