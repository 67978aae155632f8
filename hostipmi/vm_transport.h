// Test builds only: the VM-protocol TCP link to a BMC named by VANTRO_BMC ("host:port"), as
// ipmi_sim and vantro-sim serve it. It carries requests to the controller only.
#pragma once

#include "bmc_link.h"
#include "ipmi_codes.h"
#include "ipmi_transport.h"

#include <memory>

namespace hostipmi {

class VmTransport : public Transport {
public:
    explicit VmTransport(const std::string& address);
    Reply transact(const Request& request, int timeoutMs) override;
    uint8_t controllerAddress() override { return kBmcSlaveAddress; }
    std::string lastError() const override { return error_; }

private:
    std::string address_;
    std::unique_ptr<vmcodec::BmcLink> link_; // none when the address does not read
    std::string error_;
};

} // namespace hostipmi
