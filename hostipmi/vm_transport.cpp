/*
 * Sends one request to the BMC through a link built in the constructor from a host:port address.
 * If the address does not parse, there is no link, and every transaction reports kNoDevice with an
 * error naming the address. A failed link transaction returns the default reply and keeps the
 * link's error text.
 */
#include "vm_transport.h"

namespace hostipmi {

VmTransport::VmTransport(const std::string& address) : address_(address) {
    std::string host;
    uint16_t port = 0;
    if (vmcodec::parseHostPort(address, host, port)) link_.reset(new vmcodec::BmcLink(host, port));
}

Reply VmTransport::transact(const Request& request, int timeoutMs) {
    Reply reply;
    if (!link_) {
        error_ = std::string(vmcodec::kBmcEnv) + "=\"" + address_ + "\" is not host:port";
        reply.status = kNoDevice;
        return reply;
    }
    vmcodec::Response rsp;
    if (link_->transact(request.netfn, request.cmd, request.data, rsp, timeoutMs) != vmcodec::BmcLink::Result::Ok) {
        error_ = "BMC " + address_ + ": " + link_->lastError() + " (" + vmcodec::kBmcEnv + "=host:port selects the BMC)";
        return reply; // a time-out, as a silent controller gives
    }
    error_.clear();
    // Completion code 0 maps to kOk; any other code c becomes kCcBase + c, so callers can still
    // tell the codes apart.
    reply.status = rsp.cc == 0 ? kOk : kCcBase + rsp.cc;
    reply.data = std::move(rsp.data);
    return reply;
}

} // namespace hostipmi
