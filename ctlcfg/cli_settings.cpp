// get, set, checkout, diff and commit.
#include "cli.h"

#include "config_file.h"
#include "json_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ctlcfg {

namespace {

// The value as JSON: booleans and numbers typed, everything else a string.
std::string jsonValue(const ValueType& t, const Value& v) {
    if (t.kind == Kind::Bool) return v.n ? "true" : "false";
    if (t.kind == Kind::Int) return std::to_string(v.n);
    return jsonString(formatValue(t, v));
}

bool isSecret(const Key& k) { return k.type().kind == Kind::Secret; }

// A value that a configuration file can carry back (a number the table has no name for cannot).
bool roundTrips(const Key& k, const Value& v) {
    Value back;
    std::string allowed;
    return parseValue(k.type(), formatValue(k.type(), v), back, allowed);
}

struct ReadResult {
    const Key* key;
    bool ok;
    Value value;
    Failure failure;
};

std::vector<ReadResult> readAll(Controller& c, const std::vector<const Key*>& keys) {
    std::vector<ReadResult> out;
    for (const Key* k : keys) {
        if (!k->readable()) continue;
        ReadResult r{k, false, Value{}, Failure{}};
        r.ok = c.read(*k, r.value, r.failure);
        out.push_back(r);
    }
    return out;
}

std::string jsonFailure(const std::string& key, const Failure& f) {
    return "{\"key\":" + jsonString(key) + ",\"status\":" + std::to_string(f.status) +
           ",\"error\":" + jsonString(f.text) + "}";
}

// The settings as get and checkout --json print them; shown(key) tells whether a secret is.
template <typename ShowSecret>
std::string settingsJson(const std::vector<ReadResult>& reads, ShowSecret shown) {
    std::string s = "{\"settings\":[", fails = "";
    const char* sep = "";
    const char* fsep = "";
    for (const ReadResult& r : reads) {
        if (!r.ok) {
            fails += fsep + jsonFailure(r.key->name, r.failure);
            fsep = ",";
            continue;
        }
        s += sep;
        sep = ",";
        s += "{\"key\":" + jsonString(r.key->name) + ",\"writable\":" + (r.key->writable() ? "true" : "false");
        if (isSecret(*r.key) && !shown(*r.key))
            s += ",\"hidden\":true}";
        else
            s += ",\"value\":" + jsonValue(r.key->type(), r.value) + "}";
    }
    return s + "],\"failures\":[" + fails + "]}\n";
}

bool readFileText(const std::string& path, std::string& out, Io& io) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(io.err, "ctlcfg: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool loadConfig(const Options& o, Io& io, std::vector<FileEntry>& entries) {
    if (o.words.size() != 2) {
        std::fprintf(io.err, "ctlcfg: %s takes one FILE\n", o.words[0].c_str());
        return false;
    }
    std::string text;
    if (!readFileText(o.words[1], text, io)) return false;
    std::vector<std::string> errors;
    if (parseConfigFile(text, o.words[1], entries, errors)) return true;
    for (const std::string& e : errors) std::fprintf(io.err, "ctlcfg: %s\n", e.c_str());
    std::fprintf(io.err, "ctlcfg: %s not used: nothing was read or written\n", o.words[1].c_str());
    return false;
}

struct Change {
    const Key* key;
    bool oldKnown;
    Value oldValue;
    Value newValue;
};

std::string shown(const Key& k, const Value& v, bool secrets) {
    if (isSecret(k) && !secrets) return "(secret)";
    return fileValue(k.type(), v);
}

// Writes the changes in table order and reads each back. Stops at the first failure, so
// nothing after it is written; the report names what was written and what was not.
int applyChanges(Controller& c, std::vector<Change> changes, size_t unchanged, const Options& o, Io& io) {
    auto order = [](const Change& a, const Change& b) { return a.key < b.key; }; // keys live in table order
    std::sort(changes.begin(), changes.end(), order);
    std::vector<std::string> written, notWritten;
    std::string failedKey, json = "{\"results\":[";
    const char* sep = "";
    for (const Change& ch : changes) {
        const Key& k = *ch.key;
        std::string from = ch.oldKnown ? shown(k, ch.oldValue, o.secrets) : "(unknown)";
        std::string to = shown(k, ch.newValue, o.secrets);
        std::string result, error;
        if (!failedKey.empty()) {
            result = "not written";
            notWritten.push_back(k.name);
        } else {
            Failure f;
            if (!c.write(k, ch.newValue, f)) {
                result = "failed";
                error = "write failed: " + f.text;
            } else if (!k.readable()) {
                bool matches = false;
                Failure cf;
                if (!c.check(k, ch.newValue, matches, cf)) {
                    result = "failed";
                    error = "written, but the check failed: " + cf.text;
                } else if (!matches) {
                    result = "failed";
                    error = "written, but the controller does not accept it";
                } else {
                    result = "written";
                }
            } else {
                Value back;
                Failure rf;
                if (!c.read(k, back, rf)) {
                    result = "failed";
                    error = "written, but reading it back failed: " + rf.text;
                } else if (!sameValue(k.type(), back, ch.newValue)) {
                    result = "failed";
                    error = "written, but it reads back " + shown(k, back, o.secrets);
                } else {
                    result = "written";
                }
            }
            // A write that went through but reads back wrong still changed the controller.
            if (result == "written" || error.rfind("written", 0) == 0) written.push_back(k.name);
            if (result == "failed") failedKey = k.name;
        }
        if (o.json) {
            json += sep;
            sep = ",";
            json += "{\"key\":" + jsonString(k.name) + ",\"from\":" + jsonString(from) + ",\"to\":" + jsonString(to) +
                    ",\"result\":" + jsonString(result);
            if (!error.empty()) json += ",\"error\":" + jsonString(error);
            json += "}";
        } else {
            std::fprintf(io.out, "%s: %s -> %s: %s%s%s\n", k.name.c_str(), from.c_str(), to.c_str(), result.c_str(),
                         error.empty() ? "" : ": ", error.c_str());
        }
    }
    auto joined = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
        return s.empty() ? std::string("none") : s;
    };
    auto jsonList = [](const std::vector<std::string>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + jsonString(v[i]);
        return s + "]";
    };
    if (o.json) {
        json += "],\"written\":" + jsonList(written) + ",\"failed\":" +
                jsonList(failedKey.empty() ? std::vector<std::string>{} : std::vector<std::string>{failedKey}) +
                ",\"not_written\":" + jsonList(notWritten) + ",\"unchanged\":" + std::to_string(unchanged) + "}\n";
        std::fputs(json.c_str(), io.out);
    } else {
        std::fprintf(io.out, "%zu written, %zu unchanged%s\n", written.size(), unchanged,
                     failedKey.empty() ? "" : ", stopped at a failure");
    }
    if (failedKey.empty()) return kOk;
    std::fprintf(io.err, "ctlcfg: stopped at %s; written: %s; not written: %s\n", failedKey.c_str(),
                 joined(written).c_str(), joined(notWritten).c_str());
    return kFailed;
}

} // namespace

int cmdGet(const Options& o, Io& io) {
    std::vector<const Key*> keys;
    std::string bad;
    std::vector<std::string> words(o.words.begin() + 1, o.words.end());
    if (!selectKeys(words, keys, bad)) {
        std::fprintf(io.err, "ctlcfg: no setting or section \"%s\"\n", bad.c_str());
        return kUsage;
    }
    for (const std::string& w : words) {
        const Key* k = findKey(w);
        if (k && !k->readable()) {
            std::fprintf(io.err, "ctlcfg: %s is write-only\n", w.c_str());
            return kUsage;
        }
    }
    // A secret named by its whole key is shown; within a section only with --secrets.
    auto showSecret = [&](const Key& k) {
        return o.secrets || std::find(words.begin(), words.end(), k.name) != words.end();
    };
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    std::vector<ReadResult> reads = readAll(c, keys);
    int rc = kOk;
    for (const ReadResult& r : reads) {
        if (!r.ok) {
            printFailure(io, r.key->name + ": read failed", r.failure);
            rc = kFailed;
            continue;
        }
        if (o.json) continue; // printed whole below
        if (isSecret(*r.key) && !showSecret(*r.key))
            std::fprintf(io.out, "# %s: secret, shown with --secrets\n", r.key->name.c_str());
        else
            std::fprintf(io.out, "%s = %s\n", r.key->name.c_str(), fileValue(r.key->type(), r.value).c_str());
    }
    if (o.json) std::fputs(settingsJson(reads, showSecret).c_str(), io.out);
    return rc;
}

int cmdSet(const Options& o, Io& io) {
    if (o.words.size() < 2) {
        std::fprintf(io.err, "ctlcfg: set takes SECTION.KEY=VALUE arguments\n");
        return kUsage;
    }
    std::vector<Change> changes;
    bool bad = false;
    for (size_t i = 1; i < o.words.size(); ++i) {
        const std::string& w = o.words[i];
        size_t eq = w.find('=');
        std::string name = w.substr(0, eq), text = eq == std::string::npos ? "" : w.substr(eq + 1);
        const Key* k = findKey(name);
        std::string allowed;
        Change ch{k, false, Value{}, Value{}};
        if (eq == std::string::npos) {
            std::fprintf(io.err, "ctlcfg: \"%s\": expected SECTION.KEY=VALUE\n", w.c_str());
        } else if (k == nullptr) {
            std::fprintf(io.err, "ctlcfg: no setting \"%s\"\n", name.c_str());
        } else if (!parseValue(k->type(), text, ch.newValue, allowed)) {
            if (isSecret(*k))
                std::fprintf(io.err, "ctlcfg: %s: the value (secret, not shown) is not allowed; expected %s\n",
                             name.c_str(), allowed.c_str());
            else
                std::fprintf(io.err, "ctlcfg: %s: \"%s\" is not allowed; expected %s\n", name.c_str(), text.c_str(),
                             allowed.c_str());
        } else if (!k->writable()) {
            std::fprintf(io.err, "ctlcfg: %s is read-only\n", name.c_str());
        } else if (!settableValue(k->type(), ch.newValue)) {
            std::fprintf(io.err, "ctlcfg: %s: \"%s\" can be read but not written; expected %s\n", name.c_str(),
                         text.c_str(), allowed.c_str());
        } else if (std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return c.key == k; })) {
            std::fprintf(io.err, "ctlcfg: %s is given twice\n", name.c_str());
        } else {
            changes.push_back(ch);
            continue;
        }
        bad = true;
    }
    if (bad) {
        std::fprintf(io.err, "ctlcfg: nothing was written\n");
        return kUsage;
    }
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    for (Change& ch : changes) {
        Failure ignored; // the old value is only shown; an unreadable one does not stop the set
        if (ch.key->readable()) ch.oldKnown = c.read(*ch.key, ch.oldValue, ignored);
    }
    return applyChanges(c, changes, 0, o, io);
}

int cmdCheckout(const Options& o, Io& io) {
    if (o.words.size() != 1) {
        std::fprintf(io.err, "ctlcfg: checkout takes no arguments (-o FILE names the output)\n");
        return kUsage;
    }
    std::vector<const Key*> keys;
    std::string bad;
    selectKeys({}, keys, bad);
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    std::vector<ReadResult> reads = readAll(c, keys);
    std::string text;
    size_t failed = 0;
    for (const ReadResult& r : reads) failed += r.ok ? 0 : 1;
    if (o.json) {
        text = settingsJson(reads, [&](const Key&) { return o.secrets; });
    } else {
        char when[64];
        std::time_t now = std::time(nullptr);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
        text = std::string("# ctlcfg checkout, ") + when +
               "\n# One \"section.key = value\" per line; texts in double quotes. Read-only settings,\n"
               "# settings that could not be read and left-out secrets are comments. Passwords\n"
               "# (user.N.password) are write-only: add such a line to set one.\n";
        std::string section;
        for (const ReadResult& r : reads) {
            const Key& k = *r.key;
            std::string first = k.name.substr(0, k.name.find('.'));
            if (first != section) {
                section = first;
                for (const auto& s : sections())
                    if (section == s.first) text += std::string("\n# ---- ") + s.first + ": " + s.second + "\n";
            }
            if (!r.ok)
                text += "# " + k.name + ": not read: " + r.failure.text + "\n";
            else if (isSecret(k) && !o.secrets)
                text += "# " + k.name + ": secret, left out (checkout --secrets includes it)\n";
            else if (!k.writable())
                text += "# " + k.name + " = " + fileValue(k.type(), r.value) + "   (read-only)\n";
            else if (!roundTrips(k, r.value))
                text += "# " + k.name + " = " + formatValue(k.type(), r.value) + "   (a value ctlcfg cannot write)\n";
            else
                text += k.name + " = " + fileValue(k.type(), r.value) + "\n";
        }
    }
    if (o.outFile.empty()) {
        std::fputs(text.c_str(), io.out);
    } else {
        // A new file renamed over the old one: an interrupted checkout leaves no half file.
        // With secrets in it, only its owner may read it.
        std::string tmp = o.outFile + ".tmp";
        unlink(tmp.c_str()); // a left-over file would keep its mode
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, o.secrets ? 0600 : 0666);
        bool ok = fd >= 0;
        for (size_t done = 0; ok && done < text.size();) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok || std::rename(tmp.c_str(), o.outFile.c_str()) != 0) {
            std::fprintf(io.err, "ctlcfg: cannot write %s: %s\n", o.outFile.c_str(), std::strerror(errno));
            unlink(tmp.c_str());
            return kFailed;
        }
    }
    if (failed > 0)
        std::fprintf(io.err, "ctlcfg: %zu of %zu settings could not be read; they are comments in the checkout\n",
                     failed, reads.size());
    return kOk;
}

int cmdDiff(const Options& o, Io& io) {
    std::vector<FileEntry> entries;
    if (!loadConfig(o, io, entries)) return kUsage;
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    std::string json = "{\"differences\":[", fails;
    const char* sep = "";
    bool differs = false, failed = false;
    for (const FileEntry& e : entries) {
        const Key& k = *e.key;
        Failure f;
        bool same = false;
        Value current;
        bool ok = k.readable() ? c.read(k, current, f) : c.check(k, e.value, same, f);
        if (!ok) {
            printFailure(io, k.name + ": read failed", f);
            fails += (fails.empty() ? "" : ",") + jsonFailure(k.name, f);
            failed = true;
            continue;
        }
        if (k.readable()) same = sameValue(k.type(), current, e.value);
        if (same) continue;
        differs = true;
        std::string from = k.readable() ? shown(k, current, o.secrets) : "(not accepted)";
        std::string to = shown(k, e.value, o.secrets);
        if (o.json) {
            json += sep;
            sep = ",";
            json += "{\"key\":" + jsonString(k.name) + ",\"controller\":" + jsonString(from) +
                    ",\"file\":" + jsonString(to) + "}";
        } else {
            std::fprintf(io.out, "%s: %s -> %s\n", k.name.c_str(), from.c_str(), to.c_str());
        }
    }
    if (o.json) std::fprintf(io.out, "%s],\"failures\":[%s]}\n", json.c_str(), fails.c_str());
    return failed ? kFailed : differs ? kDiffers : kOk;
}

int cmdCommit(const Options& o, Io& io) {
    std::vector<FileEntry> entries;
    if (!loadConfig(o, io, entries)) return kUsage;
    Controller c(o.trace);
    if (!openController(c, o, io)) return kFailed;
    // Everything is read first: an unreadable setting or a change that cannot be written
    // stops the commit before anything is written.
    std::vector<Change> changes;
    size_t unchanged = 0;
    bool stop = false, badFile = false;
    for (const FileEntry& e : entries) {
        const Key& k = *e.key;
        Change ch{&k, false, Value{}, e.value};
        Failure f;
        bool same = false;
        if (k.readable()) {
            if (!c.read(k, ch.oldValue, f)) {
                printFailure(io, k.name + ": read failed", f);
                stop = true;
                continue;
            }
            ch.oldKnown = true;
            same = sameValue(k.type(), ch.oldValue, e.value);
        } else if (!c.check(k, e.value, same, f)) {
            printFailure(io, k.name + ": check failed", f);
            stop = true;
            continue;
        }
        if (same) {
            ++unchanged;
            continue;
        }
        if (!k.writable()) {
            std::fprintf(io.err, "ctlcfg: %s:%d: %s is read-only and differs from the controller\n",
                         o.words[1].c_str(), e.line, k.name.c_str());
            badFile = true;
        } else if (!settableValue(k.type(), e.value)) {
            std::fprintf(io.err, "ctlcfg: %s:%d: %s: \"%s\" can be read but not written\n", o.words[1].c_str(), e.line,
                         k.name.c_str(), e.text.c_str());
            badFile = true;
        }
        changes.push_back(ch);
    }
    if (stop || badFile) {
        std::fprintf(io.err, "ctlcfg: nothing was written\n");
        return stop ? kFailed : kUsage;
    }
    return applyChanges(c, changes, unchanged, o, io);
}

} // namespace ctlcfg
