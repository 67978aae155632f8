// The SEL and SDR fixture (tests/fixtures/ipmi_sel_sdr.txt): its records, and the same records
// as ipmi_sim emulator commands, for the end-to-end tests that load it into both simulators.
#pragma once

#include "test_support.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kFixture = std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/ipmi_sel_sdr.txt";

// The fixture's records as bytes: ("sdr" | "sel", bytes).
inline std::vector<std::pair<std::string, std::vector<unsigned>>> fixtureRecords() {
    std::vector<std::pair<std::string, std::vector<unsigned>>> out;
    std::istringstream in(vtest::readFile(kFixture));
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind != "sdr" && kind != "sel") continue;
        std::vector<unsigned> bytes;
        for (std::string b; ls >> b;) bytes.push_back(static_cast<unsigned>(std::stoul(b, nullptr, 16)));
        out.emplace_back(kind, bytes);
    }
    return out;
}

// The same records as ipmi_sim emulator commands. ipmi_sim numbers the records itself and
// stamps system events with its own clock, so only bytes 2 on (SEL) and the whole SDR go in.
inline std::string emuCommands() {
    std::ostringstream o;
    o << std::hex;
    for (const auto& r : fixtureRecords()) {
        if (r.first == "sdr") {
            o << "main_sdr_add 0x20";
            for (unsigned b : r.second) o << " 0x" << b;
        } else {
            o << "sel_add 0x20";
            for (size_t i = 2; i < r.second.size(); ++i) o << " 0x" << r.second[i];
        }
        o << "\n";
    }
    return o.str();
}

} // namespace
