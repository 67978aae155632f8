// ctlcfg's JSON settings reader (set, diff and commit --json) on arbitrary input. Whatever it
// accepts must come back the same when written as typed JSON and read again.
#include "json_input.h"
#include "json_output.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ctlcfg::FileEntry> entries, again;
    std::vector<std::string> errors;
    if (!ctlcfg::parseJsonSettings(text, "fuzz", entries, errors)) return 0;
    nlohmann::json written = nlohmann::json::object();
    for (const ctlcfg::FileEntry& e : entries) written[e.key->name] = ctlcfg::valueJson(e.key->type(), e.value);
    if (!ctlcfg::parseJsonSettings(written.dump(), "fuzz", again, errors) || again.size() != entries.size())
        std::abort();
    for (const ctlcfg::FileEntry& e : again) {
        auto same = [&](const ctlcfg::FileEntry& x) {
            return x.key == e.key && ctlcfg::sameValue(e.key->type(), x.value, e.value);
        };
        bool found = false;
        for (const ctlcfg::FileEntry& x : entries) found = found || same(x);
        if (!found) std::abort();
    }
    return 0;
}
