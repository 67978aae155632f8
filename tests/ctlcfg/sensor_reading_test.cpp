// The sdr list decoder: conversion factors, data formats, units, threshold states and the
// records that carry no sensor, as tables of cases (the values are worked out by hand from
// the IPMI formula; ipmitool's output for the same records is checked end to end).
#include "sensor_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using ctlcfg::sensorView;
using ctlcfg::SensorView;
using Bytes = std::vector<uint8_t>;

namespace {

struct Factors {
    uint8_t units1 = 0x00, base = 1, modifier = 0, linearization = 0;
    int m = 1, b = 0, rExp = 0, bExp = 0;
    uint8_t eventType = 0x01; // threshold
};

// A full sensor record (type 01h) of sensor 5 owned by 20h, named name.
Bytes fullRecord(const Factors& f, const std::string& name = "Temp") {
    Bytes r(48, 0);
    r[0] = 0x07;
    r[2] = 0x51;
    r[3] = 0x01;
    r[5] = 0x20;
    r[7] = 0x05;
    r[13] = f.eventType;
    r[20] = f.units1;
    r[21] = f.base;
    r[22] = f.modifier;
    r[23] = f.linearization;
    const unsigned m = static_cast<unsigned>(f.m) & 0x3FF, b = static_cast<unsigned>(f.b) & 0x3FF;
    r[24] = m & 0xFF;
    r[25] = static_cast<uint8_t>((m >> 8) << 6);
    r[26] = b & 0xFF;
    r[27] = static_cast<uint8_t>((b >> 8) << 6);
    r[29] = static_cast<uint8_t>((f.rExp & 0xF) << 4 | (f.bExp & 0xF));
    r[47] = static_cast<uint8_t>(0xC0 | name.size());
    r.insert(r.end(), name.begin(), name.end());
    r[4] = static_cast<uint8_t>(r.size() - 5);
    return r;
}

// A compact sensor record (type 02h).
Bytes compactRecord(const std::string& name, uint8_t eventType = 0x6F) {
    Bytes r(32, 0);
    r[2] = 0x51;
    r[3] = 0x02;
    r[5] = 0x20;
    r[7] = 0x30;
    r[13] = eventType;
    r[31] = static_cast<uint8_t>(0xC0 | name.size());
    r.insert(r.end(), name.begin(), name.end());
    r[4] = static_cast<uint8_t>(r.size() - 5);
    return r;
}

// A record without a sensor: header, body as given.
Bytes otherRecord(uint8_t type, Bytes body) {
    Bytes r{0x09, 0x00, 0x51, type, static_cast<uint8_t>(body.size())};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

Factors discrete() {
    Factors f;
    f.eventType = 0x6F;
    return f;
}
Factors linearization(uint8_t l) {
    Factors f;
    f.linearization = l;
    return f;
}
Factors tenths(int m) { // M m, R exponent -1
    Factors f;
    f.m = m;
    f.rExp = -1;
    return f;
}
Factors noAnalog() {
    Factors f;
    f.units1 = 0xC0;
    return f;
}

// The first n bytes of a record, its header's length saying so.
Bytes cut(Bytes r, size_t n) {
    r.resize(n);
    if (n > 4) r[4] = static_cast<uint8_t>(n - 5);
    return r;
}

const Bytes kScanning = {0, 0xC0, 0x00}; // a reading answer with scanning on, no state bits

Bytes answer(uint8_t raw, uint8_t flags = 0xC0, uint8_t states = 0x00) { return {raw, flags, states, 0x00}; }

} // namespace

TEST(SensorReading, ConvertsAnalogReadingsWithTheirUnits) {
    struct Case {
        const char* what;
        Factors f;
        uint8_t raw;
        const char* value; // the reading column
        double reading;
    } cases[] = {
        {"unsigned, M 1", {}, 48, "48 degrees C", 48},
        {"2's complement", {0x80, 4, 0, 0, 5, 0, -2, 0}, 0xF0, "-0.80 Volts", -0.8},
        {"1's complement F0h is -15", {0x40, 4, 0, 0, 5, 0, -2, 0}, 0xF0, "-0.75 Volts", -0.75},
        {"1's complement 80h is -127", {0x40, 4, 0, 0, 1, 0, 0, 0}, 0x80, "-127 Volts", -127},
        {"1's complement FFh is zero", {0x40, 4, 0, 0, 1, 0, 0, 0}, 0xFF, "0 Volts", 0},
        {"B and both exponents", {0x02, 6, 24, 0, 3, 7, -1, 1}, 10, "10 Watts/hour", 10},
        {"negative M and B, product unit", {0x04, 5, 4, 0, -3, -100, 0, 0}, 10, "-130 Amps*Volts", -130},
        {"largest M, 10 bits", {0x00, 18, 0, 0, 511, 0, 0, 0}, 2, "1022 RPM", 1022},
        {"M wraps to negative past 511", {0x00, 1, 0, 0, 1000, 0, 0, 0}, 1, "-24 degrees C", -24},
        {"fraction: two decimals", {0x00, 1, 0, 0, 1, 0, -1, 0}, 123, "12.30 degrees C", 12.3},
        {"percent of nothing", {0x01, 0, 0, 0, 1, 0, 0, 0}, 55, "55 percent", 55},
        {"percent of a unit", {0x01, 18, 0, 0, 1, 0, 0, 0}, 55, "55 % RPM", 55},
        {"unknown unit", {0x00, 200, 0, 0, 1, 0, 0, 0}, 3, "3 invalid", 3},
        {"sqrt", {0x00, 1, 0, 0x0A, 1, 0, 0, 0}, 16, "4 degrees C", 4},
        {"1/x", {0x00, 1, 0, 0x07, 1, 0, 0, 0}, 8, "0.12 degrees C", 0.125},
        {"reserved linearisation is linear", {0x00, 1, 0, 0x20, 1, 0, 0, 0}, 9, "9 degrees C", 9},
    };
    for (const Case& c : cases) {
        SensorView v = sensorView(fullRecord(c.f), answer(c.raw));
        EXPECT_EQ(v.value, c.value) << c.what;
        ASSERT_TRUE(v.reading.has_value()) << c.what;
        EXPECT_NEAR(*v.reading, c.reading, 1e-9) << c.what;
        EXPECT_EQ(v.state, "ok") << c.what;
        EXPECT_EQ(v.name, "Temp");
        EXPECT_EQ(v.type, 1u);
        EXPECT_EQ(v.recordId, 7u);
    }
}

TEST(SensorReading, ThresholdStatesMostSevereFirst) {
    struct Case {
        uint8_t bits;
        const char* state;
    } cases[] = {{0x00, "ok"}, {0x01, "nc"}, {0x08, "nc"}, {0x02, "cr"}, {0x10, "cr"}, {0x18, "cr"},
                 {0x04, "nr"}, {0x20, "nr"}, {0x07, "nr"}, {0x3F, "nr"}, {0xC0, "ok"}};
    for (const Case& c : cases)
        EXPECT_EQ(sensorView(fullRecord({}), answer(90, 0xC0, c.bits)).state, c.state) << int(c.bits);
    // Two bytes only: the reading without state bits.
    EXPECT_EQ(sensorView(fullRecord({}), Bytes{30, 0xC0}).state, "ok");
    // A discrete sensor's state bits are no threshold state.
    EXPECT_EQ(sensorView(fullRecord(discrete()), answer(0, 0xC0, 0x10)).state, "ok");
}

TEST(SensorReading, NoReadingWhenTheControllerGivesNone) {
    struct Case {
        const char* what;
        Bytes record;
        std::optional<Bytes> answer;
        const char* value;
    } cases[] = {
        {"refused or not asked", fullRecord({}), std::nullopt, "no reading"},
        {"one byte", fullRecord({}), Bytes{0x30}, "no reading"},
        {"reading unavailable", fullRecord({}), answer(48, 0xE0), "no reading"},
        {"scanning disabled", fullRecord({}), answer(48, 0x00), "disabled"},
        {"compact, refused", compactRecord("DIMM"), std::nullopt, "Not Readable"},
        {"compact, scanning disabled", compactRecord("DIMM"), answer(0, 0x00), "Not Readable"},
        {"non-linear sensor", fullRecord(linearization(0x70)), answer(48), "no reading"},
        {"ln of zero", fullRecord(linearization(0x01)), answer(0), "no reading"},
        {"record cut before its factors", cut(fullRecord({}), 25), answer(48), "no reading"},
        {"record cut before its event type", cut(fullRecord({}), 13), answer(48), "no reading"},
    };
    for (const Case& c : cases) {
        SensorView v = sensorView(c.record, c.answer);
        EXPECT_EQ(v.value, c.value) << c.what;
        EXPECT_EQ(v.state, "ns") << c.what;
        EXPECT_FALSE(v.reading.has_value()) << c.what;
        EXPECT_FALSE(v.units.has_value()) << c.what;
    }
}

TEST(SensorReading, DiscreteSensorsShowTheirFirstStateByte) {
    SensorView compact = sensorView(compactRecord("DIMM"), answer(0x33, 0xC0, 0x04));
    EXPECT_EQ(compact.value, "0x04");
    EXPECT_EQ(compact.state, "ok");
    EXPECT_EQ(compact.reading, 4.0);
    EXPECT_FALSE(compact.units.has_value());
    // A threshold sensor without analog readings (format 3) shows its state bits too.
    SensorView format3 = sensorView(fullRecord(noAnalog()), answer(10, 0xC0, 0x10));
    EXPECT_EQ(format3.value, "0x10");
    EXPECT_EQ(format3.state, "cr");
    EXPECT_EQ(sensorView(compactRecord("X"), kScanning).value, "0x00");
}

TEST(SensorReading, RecordsWithoutSensors) {
    Bytes name = {0xCC, 'S', 'y', 's', 't', 'e', 'm', ' ', 'B', 'o', 'a', 'r', 'd'};
    auto with = [&](Bytes body) {
        body.insert(body.end(), name.begin(), name.end());
        return body;
    };
    struct Case {
        Bytes record;
        const char* value;
        const char* state;
    } cases[] = {
        {otherRecord(0x11, with({0x20, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x07, 0x01, 0x00})), "Log FRU @00h 07.1", "ok"},
        {otherRecord(0x11, with({0x20, 0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x0A, 0x82, 0x00})), "Phy FRU @03h 0a.2", "ok"},
        {otherRecord(0x12, with({0x20, 0x00, 0x20, 0xBF, 0, 0, 0, 0x2E, 0x01, 0x00})), "Static MC @ 20h", "ok"},
        {otherRecord(0x12, with({0x22, 0x00, 0x00, 0x01, 0, 0, 0, 0x2E, 0x02, 0x00})), "Dynamic MC @ 22h", "ok"},
        {otherRecord(0x10, with({0x20, 0xA0, 0x00, 0x00, 0, 0x10, 0x00, 0x07, 0x01, 0x03})), "Generic @20:A0.3 ", "ok"},
        {otherRecord(0x03, {0x20, 0x00, 0x44, 0x07, 0x01, 0x05, 0x6F, 0, 0, 0, 0, 0xCC, 'S', 'y', 's', 't', 'e', 'm',
                            ' ', 'B', 'o', 'a', 'r', 'd'}),
         "Event-Only", "ns"},
        {otherRecord(0x08, {0x07, 0x01, 0x00, 0x03, 0x01, 0x03, 0x02, 0, 0, 0, 0}), "record type 08h", "ns"},
    };
    for (const Case& c : cases) {
        // Asked with an answer anyway: a record without a sensor has no reading.
        SensorView v = sensorView(c.record, answer(1));
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.state, c.state);
        EXPECT_FALSE(v.reading.has_value());
        EXPECT_EQ(v.name, c.record[3] == 0x08 ? "" : "System Board") << c.value;
        EXPECT_FALSE(ctlcfg::sensorAddress(c.record).has_value());
    }
}

TEST(SensorReading, NamesAndLinesAsIpmitoolPrintsThem) {
    SensorView v = sensorView(fullRecord({}, "CPU Temp"), answer(48));
    EXPECT_EQ(ctlcfg::sdrListLine(v), "CPU Temp         | 48 degrees C      | ok");
    // Longer than the columns: nothing cut off.
    v = sensorView(fullRecord(tenths(5), "A sixteen char n"), answer(255));
    EXPECT_EQ(ctlcfg::sdrListLine(v), "A sixteen char n | 127.50 degrees C  | ok");
    // Control bytes are not printed; Latin-1 letters are UTF-8, padded as one column each.
    Bytes odd = fullRecord({}, std::string("T\x1b[2J\xe9", 6));
    v = sensorView(odd, std::nullopt);
    EXPECT_EQ(v.name, "T?[2J\xc3\xa9");
    EXPECT_EQ(ctlcfg::sdrListLine(v), "T?[2J\xc3\xa9" + std::string(10, ' ') + " | no reading        | ns");
    // The name ends at a NUL byte and never passes the record's length.
    Bytes nul = fullRecord({}, std::string("ab\0cd", 5));
    EXPECT_EQ(sensorView(nul, std::nullopt).name, "ab");
    Bytes cut = fullRecord({}, "Fan 1");
    cut[47] = 0xDF; // claims 31 bytes
    EXPECT_EQ(sensorView(cut, std::nullopt).name, "Fan 1");
    cut.resize(64, 'x'); // bytes past the header's length are not the record's
    EXPECT_EQ(sensorView(cut, std::nullopt).name, "Fan 1");
}

TEST(SensorReading, SensorAddressAndShortRecords) {
    Bytes r = fullRecord({});
    r[5] = 0x22;
    r[6] = 0x31; // channel 3, LUN 1
    auto a = ctlcfg::sensorAddress(r);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->owner, 0x22);
    EXPECT_EQ(a->channel, 3);
    EXPECT_EQ(a->lun, 1);
    EXPECT_EQ(a->number, 5);
    // Up to the event/reading type (byte 13) a record is too short to read its sensor.
    for (size_t n = 0; n <= 14; ++n) {
        Bytes s = cut(r, n);
        EXPECT_EQ(ctlcfg::sensorAddress(s).has_value(), n == 14) << n;
        SensorView v = sensorView(s, answer(1));
        EXPECT_FALSE(v.value.empty()) << n;
        EXPECT_FALSE(v.reading.has_value()) << n;
    }
}
