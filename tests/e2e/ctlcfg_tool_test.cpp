// ctlcfg end to end: the real program, run as a process, through the shared libctlcfgapi and
// the test build of "libhstipm32.so", against OpenIPMI's ipmi_sim (its values checked with ipmitool
// over LAN) and against vantro-sim (the controller's extended groups).
#include "ext_param_text.h"
#include "ipmi_sel_fixture.h"
#include "ipmi_sim_bmc.h"
#include "lone_library_tree.h"
#include "sim_process.h"
#include "silent_listener.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace {

// Over the LAN: the controller's RMCP+ port and its user, the password in the environment.
struct Lan {
    int port = 0; // 0: in-band
    std::string user, password, suite;
};

vtest::RunResult ctlcfg(const std::string& bmc, const std::vector<std::string>& args, const std::string& input = "",
                        const Lan& lan = {}) {
    std::vector<std::string> argv{CTLCFG_BIN};
    vtest::RunOptions o;
    if (lan.port != 0) {
        argv.insert(argv.end(), {"-H", "127.0.0.1:" + std::to_string(lan.port), "-U", lan.user, "-E"});
        if (!lan.suite.empty()) argv.insert(argv.end(), {"-C", lan.suite});
        o.env["IPMI_PASSWORD"] = lan.password;
    }
    argv.insert(argv.end(), args.begin(), args.end());
    o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
    // Always explicit: the test build has no default address. Over the LAN it must not be used:
    // nothing listens there.
    o.env["VANTRO_BMC"] = lan.port != 0 ? "127.0.0.1:" + std::to_string(vtest::unusedLoopbackPort()) : bmc;
    o.input = input;
    o.timeoutMs = 60000;
    vtest::RunResult r = vtest::run(argv, o);
    EXPECT_FALSE(r.timedOut);
    return r;
}

// ctlcfg as built, with no library path: its build RUNPATH finds libctlcfgapi in build/lib.
vtest::RunOptions asBuilt() {
    vtest::RunOptions o;
    o.env["LD_LIBRARY_PATH"] = "";
    return o;
}

// With the test build's libraries (the host library among them) on the library path.
vtest::RunOptions withLibraries() {
    vtest::RunOptions o;
    o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
    return o;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "key = value" lines of get, texts unquoted (the tests use no escapes).
std::map<std::string, std::string> settings(const std::string& out) {
    std::map<std::string, std::string> m;
    for (const std::string& l : lines(out)) {
        size_t eq = l.find(" = ");
        if (l.empty() || l[0] == '#' || eq == std::string::npos) continue;
        std::string v = l.substr(eq + 3);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        m[l.substr(0, eq)] = v;
    }
    return m;
}

// The settings of get --json as "key=value" lines, through Python's own JSON parser.
std::map<std::string, std::string> jsonSettings(const std::string& json) {
    vtest::RunOptions o;
    o.input = json;
    vtest::RunResult r = vtest::run(
        {vtest::findProgram("python3"), "-c",
         "import json,sys\n"
         "d=json.load(sys.stdin)\n"
         "for s in d['settings']:\n"
         "  if s.get('hidden'): continue\n"
         "  v=s['value']\n"
         "  print(s['key']+'='+(json.dumps(v) if isinstance(v,bool) else str(v)))\n"},
        o);
    EXPECT_EQ(r.status, 0) << r.err << json;
    std::map<std::string, std::string> m;
    for (const std::string& l : lines(r.out)) m[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    return m;
}

// The value after "key   :" on the line that starts with key, trimmed.
std::string field(const std::string& text, const std::string& key) {
    for (const std::string& l : lines(text)) {
        if (l.compare(0, key.size(), key) != 0) continue;
        size_t colon = l.find_first_not_of(" \t", key.size());
        if (colon != std::string::npos && l[colon] == ':') return trim(l.substr(colon + 1));
    }
    return "";
}

// ipmitool's names for what ctlcfg prints.
const std::map<std::string, std::string> kPrivilegeNames = {
    {"CALLBACK", "callback"}, {"USER", "user"},           {"OPERATOR", "operator"},
    {"ADMINISTRATOR", "administrator"}, {"OEM", "oem"},   {"NO ACCESS", "no_access"},
    {"Unknown (0x00)", "unset"}};
const std::map<std::string, std::string> kSolRates = {
    {"IPMI-Over-Serial-Setting", "serial"}, {"9.6", "9600"}, {"19.2", "19200"}, {"38.4", "38400"},
    {"57.6", "57600"}, {"115.2", "115200"}};

std::string mapped(const std::map<std::string, std::string>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? "(ipmitool: " + k + ")" : it->second;
}

// ---- Against ipmi_sim, checked with ipmitool ----

// Sensors with readings for sdr list (defined next to its test).
std::string sensorEmu();

// Each test runs in-band (the stand-in host library's VM link, as the kernel device) and over
// ipmi_sim's LAN port (RMCP+, cipher suite 3: the automatic choice there).
class CtlcfgIpmiSim : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        if (vtest::findProgram("ipmi_sim").empty() || vtest::findProgram("ipmitool").empty()) {
            skip_ = "ipmi_sim or ipmitool is not installed (Debian packages openipmi, ipmitool)";
            return;
        }
        bmc_ = new vtest::IpmiSimBmc(emuCommands() + sensorEmu()); // the SEL and SDR fixture, sensor readings
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bmc_->ipmitool({"mc", "info"}, 3000).status != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                failure_ = "ipmi_sim did not answer on its LAN port";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    static void TearDownTestSuite() {
        delete bmc_;
        bmc_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(failure_.empty()) << failure_;
    }
    static std::string tool(const std::vector<std::string>& args) {
        vtest::RunResult r = bmc_->ipmitool(args);
        EXPECT_EQ(r.status, 0) << "ipmitool " << args[0] << " " << args[1] << ": " << r.err;
        return r.out;
    }
    static void tools(const std::vector<std::vector<std::string>>& commands) {
        for (const auto& c : commands) tool(c);
    }
    vtest::RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
        return ctlcfg(bmc_->vmAddress(), args, input,
                      GetParam() ? Lan{bmc_->lanPort(), "ipmiusr", "test", ""} : Lan{});
    }
    // What the BMC holds, as ipmitool shows it (for "nothing was written").
    static std::string snapshot() {
        return tool({"lan", "print", "1"}) + tool({"user", "list", "1"}) + tool({"sol", "info", "1"});
    }

    static vtest::IpmiSimBmc* bmc_;
    static std::string skip_, failure_;
};

vtest::IpmiSimBmc* CtlcfgIpmiSim::bmc_ = nullptr;
std::string CtlcfgIpmiSim::skip_, CtlcfgIpmiSim::failure_;

TEST_P(CtlcfgIpmiSim, GetEqualsIpmitoolAndJsonEqualsText) {
    tools({{"lan", "set", "1", "ipsrc", "static"},
           {"lan", "set", "1", "ipaddr", "192.0.2.10"},
           {"lan", "set", "1", "netmask", "255.255.255.0"},
           {"lan", "set", "1", "defgw", "ipaddr", "192.0.2.1"},
           {"lan", "set", "1", "vlan", "id", "12"},
           {"user", "set", "name", "3", "carol"},
           {"channel", "setaccess", "1", "3", "ipmi=on", "privilege=3"},
           {"user", "set", "name", "4", "dave"},
           {"channel", "setaccess", "1", "4", "ipmi=off", "privilege=2"},
           {"sol", "set", "enabled", "true", "1"},
           {"sol", "set", "non-volatile-bit-rate", "38.4", "1"},
           {"sol", "set", "volatile-bit-rate", "38.4", "1"}});
    vtest::RunResult r = run({"get", "lan", "user", "sol.enabled", "sol.bit_rate"});
    EXPECT_EQ(r.status, 0) << r.err; // this BMC has no SOL payload access for users: not supported...
    EXPECT_NE(r.err.find("ctlcfg: not supported by this controller: user.N.sol (16 settings) (getUserIpmiSolState: "
                         "IPMI completion code C1h: command not supported)\n"),
              std::string::npos)
        << r.err; // ...said once for the group, with the reason
    EXPECT_EQ(r.err.find("user.4.sol"), std::string::npos) << r.err;
    auto got = settings(r.out);

    std::string lan = tool({"lan", "print", "1"});
    std::string vlan = field(lan, "802.1q VLAN ID");
    std::string access = field(tool({"channel", "info", "1"}), "    Access Mode");
    std::string limit = tool({"raw", "0x06", "0x41", "0x01", "0x40"}); // " 02 04": limit in the low nibble
    std::map<std::string, std::string> expected = {
        {"lan.ip_address", field(lan, "IP Address ")},
        {"lan.netmask", field(lan, "Subnet Mask")},
        {"lan.gateway", field(lan, "Default Gateway IP")},
        {"lan.mac_address", field(lan, "MAC Address")},
        {"lan.ip_source", mapped({{"Static Address", "static"}, {"DHCP Address", "dhcp"}, {"BIOS Assigned Address", "bios"},
                                  {"Other", "other"}, {"Unspecified", "unspecified"}},
                                 field(lan, "IP Address Source"))},
        {"lan.vlan_enabled", vlan == "Disabled" ? "false" : "true"},
        {"lan.vlan_priority", field(lan, "802.1q VLAN Priority")},
        {"lan.enabled", access == "always available" ? "true" : "false"},
        {"lan.privilege_limit", mapped({{"1", "callback"}, {"2", "user"}, {"3", "operator"}, {"4", "administrator"}},
                                       std::string(1, limit.at(limit.size() - 2)))},
        {"sol.enabled", field(tool({"sol", "info", "1"}), "Enabled")},
        {"sol.bit_rate", mapped(kSolRates, field(tool({"sol", "info", "1"}), "Non-Volatile Bit Rate (kbps)"))},
    };
    if (vlan != "Disabled") expected["lan.vlan_id"] = vlan;
    // user list: "ID  Name             Callin  Link Auth  IPMI Msg   Channel Priv Limit".
    for (const std::string& l : lines(tool({"user", "list", "1"}))) {
        if (l.empty() || !isdigit(static_cast<unsigned char>(l[0]))) continue;
        int id = std::stoi(l.substr(0, 4));
        if (id > 16) continue;
        std::istringstream rest(l.size() > 21 ? l.substr(21) : "");
        std::string callin, link, msg, priv;
        rest >> callin >> link >> msg;
        std::getline(rest, priv);
        std::string u = "user." + std::to_string(id) + ".";
        if (id > 1) expected[u + "name"] = trim(l.substr(4, 17)); // user 1's name is fixed: not readable here
        expected[u + "privilege"] = mapped(kPrivilegeNames, trim(priv));
        expected[u + "lan_messaging"] = msg;
        // This BMC leaves every user's enable status unspecified: the user counts as enabled
        // when IPMI messaging or link authentication is on.
        expected[u + "enabled"] = msg == "true" || link == "true" ? "true" : "false";
    }
    // channel getaccess, user by user.
    for (int id : {2, 3, 4}) {
        std::string a = tool({"channel", "getaccess", "1", std::to_string(id)});
        std::string u = "user." + std::to_string(id) + ".";
        EXPECT_EQ(field(a, "IPMI Messaging") == "enabled" ? "true" : "false", got[u + "lan_messaging"]) << a;
        EXPECT_EQ(mapped(kPrivilegeNames, field(a, "Privilege Level")), got[u + "privilege"]) << a;
    }
    EXPECT_GE(expected.size(), 11u + 16 * 3 + 15); // LAN, SOL and sixteen users
    for (const auto& e : expected) EXPECT_EQ(got[e.first], e.second) << e.first << "\n" << lan;
    EXPECT_EQ(got["user.3.name"], "carol");
    EXPECT_EQ(got["user.3.privilege"], "operator");
    EXPECT_EQ(got["sol.bit_rate"], "38400");

    vtest::RunResult j = run({"--json", "get", "lan", "user", "sol.enabled", "sol.bit_rate"});
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(jsonSettings(j.out), got);
    EXPECT_EQ(j.err, r.err);
}

// A Python program reading input (ctlcfg's JSON) on its standard input.
vtest::RunResult python(const std::string& program, const std::string& input) {
    vtest::RunOptions o;
    o.input = input;
    return vtest::run({vtest::findProgram("python3"), "-c", program}, o);
}

// A full threshold sensor record (01h) of ipmi_sim's controller 20h: sensor number, name,
// units 1 (data format, modifier, percentage), base unit and the factors M, B, K1 (B's
// exponent) and K2 (the result's).
std::string fullSensorSdr(unsigned number, const std::string& name, unsigned units1, unsigned base, int m, int b,
                          int bExp, int rExp) {
    std::vector<unsigned> r(48, 0);
    r[2] = 0x51;
    r[3] = 0x01;
    r[5] = 0x20;
    r[7] = number;
    r[8] = 0x07; // system board
    r[9] = 0x01;
    r[10] = 0x7F;
    r[11] = 0x68;
    r[12] = 0x01;
    r[13] = 0x01; // threshold
    r[20] = units1;
    r[21] = base;
    r[24] = static_cast<unsigned>(m) & 0xFF;
    r[25] = (static_cast<unsigned>(m) >> 8 & 0x03) << 6;
    r[26] = static_cast<unsigned>(b) & 0xFF;
    r[27] = (static_cast<unsigned>(b) >> 8 & 0x03) << 6;
    r[29] = (static_cast<unsigned>(rExp) & 0xF) << 4 | (static_cast<unsigned>(bExp) & 0xF);
    r[47] = 0xC0 | static_cast<unsigned>(name.size());
    for (char c : name) r.push_back(static_cast<unsigned char>(c));
    r[4] = static_cast<unsigned>(r.size() - 5);
    std::ostringstream o;
    o << "main_sdr_add 0x20" << std::hex;
    for (unsigned x : r) o << " 0x" << x;
    return o.str() + "\n";
}

// Readings for the fixture's sensors and for records of every conversion: the fixture's CPU
// Temp past its upper critical threshold, DIMM with state bit 2, Planar Temp with scanning
// disabled; Fan Redund has no sensor behind its record (refused). Not sensor 70h: the library
// takes a sensor of that number for the controller's status sensor. Thresholds: upper
// non-recoverable, critical, non-critical, lower non-recoverable, critical, non-critical.
std::string sensorEmu() {
    std::string emu = fullSensorSdr(0x20, "P12V", 0x00, 4, 6, 0, 0, -2) +         // 201 * 0.06 V
                      fullSensorSdr(0x21, "Inlet Temp", 0x80, 1, 1, 0, 0, 0) +     // 2's complement
                      fullSensorSdr(0x22, "Fan 1", 0x00, 18, 60, 0, 0, 0) +        // 50 * 60 RPM
                      fullSensorSdr(0x23, "PSU Load", 0x01, 0, 1, 5, 1, -1) +      // (73 + 50) / 10 %
                      "main_sdr_add 0x20 0x00 0x00 0x51 0x12 0x0e 0x20 0x00 0x20 0xbf 0x00 0x00 0x00 0x2e 0x01 0x00 "
                      "0xc3 0x42 0x4d 0x43\n"; // MC locator "BMC", static
    const char* sensors[] = {
        "sensor_add 0x20 0 0x01 0x01 0x01",
        "sensor_set_threshold 0x20 0 0x01 settable 111111 100 90 80 10 20 30",
        "sensor_set_value 0x20 0 0x01 95 0",
        "sensor_add 0x20 0 0x02 0x01 0x01",
        "sensor_set_event_support 0x20 0 0x02 0 0 per-state 000000000000000 000000000000000 000000000000000 "
        "000000000000000",
        "sensor_add 0x20 0 0x30 0x0c 0x6f",
        "sensor_set_bit 0x20 0 0x30 2 1 0",
        "sensor_add 0x20 0 0x50 0x05 0x6f",
        "sensor_add 0x20 0 0x20 0x02 0x01",
        "sensor_set_threshold 0x20 0 0x20 settable 111111 220 210 200 150 160 170",
        "sensor_set_value 0x20 0 0x20 201 0",
        "sensor_add 0x20 0 0x21 0x01 0x01",
        "sensor_set_threshold 0x20 0 0x21 settable 000110 0 0 0 252 253 0", // below -4 and -3
        "sensor_set_value 0x20 0 0x21 0xfb 0",
        "sensor_add 0x20 0 0x22 0x04 0x01",
        "sensor_set_value 0x20 0 0x22 50 0",
        "sensor_add 0x20 0 0x23 0x09 0x01",
        "sensor_set_value 0x20 0 0x23 73 0",
    };
    for (const char* c : sensors) emu += std::string(c) + "\n";
    return emu;
}

TEST_P(CtlcfgIpmiSim, SelAndSdrNextToIpmitool) {
    // The other instance of this test cleared the log: the fixture's entries again.
    if (field(tool({"sel", "info"}), "Entries") == "0")
        for (const auto& rec : fixtureRecords()) {
            if (rec.first != "sel") continue;
            std::vector<std::string> add{"raw", "0x0a", "0x44"};
            for (unsigned b : rec.second) {
                char h[8];
                std::snprintf(h, sizeof h, "0x%02x", b);
                add.push_back(h);
            }
            tool(add);
        }
    std::vector<std::string> sdrNames; // ipmitool's names of the sensors
    for (const std::string& l : lines(tool({"sdr", "list", "all"})))
        if (!l.empty()) sdrNames.push_back(trim(l.substr(0, l.find('|'))));
    vtest::RunResult r = run({"sel", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ours = lines(r.out), theirs = lines(tool({"sel", "elist"}));
    ASSERT_FALSE(theirs.empty());
    ASSERT_EQ(ours.size(), theirs.size() + 1) << r.out; // and the count line
    EXPECT_EQ(ours.back(), std::to_string(theirs.size()) + " entries");
    auto columns = [](const std::string& line) {
        std::vector<std::string> c;
        std::istringstream in(line);
        for (std::string part; std::getline(in, part, '|');) c.push_back(trim(part));
        return c;
    };
    std::cout << "ctlcfg sel list\n    ipmitool sel elist\n";
    size_t named = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        std::cout << ours[i] << "\n    " << theirs[i] << "\n";
        // "0001 | date | severity | CPU Temp: ..." next to "   1 | Pre-Init | ... | Temperature CPU Temp | ..."
        std::vector<std::string> o = columns(ours[i]), t = columns(theirs[i]);
        ASSERT_EQ(o.size(), 4u) << ours[i];
        ASSERT_GE(t.size(), 3u) << theirs[i];
        EXPECT_EQ(std::stoul(o[0], nullptr, 16), std::stoul(t[0], nullptr, 16)) << "the same entry";
        // Where ipmitool names the sensor ("<type> <name>"), the decoded text names it too.
        for (const std::string& n : sdrNames) {
            if (t.size() < 5 || t[3].size() < n.size() || t[3].compare(t[3].size() - n.size(), n.size(), n) != 0)
                continue;
            std::string ourName = o[3].substr(0, o[3].find(':'));
            EXPECT_TRUE(ourName.size() >= n.size() && ourName.compare(ourName.size() - n.size(), n.size(), n) == 0)
                << ours[i] << " / " << theirs[i];
            ++named;
            break;
        }
    }
    EXPECT_GE(named, 4u);
    EXPECT_NE(r.out.find("| CPU Temp: Temperature sensor, failure event"), std::string::npos) << r.out;

    vtest::RunResult j = run({"--json", "sel", "list"});
    vtest::RunResult texts = python("import json,sys\nd=json.load(sys.stdin)\nfor e in d['entries']: "
                                    "print('%04x | %s | %s | %s' % (e['id'], e['date'], e['severity'], e['text']))\n"
                                    "print('%d entries' % d['count'])\n",
                                    j.out);
    EXPECT_EQ(texts.out, r.out) << j.out;

    // sdr list: each line as ipmitool's sdr list all prints it (name, reading and units, state).
    std::vector<std::string> theirSdr = lines(tool({"sdr", "list", "all"}));
    vtest::RunResult sdr = run({"sdr", "list"});
    ASSERT_EQ(sdr.status, 0) << sdr.err;
    std::vector<std::string> sdrLines = lines(sdr.out);
    ASSERT_EQ(sdrLines.size(), theirSdr.size() + 1) << sdr.out;
    EXPECT_EQ(sdrLines.back(), std::to_string(theirSdr.size()) + " records");
    std::cout << "ctlcfg sdr list\n    ipmitool sdr list all\n";
    for (size_t i = 0; i < theirSdr.size(); ++i) {
        std::cout << sdrLines[i] << "\n    " << theirSdr[i] << "\n";
        EXPECT_EQ(trim(sdrLines[i]), trim(theirSdr[i]));
    }
    // Every kind of line is there: converted, discrete, refused, scanning disabled, locators.
    for (const char* line : {"CPU Temp         | 95 degrees C      | cr", "P12V             | 12.06 Volts       | nc",
                             "Inlet Temp       | -5 degrees C      | nr", "Fan 1            | 3000 RPM          | ok",
                             "PSU Load         | 12.30 percent     | ok", "DIMM             | 0x04              | ok",
                             "Fan Redund       | Not Readable      | ns", "Planar Temp      | disabled          | ns",
                             "System Board     | Log FRU @00h 07.1 | ok", "BMC              | Static MC @ 20h   | ok"})
        EXPECT_NE(sdr.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << sdr.out;
    // ipmitool's plain sdr list (sensors only) is a part of it.
    for (const std::string& l : lines(tool({"sdr", "list"})))
        EXPECT_NE(std::find_if(sdrLines.begin(), sdrLines.end(), [&](const std::string& o) { return trim(o) == trim(l); }),
                  sdrLines.end())
            << l;
    // The JSON holds the same: the number, units and state of each line.
    vtest::RunResult sj = run({"--json", "sdr", "list"});
    ASSERT_EQ(sj.status, 0) << sj.err;
    vtest::RunResult fromJson = python(
        "import json,sys\nd=json.load(sys.stdin)\nassert d['count']==len(d['records'])\nfor r in d['records']:\n"
        "  v=r['reading']\n  u=r['units']\n  value='null' if v is None else '0x%02x' % v if u is None else '%.2f %s' % (v, u)\n"
        "  print('%s|%s|%s' % (r['name'], value, r['state']))\n",
        sj.out);
    ASSERT_EQ(fromJson.status, 0) << fromJson.err << sj.out;
    std::vector<std::string> jsonLines = lines(fromJson.out);
    ASSERT_EQ(jsonLines.size(), theirSdr.size()) << sj.out;
    for (size_t i = 0; i < theirSdr.size(); ++i) {
        std::vector<std::string> t = columns(theirSdr[i]);
        ASSERT_EQ(t.size(), 3u) << theirSdr[i];
        std::string value = t[1];
        if (value.find(' ') != std::string::npos && value.find('@') == std::string::npos && value[0] != 'n' &&
            value[0] != 'N') { // "12.06 Volts", "95 degrees C": two decimals from the JSON number
            char two[32];
            std::snprintf(two, sizeof two, "%.2f", std::stod(value.substr(0, value.find(' '))));
            value = two + value.substr(value.find(' '));
        } else if (value.compare(0, 2, "0x") != 0) {
            value = "null"; // no reading, a locator
        }
        EXPECT_EQ(jsonLines[i], t[0] + "|" + value + "|" + t[2]) << theirSdr[i];
    }

    // Clearing asks first; "n" leaves the log alone.
    vtest::RunResult no = run({"sel", "clear"}, "n\n");
    EXPECT_EQ(no.status, 4);
    EXPECT_NE(no.err.find("nothing was done"), std::string::npos);
    EXPECT_EQ(field(tool({"sel", "info"}), "Entries"), std::to_string(theirs.size()));
    EXPECT_EQ(run({"sel", "clear"}, "yes\n").status, 0);
    EXPECT_EQ(field(tool({"sel", "info"}), "Entries"), "0");
}

TEST_P(CtlcfgIpmiSim, CheckoutSetDiffCommitRestores) {
    tools({{"lan", "set", "1", "ipsrc", "static"},
           {"lan", "set", "1", "ipaddr", "192.0.2.30"},
           {"user", "set", "name", "5", "frank"},
           {"sol", "set", "non-volatile-bit-rate", "9.6", "1"},
           {"sol", "set", "volatile-bit-rate", "9.6", "1"}});
    vtest::TempDir dir;
    vtest::RunResult co = run({"checkout", "-o", dir.file("before.cfg")});
    ASSERT_EQ(co.status, 0) << co.err;
    std::string file = vtest::readFile(dir.file("before.cfg"));
    EXPECT_NE(file.find("\nlan.ip_address = 192.0.2.30\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n# lan.mac_address = "), std::string::npos) << "read-only: a comment";

    vtest::RunResult set = run({"set", "user.5.name=grace", "lan.ip_address=198.51.100.20", "sol.bit_rate=57600"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, // in the table's order, each read back
              "lan.ip_address: 192.0.2.30 -> 198.51.100.20: written\n"
              "user.5.name: \"frank\" -> \"grace\": written\n"
              "sol.bit_rate: 9600 -> 57600: written\n"
              "3 written, 0 unchanged\n");
    EXPECT_EQ(field(tool({"lan", "print", "1"}), "IP Address "), "198.51.100.20");
    EXPECT_EQ(field(tool({"sol", "info", "1"}), "Non-Volatile Bit Rate (kbps)"), "57.6");

    vtest::RunResult diff = run({"diff", dir.file("before.cfg")});
    EXPECT_EQ(diff.status, 3) << diff.err;
    EXPECT_EQ(diff.out,
              "lan.ip_address: 198.51.100.20 -> 192.0.2.30\n"
              "user.5.name: \"grace\" -> \"frank\"\n"
              "sol.bit_rate: 57600 -> 9600\n");

    vtest::RunResult commit = run({"--json", "commit", dir.file("before.cfg")});
    ASSERT_EQ(commit.status, 0) << commit.err;
    vtest::RunOptions po;
    po.input = commit.out;
    vtest::RunResult parsed =
        vtest::run({vtest::findProgram("python3"), "-c",
                    "import json,sys\nd=json.load(sys.stdin)\n"
                    "print(' '.join(r['key']+':'+r['result'] for r in d['results'] if r['result'] != 'unchanged'),"
                    " len(d['written']), d['failed'])\n"},
                   po);
    EXPECT_EQ(parsed.out, "lan.ip_address:written user.5.name:written sol.bit_rate:written 3 []\n") << commit.out;
    std::string lan = tool({"lan", "print", "1"});
    EXPECT_EQ(field(lan, "IP Address "), "192.0.2.30");
    EXPECT_EQ(field(tool({"sol", "info", "1"}), "Non-Volatile Bit Rate (kbps)"), "9.6");
    EXPECT_NE(tool({"user", "list", "1"}).find("\n5   frank "), std::string::npos);
    vtest::RunResult again = run({"diff", dir.file("before.cfg")});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "");
}

TEST_P(CtlcfgIpmiSim, BadValueOfEachTypeWritesNothing) {
    tools({{"lan", "set", "1", "ipsrc", "static"}, {"user", "set", "name", "6", "henry"}});
    const std::string before = snapshot();
    struct Case {
        const char* type;
        std::string bad;
        const char* expected;
    };
    const Case cases[] = {
        {"IPv4", "lan.ip_address=192.0.2.300", "\"192.0.2.300\" is not allowed; expected an IPv4 address"},
        {"IPv6", "lan.alert.1.ipv6_address=2001:db8:::1", "\"2001:db8:::1\" is not allowed; expected an IPv6 address"},
        {"IPv6, an IPv4 address", "lan.alert.1.ipv6_address=192.0.2.1",
         "\"192.0.2.1\" is not allowed; expected an IPv6 address"},
        {"MAC", "lan.mac_address=00:11:22:33:44:zz", "\"00:11:22:33:44:zz\" is not allowed; expected a MAC address"},
        {"MAC, read-only", "lan.mac_address=00:11:22:33:44:55", "lan.mac_address is read-only"},
        {"boolean", "sol.enabled=maybe", "\"maybe\" is not allowed; expected true or false"},
        {"enumeration", "user.6.privilege=superuser",
         "\"superuser\" is not allowed; expected one of: callback, user, operator, administrator, oem, no_access"},
        {"enumeration, read-only name", "user.6.privilege=unset", "\"unset\" can be read but not written"},
        {"boot device, read-only name", "chassis.boot_device=remote_cdrom",
         "\"remote_cdrom\" can be read but not written"},
        {"integer", "lan.vlan_id=4096", "\"4096\" is not allowed; expected a whole number from 0 to 4095"},
        {"integer", "lan.vlan_priority=-1", "\"-1\" is not allowed; expected a whole number from 0 to 7"},
        {"text", "user.6.name=seventeen-letters", "\"seventeen-letters\" is not allowed; expected at most 16"},
        {"secret", "user.6.password=" + std::string(21, 'p'),
         "user.6.password: the value (secret, not shown) is not allowed; expected at most 20"},
    };
    for (const Case& c : cases) {
        // A good value with it: it must not be written either.
        vtest::RunResult r = run({"set", "user.6.name=ivy", "lan.vlan_priority=5", c.bad});
        EXPECT_EQ(r.status, 2) << c.type;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.type << ": " << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << c.type;
        EXPECT_EQ(r.err.find(std::string(21, 'p')), std::string::npos) << "a secret is never shown";
        EXPECT_EQ(r.out, "") << c.type;
    }
    // A bad file: nothing is written either, and every bad line is named.
    vtest::TempDir dir;
    vtest::writeFile(dir.file("bad.cfg"), "user.6.name = \"ivy\"\nlan.vlan_id = 9999\nuser.6.name = unquoted\n"
                                          "lan.nosuch = 1\nno equals sign\n");
    vtest::RunResult r = run({"commit", dir.file("bad.cfg")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ctlcfg: " + dir.file("bad.cfg") + ":2: lan.vlan_id: \"9999\" is not allowed; expected a whole number from 0 to 4095\n"
                     "ctlcfg: " + dir.file("bad.cfg") + ":3: user.6.name is given twice\n"
                     "ctlcfg: " + dir.file("bad.cfg") + ":4: unknown setting \"lan.nosuch\"\n"
                     "ctlcfg: " + dir.file("bad.cfg") + ":5: expected \"key = value\"\n"
                     "ctlcfg: " + dir.file("bad.cfg") + " not used: nothing was read or written\n");
    // This BMC has no serial channel: the library would address channel 0 (the IPMB) instead,
    // so serial settings are not supported here: left out, and a failure only with --strict.
    r = run({"set", "serial.privilege_limit=user"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "serial.privilege_limit: (unknown) -> user: not supported: the controller has no serial channel "
                     "(the library would address channel 0, the IPMB)\n0 written, 0 unchanged, 1 not supported\n");
    EXPECT_EQ(run({"--strict", "set", "serial.privilege_limit=user"}).status, 5);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(CtlcfgIpmiSim, ActionsAskFirstAndTraceGoesToItsFile) {
    vtest::RunResult no = run({"action", "power-on"}, "no\n");
    EXPECT_EQ(no.status, 4);
    EXPECT_NE(no.err.find("Action power-on: switch the server on (chassis control). Go ahead? [y/N]"),
              std::string::npos)
        << no.err;
    EXPECT_EQ(run({"action", "power-on"}, "").status, 4) << "no answer is no";
    EXPECT_EQ(run({"action", "no-such-thing", "-y"}).status, 2);
    vtest::TempDir dir;
    // Its private trace (the completion codes come from there) leaves nothing behind.
    vtest::TempDir tmp;
    std::vector<std::string> argv{CTLCFG_BIN, "get", "user.3.sol", "lan.ip_address"};
    vtest::RunOptions o;
    o.env = {{"LD_LIBRARY_PATH", VANTRO_LIB_DIR}, {"VANTRO_BMC", bmc_->vmAddress()}, {"TMPDIR", tmp.path()}};
    vtest::RunResult got = vtest::run(argv, o);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find("not supported by this controller: user.3.sol (getUserIpmiSolState: IPMI completion code C1h"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(vtest::run({vtest::findProgram("ls"), "-A", tmp.path()}).out, "");

    vtest::RunResult yes = run({"-y", "-D", "1", "--trace", dir.file("trace.txt"), "--json", "action", "power-on"});
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(yes.out, "{\"action\":\"power-on\",\"done\":true}\n");
    std::string trace = vtest::readFile(dir.file("trace.txt"));
    EXPECT_NE(trace.find("executeChassisCtrl:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("HSTIPMChassisControl:"), std::string::npos) << trace;
}

// The JSON ctlcfg printed, turned by Python's own parser into a line per expression.
std::string pyJson(const std::string& json, const std::string& expressions) {
    vtest::RunOptions po;
    po.input = json;
    vtest::RunResult r = vtest::run(
        {vtest::findProgram("python3"), "-c", "import json,sys\nd=json.load(sys.stdin)\n" + expressions}, po);
    EXPECT_EQ(r.status, 0) << r.err << json;
    return r.out;
}

TEST_P(CtlcfgIpmiSim, WholeGetAndCheckoutSucceedWithWhatItLacksNoted) {
    // This BMC lacks SOL payload access, LAN alert destinations, K_g reads, a serial channel and
    // the controller's OEM groups: each is said once per group and is no failure...
    vtest::RunResult get = run({"get"});
    EXPECT_EQ(get.status, 0) << get.err;
    for (const char* note : {"not supported by this controller: lan.alert.N.address (4 settings) (getPetAlertDest: IPMI "
                             "completion code 80h: parameter not supported)\n",
                             "not supported by this controller: rac.network.* (7 settings) (getRacDnsDdnsGroup: "})
        EXPECT_NE(get.err.find(note), std::string::npos) << note << get.err;
    EXPECT_EQ(get.err.find("Command Specific"), std::string::npos) << get.err;
    EXPECT_EQ(get.err.find("read failed"), std::string::npos) << get.err;
    vtest::TempDir dir;
    vtest::RunResult co = run({"checkout", "-o", dir.file("all.cfg")});
    EXPECT_EQ(co.status, 0) << co.err;
    std::string file = vtest::readFile(dir.file("all.cfg"));
    EXPECT_NE(file.find("\n# not supported by this controller: user.N.sol (16 settings) (getUserIpmiSolState: IPMI "
                        "completion code C1h: command not supported)\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("user.2.sol"), std::string::npos) << "once per group";
    // ...the JSON names each one with its reason; --strict makes them a failure (and no file).
    vtest::RunResult json = run({"--json", "get", "lan.alert"});
    EXPECT_EQ(json.status, 0);
    std::string lacks;
    for (const char* n : {"1", "2", "3", "4"})
        lacks += std::string("lan.alert.") + n + ".address getPetAlertDest: IPMI completion code 80h: parameter not "
                 "supported\nlan.alert." + n + ".ipv6_address getPetIpv6AlertDest: IPMI completion code C1h: command "
                 "not supported\n";
    EXPECT_EQ(pyJson(json.out, "for n in d['not_supported']: print(n['key'], n['reason'])\nprint(d['failures'])"),
              lacks + "[]\n");
    EXPECT_EQ(run({"--strict", "get", "lan.alert"}).status, 5);
    EXPECT_EQ(run({"--strict", "checkout", "-o", dir.file("strict.cfg")}).status, 5);
    EXPECT_FALSE(vtest::fileExists(dir.file("strict.cfg")));
    // A commit of a file from another controller: the unsupported lines are left out with a note.
    vtest::writeFile(dir.file("other.cfg"), "user.3.sol = true\nlan.vlan_priority = 4\nrac.future.thing = 1\n");
    vtest::RunResult commit = run({"--skip-unsupported", "commit", dir.file("other.cfg")});
    EXPECT_EQ(commit.status, 0) << commit.err;
    EXPECT_NE(commit.out.find("user.3.sol: (unknown) -> true: not supported: getUserIpmiSolState"), std::string::npos)
        << commit.out;
    EXPECT_NE(commit.err.find("\"rac.future.thing\" is not a setting of this ctlcfg: left out"), std::string::npos);
    EXPECT_EQ(field(tool({"lan", "print", "1"}), "802.1q VLAN Priority"), "4");
}

TEST_P(CtlcfgIpmiSim, IdentityChassisAndAddressSourceEqualIpmitool) {
    std::string info = tool({"mc", "info"});
    std::string product = field(info, "Product ID");
    auto got = settings(run({"get", "mc", "chassis.power_restore_policy", "lan.ip_source"}).out);
    EXPECT_EQ(got["mc.firmware_revision"], field(info, "Firmware Revision"));
    EXPECT_EQ(got["mc.ipmi_version"], field(info, "IPMI Version"));
    EXPECT_EQ(got["mc.manufacturer_id"], field(info, "Manufacturer ID"));
    EXPECT_EQ(got["mc.product_id"], product.substr(0, product.find(' '))) << product;
    EXPECT_EQ(got["chassis.power_restore_policy"], field(tool({"chassis", "status"}), "Power Restore Policy"));
    // Every IPMI address source reads (the BMC's own "unspecified" and "bios" too); only
    // static and dhcp can be written.
    for (const auto& source : std::vector<std::pair<std::string, std::string>>{
             {"bios", "bios"}, {"static", "static"}, {"dhcp", "dhcp"}, {"none", "unspecified"}}) {
        tool({"lan", "set", "1", "ipsrc", source.first});
        EXPECT_EQ(settings(run({"get", "lan.ip_source"}).out)["lan.ip_source"], source.second) << source.first;
    }
    vtest::RunResult bad = run({"set", "lan.ip_source=bios"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("\"bios\" can be read but not written"), std::string::npos) << bad.err;
    tool({"lan", "set", "1", "ipsrc", "static"});
    // The RMCP+ cipher suites and their privileges, as ipmitool's lan print letters them.
    vtest::RunResult ciphers = run({"get", "lan.cipher_suites", "lan.cipher_suite"});
    EXPECT_EQ(ciphers.status, 0) << ciphers.err;
    auto c = settings(ciphers.out);
    const std::map<char, std::string> kLetters = {{'X', "unused"}, {'c', "callback"},      {'u', "user"},
                                                  {'o', "operator"}, {'a', "administrator"}, {'O', "oem"}};
    auto samePrivileges = [&](const std::string& lanPrint) {
        std::string suites = field(lanPrint, "RMCP+ Cipher Suites"), letters = field(lanPrint, "Cipher Suite Priv Max");
        EXPECT_EQ(c["lan.cipher_suites"], suites);
        std::istringstream list(suites);
        size_t entry = 0;
        for (std::string id; std::getline(list, id, ','); ++entry) {
            ASSERT_LT(entry, letters.size()) << letters;
            EXPECT_EQ(c["lan.cipher_suite." + id + ".privilege"], kLetters.at(letters[entry])) << id;
        }
        EXPECT_GT(entry, 0u) << lanPrint;
    };
    samePrivileges(tool({"lan", "print", "1"}));
    // (Not suite 3: over the LAN this session's own, which would then refuse administrators.)
    ASSERT_EQ(run({"set", "lan.cipher_suite.4.privilege=user", "lan.cipher_suite.5.privilege=operator"}).status, 0);
    c = settings(run({"get", "lan.cipher_suites", "lan.cipher_suite"}).out);
    EXPECT_EQ(c["lan.cipher_suite.5.privilege"], "operator");
    samePrivileges(tool({"lan", "print", "1"}));
    tool({"lan", "set", "1", "cipher_privs", "aaaaaaaaaaaaaaa"});
    // This BMC keeps no boot options: noted, not a failure.
    vtest::RunResult chassis = run({"get", "chassis"});
    EXPECT_EQ(chassis.status, 0) << chassis.err;
    EXPECT_NE(chassis.err.find("not supported by this controller: chassis.* (2 settings) (Get/Set System Boot Options: "
                               "IPMI completion code CCh"),
              std::string::npos)
        << chassis.err;
    // Nor Set Power Restore Policy (ipmitool's chassis policy fails alike): said, nothing changed.
    vtest::RunResult policy = run({"set", "chassis.power_restore_policy=always-on"});
    EXPECT_EQ(policy.status, 0) << policy.err;
    EXPECT_NE(policy.out.find("chassis.power_restore_policy: always-off -> always-on: not supported: write failed: "
                              "Set Power Restore Policy: IPMI completion code C1h: command not supported\n"),
              std::string::npos)
        << policy.out;
    EXPECT_EQ(field(tool({"chassis", "status"}), "Power Restore Policy"), "always-off");
}

TEST_P(CtlcfgIpmiSim, PasswordFromFileLogsInOverTheLan) {
    tools({{"user", "set", "name", "7", "quinn"},
           {"user", "set", "password", "7", "oldpass7"},
           {"channel", "setaccess", "1", "7", "callin=on", "ipmi=on", "link=on", "privilege=4"},
           {"user", "enable", "7"}});
    auto login = [&](const std::string& password) {
        vtest::RunOptions ro;
        ro.timeoutMs = 20000;
        return vtest::run({vtest::findProgram("ipmitool"), "-I", "lanplus", "-H", "127.0.0.1", "-p",
                           std::to_string(bmc_->lanPort()), "-U", "quinn", "-P", password, "-C", "3", "mc", "info"},
                          ro)
            .status;
    };
    ASSERT_EQ(login("oldpass7"), 0);
    // This BMC accepts any password in the test the old ctlcfg compared with, so a password
    // line was never written. Now a commit always writes it, unquoted text is fine, and diff
    // counts it as a difference.
    vtest::TempDir dir;
    vtest::writeFile(dir.file("pw.cfg"), "user.7.name = quinn\nuser.7.password = new pass 7\n");
    vtest::RunResult diff = run({"diff", dir.file("pw.cfg")});
    EXPECT_EQ(diff.status, 3);
    EXPECT_EQ(diff.out, "user.7.password: (cannot be read; commit writes it) -> (secret)\n");
    vtest::RunResult commit = run({"commit", dir.file("pw.cfg")});
    ASSERT_EQ(commit.status, 0) << commit.err;
    EXPECT_EQ(commit.out, "user.7.name: \"quinn\" -> \"quinn\": unchanged\n"
                          "user.7.password: (not readable) -> (secret): written\n1 written, 1 unchanged\n");
    EXPECT_EQ(commit.out.find("new pass 7"), std::string::npos);
    EXPECT_EQ(login("new pass 7"), 0);
    EXPECT_NE(login("oldpass7"), 0);
    // From standard input, never from argv; and from JSON on standard input.
    EXPECT_EQ(run({"set", "--secret-stdin", "user.7.password"}, "stdin-pass\n").status, 0);
    EXPECT_EQ(login("stdin-pass"), 0);
    EXPECT_EQ(run({"--json", "set", "--json", "-"}, "{\"user.7.password\": \"json-pass\"}").status, 0);
    EXPECT_EQ(login("json-pass"), 0);
    EXPECT_NE(login("stdin-pass"), 0);
    // Without a value, a terminal or --secret-stdin, set asks for none and writes nothing.
    vtest::RunResult none = run({"set", "user.7.password"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no terminal to ask on"), std::string::npos) << none.err;
    // An empty password can be set.
    vtest::RunResult empty = run({"set", "--secret-stdin", "user.7.password"}, "\n");
    EXPECT_EQ(empty.status, 0) << empty.err << empty.out;
    EXPECT_NE(login("json-pass"), 0);
}

TEST_P(CtlcfgIpmiSim, JsonTypedAlikeInEveryCommandAndTakenAsInput) {
    tools({{"lan", "set", "1", "ipsrc", "static"}, {"lan", "set", "1", "vlan", "priority", "1"},
           {"lan", "set", "1", "vlan", "id", "off"}, {"user", "set", "name", "8", "rita"}});
    // set, diff, commit: the same types as get (numbers, booleans), null for what is unknown.
    vtest::RunResult set = run({"--json", "set", "lan.vlan_priority=3", "lan.vlan_enabled=off", "user.8.name=rita"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(pyJson(set.out, "for r in d['results']: print(r['key'], repr(r['from']), repr(r['to']), r['result'])\n"
                              "print(d['written'], d['unchanged'])"),
              "lan.vlan_priority 1 3 written\nlan.vlan_enabled False False unchanged\n"
              "user.8.name 'rita' 'rita' unchanged\n['lan.vlan_priority'] ['lan.vlan_enabled', 'user.8.name']\n");
    // An unchanged value is not written: the text says so too.
    EXPECT_EQ(run({"set", "lan.vlan_priority=3"}).out, "lan.vlan_priority: 3 -> 3: unchanged\n0 written, 1 unchanged\n");
    // JSON input on standard input (set, diff, commit), typed or as text.
    std::string input = "{\"lan.vlan_priority\": 5, \"user.8.name\": \"sam\", \"sol.enabled\": \"on\"}";
    vtest::RunResult diff = run({"--json", "diff", "--json", "-"}, input);
    EXPECT_EQ(diff.status, 3) << diff.err;
    EXPECT_EQ(pyJson(diff.out, "for x in d['differences']: print(x['key'], repr(x['controller']), repr(x['file']))"),
              "lan.vlan_priority 3 5\nuser.8.name 'rita' 'sam'\n");
    EXPECT_EQ(run({"--json", "commit", "--json", "-"}, input).status, 0);
    EXPECT_EQ(field(tool({"lan", "print", "1"}), "802.1q VLAN Priority"), "5");
    // A configuration file on standard input, and -e for this run.
    vtest::RunResult diffStdin = run({"diff", "-"}, "lan.vlan_priority = 5\nuser.8.name = sam\n");
    EXPECT_EQ(diffStdin.status, 0) << diffStdin.out << diffStdin.err;
    vtest::RunResult over = run({"commit", "-", "-e", "user.8.name=tess"}, "user.8.name = sam\nlan.vlan_priority = 5\n");
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_NE(tool({"user", "list", "1"}).find("\n8   tess "), std::string::npos);
    // Bad input and failures: JSON on standard output too, and nothing written.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string kind;
    };
    const Case cases[] = {
        {{"--json", "set", "lan.nosuch=1"}, "", 2, "usage"},
        {{"--json", "set", "--json", "-"}, "{\"lan.vlan_priority\": \"high\"}", 2, "file"},
        {{"--json", "set", "--json", "-"}, "{\"lan.vlan_priority\": true}", 2, "file"},
        {{"--json", "set", "--json", "-"}, "[1, 2]", 2, "file"},
        {{"--json", "set", "--json", "-"}, "{\"lan.vlan_priority\": 1, \"lan.vlan_priority\": 2}", 2, "file"},
        {{"--json", "commit", "--json", "-"}, "{\"lan.mac_address\": \"00:11:22:33:44:55\"}", 2, "file"},
        {{"--json", "frobnicate"}, "", 2, "usage"},
        {{"--json", "get", "--no-such-option"}, "", 2, "usage"},
    };
    for (const Case& c : cases) {
        vtest::RunResult r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.input << r.err;
        EXPECT_EQ(pyJson(r.out, "print(d['error']['kind'])"), c.kind + "\n") << c.input << r.out;
    }
    // The faults themselves travel in the JSON too.
    EXPECT_EQ(pyJson(run({"--json", "set", "lan.nosuch=1", "lan.vlan_id=5000"}).out, "print(d['errors'])"),
              "['no setting \"lan.nosuch\"', 'lan.vlan_id: \"5000\" is not allowed; expected a whole number from 0 "
              "to 4095']\n");
    EXPECT_EQ(field(tool({"lan", "print", "1"}), "802.1q VLAN Priority"), "5");
    vtest::RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 7, "ctlcfg "), 0) << version.out;
}

TEST_P(CtlcfgIpmiSim, CheckoutAndTraceFilesAreMadeSafely) {
    vtest::TempDir dir;
    // A link planted at the target is replaced, never followed; nothing else is left behind.
    vtest::writeFile(dir.file("victim"), "precious\n");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("out.cfg").c_str()), 0);
    ASSERT_EQ(run({"--secrets", "checkout", "-o", dir.file("out.cfg")}).status, 0);
    EXPECT_EQ(vtest::readFile(dir.file("victim")), "precious\n");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("out.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vtest::run({vtest::findProgram("ls"), "-A", dir.path()}).out, "out.cfg\nvictim\n");
    // A bad output path is refused before the controller is touched.
    vtest::RunResult nodir = run({"checkout", "-o", dir.file("nosuch/x.cfg")});
    EXPECT_EQ(nodir.status, 2);
    EXPECT_EQ(nodir.err, "ctlcfg: cannot write " + dir.file("nosuch/x.cfg") + ": the folder " + dir.file("nosuch") +
                             " does not exist\n");
    // --trace: no link followed, no FIFO waited on, a new file for its owner only.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("trace-link").c_str()), 0);
    for (const char* bad : {"fifo", "trace-link"}) {
        vtest::RunResult r = run({"--trace", dir.file(bad), "get", "lan.vlan_id"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--trace"), std::string::npos) << r.err;
    }
    EXPECT_EQ(vtest::readFile(dir.file("victim")), "precious\n");
    ASSERT_EQ(run({"--trace", dir.file("trace.txt"), "get", "user.3.sol"}).status, 0);
    ASSERT_EQ(stat(dir.file("trace.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(vtest::readFile(dir.file("trace.txt")).find("getUserIpmiSolState"), std::string::npos);
}

// ---- Against vantro-sim: the extended groups ----

std::string param(const std::string& data) { return vtest::extParamHex(data); }
std::string s(const std::string& t) { return vtest::counted(t); }

// In-band and over the simulator's LAN port with cipher suite 17.
class CtlcfgVantroSim : public ::testing::TestWithParam<bool> {
protected:
    void start(const std::string& extra = "") {
        std::string state = "extcfg 6 0 " + param(std::string("\0\xC0\x00\x02\x35\xC0\x00\x02\x36\x01", 10) + s("ctl-1") +
                                                  std::string(1, '\0') + s("example.com")) +
                            "\nextcfg 5 0 " + param("\x01" + s("public") + s("traps")) + "\n";
        for (int i = 1; i <= 4; ++i) state += "extcfg 8 " + std::to_string(i) + " " + param(std::string(3, '\0')) + "\n";
        state += "extcfg 15 0 " + param(s("Vantro") + s("Remote access controller") + s("1.20") + s("77") + s("2026")) + "\n";
        vtest::writeFile(dir.file("state.txt"), state + extra + vtest::readFile(kFixture));
        std::vector<std::string> args = vtest::simIpmiArgs(VANTRO_SIM_BIN, dir.file("state.txt"));
        args.insert(args.end(), {"--lan-port", "0", "--lan-user", "admin:simpass42"});
        sim = vtest::startServer(args, "ipmi port ");
        ASSERT_GT(sim->port(), 0) << sim->output();
        bmc = "127.0.0.1:" + std::to_string(sim->port());
        if (GetParam()) lan = Lan{sim->waitForPort("lan port "), "admin", "simpass42", "17"};
        ASSERT_TRUE(!GetParam() || lan.port > 0) << sim->output();
    }
    vtest::RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
        return ctlcfg(bmc, args, input, lan);
    }
    // ipmitool over the simulator's RMCP+ port.
    std::string ipmitool(const std::vector<std::string>& args) {
        int port = GetParam() ? lan.port : sim->waitForPort("lan port ");
        std::vector<std::string> argv{vtest::findProgram("ipmitool"), "-I", "lanplus", "-H", "127.0.0.1", "-p",
                                      std::to_string(port), "-U", "admin", "-E", "-C", "17"};
        argv.insert(argv.end(), args.begin(), args.end());
        vtest::RunOptions o;
        o.env["IPMI_PASSWORD"] = "simpass42";
        o.timeoutMs = 30000;
        vtest::RunResult r = vtest::run(argv, o);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        return r.out;
    }
    Lan lan;
    vtest::TempDir dir;
    std::unique_ptr<vtest::Process> sim;
    std::string bmc;
};

TEST_P(CtlcfgVantroSim, CheckoutSetDiffCommitRestoresExtendedGroups) {
    start();
    vtest::RunResult co = run({"checkout", "-o", dir.file("a.cfg")});
    ASSERT_EQ(co.status, 0) << co.err;
    std::string file = vtest::readFile(dir.file("a.cfg"));
    for (const char* line : {"\nrac.network.dns_server_1 = 192.0.2.53\n", "\nrac.network.domain = \"example.com\"\n",
                             "\nrac.email.2.address = \"\"\n", "\n# rac.info.name = \"Vantro\"   (read-only)\n",
                             "\n# rac.snmp.community: secret, left out (checkout --secrets includes it)\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << file;
    // This controller keeps no IPv4 address of the IPMI LAN channel: a comment with the reason.
    EXPECT_NE(file.find("\n# not supported by this controller: lan.ip_address (getNicIpAddr: IPMI completion code 80h: "
                        "parameter not supported)\n"),
              std::string::npos)
        << file;

    vtest::RunResult set = run({"set", "rac.email.2.address=ops@example.com", "rac.network.domain=corp.example",
                                "rac.network.dns_server_1=198.51.100.9"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(run({"diff", dir.file("a.cfg")}).out, "rac.network.dns_server_1: 198.51.100.9 -> 192.0.2.53\n"
                                                    "rac.network.domain: \"corp.example\" -> \"example.com\"\n"
                                                    "rac.email.2.address: \"ops@example.com\" -> \"\"\n");
    vtest::RunResult commit = run({"commit", dir.file("a.cfg")});
    EXPECT_EQ(commit.status, 0) << commit.err;
    EXPECT_NE(commit.out.find("3 written, "), std::string::npos) << commit.out;
    auto now = settings(run({"get", "rac.network", "rac.email.2"}).out);
    EXPECT_EQ(now["rac.network.dns_server_1"], "192.0.2.53");
    EXPECT_EQ(now["rac.network.domain"], "example.com");
    EXPECT_EQ(now["rac.email.2.address"], "");
    EXPECT_EQ(run({"diff", dir.file("a.cfg")}).status, 0);

    // Secrets: shown only when asked for (a checkout holding them is for its owner only); the
    // JSON form carries what the text form does.
    ASSERT_EQ(run({"checkout", "--secrets", "-o", dir.file("secrets.cfg")}).status, 0);
    EXPECT_NE(vtest::readFile(dir.file("secrets.cfg")).find("\nrac.snmp.community = \"public\"\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("secrets.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    vtest::RunResult text = run({"get", "--secrets", "rac"});
    vtest::RunResult json = run({"get", "--secrets", "--json", "rac"});
    EXPECT_EQ(settings(text.out)["rac.snmp.community"], "public");
    EXPECT_EQ(jsonSettings(json.out), settings(text.out));
    EXPECT_EQ(run({"get", "rac.snmp"}).out,
              "rac.snmp.enabled = true\n# rac.snmp.community: secret, shown with --secrets\n"
              "# rac.snmp.trap_community: secret, shown with --secrets\n");

    // The SEL, and an action the simulator answers.
    vtest::RunResult sel = run({"sel", "list"});
    EXPECT_NE(sel.out.find("0001 | 2008-03-15 14:25:30 | Critical | CPU Temp: Temperature sensor, failure event\n"),
              std::string::npos)
        << sel.out;
    EXPECT_EQ(run({"-y", "action", "clear-log"}).out, "clear-log: done\n");
}

TEST_P(CtlcfgVantroSim, NewSettingsWrittenAndReadBack) {
    start();
    // Alerts, K_g (a secret: from standard input), user serial access: written, read back, and
    // the second time unchanged.
    vtest::RunResult set = run({"set", "lan.alert.2.address=192.0.2.77", "lan.alert.enabled=false",
                                "user.3.serial_privilege=operator", "lan.alert.2.ipv6_address=2001:DB8::7"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "lan.alert.enabled: true -> false: written\nlan.alert.2.address: 0.0.0.0 -> 192.0.2.77: written\n"
                       "lan.alert.2.ipv6_address: \"\" -> \"2001:DB8::7\": written\n"
                       "user.3.serial_privilege: no_access -> operator: written\n4 written, 0 unchanged\n");
    // The IPv6 destination as the controller keeps it (system information parameter 240, item 2:
    // block 0 holds the length + 3 and the text), seen by ipmitool; another spelling of the same
    // address is no change, and a malformed one is refused before anything is written.
    if (!vtest::findProgram("ipmitool").empty()) {
        EXPECT_EQ(ipmitool({"raw", "0x06", "0x59", "0", "240", "0", "2"}),
                  " 11 00 02 00 0e 00 00 00 32 30 30 31 3a 44 42 38\n 3a 3a 37\n");
    }
    EXPECT_EQ(run({"set", "lan.alert.2.ipv6_address=2001:db8:0::7"}).out,
              "lan.alert.2.ipv6_address: \"2001:DB8::7\" -> \"2001:db8:0::7\": unchanged\n0 written, 1 unchanged\n");
    vtest::RunResult badIpv6 = run({"set", "lan.alert.3.ipv6_address=2001:db8::7::1"});
    EXPECT_EQ(badIpv6.status, 2);
    EXPECT_NE(badIpv6.err.find("expected an IPv6 address (empty: none)"), std::string::npos) << badIpv6.err;
    vtest::RunResult secret = run({"set", "--secret-stdin", "lan.kg", "lan.alert.community"}, "kg-secret-1\nops\n");
    ASSERT_EQ(secret.status, 0) << secret.err;
    EXPECT_EQ(secret.out.find("kg-secret-1"), std::string::npos) << secret.out;
    auto got = settings(run({"--secrets", "get", "lan.kg", "lan.alert", "user.3.serial_privilege"}).out);
    EXPECT_EQ(got["lan.kg"], "kg-secret-1");
    EXPECT_EQ(got["lan.alert.community"], "ops");
    EXPECT_EQ(got["lan.alert.2.address"], "192.0.2.77");
    EXPECT_EQ(got["lan.alert.enabled"], "false");
    EXPECT_EQ(got["user.3.serial_privilege"], "operator");
    EXPECT_EQ(run({"set", "lan.alert.2.address=192.0.2.77"}).out,
              "lan.alert.2.address: 192.0.2.77 -> 192.0.2.77: unchanged\n0 written, 1 unchanged\n");
    // The chassis follows the power actions; identity is Get Device ID's.
    EXPECT_EQ(settings(run({"get", "chassis.power"}).out)["chassis.power"], "off");
    ASSERT_EQ(run({"-y", "action", "power-on"}).status, 0);
    auto now = settings(run({"get", "chassis", "mc"}).out);
    EXPECT_EQ(now["chassis.power"], "on");
    EXPECT_EQ(now["chassis.power_restore_policy"], "always-off");
    EXPECT_EQ(now["mc.ipmi_version"], "2.0");
    // Read-only settings are refused by set, and left alone by a commit whose line matches.
    EXPECT_EQ(run({"set", "chassis.power=off"}).status, 2);
    vtest::writeFile(dir.file("c.cfg"), "chassis.power = on\nlan.alert.3.address = 198.51.100.3\n");
    vtest::RunResult commit = run({"commit", dir.file("c.cfg")});
    EXPECT_EQ(commit.status, 0) << commit.err;
    EXPECT_EQ(settings(run({"get", "lan.alert.3.address"}).out)["lan.alert.3.address"], "198.51.100.3");
    // The controller log after clear-log; a request this controller keeps no CSR for.
    ASSERT_EQ(run({"-y", "action", "clear-log"}).status, 0);
    EXPECT_EQ(run({"log"}).out, "0 lines\n");
    EXPECT_EQ(run({"--json", "log"}).out, "{\"count\":0,\"lines\":[]}\n");
    vtest::RunResult csr = run({"csr"});
    EXPECT_EQ(csr.status, 5);
    EXPECT_EQ(csr.err, "ctlcfg: csr: not supported by this controller (getRacCsr: IPMI completion code CBh: requested "
                       "data not present)\n");
}

TEST_P(CtlcfgVantroSim, BootRestorePolicyAndCipherPrivilegesAgreeWithIpmitool) {
    start();
    if (vtest::findProgram("ipmitool").empty()) GTEST_SKIP() << "ipmitool is not installed";
    // Written by ctlcfg, seen by ipmitool...
    vtest::RunResult set = run({"set", "chassis.boot_device=pxe", "chassis.boot_persistent=yes",
                                "chassis.power_restore_policy=always-on", "lan.cipher_suite.3.privilege=user"});
    ASSERT_EQ(set.status, 0) << set.err;
    std::string boot = ipmitool({"chassis", "bootparam", "get", "5"});
    EXPECT_NE(boot.find("Boot Device Selector : Force PXE"), std::string::npos) << boot;
    EXPECT_NE(boot.find("Options apply to all future boots"), std::string::npos) << boot;
    EXPECT_EQ(field(ipmitool({"chassis", "status"}), "Power Restore Policy"), "always-on");
    std::string lanPrint = ipmitool({"lan", "print", "1"});
    EXPECT_EQ(field(lanPrint, "RMCP+ Cipher Suites"), "3,17");
    EXPECT_EQ(field(lanPrint, "Cipher Suite Priv Max"), "uaXXXXXXXXXXXXX");
    // ...and written by ipmitool, read by ctlcfg (bootdev without options is for the next boot only).
    ipmitool({"chassis", "bootdev", "cdrom"});
    ipmitool({"lan", "set", "1", "cipher_privs", "aoXXXXXXXXXXXXX"});
    ipmitool({"chassis", "policy", "previous"});
    vtest::RunResult get = run({"get", "chassis", "lan.cipher_suites", "lan.cipher_suite"});
    EXPECT_EQ(get.status, 0) << get.err;
    auto got = settings(get.out);
    EXPECT_EQ(got["chassis.boot_device"], "cdrom");
    EXPECT_EQ(got["chassis.boot_persistent"], "false");
    EXPECT_EQ(got["chassis.power_restore_policy"], "previous");
    EXPECT_EQ(got["lan.cipher_suites"], "3,17");
    EXPECT_EQ(got["lan.cipher_suite.3.privilege"], "administrator");
    EXPECT_EQ(got["lan.cipher_suite.17.privilege"], "operator");
    // The suites this controller does not offer are noted once, not failures (--strict: 5).
    EXPECT_EQ(got.count("lan.cipher_suite.5.privilege"), 0u);
    EXPECT_NE(get.err.find("not supported by this controller: lan.cipher_suite.N.privilege (18 settings)"),
              std::string::npos)
        << get.err;
    EXPECT_EQ(run({"--strict", "get", "lan.cipher_suite.5"}).status, 5);
    vtest::RunResult absent = run({"set", "lan.cipher_suite.5.privilege=user"});
    EXPECT_EQ(absent.status, 0) << absent.err;
    EXPECT_EQ(absent.out, "lan.cipher_suite.5.privilege: (unknown) -> user: not supported: Get LAN Configuration "
                          "Parameters: the controller offers no such cipher suite\n0 written, 0 unchanged, 1 not supported\n");
    EXPECT_EQ(run({"--strict", "set", "lan.cipher_suite.5.privilege=user"}).status, 5);
}

TEST_P(CtlcfgVantroSim, RefusedWriteStopsTheCommitAndNamesWhatWasWritten) {
    vtest::writeFile(dir.file("b.cfg"), "rac.network.domain = \"b.example\"\nrac.email.1.address = \"x@b.example\"\n"
                                        "rac.network.name = \"ctl-2\"\n");
    start("fail 0x2e 0x03 0xd4\n"); // every extended write refused: insufficient privilege
    vtest::RunResult r = run({"commit", dir.file("b.cfg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "rac.network.name: \"ctl-1\" -> \"ctl-2\": failed: write failed: setRacDnsDdnsGroup: Command "
                     "failed (status 11); IPMI completion code D4h: Insufficient privilege level\n"
                     "rac.network.domain: \"example.com\" -> \"b.example\": not written\n"
                     "rac.email.1.address: \"\" -> \"x@b.example\": not written\n"
                     "0 written, 0 unchanged, stopped at a failure\n");
    EXPECT_NE(r.err.find("stopped at rac.network.name; written: none; not written: rac.network.domain, "
                         "rac.email.1.address"),
              std::string::npos)
        << r.err;
}

std::string linkName(const ::testing::TestParamInfo<bool>& p) { return p.param ? "Lan" : "InBand"; }
INSTANTIATE_TEST_SUITE_P(Link, CtlcfgIpmiSim, ::testing::Bool(), linkName);
INSTANTIATE_TEST_SUITE_P(Link, CtlcfgVantroSim, ::testing::Bool(), linkName);

} // namespace

namespace {

TEST(CtlcfgWithoutHostLibrary, SaysSoOnStandardErrorOnly) {
    LoneLibraryTree tree(CTLCFG_BIN);
    vtest::RunOptions o;
    o.env["LD_LIBRARY_PATH"] = tree.lib();
    o.env["VANTRO_BMC"] = "127.0.0.1:" + std::to_string(vtest::unusedLoopbackPort());
    vtest::RunResult r = vtest::run({tree.program(), "--json", "get", "lan"}, o);
    EXPECT_EQ(r.status, 1);
    // The library's note goes to standard error; standard output holds only the JSON error.
    EXPECT_EQ(r.out, "{\"error\":{\"kind\":\"controller\",\"message\":\"cannot open the controller: RacIpmiInit: "
                     "Loading of shared library failed (status 3); no IPMI command failed\"}}\n");
    EXPECT_NE(r.err.find("IMPORTANT NOTE!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nctlcfg: cannot open the controller: RacIpmiInit: Loading of shared library failed (status 3)"),
              std::string::npos)
        << r.err;
}

// help and list need no controller; their JSON carries the table as the text does.
TEST(CtlcfgTable, HelpAndListAsTextAndJson) {
    vtest::RunResult keys = vtest::run({CTLCFG_BIN, "list", "keys"}, asBuilt());
    ASSERT_EQ(keys.status, 0) << keys.err;
    vtest::RunOptions po;
    po.input = vtest::run({CTLCFG_BIN, "--json", "help"}, asBuilt()).out;
    vtest::RunResult fromJson = vtest::run(
        {vtest::findProgram("python3"), "-c",
         "import json,sys\nfor s in json.load(sys.stdin)['settings']: print(s['key'])\n"},
        po);
    EXPECT_EQ(fromJson.out, keys.out);
    // mc and chassis, lan with K_g, cipher suites 0-19 and its alerts, users, sol, serial, rac.
    EXPECT_EQ(lines(keys.out).size(), 8u + 10 + 1 + 1 + 20 + 2 + 4 * 2 + 16 * 7 + 5 + 8 + 7 + 3 + 4 * 3 + 5);
    // help on a command and on an action, not only on settings.
    vtest::RunResult command = vtest::run({CTLCFG_BIN, "help", "commit"}, asBuilt());
    EXPECT_EQ(command.status, 0);
    EXPECT_NE(command.out.find("-e KEY=VALUE overrides or adds a"), std::string::npos) << command.out;
    EXPECT_EQ(vtest::run({CTLCFG_BIN, "help", "test-email"}, asBuilt()).out,
              "ctlcfg action test-email N\n  send a test e-mail for alert N (1-4)\n  N: 1 to 4\n"
              "  It asks before it runs unless -y is given.\n");
    vtest::RunResult help = vtest::run({CTLCFG_BIN, "help", "lan.vlan_id"}, asBuilt());
    EXPECT_EQ(help.out, "  lan.vlan_id                  int    read-write 802.1Q VLAN ID\n"
                        "                               a whole number from 0 to 4095\n");
}

// The bash completion, run in a plain bash with the built ctlcfg first on PATH: its names are
// those of the settings table.
TEST(CtlcfgCompletion, OffersTheTablesNames) {
    const std::string bin = CTLCFG_BIN;
    struct Case {
        std::string line; // the words typed, the last one being completed
        std::string offered;
    };
    const Case cases[] = {
        {"ctlcfg se", "set sel"},
        {"ctlcfg set lan.ip", "lan.ip_source= lan.ip_address="},
        {"ctlcfg set lan.mac", ""}, // read-only: not offered to set
        {"ctlcfg --json get lan.ma", "lan.mac_address"},
        {"ctlcfg get rac.email.4.", "rac.email.4.enabled rac.email.4.address rac.email.4.description"},
        {"ctlcfg -D 1 action power-c", "power-cycle"},
        {"ctlcfg sel c", "clear"},
        {"ctlcfg set lan.ip_source = ", "static dhcp"}, // values (bash splits at "="): those set may write
        {"ctlcfg set sol.enabled = t", "true"},
        {"ctlcfg set user.3.privilege = o", "operator oem"},
        {"ctlcfg help power-o", "power-off power-on"}, // help knows commands and actions too
    };
    for (const Case& c : cases) {
        std::string script = "source " + std::string(VANTRO_SOURCE_DIR) + "/ctlcfg/ctlcfg.bash-completion\n"
                             "read -ra COMP_WORDS <<< '" + c.line + "'\n"
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ctlcfg; echo \"${COMPREPLY[*]}\"\n";
        vtest::RunOptions o;
        o.env["PATH"] = bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin";
        o.env["LD_LIBRARY_PATH"] = VANTRO_LIB_DIR;
        vtest::RunResult r = vtest::run({vtest::findProgram("bash"), "-c", script}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.offered + "\n") << c.line;
    }
}

} // namespace

namespace {

// No controller at all, or one that never answers: the first failed exchange ends the run
// with one message naming the link's fault, no completion code that was never received, and
// no file.
TEST(CtlcfgUnreachable, StopsAtOnceWithOneMessageAndNoFile) {
    e2e::SilentListener silent;
    struct Case {
        const char* what;
        std::string bmc; // "" : the kernel's device, which this machine does not have
        const char* says;
    };
    const Case cases[] = {
        {"no device", "", "no IPMI device"},
        {"no answer", "127.0.0.1:" + std::to_string(silent.port()), "the controller did not answer in time"},
    };
    for (const Case& c : cases) {
        vtest::TempDir dir;
        vtest::RunOptions o = withLibraries();
        if (!c.bmc.empty()) o.env["VANTRO_BMC"] = c.bmc;
        o.timeoutMs = 120000;
        vtest::RunResult r = vtest::run({CTLCFG_BIN, "checkout", "-o", dir.file("backup.cfg")}, o);
        EXPECT_EQ(r.status, 1) << c.what << r.err;
        EXPECT_FALSE(r.timedOut) << c.what;
        EXPECT_FALSE(vtest::fileExists(dir.file("backup.cfg"))) << c.what;
        EXPECT_NE(r.err.find(std::string("ctlcfg: cannot reach the controller: ") + c.says), std::string::npos)
            << c.what << r.err;
        EXPECT_EQ(r.err.find("completion code"), std::string::npos) << c.what << r.err;
        size_t ours = 0;
        for (const std::string& l : lines(r.err)) ours += l.compare(0, 7, "ctlcfg:") == 0 ? 1 : 0;
        EXPECT_EQ(ours, 1u) << c.what << r.err;
        if (c.bmc.empty()) {
            vtest::RunResult j = vtest::run({CTLCFG_BIN, "--json", "get", "lan"}, o);
            EXPECT_EQ(j.status, 1);
            EXPECT_EQ(pyJson(j.out, "print(d['error']['kind'])"), "transport\n") << j.out;
        }
    }
}

} // namespace
