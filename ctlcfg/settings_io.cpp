/*
 * Reads settings from a controller one key at a time and keeps each key's outcome. The
 * not-supported results are then grouped by their failure text into labelled groups for a note on
 * standard error, and the same results become JSON lists. It also loads the settings a command is
 * given, from a configuration file or JSON, out of a path or standard input, and reports any
 * faults itself through stop. The results of readKeys feed unsupportedGroups, noteUnsupported and
 * notSupportedJson.
 */
#include "settings_io.h"

#include "json_input.h"
#include "json_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ctlcfg {

namespace {

// With "-", the given FILE is read to its end in 4096-byte chunks, and ferror tells a read failure
// apart from end of input. Any other path is read whole in binary mode, so the parser gets the
// bytes unchanged. If the open fails, the message carries strerror(errno).
bool readInput(const std::string& path, FILE* in, std::string& out, std::string& error) {
    if (path == "-") {
        char buf[4096];
        size_t n;
        out.clear();
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, n);
        if (std::ferror(in)) {
            error = "cannot read standard input";
            return false;
        }
        return true;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

// "user.#.sol" -> "user.N.sol"
std::string pattern(const Key& k) {
    std::string p = k.setting->key;
    size_t hash = p.find('#');
    if (hash != std::string::npos) p[hash] = 'N';
    return p;
}

} // namespace

bool isSecret(const Key& k) { return k.type().kind == Kind::Secret; }

// Keys that are not readable get no result at all. On a failed read the outcome comes from the
// failure. A Transport failure is not stored and ends the loop, so the output holds only the keys
// read before it.
std::vector<ReadResult> readKeys(Controller& c, const std::vector<const Key*>& keys) {
    std::vector<ReadResult> out;
    for (const Key* k : keys) {
        if (!k->readable()) continue;
        ReadResult r{k, Outcome::Ok, Value{}, Failure{}};
        if (!c.read(*k, r.value, r.failure)) r.outcome = r.failure.outcome;
        if (r.outcome == Outcome::Transport) break; // nothing more can be read
        out.push_back(r);
    }
    return out;
}

// Results are grouped by identical failure text, not by the key's section. Groups appear in the
// order their first refusal does.
std::vector<UnsupportedGroup> unsupportedGroups(const std::vector<ReadResult>& reads) {
    // One group per refusal: the same operation refusing, or the same reason (no serial channel).
    std::vector<UnsupportedGroup> groups;
    for (const ReadResult& r : reads) {
        if (r.outcome != Outcome::NotSupported) continue;
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const UnsupportedGroup& x) { return x.reason == r.failure.text; });
        if (g == groups.end()) g = groups.insert(groups.end(), UnsupportedGroup{"", r.failure.text, {}});
        g->keys.push_back(r.key);
    }
    for (UnsupportedGroup& g : groups) {
        std::vector<std::string> patterns;
        for (const Key* k : g.keys) {
            // A lone key keeps its full name. Several keys use pattern(), so "user.1.sol" to
            // "user.16.sol" all become "user.N.sol" and appear once.
            std::string p = g.keys.size() == 1 ? k->name : pattern(*k);
            if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
        }
        // Many names of one section read best as "rac.network.*".
        std::string common = patterns.front().substr(0, patterns.front().rfind('.') + 1);
        // Cuts common back one dot-separated part at a time until every pattern starts with it.
        // For example, "rac.network.name" and "rac.snmp.community" start from "rac.network.",
        // shrink to "rac." and are labelled "rac.*". With no shared part, common ends empty and
        // the patterns are listed as they are.
        for (const std::string& p : patterns)
            while (!common.empty() && p.compare(0, common.size(), common) != 0)
                common = common.substr(0, common.rfind('.', common.size() - 2) + 1);
        if (patterns.size() > 1 && !common.empty()) patterns = {common + "*"};
        for (const std::string& p : patterns) g.label += (g.label.empty() ? "" : ", ") + p;
        // The count is of keys, not patterns: sixteen "user.N.sol" keys give "user.N.sol (16
        // settings)".
        if (g.keys.size() > 1) g.label += " (" + std::to_string(g.keys.size()) + " settings)";
    }
    return groups;
}

void noteUnsupported(Io& io, const std::vector<UnsupportedGroup>& groups) {
    for (const UnsupportedGroup& g : groups)
        std::fprintf(io.err, "ctlcfg: not supported by this controller: %s (%s)\n", g.label.c_str(), g.reason.c_str());
}

nlohmann::json valueOf(const Key& k, const Value& v) { return valueJson(k.type(), v); }

nlohmann::json notSupportedJson(const std::vector<ReadResult>& reads) {
    nlohmann::json a = nlohmann::json::array();
    for (const ReadResult& r : reads)
        if (r.outcome == Outcome::NotSupported) a.push_back({{"key", r.key->name}, {"reason", r.failure.text}});
    return a;
}

nlohmann::json failureJson(const std::string& key, const Failure& f) {
    // A negative completionCode means no completion code, so the field stays JSON null.
    nlohmann::json j = {{"key", key}, {"error", f.text}, {"completion_code", nullptr}};
    if (f.completionCode >= 0) j["completion_code"] = f.completionCode;
    return j;
}

bool loadEntries(const Options& o, Io& io, const std::string& file, bool json, std::vector<FileEntry>& entries) {
    std::string text, error;
    if (!readInput(file, io.in, text, error)) {
        stop(o, io, StopKind::File, error + "; nothing was read or written");
        return false;
    }
    const std::string name = file == "-" ? "(standard input)" : file;
    std::vector<std::string> errors, skipped;
    // The parser gets a list for skipped names only when skipUnsupported is set; otherwise it gets
    // null.
    std::vector<std::string>* skip = o.skipUnsupported ? &skipped : nullptr;
    bool ok = json ? parseJsonSettings(text, name, entries, errors, skip)
                   : parseConfigFile(text, name, entries, errors, skip);
    // Skipped names are printed before the result is checked, so they are shown even when the file
    // is then rejected.
    for (const std::string& s : skipped)
        std::fprintf(io.err, "ctlcfg: %s: \"%s\" is not a setting of this ctlcfg: left out\n", name.c_str(), s.c_str());
    if (ok) return true;
    for (const std::string& e : errors) std::fprintf(io.err, "ctlcfg: %s\n", e.c_str());
    stop(o, io, StopKind::File, name + " not used: nothing was read or written", {{"errors", errors}});
    return false;
}

std::string shownValue(const Key& k, const Value& v, bool secrets) {
    // Unless secrets is set, a Secret key never reaches fileValue, whatever its value.
    if (isSecret(k) && !secrets) return "(secret)";
    return fileValue(k.type(), v);
}

} // namespace ctlcfg
