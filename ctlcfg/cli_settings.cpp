// get, checkout and diff: the commands that read settings and write nothing to the controller.
#include "cli.h"

#include "json_output.h"
#include "output_file.h"
#include "settings_io.h"

#include <algorithm>
#include <ctime>

namespace ctlcfg {

namespace {

// A value that a configuration file can carry back (a number the table has no name for cannot).
bool roundTrips(const Key& k, const Value& v) {
    // Only checks that the formatted text parses back for the key's type; the parsed value is not
    // compared with v, and the allowed text is ignored.
    Value back;
    std::string allowed;
    return parseValue(k.type(), formatValue(k.type(), v), back, allowed);
}

// The settings as get and checkout --json print them; shown(key) tells whether a secret is.
template <typename ShowSecret>
nlohmann::json settingsJson(const std::vector<ReadResult>& reads, ShowSecret shown) {
    // Only Ok reads become entries in "settings", and Failed reads go to "failures". Reads with
    // other outcomes add to neither array.
    nlohmann::json settings = nlohmann::json::array(), failures = nlohmann::json::array();
    for (const ReadResult& r : reads) {
        if (r.outcome == Outcome::Failed) failures.push_back(failureJson(r.key->name, r.failure));
        if (r.outcome != Outcome::Ok) continue;
        nlohmann::json s = {{"key", r.key->name}, {"writable", r.key->writable()}};
        // A hidden secret still appears, with "hidden": true in place of its value, so a program
        // can see that it exists.
        if (isSecret(*r.key) && !shown(*r.key))
            s["hidden"] = true;
        else
            s["value"] = valueOf(*r.key, r.value);
        settings.push_back(s);
    }
    return {{"settings", settings}, {"not_supported", notSupportedJson(reads)}, {"failures", failures}};
}

size_t countOutcome(const std::vector<ReadResult>& reads, Outcome o) {
    return static_cast<size_t>(
        std::count_if(reads.begin(), reads.end(), [&](const ReadResult& r) { return r.outcome == o; }));
}

void printReadFailures(Io& io, const std::vector<ReadResult>& reads) {
    for (const ReadResult& r : reads)
        if (r.outcome == Outcome::Failed)
            std::fprintf(io.err, "ctlcfg: %s: read failed: %s\n", r.key->name.c_str(), r.failure.text.c_str());
}

// The header time is UTC. A section heading is written whenever the part of the name before the
// first '.' changes: "net.ip" gives "net", and a name without '.' is its own section. A section
// that is not in sections() gets no heading. Each setting falls into the first of the branches
// below that applies. A read-only secret, for example, is left out rather than shown read-only.
std::string checkoutText(const std::vector<ReadResult>& reads, bool secrets) {
    char when[64];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::string text = std::string("# ctlcfg checkout, ") + when +
                       "\n# One \"section.key = value\" per line. Read-only settings, settings this controller\n"
                       "# does not support and left-out secrets are comments. Passwords (user.N.password)\n"
                       "# are write-only: add such a line to set one; commit always writes it.\n";
    std::vector<UnsupportedGroup> groups = unsupportedGroups(reads);
    std::string section;
    for (const ReadResult& r : reads) {
        const Key& k = *r.key;
        std::string first = k.name.substr(0, k.name.find('.'));
        if (first != section) {
            section = first;
            for (const auto& s : sections())
                if (section == s.first) text += std::string("\n# ---- ") + s.first + ": " + s.second + "\n";
        }
        if (r.outcome == Outcome::NotSupported) {
            // An unsupported group is noted once, at its first key; the group's other keys add
            // nothing.
            for (const UnsupportedGroup& g : groups) // noted once, at its first setting
                if (g.keys.front() == &k)
                    text += "# not supported by this controller: " + g.label + " (" + g.reason + ")\n";
        } else if (isSecret(k) && !secrets) {
            text += "# " + k.name + ": secret, left out (checkout --secrets includes it)\n";
        } else if (!k.writable()) {
            text += "# " + k.name + " = " + fileValue(k.type(), r.value) + "   (read-only)\n";
        } else if (!roundTrips(k, r.value)) {
            // This line uses formatValue rather than fileValue, since the value would not parse
            // back.
            text += "# " + k.name + " = " + formatValue(k.type(), r.value) + "   (a value ctlcfg cannot write)\n";
        } else {
            text += k.name + " = " + fileValue(k.type(), r.value) + "\n";
        }
    }
    return text;
}

} // namespace

// The write-only check covers only words that are whole key names. For example, "get user.1" hides
// the secrets in that section unless --secrets is given, while "get lan.kg" shows that secret.
int cmdGet(const Options& o, Io& io) {
    std::vector<const Key*> keys;
    std::string bad;
    std::vector<std::string> words(o.words.begin() + 1, o.words.end());
    if (!selectKeys(words, keys, bad)) return stop(o, io, StopKind::Usage, "no setting or section \"" + bad + "\"");
    for (const std::string& w : words) {
        const Key* k = findKey(w);
        if (k && !k->readable()) return stop(o, io, StopKind::Usage, w + " is write-only");
    }
    // A secret named by its whole key is shown; within a section only with --secrets.
    auto showSecret = [&](const Key& k) {
        return o.secrets || std::find(words.begin(), words.end(), k.name) != words.end();
    };
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    std::vector<ReadResult> reads = readKeys(c, keys);
    // With --json, the error object also carries the settings read before the connection was lost.
    if (c.lost()) return stopOnFailure(o, io, "", c.lostFailure(), settingsJson(reads, showSecret));
    if (o.json) {
        printJson(io.out, settingsJson(reads, showSecret));
    } else {
        for (const ReadResult& r : reads) {
            if (r.outcome != Outcome::Ok) continue;
            if (isSecret(*r.key) && !showSecret(*r.key))
                std::fprintf(io.out, "# %s: secret, shown with --secrets\n", r.key->name.c_str());
            else
                std::fprintf(io.out, "%s = %s\n", r.key->name.c_str(), fileValue(r.key->type(), r.value).c_str());
        }
    }
    // Failures and unsupported notes go to standard error after the output, so standard output
    // holds only settings. A read failure sets the exit status before --strict is considered.
    printReadFailures(io, reads);
    noteUnsupported(io, unsupportedGroups(reads));
    if (countOutcome(reads, Outcome::Failed) > 0) return kFailed;
    if (o.strict && countOutcome(reads, Outcome::NotSupported) > 0) return kNotSupported;
    return kOk;
}

// The output path is checked before connecting, so a bad -o fails without touching the controller.
// Passing an empty word list to selectKeys gives the selection get makes without arguments; its
// result is not checked.
int cmdCheckout(const Options& o, Io& io) {
    if (o.words.size() != 1) return stop(o, io, StopKind::Usage, "checkout takes no arguments (-o FILE names the output)");
    std::string error;
    if (!o.outFile.empty() && !checkOutputPath(o.outFile, error)) return stop(o, io, StopKind::File, error);
    std::vector<const Key*> keys;
    std::string bad;
    selectKeys({}, keys, bad);
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    auto shown = [&](const Key&) { return o.secrets; };
    std::vector<ReadResult> reads = readKeys(c, keys);
    if (c.lost())
        return stopOnFailure(o, io, "", c.lostFailure(), settingsJson(reads, shown));
    printReadFailures(io, reads);
    noteUnsupported(io, unsupportedGroups(reads));
    // For example, 120 settings with 2 failing and 110 read give "2 of 120 settings could not be
    // read (110 read)". read == 0 also stops a checkout in which every setting was unsupported.
    size_t failed = countOutcome(reads, Outcome::Failed), read = countOutcome(reads, Outcome::Ok);
    size_t unsupported = countOutcome(reads, Outcome::NotSupported);
    // Only a whole checkout is a backup: an incomplete one is not written at all.
    if (failed > 0 || read == 0)
        return stop(o, io, StopKind::Controller,
                    "checkout incomplete: " + std::to_string(failed) + " of " + std::to_string(reads.size()) +
                        " settings could not be read (" + std::to_string(read) + " read); nothing was written",
                    settingsJson(reads, shown));
    if (o.strict && unsupported > 0)
        return stop(o, io, StopKind::NotSupported,
                    std::to_string(unsupported) + " settings are not supported by this controller (--strict); "
                                                  "nothing was written",
                    settingsJson(reads, shown));
    // The JSON is dumped compactly, and the replace handler substitutes invalid UTF-8 in values
    // instead of throwing.
    std::string text = o.json ? settingsJson(reads, shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
                              : checkoutText(reads, o.secrets);
    if (o.outFile.empty()) {
        std::fputs(text.c_str(), io.out);
        return kOk;
    }
    // With secrets in it, only its owner may read it.
    if (!writeFileAtomically(o.outFile, text, o.secrets, error)) return stop(o, io, StopKind::File, error);
    return kOk;
}

// The input is either the single word FILE or --json FILE with no word. Only the keys named in the
// file are read.
int cmdDiff(const Options& o, Io& io) {
    bool jsonIn = !o.jsonInput.empty();
    if (jsonIn ? o.words.size() != 1 : o.words.size() != 2)
        return stop(o, io, StopKind::Usage, "diff takes one FILE (\"-\": standard input) or --json FILE|-");
    std::vector<FileEntry> entries;
    // The bare kUsage return means loadEntries itself reports what went wrong with the file.
    if (!loadEntries(o, io, jsonIn ? o.jsonInput : o.words[1], jsonIn, entries)) return kUsage;
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    nlohmann::json differences = nlohmann::json::array(), failures = nlohmann::json::array();
    std::vector<const Key*> keys;
    for (const FileEntry& e : entries) keys.push_back(e.key);
    std::vector<ReadResult> reads = readKeys(c, keys);
    auto result = [&] {
        return nlohmann::json{{"differences", differences}, {"not_supported", notSupportedJson(reads)},
                              {"failures", failures}};
    };
    if (c.lost()) return stopOnFailure(o, io, "", c.lostFailure(), result());
    for (const FileEntry& e : entries) {
        const Key& k = *e.key;
        auto r = std::find_if(reads.begin(), reads.end(), [&](const ReadResult& x) { return x.key == &k; });
        if (r != reads.end() && r->outcome == Outcome::Failed) failures.push_back(failureJson(k.name, r->failure));
        // A failed read is recorded, then skipped like an unsupported setting or an equal value. A
        // key with no read result at all falls through and counts as a difference.
        if (r != reads.end() && (r->outcome != Outcome::Ok || sameValue(k.type(), r->value, e.value))) continue;
        // A password cannot be read: commit always writes it, so it always differs.
        bool known = r != reads.end();
        nlohmann::json d = {{"key", k.name}};
        // A hidden secret's JSON carries only its key and "hidden". The text line still goes
        // through shownValue with o.secrets.
        if (isSecret(k) && !o.secrets) {
            d["hidden"] = true;
        } else {
            d["controller"] = known ? valueOf(k, r->value) : nlohmann::json(nullptr);
            d["file"] = valueOf(k, e.value);
        }
        differences.push_back(d);
        if (!o.json)
            std::fprintf(io.out, "%s: %s -> %s\n", k.name.c_str(),
                         known ? shownValue(k, r->value, o.secrets).c_str() : "(cannot be read; commit writes it)",
                         shownValue(k, e.value, o.secrets).c_str());
    }
    // Text lines are printed inside the loop, but the JSON is printed only here, once complete.
    if (o.json) printJson(io.out, result());
    printReadFailures(io, reads);
    noteUnsupported(io, unsupportedGroups(reads));
    // A read failure wins over differences, and --strict with unsupported settings comes next.
    // Only then do differences give kDiffers.
    if (!failures.empty()) return kFailed;
    if (o.strict && !notSupportedJson(reads).empty()) return kNotSupported;
    return differences.empty() ? kOk : kDiffers;
}

} // namespace ctlcfg
