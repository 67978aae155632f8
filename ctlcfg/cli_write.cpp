// set and commit: every value is checked and every setting read before anything is written;
// then the changes are written in table order, each read back, stopping at the first failure.
#include "cli.h"

#include "json_output.h"
#include "secret_input.h"
#include "settings_io.h"

#include <algorithm>

namespace ctlcfg {

namespace {

// Pending marks a change still to be written: only Pending changes reach writeOne, and apply turns
// every change still Pending when it stops into NotWritten.
enum class Result { Pending, Written, Unchanged, NotSupported, Failed, NotWritten };

// As the JSON names it; the text form has blanks for the underscores.
const char* resultName(Result r) {
    // Pending falls to the default branch too, so it and NotWritten both read not_written; these
    // names also key the lists built by reportJson, so each must match one of those keys.
    switch (r) {
    case Result::Written: return "written";
    case Result::Unchanged: return "unchanged";
    case Result::NotSupported: return "not_supported";
    case Result::Failed: return "failed";
    default: return "not_written";
    }
}

// One setting of a run as apply and writeOne record it; oldKnown stays false when the key is not
// readable or its read failed, and error holds the text printed after the result.
struct Change {
    const Key* key = nullptr;
    Value newValue;
    bool oldKnown = false;
    Value oldValue;
    Result result = Result::Pending;
    bool wrote = false; // the write went through (even when the read-back then failed)
    std::string error;
};

// "KEY=VALUE" words of set and -e; a secret named alone is asked for or read from standard
// input. Every fault is reported; false when there was any.
bool entriesFromWords(const Options& o, Io& io, const std::vector<std::string>& words, bool allowAlone,
                      std::vector<FileEntry>& out) {
    // Every word is checked even after a fault, so one run reports all bad words; out still
    // receives the good ones.
    bool bad = false;
    for (const std::string& w : words) {
        // Without '=', eq is npos: substr then takes the whole word as the name and text stays
        // empty, e.g. "PASS" gives name "PASS" and text "".
        size_t eq = w.find('=');
        std::string name = w.substr(0, eq), text = eq == std::string::npos ? "" : w.substr(eq + 1);
        const Key* k = findKey(name);
        std::string allowed, error;
        FileEntry e{k, Value{}, text, 0};
        if (k == nullptr) {
            std::fprintf(io.err, "ctlcfg: no setting \"%s\"\n", name.c_str());
            bad = true;
            continue;
        }
        // A bare name is only taken for a secret and only with allowAlone (set passes true,
        // commit's -e overrides false); its text then comes from a prompt or, with secretStdin,
        // one line of standard input per such word, in word order.
        if (eq == std::string::npos) {
            if (!allowAlone || !isSecret(*k)) {
                std::fprintf(io.err, "ctlcfg: \"%s\": expected KEY=VALUE\n", w.c_str());
                bad = true;
                continue;
            }
            bool got = o.secretStdin ? readSecretLine(io.in, text) : promptSecret(name, text, error);
            if (!got) {
                std::fprintf(io.err, "ctlcfg: %s\n",
                             (o.secretStdin ? name + ": no line for it on standard input" : error).c_str());
                bad = true;
                continue;
            }
        }
        // A secret's text is never printed; for other keys the rejected text is quoted with what
        // parseValue says is allowed.
        if (!parseValue(k->type(), text, e.value, allowed)) {
            if (isSecret(*k))
                std::fprintf(io.err, "ctlcfg: %s: the value (secret, not shown) is not allowed; expected %s\n",
                             name.c_str(), allowed.c_str());
            else
                std::fprintf(io.err, "ctlcfg: %s: \"%s\" is not allowed; expected %s\n", name.c_str(), text.c_str(),
                             allowed.c_str());
            bad = true;
            continue;
        }
        // Copied again because, for a secret named alone, the text was read after e was built.
        e.text = text;
        out.push_back(e);
    }
    return !bad;
}

// Settings given twice (-e overrides replace the file's), read-only settings named to set.
bool checkEntries(Io& io, std::vector<FileEntry>& entries, bool overridesReplace, bool readOnlyIsBad) {
    // Entries are rebuilt into kept. With overridesReplace a repeat overwrites the earlier entry
    // in place, so the last one wins at the first one's position: A=1, B=2, A=3 becomes A=3, B=2.
    // With readOnlyIsBad, keys that cannot be written and values settableValue refuses are errors.
    bool bad = false;
    std::vector<FileEntry> kept;
    for (const FileEntry& e : entries) {
        const Key& k = *e.key;
        auto same = std::find_if(kept.begin(), kept.end(), [&](const FileEntry& x) { return x.key == e.key; });
        if (same != kept.end() && overridesReplace) {
            *same = e;
            continue;
        }
        // Without overridesReplace a repeat is reported and still kept; the false result makes the
        // caller stop before anything is written.
        if (same != kept.end()) {
            std::fprintf(io.err, "ctlcfg: %s is given twice\n", k.name.c_str());
            bad = true;
        } else if (readOnlyIsBad && !k.writable()) {
            std::fprintf(io.err, "ctlcfg: %s is read-only\n", k.name.c_str());
            bad = true;
        } else if (readOnlyIsBad && !settableValue(k.type(), e.value)) {
            std::fprintf(io.err, "ctlcfg: %s: \"%s\" can be read but not written; expected %s\n", k.name.c_str(),
                         e.text.c_str(), describeType(k.type()).c_str());
            bad = true;
        }
        kept.push_back(e);
    }
    entries = kept;
    return !bad;
}

// Writes one change and reads it back (a password: checks that the controller accepts it).
void writeOne(Controller& c, Change& ch, bool secrets) {
    // Sets ch.result and ch.error; wrote stays false unless the write call itself succeeded.
    const Key& k = *ch.key;
    Failure f;
    // Only a NotSupported outcome gives NotSupported; a transport failure is Failed, with a text
    // naming the unreachable controller.
    if (!c.write(k, ch.newValue, f)) {
        ch.result = f.outcome == Outcome::NotSupported ? Result::NotSupported : Result::Failed;
        ch.error = f.outcome == Outcome::Transport ? "cannot reach the controller: " + f.text : "write failed: " + f.text;
        return;
    }
    // From here the value reached the controller, so any later failure still counts as written in
    // reportJson.
    ch.wrote = true;
    ch.result = Result::Written;
    // A key that cannot be read back is verified with Controller::check; a failed check call and a
    // refusal both give Failed.
    if (!k.readable()) {
        bool accepted = false;
        if (!c.check(k, ch.newValue, accepted, f)) {
            ch.result = Result::Failed;
            ch.error = "written, but the check failed: " + f.text;
        } else if (!accepted) {
            ch.result = Result::Failed;
            ch.error = "written, but the controller does not accept it";
        }
        return;
    }
    // Readable keys are read back and compared with sameValue; on a mismatch the message shows the
    // value read, through shownValue with the secrets flag.
    Value back;
    if (!c.read(k, back, f)) {
        ch.result = Result::Failed;
        ch.error = "written, but reading it back failed: " + f.text;
    } else if (!sameValue(k.type(), back, ch.newValue)) {
        ch.result = Result::Failed;
        ch.error = "written, but it reads back " + shownValue(k, back, secrets);
    }
}

// Builds one object holding a list of key names per result name plus "results", one entry per
// change in change order.
nlohmann::json reportJson(const std::vector<Change>& changes, bool secrets) {
    nlohmann::json results = nlohmann::json::array();
    nlohmann::json lists = {{"written", nlohmann::json::array()},     {"unchanged", nlohmann::json::array()},
                            {"not_supported", nlohmann::json::array()}, {"failed", nlohmann::json::array()},
                            {"not_written", nlohmann::json::array()}};
    for (const Change& ch : changes) {
        const Key& k = *ch.key;
        nlohmann::json r = {{"key", k.name}};
        // Unless secrets is set, a secret's entry gets only "hidden", so neither value appears; an
        // unknown old value is null.
        if (isSecret(k) && !secrets) {
            r["hidden"] = true;
        } else {
            r["from"] = ch.oldKnown ? valueOf(k, ch.oldValue) : nlohmann::json(nullptr);
            r["to"] = valueOf(k, ch.newValue);
        }
        r["result"] = resultName(ch.result);
        if (!ch.error.empty()) r["error"] = ch.error;
        results.push_back(r);
        // A change written and then failed goes under failed and also under written, so one good
        // write A and a failed read-back B give written [A, B] and failed [B].
        lists[resultName(ch.result)].push_back(k.name);
        if (ch.result == Result::Failed && ch.wrote) lists["written"].push_back(k.name); // it did change
    }
    lists["results"] = results;
    return lists;
}

// Reads every setting, then writes what differs. The whole run for set and commit.
int apply(const Options& o, Io& io, std::vector<FileEntry> entries) {
    // Being stable, the sort keeps entries for the same key in the order they were given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.key < b.key; }); // table order
    Controller c(o.trace);
    // openController reports its own failure; the run ends with kFailed before anything is read.
    if (!openController(c, o, io)) return kFailed;
    std::vector<Change> changes;
    bool readFailed = false, badFile = false;
    // First pass: every readable setting is read and its result decided before any write, so a
    // read fault or a bad file leaves the controller untouched.
    for (const FileEntry& e : entries) {
        Change ch;
        ch.key = e.key;
        ch.newValue = e.value;
        Failure f;
        if (e.key->readable()) { // a password cannot be read: it is always written
            ch.oldKnown = c.read(*e.key, ch.oldValue, f);
            // A lost link ends the run at once; the report then holds only the changes collected
            // before this key.
            if (!ch.oldKnown && f.outcome == Outcome::Transport)
                return stopOnFailure(o, io, "", f, reportJson(changes, o.secrets));
            // A NotSupported read is left out without counting as a read failure; any other read
            // fault sets readFailed, which stops all writes below.
            if (!ch.oldKnown && f.outcome == Outcome::NotSupported) {
                ch.result = Result::NotSupported;
                ch.error = f.text;
            } else if (!ch.oldKnown) {
                ch.result = Result::Failed;
                ch.error = "read failed: " + f.text;
                readFailed = true;
            } else if (sameValue(e.key->type(), ch.oldValue, e.value)) {
                ch.result = Result::Unchanged;
            } else if (!e.key->writable() || !settableValue(e.key->type(), e.value)) {
                // A file may hold what a checkout read; only a difference ctlcfg cannot write is bad.
                const char* why = !e.key->writable() ? "is read-only" : "holds a value that can be read but not written";
                // With skipUnsupported the key is left out as NotWritten; otherwise badFile stops
                // the run below. Readable, writable keys whose value differs stay Pending and are
                // written later.
                if (o.skipUnsupported) {
                    std::fprintf(io.err, "ctlcfg: %s %s and differs from the controller: left out\n",
                                 e.key->name.c_str(), why);
                    ch.result = Result::NotWritten;
                } else {
                    std::fprintf(io.err, "ctlcfg: %s %s and differs from the controller\n", e.key->name.c_str(), why);
                    badFile = true;
                }
            }
        }
        changes.push_back(ch);
    }
    // badFile is checked first, so an unwritable difference is reported as a file fault even when
    // a read also failed.
    if (badFile) return stop(o, io, StopKind::File, "nothing was written", reportJson(changes, o.secrets));
    // Every still Pending change becomes NotWritten so the report shows none was tried; the failed
    // reads are then printed one per line.
    if (readFailed) {
        for (Change& ch : changes)
            if (ch.result == Result::Pending) ch.result = Result::NotWritten;
        for (const Change& ch : changes)
            if (ch.result == Result::Failed)
                std::fprintf(io.err, "ctlcfg: %s: %s\n", ch.key->name.c_str(), ch.error.c_str());
        return stop(o, io, StopKind::Controller, "a setting could not be read: nothing was written",
                    reportJson(changes, o.secrets));
    }
    std::string stoppedAt;
    // Second pass: only Pending changes are written, in table order; after the first Failed result
    // every remaining Pending change becomes NotWritten and stoppedAt holds the failed key's name.
    for (Change& ch : changes) {
        if (ch.result != Result::Pending) continue;
        if (!stoppedAt.empty()) {
            ch.result = Result::NotWritten;
            continue;
        }
        writeOne(c, ch, o.secrets);
        if (ch.result == Result::Failed) stoppedAt = ch.key->name;
    }
    // The report is built once and feeds the JSON output, the text summary's counts and the lists
    // on standard error, so all three agree.
    nlohmann::json report = reportJson(changes, o.secrets);
    if (o.json) {
        printJson(io.out, report);
    } else {
        for (const Change& ch : changes) {
            const Key& k = *ch.key;
            // A readable key whose old value is unknown shows "(unknown)", an unreadable one "(not
            // readable)".
            std::string from = ch.oldKnown ? shownValue(k, ch.oldValue, o.secrets)
                                           : k.readable() ? "(unknown)" : "(not readable)";
            std::string result = resultName(ch.result);
            std::replace(result.begin(), result.end(), '_', ' ');
            std::fprintf(io.out, "%s: %s -> %s: %s%s%s\n", k.name.c_str(), from.c_str(),
                         shownValue(k, ch.newValue, o.secrets).c_str(), result.c_str(),
                         ch.error.empty() ? "" : ": ", ch.error.c_str());
        }
        // Counts come from the report lists, so a change that was written but failed its read-back
        // counts as written: A written and B failing gives "2 written, 0 unchanged, stopped at a
        // failure".
        std::fprintf(io.out, "%zu written, %zu unchanged%s%s\n", report["written"].size(), report["unchanged"].size(),
                     report["not_supported"].empty()
                         ? ""
                         : (", " + std::to_string(report["not_supported"].size()) + " not supported").c_str(),
                     stoppedAt.empty() ? "" : ", stopped at a failure");
    }
    // Joins the names with ", ", or gives "none" for an empty list.
    auto joined = [](const nlohmann::json& names) {
        std::string s;
        for (const auto& n : names) s += (s.empty() ? "" : ", ") + n.get<std::string>();
        return s.empty() ? std::string("none") : s;
    };
    if (!report["not_supported"].empty())
        std::fprintf(io.err, "ctlcfg: not supported by this controller, left out: %s\n",
                     joined(report["not_supported"]).c_str());
    // Printed to standard error in JSON mode too, and the run then returns kFailed.
    if (!stoppedAt.empty()) {
        std::fprintf(io.err, "ctlcfg: stopped at %s; written: %s; not written: %s\n", stoppedAt.c_str(),
                     joined(report["written"]).c_str(), joined(report["not_written"]).c_str());
        return kFailed;
    }
    // kNotSupported only with strict and at least one key left out as not supported; keys left out
    // by skipUnsupported do not change the result.
    if (o.strict && !report["not_supported"].empty()) return kNotSupported;
    return kOk;
}

} // namespace

// Values come either from KEY=VALUE words after the first word or from --json; giving both, or
// neither, is a usage error.
int cmdSet(const Options& o, Io& io) {
    std::vector<FileEntry> entries;
    bool ok;
    if (!o.jsonInput.empty()) {
        if (o.words.size() != 1) return stop(o, io, StopKind::Usage, "set takes KEY=VALUE arguments or --json FILE|-, not both");
        ok = loadEntries(o, io, o.jsonInput, true, entries);
        // loadEntries reports its own errors, so only kUsage is returned here.
        if (!ok) return kUsage;
    } else {
        if (o.words.size() < 2) return stop(o, io, StopKind::Usage, "set takes KEY=VALUE arguments or --json FILE|-");
        // A bad word is remembered in ok instead of returning, so checkEntries still runs and
        // reports duplicates and read-only keys in the same run.
        ok = entriesFromWords(o, io, {o.words.begin() + 1, o.words.end()}, true, entries);
    }
    // checkEntries is evaluated before ok, so its messages appear even when a word was bad; unlike
    // commit, set rejects read-only keys here.
    if (!checkEntries(io, entries, false, true) || !ok)
        return stop(o, io, StopKind::Usage, "nothing was written");
    return apply(o, io, entries);
}

int cmdCommit(const Options& o, Io& io) {
    bool jsonIn = !o.jsonInput.empty();
    // With --json the first word must be the only one; otherwise exactly one more word, the file
    // name, is required.
    if (jsonIn ? o.words.size() != 1 : o.words.size() != 2)
        return stop(o, io, StopKind::Usage, "commit takes one FILE (\"-\": standard input) or --json FILE|-");
    std::vector<FileEntry> entries, overrides;
    // The -e overrides are parsed before the file is read and accept no bare secret; a bad
    // override stops the run before the file is touched.
    if (!entriesFromWords(o, io, o.overrides, false, overrides))
        return stop(o, io, StopKind::Usage, "bad -e: nothing was read or written");
    if (!loadEntries(o, io, jsonIn ? o.jsonInput : o.words[1], jsonIn, entries)) return kUsage;
    // Putting the overrides after the file lets checkEntries, with overridesReplace, swap the
    // file's entry for the same key.
    entries.insert(entries.end(), overrides.begin(), overrides.end()); // -e wins over the file
    // Read-only keys pass here because apply objects to them only when their value differs from
    // the controller's.
    if (!checkEntries(io, entries, true, false)) return stop(o, io, StopKind::File, "nothing was written");
    return apply(o, io, entries);
}

} // namespace ctlcfg
