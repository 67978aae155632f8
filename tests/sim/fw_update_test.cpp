// The simulated controller's firmware-update side on a test clock: a whole update, rollback,
// cancel, the reset action, injected faults and the state kept as text pairs.
#include "test_support.h"

#include "ipmi/fw_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <zlib.h>

namespace {

using sim::FwReply;
using sim::FwState;
using sim::FwUpdateController;
using sim::FwUpdateOptions;
using Bytes = std::vector<uint8_t>;

// Each field either sets what the next call returns or records what the controller asked for, so a
// test can check both sides of the device.
class FakeUsb : public sim::VirtualUsbPresenter {
public:
    // The requested size in MiB is recorded even when presenting is made to fail.
    bool present(unsigned sizeMiB) override {
        presented = sizeMiB;
        return canPresent;
    }
    void withdraw() override { ++withdrawn; }
    // Returns false without touching out when hasImage is false, which is how a device with
    // nothing copied onto it is simulated.
    bool readImage(Bytes* out) override {
        if (!hasImage) return false;
        *out = image;
        return true;
    }
    bool canPresent = true;
    bool hasImage = true;
    unsigned presented = 0;
    int withdrawn = 0;
    Bytes image;
};

// A 1 MiB image whose header checks out, with version major.minor.revision.
Bytes makeImage(uint8_t major, uint8_t minor, uint16_t revision, bool goodCrc = true) {
    // The first 512 bytes are a zeroed header and the rest is filler. A CRC-32 over header bytes 4
    // to 511 goes low byte first into bytes 0 to 3, and goodCrc false flips its lowest bit so the
    // header no longer checks out. The revision is stored low byte first too: 0x0102 puts 0x02 at
    // byte 10 and 0x01 at byte 11.
    Bytes img(1 << 20, 0x5A);
    std::fill(img.begin(), img.begin() + 512, 0);
    img[4] = 1;
    img[5] = 1;
    img[6] = 3;
    img[8] = major;
    img[9] = minor;
    img[10] = static_cast<uint8_t>(revision);
    img[11] = static_cast<uint8_t>(revision >> 8);
    // These eight bytes come back through version(2) after a flash whose apply option takes the
    // bootloader along, which the default and "all" do.
    const uint8_t boot[8] = {1, 2, 4, 0, 2, 0, 0x1B, 0};
    std::memcpy(&img[16], boot, 8);
    std::memcpy(&img[24], "MRKA", 4);
    for (int i = 0; i < 3; ++i) img[32 + 12 * i + 4] = 0x10;
    // crc32 with a null buffer yields zlib's starting value, which the next call extends over the
    // header.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, &img[4], 508);
    if (!goodCrc) crc ^= 1;
    for (int i = 0; i < 4; ++i) img[i] = static_cast<uint8_t>(crc >> (8 * i));
    return img;
}

// The reset action as the extended configuration stores it: total length 6, header byte 1,
// mask 1, action 3.
const Bytes kGracefulReset = {0x06, 0x00, 0x01, 0x01, 0x00, 0x03};

class SimFwUpdateTest : public ::testing::Test {
protected:
    // Each test begins with a controller built from the opts in place at that moment.
    void SetUp() override { restart(); }
    // A new controller object over the same state, as after a restart of the simulator.
    void restart() { c.reset(new FwUpdateController(opts, &usb, [this] { return now; })); }
    // Every command sent this way must be claimed by handle, and a false return fails the test.
    // The reply comes back whatever its completion code.
    FwReply send(uint8_t netfn, uint8_t cmd, Bytes data = {}) {
        FwReply r;
        EXPECT_TRUE(c->handle(netfn, cmd, data, state, &r));
        return r;
    }
    // The selector byte picks the record, as the assertions show: 1 the running image, 0 the
    // standby image, 2 the bootloader.
    Bytes version(uint8_t which) { return send(0x08, 0x13, {which}).data; }
    // Returns the completion code of the reset action: 0 when accepted, 0xD5 while a flash is
    // under way, or an injected code.
    uint8_t reset() { return c->racAction(kGracefulReset, state); }

    // Parsed options only take effect at the next restart, which builds a new controller from
    // them.
    FwUpdateOptions opts;
    FakeUsb usb;
    // Seconds on the test clock. The controller reads it through the lambda given in restart, so a
    // test moves time by adding to it.
    double now = 1000;
    std::unique_ptr<FwUpdateController> c;
    // A throwaway controller with no USB device supplies the starting state. This works because
    // opts is declared above and so is constructed first. The state lives in the fixture and not
    // in the controller, so it survives restart.
    FwState state = FwUpdateController(opts, nullptr).initialState();
};

TEST_F(SimFwUpdateTest, WholeUpdateFromPhaseOneToTheNewVersionAfterTheReboot) {
        // Outside a flash, the status request answers with completion code 0xFF and carries the
        // status byte in the data, as the next line checks.
        EXPECT_EQ(send(0x08, 0x12, {1}).completionCode, 0xFF); // nothing going on: 0x86
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{0x86});
    EXPECT_EQ(version(1), Bytes({1, 40, 0, 12}));

    // A size byte of 2 in phase one presents a 2 MiB device.
    EXPECT_EQ(send(0x08, 0x10, {2}).completionCode, 0);
    EXPECT_EQ(usb.presented, 2u);
    EXPECT_EQ(send(0x08, 0x10, {2}).data, Bytes{0x83}); // shown already: fine for phase 1
    usb.image = makeImage(1, 41, 0x0102);
    // Phase two reads the image and then withdraws the device, so one withdraw is counted.
    EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
    EXPECT_EQ(usb.withdrawn, 1);

    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{0});
    // Progress follows the test clock linearly. One second into the flash gives 25, and at 4.5
    // seconds the flash is past its end, so the value caps at 100.
    now += 1;
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{25});
    now += 3.5;
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{100});
    EXPECT_EQ(version(1), Bytes({1, 40, 0, 12})); // still the old one until the reset

    // The reset is accepted because the flash has finished, and from here the controller counts as
    // rebooting.
    EXPECT_EQ(reset(), 0);
    FwReply silent;
    // While rebooting, handle still claims requests but sets respond false, so the client sees no
    // answer.
    EXPECT_TRUE(c->handle(0x08, 0x13, {1}, state, &silent));
    EXPECT_FALSE(silent.respond);
    EXPECT_TRUE(c->handle(0x06, 0x01, {}, state, &silent));
    EXPECT_FALSE(silent.respond);
    EXPECT_TRUE(c->rebooting(state));
    // Three seconds later the reboot is over. The flashed image now runs, the old running image
    // becomes standby, and the bootloader comes from the image header.
    now += 3;
    EXPECT_FALSE(c->rebooting(state));
    EXPECT_EQ(version(1), Bytes({1, 41, 0x01, 0x02}));
    EXPECT_EQ(version(0), Bytes({1, 40, 0, 12}));
    EXPECT_EQ(version(2), Bytes({1, 2, 4, 0, 2, 0, 0x1B, 0}));
    // The device ID reply carries the running major version in byte 2 and the minor version in
    // byte 3 as BCD, so minor 41 reads 0x41.
    EXPECT_EQ(send(0x06, 0x01).data.at(2), 1);
    EXPECT_EQ(send(0x06, 0x01).data.at(3), 0x41); // minor in BCD
    EXPECT_EQ(state.resets, 1u);
}

TEST_F(SimFwUpdateTest, PhaseTwoWithoutOrWithABadImage) {
    // Phase two before any phase one is refused with 0x86 in the data.
    EXPECT_EQ(send(0x08, 0x11).data, Bytes{0x86}); // not initiated

    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    usb.hasImage = false;
    // When readImage fails, the reply data is 0x83.
    EXPECT_EQ(send(0x08, 0x11).data, Bytes{0x83}); // nothing on the device

    usb.hasImage = true;
    // Phase two still takes an image whose header CRC does not match. The failure only shows up in
    // the status, as 0x84.
    usb.image = makeImage(1, 41, 1, false);
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{0x84}); // signature check failed
    // Cancel clears the failed flash, and the status goes back to the idle 0x86.
    EXPECT_EQ(send(0x08, 0x15).completionCode, 0);
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{0x86});

    // Sizes the device cannot hold.
    EXPECT_EQ(send(0x08, 0x10, {0}).data, Bytes{0x82});
    // Sizes 0 and 65 are refused with 0x82, while the sizes 1 and 2 used elsewhere pass.
    EXPECT_EQ(send(0x08, 0x10, {65}).data, Bytes{0x82});
    usb.canPresent = false;
    // When the USB device cannot be presented, the reply data is 0xFF.
    EXPECT_EQ(send(0x08, 0x10, {1}).data, Bytes{0xFF});
    // A short image is no image.
    sim::FwImageInfo info;
    // 511 bytes is one short of the 512-byte header, so parsing fails.
    EXPECT_FALSE(sim::parse_firmware_image(Bytes(511, 0), &info));
    EXPECT_TRUE(sim::parse_firmware_image(makeImage(2, 3, 0x0405), &info));
    // The parsed version keeps the revision high byte first, so 0x0405 reads as 4, 5.
    EXPECT_EQ(Bytes(info.version, info.version + 4), Bytes({2, 3, 4, 5}));
    EXPECT_TRUE(info.hasBootloader);
}

TEST_F(SimFwUpdateTest, CancelWithdrawsTheDeviceAndForgetsThePendingImage) {
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    // Cancel withdraws the device even when no image has been read yet.
    EXPECT_EQ(send(0x08, 0x15).completionCode, 0);
    EXPECT_EQ(usb.withdrawn, 1);
    EXPECT_EQ(send(0x08, 0x11).data, Bytes{0x86});
    EXPECT_EQ(send(0x08, 0x15).completionCode, 0); // nothing to cancel is no error
    // A cancelled flash leaves the running version alone.
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    usb.image = makeImage(9, 9, 9);
    // The image is read and then cancelled, so the reset below brings up the old version.
    EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
    EXPECT_EQ(send(0x08, 0x15).completionCode, 0);
    EXPECT_EQ(reset(), 0);
    now += 3;
    EXPECT_EQ(version(1), Bytes({1, 40, 0, 12}));
}

TEST_F(SimFwUpdateTest, RollbackSwapsTheImagesAtTheReset) {
    // Rollback only marks the swap; the running version stays the same until the reset.
    EXPECT_EQ(send(0x08, 0x14).completionCode, 0);
    EXPECT_EQ(version(1), Bytes({1, 40, 0, 12}));
    EXPECT_EQ(reset(), 0);
    now += 3;
    EXPECT_EQ(version(1), Bytes({1, 30, 0, 9}));
    EXPECT_EQ(version(0), Bytes({1, 40, 0, 12}));
    // Not while an update is pending.
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    // Once phase one is done, rollback is refused with 0xD5.
    EXPECT_EQ(send(0x08, 0x14).completionCode, 0xD5);
}

TEST_F(SimFwUpdateTest, ResetActionIsRefusedMidFlashAndOtherRequestsAreNotOurs) {
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    usb.image = makeImage(1, 41, 1);
    EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
    // No clock time has passed since phase two, so the flash is still going. The reset is refused
    // and not counted.
    EXPECT_EQ(reset(), 0xD5);
    EXPECT_EQ(state.resets, 0u);
    EXPECT_EQ(c->racAction({0x06, 0x00, 0x01, 0x01, 0x00, 0x07}, state), 0);    // not a firmware action
    EXPECT_EQ(c->racAction({0x06, 0x00, 0x01, 0x00, 0x00, 0x03}, state), 0);    // field not selected
    EXPECT_EQ(state.resets, 0u);
    FwReply r;
    // handle returns false for each of these: an extended set, a channel request, and an unlisted
    // command in the 0x08 netfn.
    EXPECT_FALSE(c->handle(0x2E, 0x03, {0x5A, 0x1F, 0x00, 1, 0x14, 0}, state, &r));
    EXPECT_FALSE(c->handle(0x06, 0x42, {}, state, &r));
    EXPECT_FALSE(c->handle(0x08, 0x20, {}, state, &r));
}

TEST_F(SimFwUpdateTest, InjectedFaultsHitTheirCommandTheGivenNumberOfTimes) {
    std::string error;
    // Each option adds to opts. The restart below is what makes them take effect.
    for (const char* o : {"--fw-fault=phase2:status=0x84,times=1", "--fw-fault=version:cc=0xC3,times=2",
                          "--fw-fault=cancel:noresponse", "--fw-fault=status:stall=42",
                          "--fw-fault=reset:cc=0xC0,times=1"})
        ASSERT_TRUE(sim::parse_fw_option(o, &opts, &error)) << o << ": " << error;
    restart();
    // The version fault hits the first two requests only; after that, replies are normal.
    EXPECT_EQ(send(0x08, 0x13, {1}).completionCode, 0xC3);
    EXPECT_EQ(send(0x08, 0x13, {1}).completionCode, 0xC3);
    EXPECT_EQ(send(0x08, 0x13, {1}).completionCode, 0);
    // The noresponse fault has no times limit and hits this cancel, so the reply is marked not to
    // be sent.
    EXPECT_FALSE(send(0x08, 0x15).respond);

    // The stall acts only during a flash; an idle status still reports 0x86.
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{0x86}); // no flash: the stall waits
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    usb.image = makeImage(1, 41, 1);
    // The phase-two fault refuses once with completion code 0xFF and status 0x84, and the retry
    // goes through.
    FwReply refused = send(0x08, 0x11);
    EXPECT_EQ(refused.completionCode, 0xFF);
    EXPECT_EQ(refused.data, Bytes{0x84});
    EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
    // After 100 seconds the flash is long done, yet the stall keeps the status at 42.
    now += 100;
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{42});
    // The reset fault answers 0xC0 once. The next reset is accepted rather than refused with 0xD5,
    // so the flash did finish under the stall.
    EXPECT_EQ(reset(), 0xC0);
    EXPECT_EQ(reset(), 0);
}

// What comes up after the reset that follows a flash or a rollback.
TEST_F(SimFwUpdateTest, ResetBringsUpWhatTheApplyOptionSays) {
    const struct {
        const char* apply;
        Bytes current, standby, bootloader; // after the flash's reset
        Bytes rolledBack;                   // current version after a rollback's reset
    } cases[] = {
        {"all", {1, 41, 0, 1}, {1, 40, 0, 12}, {1, 2, 4, 0, 2, 0, 0x1B, 0}, {1, 40, 0, 12}},
        {"firmware", {1, 41, 0, 1}, {1, 40, 0, 12}, {1, 2, 3, 0, 2, 0, 0x1A, 0}, {1, 40, 0, 12}},
        {"none", {1, 40, 0, 12}, {1, 30, 0, 9}, {1, 2, 3, 0, 2, 0, 0x1A, 0}, {1, 40, 0, 12}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.apply);
        std::string error;
        FwUpdateOptions o;
        // Each case gets a fresh FwUpdateOptions, so one case's apply mode does not carry into the
        // next.
        ASSERT_TRUE(sim::parse_fw_option(std::string("--fw-apply=") + k.apply, &o, &error)) << error;
        opts = o;
        // opts is replaced before restart, and the state is reset from the new controller, so each
        // case starts from the default versions.
        restart();
        state = c->initialState();
        EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
        usb.image = makeImage(1, 41, 1);
        EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
        // Ten seconds lets the flash finish so the reset is not refused; the five seconds after
        // the reset end the reboot.
        now += 10;
        EXPECT_EQ(reset(), 0);
        now += 5;
        // With "firmware" the bootloader keeps its starting version instead of the image's, and
        // with "none" no version changes at all.
        EXPECT_EQ(version(1), k.current);
        EXPECT_EQ(version(0), k.standby);
        EXPECT_EQ(version(2), k.bootloader);

        EXPECT_EQ(send(0x08, 0x14).completionCode, 0);
        EXPECT_EQ(reset(), 0);
        now += 5;
        EXPECT_EQ(version(1), k.rolledBack);
    }
    std::string error;
    EXPECT_FALSE(sim::parse_fw_option("--fw-apply=some", &opts, &error));
}

// A status answered with a percentage whatever is going on, and the record of what came in.
TEST_F(SimFwUpdateTest, PercentFaultAnswersAlwaysAndRequestsAreCounted) {
    std::string error;
    // For two requests the status answers 40 whatever the state; the third falls back to the real
    // idle 0x86.
    ASSERT_TRUE(sim::parse_fw_option("--fw-fault=status:percent=40,times=2", &opts, &error)) << error;
    // percent is accepted only for status, and only up to 100.
    EXPECT_FALSE(sim::parse_fw_option("--fw-fault=phase1:percent=40", &opts, &error));
    EXPECT_FALSE(sim::parse_fw_option("--fw-fault=status:percent=101", &opts, &error));
    restart();
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{40}); // idle, yet "in progress"
    EXPECT_EQ(send(0x08, 0x12, {1}).completionCode, 0);
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{0x86});
    send(0x08, 0x15);
    send(0x06, 0x01);
    // Requests are counted by name in the state, one key per kind; status was asked three times.
    EXPECT_EQ(state.received, (std::map<std::string, unsigned>{{"status", 3}, {"cancel", 1}, {"deviceid", 1}}));

    // Silent while restarting: nothing is taken in.
    EXPECT_EQ(reset(), 0);
    FwReply r;
    EXPECT_TRUE(c->handle(0x08, 0x15, {}, state, &r));
    EXPECT_FALSE(r.respond);
    EXPECT_EQ(state.received["cancel"], 1u);

    std::map<std::string, std::string> pairs;
    // Counts are written as pairs keyed "received-" plus the name, and they read back whole.
    sim::fw_state_to_pairs(state, &pairs);
    EXPECT_EQ(pairs["received-status"], "3");
    EXPECT_EQ(sim::fw_state_from_pairs(pairs, c->initialState()).received, state.received);
}

TEST_F(SimFwUpdateTest, OptionsAreCheckedAndBadOnesNamed) {
    std::string error;
    EXPECT_TRUE(sim::parse_fw_option("--fw-current=2.5.300", &opts, &error));
    // The revision is stored high byte first: 300 is 1 × 256 + 44, giving 1 and 44.
    EXPECT_EQ(Bytes(opts.current, opts.current + 4), Bytes({2, 5, 1, 44}));
    EXPECT_TRUE(sim::parse_fw_option("--fw-flash-seconds=0.5", &opts, &error));
    EXPECT_EQ(opts.flashSeconds, 0.5);
    // Each option here is refused with a non-empty error. Among them are a version without a
    // revision, a version part over 255, a negative time, an unknown command, stall given for
    // phase1, a code over one byte, a count that is not a number, a fault with no action and an
    // unknown option.
    for (const char* bad : {"--fw-current=2.5", "--fw-current=256.1.1", "--fw-flash-seconds=-1",
                            "--fw-fault=nosuch:cc=1", "--fw-fault=phase1:stall=5",
                            "--fw-fault=status:cc=0x100", "--fw-fault=status:cc=1,times=x",
                            "--fw-fault=status", "--fw-fault=reserve:cc=1", "--fw-nothing=1"}) {
        // error is cleared each time, so the emptiness check sees only this option's message.
        error.clear();
        EXPECT_FALSE(sim::parse_fw_option(bad, &opts, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST_F(SimFwUpdateTest, StateTravelsAsTextPairsAcrossRestarts) {
    EXPECT_EQ(send(0x08, 0x10, {1}).completionCode, 0);
    usb.image = makeImage(3, 2, 1);
    EXPECT_EQ(send(0x08, 0x11).completionCode, 0);
    std::map<std::string, std::string> pairs;
    // The pairs are taken mid-flash, so they carry the flash's phase and start time.
    sim::fw_state_to_pairs(state, &pairs);

    // A new simulator process reading the pairs back sees the flash going on.
    restart();
    state = sim::fw_state_from_pairs(pairs, c->initialState());
    // Ten seconds after the original start, the reloaded state shows the flash finished, so the
    // start time came through the pairs.
    now += 10;
    EXPECT_EQ(send(0x08, 0x12, {1}).data, Bytes{100});
    EXPECT_EQ(reset(), 0);
    // The state is saved again during the reboot, and after reloading it the controller still
    // counts as rebooting.
    sim::fw_state_to_pairs(state, &pairs);
    restart();
    state = sim::fw_state_from_pairs(pairs, c->initialState());
    EXPECT_TRUE(c->rebooting(state));
    now += 5;
    EXPECT_EQ(version(1), Bytes({3, 2, 0, 1}));
    EXPECT_EQ(state.resets, 1u);

    // Values that do not read keep the base's.
    const std::map<std::string, std::string> broken = {
        {"phase", "99"}, {"current", "zz"}, {"standby", "0102"}, {"resets", "-1"}, {"flash-start", "x"}};
    // Each value that does not read is dropped, and its field keeps the base state's value.
    FwState fresh = c->initialState();
    FwState read = sim::fw_state_from_pairs(broken, fresh);
    EXPECT_EQ(read.phase, sim::FW_IDLE);
    EXPECT_EQ(Bytes(read.current, read.current + 4), Bytes({1, 40, 0, 12}));
    EXPECT_EQ(Bytes(read.standby, read.standby + 4), Bytes({1, 30, 0, 9}));
    EXPECT_EQ(read.resets, 0u);
}

} // namespace
