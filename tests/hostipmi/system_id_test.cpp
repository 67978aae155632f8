// Where the host's system ID comes from: the firmware's SMBIOS SKU number (from the raw System
// Information structure, or as the kernel's dmi id shows it where there are no raw entries),
// else the configuration file; and the messages when neither gives one.
#include "system_id.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using hostipmi::readSystemId;
using hostipmi::SystemIdFrom;

// A raw SMBIOS type 1 structure of the given formatted length whose SKU index (offset 19h,
// when the structure is long enough) is skuIndex, followed by the strings.
std::string rawType1(uint8_t length, uint8_t skuIndex, const std::vector<std::string>& strings) {
    std::string raw(length, '\0');
    raw[0] = 1;
    raw[1] = static_cast<char>(length);
    if (length > 0x19) raw[0x19] = static_cast<char>(skuIndex);
    for (const auto& s : strings) raw += s + '\0';
    raw += '\0';
    return raw;
}

struct Case {
    const char* name;
    const char* sku;           // product_sku's contents; null: no such file
    std::string raw;           // entries/1-0/raw; empty: none
    const char* config;        // the configuration file; null: none
    uint16_t id;
    SystemIdFrom from;
    const char* says;          // part of the error when there is no ID
};

TEST(SystemId, FirmwareFirstThenTheConfigurationFile) {
    const Case cases[] = {
        {"SKU as the firmware writes it", "0236\n", "", "system_id=0716\n", 0x0236, SystemIdFrom::Firmware, ""},
        {"SKU with 0x and blanks", " 0x0A1b \n", "", nullptr, 0x0A1B, SystemIdFrom::Firmware, ""},
        {"raw table", nullptr, rawType1(0x1B, 2, {"Maker", "07A4", "Family"}), nullptr, 0x07A4,
         SystemIdFrom::Firmware, ""},
        {"raw table before product_sku", "0236\n", rawType1(0x1B, 1, {"0A0B"}), nullptr, 0x0A0B,
         SystemIdFrom::Firmware, ""},
        {"empty SKU: the file", "\n", "", "# the system\n\nother = 1\n system_id = 0716 \n", 0x0716,
         SystemIdFrom::ConfigFile, ""},
        {"SKU that is no number: the file", "Not Specified\n", "", "system_id=0x0716\n", 0x0716,
         SystemIdFrom::ConfigFile, ""},
        {"SKU 0 counts as none", "0000\n", "", "system_id=1\n", 0x0001, SystemIdFrom::ConfigFile, ""},
        {"SMBIOS 2.3 table has no SKU", nullptr, rawType1(0x19, 0, {"Maker"}), "system_id=2\n", 2,
         SystemIdFrom::ConfigFile, ""},
        {"SKU index past the strings", nullptr, rawType1(0x1B, 5, {"Maker"}), nullptr, 0, SystemIdFrom::None,
         "the firmware gives no SKU number"},
        {"neither", "Default string\n", "", nullptr, 0, SystemIdFrom::None,
         "SKU number \"Default string\""},
        {"file without the line", nullptr, "", "# nothing\n", 0, SystemIdFrom::None, "has no system_id line"},
        {"file with a bad value", nullptr, "", "\nsystem_id = lots\n", 0, SystemIdFrom::None,
         "line 2: system_id \"lots\" is not 1 to 4 hexadecimal digits"},
        {"five digits", nullptr, "", "system_id=12345\n", 0, SystemIdFrom::None, "\"12345\""},
        {"zero in the file", nullptr, "", "system_id=0\n", 0, SystemIdFrom::None, "system_id \"0\""},
    };
    for (const Case& c : cases) {
        vtest::TempDir dir;
        const std::string dmi = dir.file("dmi");
        mkdir(dmi.c_str(), 0755);
        mkdir((dmi + "/id").c_str(), 0755);
        mkdir((dmi + "/entries").c_str(), 0755);
        mkdir((dmi + "/entries/1-0").c_str(), 0755);
        if (c.sku) vtest::writeFile(dmi + "/id/product_sku", c.sku);
        if (!c.raw.empty()) vtest::writeFile(dmi + "/entries/1-0/raw", c.raw);
        const std::string conf = dir.file("hostipmi.conf");
        if (c.config) vtest::writeFile(conf, c.config);

        hostipmi::SystemId s = readSystemId(dmi, dmi + "/id", conf);
        EXPECT_EQ(s.id, c.id) << c.name;
        EXPECT_EQ(s.from, c.from) << c.name;
        if (c.from == SystemIdFrom::None) {
            EXPECT_NE(s.error.find(c.says), std::string::npos) << c.name << ": " << s.error;
            if (!c.config) {
                EXPECT_NE(s.error.find("there is no " + conf), std::string::npos) << s.error;
            }
        }
    }
}

TEST(SystemId, NothingAtAllSaysWhereItLooked) {
    hostipmi::SystemId s = readSystemId("/nonexistent/dmi", "/nonexistent/id", "/nonexistent/hostipmi.conf");
    EXPECT_EQ(s.from, SystemIdFrom::None);
    EXPECT_EQ(s.error,
              "no system ID: the firmware gives no SKU number (/nonexistent/dmi/entries/1-0/raw, "
              "/nonexistent/id/product_sku), and there is no /nonexistent/hostipmi.conf to give one "
              "(system_id=XXXX)");
}

} // namespace
