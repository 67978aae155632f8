// The controller's answers to the requests ctlcfg sends through the host library (boot
// options, chassis status, cipher suites): every read and write of those settings, each
// answer cut from the input. Nothing may read past an answer; a value read must be one the
// setting's type can print.
#include "settings_table.h"

#include <cstdlib>
#include <cstring>

namespace {

class FuzzedIo : public ctlcfg::HostIo {
public:
    FuzzedIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool command(const char*, uint8_t, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                 ctlcfg::Failure& f) override {
        if (request.size() > 33) std::abort(); // more than the host library's record carries
        uint8_t n = next();
        if (n == 0xFF) { // refused
            f = ctlcfg::Failure{};
            f.outcome = ctlcfg::Outcome::NotSupported;
            return false;
        }
        n = static_cast<uint8_t>(n % 33); // an answer fits the record
        reply.assign(data_ + at_, data_ + at_ + std::min<size_t>(n, size_ - at_));
        at_ += reply.size();
        return true;
    }
    bool lanChannel(uint8_t& channel, ctlcfg::Failure&) override {
        channel = 1;
        return true;
    }

private:
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedIo io(data, size);
    for (const ctlcfg::Key& k : ctlcfg::allKeys()) {
        if (k.setting->access != ctlcfg::Access::Host) continue;
        ctlcfg::Value v;
        ctlcfg::Failure f;
        if (k.setting->host->read(io, k.index, v, f)) {
            ctlcfg::formatValue(k.type(), v);
            if (k.setting->host->write) k.setting->host->write(io, k.index, v, f);
        }
    }
    return 0;
}
