// The virtual USB device shown to a QEMU guest, against a stand-in for QEMU's QMP socket that
// records every command: the exact hot-plug and unplug commands, the image read back from the
// file the guest wrote to, and QMP refusals and a missing socket as clear failures.
#include "test_support.h"
#include "usb/qmp_usb_presenter.h"
#include "usb/tool_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// One client at a time, as QEMU's QMP server: greets, answers every command with an empty
// return (or the error configured for it), and follows device_del with DEVICE_DELETED.
class FakeQmp {
public:
    // Bind and listen happen here, and their outcome is kept in ok_ for SetUp to check. The
    // serving thread starts at once. strncpy leaves the last byte of sun_path zero.
    explicit FakeQmp(std::string path) : path_(std::move(path)) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    // serve checks stop_ at least every 50 ms, so the join returns soon. Unlinking the socket file
    // frees the path.
    ~FakeQmp() {
        stop_ = true;
        thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return ok_; }
    // Any command line that contains command gets an error carrying desc instead of an empty
    // return.
    void refuse(const std::string& command, const std::string& desc) { refuse_ = {command, desc}; }
    // The copy is taken under the lock because the serving thread appends to the list.
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> l(mu_);
        return commands_;
    }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms poll keeps the loop waking up to see stop_.
            if (poll(&p, 1, 50) != 1) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++connections_;
            // The greeting goes out on each connection before any command is read.
            say(c, "{\"QMP\": {\"version\": {\"qemu\": {\"micro\": 0, \"minor\": 2, \"major\": 7}}, \"capabilities\": [\"oob\"]}}");
            std::string buf;
            char b[1024];
            for (;;) {
                pollfd q{c, POLLIN, 0};
                // An idle connection is kept until the peer closes it or the fixture stops.
                if (poll(&q, 1, 50) == 0) {
                    if (stop_) break;
                    continue;
                }
                ssize_t n = recv(c, b, sizeof b, 0);
                if (n <= 0) break;
                buf.append(b, static_cast<size_t>(n));
                size_t nl;
                // Commands are split on newlines, with any trailing carriage return removed. Each
                // is recorded before it is answered, so commands() shows everything that arrived.
                while ((nl = buf.find('\n')) != std::string::npos) {
                    std::string line = buf.substr(0, nl);
                    buf.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    {
                        std::lock_guard<std::mutex> l(mu_);
                        commands_.push_back(line);
                    }
                    // A refused command gets only the error and no return.
                    if (!refuse_.first.empty() && line.find(refuse_.first) != std::string::npos) {
                        say(c, "{\"error\": {\"class\": \"GenericError\", \"desc\": \"" + refuse_.second + "\"}}");
                        continue;
                    }
                    // An event may come before the answer: the client must pass over it.
                    if (line.find("device_del") != std::string::npos)
                        say(c, "{\"timestamp\": {\"seconds\": 1, \"microseconds\": 2}, \"event\": \"DEVICE_DELETED\", "
                               "\"data\": {\"device\": \"vantro-usb-key\", \"path\": \"/machine/peripheral/vantro-usb-key\"}}");
                    say(c, "{\"return\": {}}");
                }
            }
            close(c);
        }
    }
    static void say(int c, const std::string& s) {
        // Replies end with CRLF. MSG_NOSIGNAL keeps a closed client from raising SIGPIPE, and the
        // send result is ignored.
        std::string line = s + "\r\n";
        (void)!send(c, line.data(), line.size(), MSG_NOSIGNAL);
    }

    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mu_;
    std::vector<std::string> commands_;
    std::pair<std::string, std::string> refuse_;
    std::thread thread_;
};

class QmpUsb : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped, not failed, when the FAT tools are missing.
        if (sim::findTool("mkfs.vfat").empty() || sim::findTool("mcopy").empty())
            GTEST_SKIP() << "needs mkfs.vfat (dosfstools) and mcopy (mtools)";
        ASSERT_TRUE(qmp.ok());
    }
    sim::QmpUsbPresenter::Options options() {
        sim::QmpUsbPresenter::Options o;
        o.qmpSocket = dir.file("qmp.sock");
        o.workDir = dir.path();
        return o;
    }
    vtest::TempDir dir;
    // Declared after dir, so dir is built first and its path is ready for the socket.
    FakeQmp qmp{dir.file("qmp.sock")};
};

TEST_F(QmpUsb, PlugsTheImageIntoTheGuestAndUnplugsItAfterReadingWhatWasCopied) {
    sim::QmpUsbPresenter usb(options());
    std::string error;
    ASSERT_TRUE(usb.present(20, &error)) << error;
    const std::string image = usb.imagePath();
    EXPECT_EQ(image, dir.file("virtual_usb.img"));
    // Presenting sends exactly three commands in order: the capabilities handshake, a raw block
    // node over the image file, then a USB storage device on that node.
    EXPECT_EQ(qmp.commands(),
              (std::vector<std::string>{
                  "{\"execute\":\"qmp_capabilities\"}",
                  "{\"execute\":\"blockdev-add\",\"arguments\":{\"driver\":\"raw\",\"node-name\":\"vantro-usb\","
                  "\"file\":{\"driver\":\"file\",\"filename\":\"" + image + "\"}}}",
                  "{\"execute\":\"device_add\",\"arguments\":{\"driver\":\"usb-storage\",\"id\":\"vantro-usb-key\","
                  "\"drive\":\"vantro-usb\",\"bus\":\"xhci.0\"}}"}));

    // The guest copies the image onto the device: that lands in the image file.
    std::vector<uint8_t> data;
    // Before anything has been copied, the read fails and the error names the file it looked for.
    EXPECT_FALSE(usb.readImage(&data, &error));
    EXPECT_NE(error.find("vantro_fw.bin could not be read"), std::string::npos) << error;
    vtest::writeFile(dir.file("fw.bin"), std::string(3000, 'F'));
    // mcopy writes the file into the FAT image, as a guest copying onto the device would.
    auto copy = sim::runTool({"mcopy", "-i", image, dir.file("fw.bin"), "::vantro_fw.bin"}, 30000, {"MTOOLS_SKIP_CHECK=1"});
    ASSERT_EQ(copy.status, 0) << copy.output;
    ASSERT_TRUE(usb.readImage(&data, &error)) << error;
    EXPECT_EQ(data, std::vector<uint8_t>(3000, 'F'));

    // Withdraw sends device_del, passes over the DEVICE_DELETED event that arrives before its
    // answer, then sends blockdev-del and removes the image file.
    usb.withdraw();
    auto all = qmp.commands();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3], "{\"execute\":\"device_del\",\"arguments\":{\"id\":\"vantro-usb-key\"}}");
    EXPECT_EQ(all[4], "{\"execute\":\"blockdev-del\",\"arguments\":{\"node-name\":\"vantro-usb\"}}");
    EXPECT_FALSE(usb.presented());
    EXPECT_FALSE(vtest::fileExists(image));
    // A second withdraw sends nothing.
    usb.withdraw(); // nothing more to do
    EXPECT_EQ(qmp.commands().size(), 5u);

    // A second update plugs a fresh device on a new connection.
    ASSERT_TRUE(usb.present(1, &error)) << error;
    // The first connection is not reused: presenting again opens a second one.
    EXPECT_EQ(qmp.connections(), 2);
}

TEST_F(QmpUsb, RefusedPlugIsReportedAndTheDriveRemoved) {
    // Set before the presenter connects, so the serving thread sees it when device_add arrives.
    qmp.refuse("device_add", "Bus 'xhci.0' not found");
    sim::QmpUsbPresenter usb(options());
    std::string error;
    EXPECT_FALSE(usb.present(4, &error));
    EXPECT_NE(error.find("Bus 'xhci.0' not found"), std::string::npos) << error;
    auto all = qmp.commands();
    // After the refused device_add, the presenter deletes the block node it added, which makes
    // four commands in all.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3], "{\"execute\":\"blockdev-del\",\"arguments\":{\"node-name\":\"vantro-usb\"}}");
    EXPECT_FALSE(usb.presented());
}

TEST_F(QmpUsb, NoQemuListeningIsAClearFailure) {
    auto o = options();
    o.qmpSocket = dir.file("nobody.sock");
    sim::QmpUsbPresenter usb(o);
    std::string error;
    EXPECT_FALSE(usb.present(4, &error));
    // The error names the socket path, and no image file is left behind.
    EXPECT_NE(error.find("cannot connect to QEMU's QMP socket " + o.qmpSocket), std::string::npos) << error;
    EXPECT_FALSE(vtest::fileExists(dir.file("virtual_usb.img")));
}

} // namespace
