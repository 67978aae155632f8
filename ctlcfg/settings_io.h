// What get, checkout, diff, set and commit share: reading settings with their outcomes, the
// not-supported notes (one per group), the typed JSON of values, and the settings a command
// is given (arguments, a configuration file or JSON).
#pragma once

#include "cli.h"
#include "config_file.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ctlcfg {

bool isSecret(const Key& k);

struct ReadResult {
    const Key* key;
    Outcome outcome;
    Value value;
    Failure failure;
};

// Reads the readable keys in order; stops at a transport failure (c.lost() then tells).
std::vector<ReadResult> readKeys(Controller& c, const std::vector<const Key*>& keys);

// Settings the controller does not support, grouped by the operation that refused them.
struct UnsupportedGroup {
    std::string label;  // "user.N.sol (16 settings)" or the one key
    std::string reason; // the first refusal's text
    std::vector<const Key*> keys;
};
std::vector<UnsupportedGroup> unsupportedGroups(const std::vector<ReadResult>& reads);
// "ctlcfg: not supported by this controller: LABEL (REASON)" on standard error, once per group.
void noteUnsupported(Io& io, const std::vector<UnsupportedGroup>& groups);

// A value as JSON (typed; secrets the caller hides); the lists of get, checkout and diff.
nlohmann::json valueOf(const Key& k, const Value& v);
nlohmann::json notSupportedJson(const std::vector<ReadResult>& reads);
nlohmann::json failureJson(const std::string& key, const Failure& f);

// The settings a command was given: "--json FILE|-", or a configuration file ("-": standard
// input). Reports the faults itself; false when the input cannot be used (exit 2).
bool loadEntries(const Options& o, Io& io, const std::string& file, bool json, std::vector<FileEntry>& entries);

// The value as "key = value" text shows it (secrets as "(secret)" unless shown).
std::string shownValue(const Key& k, const Value& v, bool secrets);

} // namespace ctlcfg
