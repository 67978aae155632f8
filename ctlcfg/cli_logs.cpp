// sel, sdr and action.
#include "cli.h"

#include "json_output.h"

#include <cslfsel.h>

#include <cstdlib>
#include <ctime>

namespace ctlcfg {

namespace {

// Only values below 6 index g_StatusTable; any larger severity, such as 7, prints as "Unknown"
// instead of reading past the bound.
const char* severityName(unsigned s) { return s < 6 ? g_StatusTable[s] : "Unknown"; }

// Asks on standard error; true for "y" or "yes".
bool confirmed(const Options& o, Io& io, const std::string& question) {
    // With --yes nothing is printed or read, so scripted runs never block on standard input.
    if (o.yes) return true;
    std::fprintf(io.err, "%s Go ahead? [y/N] ", question.c_str());
    std::fflush(io.err);
    char line[64];
    // End of input or a read error counts as a refusal; the newline ends the prompt line so later
    // messages start cleanly.
    if (std::fgets(line, sizeof line, io.in) == nullptr) {
        std::fprintf(io.err, "\n");
        return false;
    }
    // Trailing newlines, carriage returns and spaces are stripped first, so "yes\r\n" passes;
    // leading spaces are kept, so " y" is a refusal, and only the five listed spellings count.
    std::string a(line);
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) a.pop_back();
    return a == "y" || a == "Y" || a == "yes" || a == "YES" || a == "Yes";
}

int notConfirmed(const Options& o, Io& io) {
    // The message goes out like any usage stop (with --json, as an object with "error"), but the
    // exit status is kNotConfirmed, not the one stop returns for Usage.
    stop(o, io, StopKind::Usage, "not confirmed; nothing was done");
    return kNotConfirmed;
}

// SEL time stamps up to 20000000h count from the controller's start, not from 1970.
std::string selClockText(uint32_t seconds) {
    // The cut-off is 0x20000000 inclusive: 3600 prints "<System Boot> + 3600 s", while any larger
    // value is formatted as a UTC calendar time.
    if (seconds <= 0x20000000u) return "<System Boot> + " + std::to_string(seconds) + " s";
    std::time_t t = static_cast<std::time_t>(seconds);
    char b[64];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&t));
    return b;
}

} // namespace

int cmdSel(const Options& o, Io& io) {
    // Exactly one word must follow "sel"; "sel list extra" leaves what empty and ends in the usage
    // message.
    std::string what = o.words.size() == 2 ? o.words[1] : "";
    if (what != "list" && what != "clear" && what != "time")
        return stop(o, io, StopKind::Usage, "sel list, sel clear or sel time");
    // Asking before the controller is opened means a refused clear never connects to it.
    if (what == "clear" && !confirmed(o, io, "This clears the System Event Log.")) return notConfirmed(o, io);
    Controller c(o.trace);
    // openController has already reported the failure, so only the status is returned here.
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    if (what == "list") {
        std::vector<SelEntry> entries;
        if (!c.selList(entries, f)) return stopOnFailure(o, io, "sel list", f);
        if (o.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const SelEntry& e : entries)
                list.push_back({{"id", e.recordId}, {"date", e.date}, {"severity", severityName(e.severity)}, {"text", e.text}});
            printJson(io.out, {{"count", entries.size()}, {"entries", list}});
        } else {
            // Record ids print as at least four zero-padded hex digits, for example 26 as "001a".
            for (const SelEntry& e : entries)
                std::fprintf(io.out, "%04x | %s | %s | %s\n", e.recordId, e.date.c_str(), severityName(e.severity),
                             e.text.c_str());
            std::fprintf(io.out, "%zu entries\n", entries.size());
        }
        return kOk;
    }
    if (what == "time") {
        uint32_t seconds = 0;
        if (!c.selTime(seconds, f)) return stopOnFailure(o, io, "sel time", f);
        if (o.json)
            printJson(io.out, {{"seconds", seconds}, {"time", selClockText(seconds)}});
        else
            std::fprintf(io.out, "%s (%u)\n", selClockText(seconds).c_str(), seconds);
        return kOk;
    }
    // Only "clear" gets this far, and it has already been confirmed.
    if (!c.selClear(f)) return stopOnFailure(o, io, "sel clear", f);
    if (o.json)
        printJson(io.out, {{"cleared", true}});
    else
        std::fprintf(io.out, "SEL cleared\n");
    return kOk;
}

int cmdSdr(const Options& o, Io& io) {
    if (o.words.size() != 2 || o.words[1] != "list") return stop(o, io, StopKind::Usage, "sdr list");
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    std::vector<SensorView> entries;
    if (!c.sdrList(entries, f)) return stopOnFailure(o, io, "sdr list", f);
    if (o.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const SensorView& e : entries) {
            nlohmann::json r = {{"id", e.recordId}, {"type", e.type}, {"name", e.name}, {"reading", nullptr},
                                {"units", nullptr}, {"state", e.state}};
            // A reading with units is written as it is; a reading without units is cast to
            // unsigned as state bits; with no reading, "reading" and "units" stay null.
            if (e.reading && e.units) r["reading"] = *e.reading;
            else if (e.reading) r["reading"] = static_cast<unsigned>(*e.reading); // a discrete sensor's state bits
            if (e.units) r["units"] = *e.units;
            list.push_back(r);
        }
        printJson(io.out, {{"count", entries.size()}, {"records", list}});
    } else {
        for (const SensorView& e : entries) std::fprintf(io.out, "%s\n", sdrListLine(e).c_str());
        std::fprintf(io.out, "%zu records\n", entries.size());
    }
    return kOk;
}

int cmdAction(const Options& o, Io& io) {
    // An unknown name or a missing word yields a usage message listing every name allActions
    // returns.
    const Action* a = o.words.size() >= 2 ? findAction(o.words[1]) : nullptr;
    if (a == nullptr) {
        std::string names;
        for (const Action& x : allActions()) names += std::string(" ") + x.name;
        return stop(o, io, StopKind::Usage, "action NAME; the actions are:" + names);
    }
    unsigned arg = 0;
    // A non-zero argMax marks an action that needs exactly one decimal number within [argMin,
    // argMax].
    if (a->argMax > 0) {
        char* end = nullptr;
        unsigned long v = o.words.size() == 3 ? std::strtoul(o.words[2].c_str(), &end, 10) : 0;
        // Rejects a missing word, text with no digits, trailing characters such as "12x", and
        // values outside the range.
        if (o.words.size() != 3 || end == o.words[2].c_str() || *end != '\0' || v < a->argMin || v > a->argMax)
            return stop(o, io, StopKind::Usage,
                        std::string("action ") + a->name + " takes a number from " + std::to_string(a->argMin) +
                            " to " + std::to_string(a->argMax));
        arg = static_cast<unsigned>(v);
    } else if (o.words.size() != 2) {
        return stop(o, io, StopKind::Usage, std::string("action ") + a->name + " takes no argument");
    }
    // The prompt comes after the argument checks, so bad usage never asks, and before the
    // controller is opened.
    if (!confirmed(o, io, std::string("Action ") + a->name + ": " + a->help + ".")) return notConfirmed(o, io);
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    if (!c.runAction(*a, arg, f)) return stopOnFailure(o, io, std::string("action ") + a->name, f);
    if (o.json)
        printJson(io.out, {{"action", a->name}, {"done", true}});
    else
        std::fprintf(io.out, "%s: done\n", a->name);
    return kOk;
}

// Takes nothing after "csr" and prints the controller's CSR text.
int cmdCsr(const Options& o, Io& io) {
    if (o.words.size() != 1) return stop(o, io, StopKind::Usage, "csr takes no arguments");
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    std::string text;
    if (!c.csr(text, f)) return stopOnFailure(o, io, "csr", f);
    // The text form adds a final newline only when the text is non-empty and lacks one, so empty
    // output stays empty.
    if (o.json)
        printJson(io.out, {{"csr", text}});
    else
        std::fprintf(io.out, "%s%s", text.c_str(), !text.empty() && text.back() != '\n' ? "\n" : "");
    return kOk;
}

int cmdLog(const Options& o, Io& io) {
    if (o.words.size() != 1) return stop(o, io, StopKind::Usage, "log takes no arguments");
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    Failure f;
    std::vector<std::string> lines;
    if (!c.controllerLog(lines, f)) return stopOnFailure(o, io, "log", f);
    // Both forms report the line count: a "count" field in JSON, a closing "N lines" line in text.
    if (o.json) {
        printJson(io.out, {{"count", lines.size()}, {"lines", lines}});
    } else {
        for (const std::string& l : lines) std::fprintf(io.out, "%s\n", l.c_str());
        std::fprintf(io.out, "%zu lines\n", lines.size());
    }
    return kOk;
}

} // namespace ctlcfg
