// sel, sdr and action.
#include "cli.h"

#include "json_text.h"

#include <cslfsel.h>

#include <cstdlib>
#include <ctime>

namespace ctlcfg {

namespace {

const char* severityName(unsigned s) { return s < 6 ? g_StatusTable[s] : "Unknown"; }

// Asks on standard error; true for "y" or "yes".
bool confirmed(const Options& o, Io& io, const std::string& question) {
    if (o.yes) return true;
    std::fprintf(io.err, "%s Go ahead? [y/N] ", question.c_str());
    std::fflush(io.err);
    char line[64];
    if (std::fgets(line, sizeof line, io.in) == nullptr) {
        std::fprintf(io.err, "\n");
        return false;
    }
    std::string a(line);
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) a.pop_back();
    return a == "y" || a == "Y" || a == "yes" || a == "YES" || a == "Yes";
}

int notConfirmed(Io& io) {
    std::fprintf(io.err, "ctlcfg: not confirmed; nothing was done\n");
    return kNotConfirmed;
}

// SEL time stamps up to 20000000h count from the controller's start, not from 1970.
std::string selClockText(uint32_t seconds) {
    if (seconds <= 0x20000000u) return "<System Boot> + " + std::to_string(seconds) + " s";
    std::time_t t = static_cast<std::time_t>(seconds);
    char b[64];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&t));
    return b;
}

} // namespace

int cmdSel(const Options& o, Io& io) {
    std::string what = o.words.size() == 2 ? o.words[1] : "";
    if (what != "list" && what != "clear" && what != "time") {
        std::fprintf(io.err, "ctlcfg: sel list, sel clear or sel time\n");
        return kUsage;
    }
    if (what == "clear" && !confirmed(o, io, "This clears the System Event Log.")) return notConfirmed(io);
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    if (what == "list") {
        std::vector<SelEntry> entries;
        if (!c.selList(entries, f)) {
            printFailure(io, "sel list", f);
            return kFailed;
        }
        if (o.json) {
            std::string s = "{\"count\":" + std::to_string(entries.size()) + ",\"entries\":[";
            for (size_t i = 0; i < entries.size(); ++i) {
                const SelEntry& e = entries[i];
                s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(e.recordId) +
                     ",\"date\":" + jsonString(e.date) + ",\"severity\":" + jsonString(severityName(e.severity)) +
                     ",\"text\":" + jsonString(e.text) + "}";
            }
            std::fprintf(io.out, "%s]}\n", s.c_str());
        } else {
            for (const SelEntry& e : entries)
                std::fprintf(io.out, "%04x | %s | %s | %s\n", e.recordId, e.date.c_str(), severityName(e.severity),
                             e.text.c_str());
            std::fprintf(io.out, "%zu entries\n", entries.size());
        }
        return kOk;
    }
    if (what == "time") {
        uint32_t seconds = 0;
        if (!c.selTime(seconds, f)) {
            printFailure(io, "sel time", f);
            return kFailed;
        }
        if (o.json)
            std::fprintf(io.out, "{\"seconds\":%u,\"time\":%s}\n", seconds, jsonString(selClockText(seconds)).c_str());
        else
            std::fprintf(io.out, "%s (%u)\n", selClockText(seconds).c_str(), seconds);
        return kOk;
    }
    if (!c.selClear(f)) {
        printFailure(io, "sel clear", f);
        return kFailed;
    }
    std::fprintf(io.out, o.json ? "{\"cleared\":true}\n" : "SEL cleared\n");
    return kOk;
}

int cmdSdr(const Options& o, Io& io) {
    if (o.words.size() != 2 || o.words[1] != "list") {
        std::fprintf(io.err, "ctlcfg: sdr list\n");
        return kUsage;
    }
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    std::vector<SdrEntry> entries;
    if (!c.sdrList(entries, f)) {
        printFailure(io, "sdr list", f);
        return kFailed;
    }
    if (o.json) {
        std::string s = "{\"count\":" + std::to_string(entries.size()) + ",\"records\":[";
        for (size_t i = 0; i < entries.size(); ++i)
            s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(entries[i].recordId) +
                 ",\"type\":" + std::to_string(entries[i].type) + ",\"name\":" + jsonString(entries[i].name) + "}";
        std::fprintf(io.out, "%s]}\n", s.c_str());
    } else {
        for (const SdrEntry& e : entries)
            std::fprintf(io.out, "%04x | type %02xh | %s\n", e.recordId, e.type, e.name.c_str());
        std::fprintf(io.out, "%zu records\n", entries.size());
    }
    return kOk;
}

int cmdAction(const Options& o, Io& io) {
    const Action* a = o.words.size() >= 2 ? findAction(o.words[1]) : nullptr;
    if (a == nullptr) {
        std::fprintf(io.err, "ctlcfg: action NAME; the actions are:");
        for (const Action& x : allActions()) std::fprintf(io.err, " %s", x.name);
        std::fprintf(io.err, "\n");
        return kUsage;
    }
    unsigned arg = 0;
    if (a->argMax > 0) {
        char* end = nullptr;
        unsigned long v = o.words.size() == 3 ? std::strtoul(o.words[2].c_str(), &end, 10) : 0;
        if (o.words.size() != 3 || end == o.words[2].c_str() || *end != '\0' || v < a->argMin || v > a->argMax) {
            std::fprintf(io.err, "ctlcfg: action %s takes a number from %u to %u\n", a->name, a->argMin, a->argMax);
            return kUsage;
        }
        arg = static_cast<unsigned>(v);
    } else if (o.words.size() != 2) {
        std::fprintf(io.err, "ctlcfg: action %s takes no argument\n", a->name);
        return kUsage;
    }
    if (!confirmed(o, io, std::string("Action ") + a->name + ": " + a->help + ".")) return notConfirmed(io);
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    if (!c.runAction(*a, arg, f)) {
        printFailure(io, std::string("action ") + a->name, f);
        return kFailed;
    }
    if (o.json)
        std::fprintf(io.out, "{\"action\":%s,\"done\":true}\n", jsonString(a->name).c_str());
    else
        std::fprintf(io.out, "%s: done\n", a->name);
    return kOk;
}

} // namespace ctlcfg
