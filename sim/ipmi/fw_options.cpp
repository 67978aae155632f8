// The "--fw-..." options of the simulated controller's firmware-update side.
#include "ipmi/fw_update.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// The command names a --fw-fault may target: the names handle counts requests under, plus "reset"
// for the reset action and "any" for every command.
const char* const kCommands[] = {"phase1", "phase2",   "status", "version", "rollback",
                                 "cancel", "imagestatus", "deviceid", "reset", "any"};

// Base 0 reads a 0x prefix as hex, so "0x1F" gives 31. The whole text must be the number. A
// leading minus is refused because strtoul would wrap "-1" to the largest unsigned long. out is
// written only on success.
bool number(const std::string& text, unsigned long max, unsigned long* out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno || *end || v > max || text[0] == '-')
        return false;
    *out = v;
    return true;
}

// The negated comparison also refuses NaN, since every comparison with NaN is false, and the upper
// bound refuses infinity.
bool seconds(const std::string& text, double* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end || !(v >= 0) || v > 86400)
        return false;
    *out = v;
    return true;
}

// MAJ.MIN.REV into major, minor, revision high byte, revision low byte.
bool version(const std::string& text, uint8_t out[4]) {
    // When a is npos, b stays npos, so one test catches a missing first or second dot. A third dot
    // lands in the revision and fails there. "2.5.300" gives {2, 5, 1, 44}, since 300 is 0x012C.
    const size_t a = text.find('.');
    const size_t b = a == std::string::npos ? a : text.find('.', a + 1);
    unsigned long major, minor, rev;
    if (b == std::string::npos || !number(text.substr(0, a), 255, &major) ||
        !number(text.substr(a + 1, b - a - 1), 255, &minor) ||
        !number(text.substr(b + 1), 65535, &rev))
        return false;
    out[0] = static_cast<uint8_t>(major);
    out[1] = static_cast<uint8_t>(minor);
    out[2] = static_cast<uint8_t>(rev >> 8);
    out[3] = static_cast<uint8_t>(rev);
    return true;
}

// Parses CMD:KIND[=VALUE][,times=N], e.g. "status:stall=50,times=3". The times suffix follows the
// first comma and is split off before the kind is read, so it must come last.
bool fault(const std::string& text, FwFault* f) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    f->command = text.substr(0, colon);
    bool known = false;
    for (const char* c : kCommands)
        known = known || f->command == c;
    if (!known)
        return false;
    std::string rest = text.substr(colon + 1);
    const size_t comma = rest.find(',');
    if (comma != std::string::npos) {
        const std::string times = rest.substr(comma + 1);
        unsigned long n;
        if (times.compare(0, 6, "times=") != 0 || !number(times.substr(6), 1000000, &n))
            return false;
        f->times = static_cast<int>(n);
        rest = rest.substr(0, comma);
    }
    unsigned long v = 0;
    // noresponse takes no value; "noresponse=1" falls through to the kinds below and matches none.
    if (rest == "noresponse") {
        f->kind = FwFault::NO_RESPONSE;
        return true;
    }
    const size_t eq = rest.find('=');
    if (eq == std::string::npos || !number(rest.substr(eq + 1), 255, &v))
        return false;
    const std::string kind = rest.substr(0, eq);
    f->value = static_cast<uint8_t>(v);
    // stall and percent are capped at 100 and accepted only for the status command; cc and status
    // take any byte.
    if (kind == "cc")
        f->kind = FwFault::COMPLETION_CODE;
    else if (kind == "status")
        f->kind = FwFault::OEM_STATUS;
    else if (kind == "stall" && f->command == "status" && v <= 100)
        f->kind = FwFault::STALL;
    else if (kind == "percent" && f->command == "status" && v <= 100)
        f->kind = FwFault::PERCENT;
    else
        return false;
    return true;
}

} // namespace

// The name is the text before the first '='. Without one the value is empty, and every value
// parser below rejects that. Each option overwrites its field except --fw-fault, which appends, so
// faults pile up in order. error may be null.
bool parse_fw_option(const std::string& arg, FwUpdateOptions* opts, std::string* error) {
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    unsigned long n = 0;
    bool ok = false;
    if (name == "--fw-flash-seconds")
        ok = seconds(value, &opts->flashSeconds);
    else if (name == "--fw-reboot-seconds")
        ok = seconds(value, &opts->rebootSeconds);
    else if (name == "--fw-max-image-mib")
        ok = number(value, 255, &n) && (opts->maxImageMiB = static_cast<unsigned>(n), true);
    else if (name == "--fw-current")
        ok = version(value, opts->current);
    else if (name == "--fw-standby")
        ok = version(value, opts->standby);
    else if (name == "--fw-apply") {
        ok = true;
        if (value == "all")
            opts->apply = FW_APPLY_ALL;
        else if (value == "firmware")
            opts->apply = FW_APPLY_FIRMWARE;
        else if (value == "none")
            opts->apply = FW_APPLY_NONE;
        else
            ok = false;
    }
    else if (name == "--fw-fault") {
        FwFault f;
        ok = fault(value, &f);
        if (ok)
            opts->faults.push_back(f);
    } else {
        if (error)
            *error = "unknown option " + name;
        return false;
    }
    if (!ok && error)
        *error = "bad value for " + name + ": " + value;
    return ok;
}

} // namespace sim

namespace sim {

// The defaults in parentheses repeat those of FwUpdateOptions and must change with them.
const char* fw_option_usage() {
    return "  --fw-flash-seconds=S     phase 2 to 100 percent takes S seconds (4)\n"
           "  --fw-reboot-seconds=S    silent for S seconds after a graceful reset (3)\n"
           "  --fw-max-image-mib=N     largest image phase 1 accepts (64)\n"
           "  --fw-current=MAJ.MIN.REV running firmware of a new controller (1.40.12)\n"
           "  --fw-standby=MAJ.MIN.REV standby firmware of a new controller (1.30.9)\n"
           "  --fw-apply=all|firmware|none  what a reset after a flash or rollback brings up: the\n"
           "                           new image (all), its firmware but the old bootloader, or\n"
           "                           the image that ran before (none)\n"
           "  --fw-fault=CMD:KIND[,times=N]  CMD phase1|phase2|status|version|rollback|cancel|\n"
           "                           imagestatus|deviceid|reset|any; KIND cc=0xNN|status=0xNN|\n"
           "                           noresponse|stall=PERCENT (status only: frozen during a\n"
           "                           flash)|percent=PERCENT (status only: always, as for an\n"
           "                           update started elsewhere)\n";
}

} // namespace sim
