/*
 * Runs the session's receive loop on its own thread, handing each packet that the PacketReceiver
 * reads from the session's input stream to the session's request processor, in arrival order. A
 * null packet from the receiver, or any thrown error, ends the loop and calls stopSession; once a
 * stop has been requested, an error just leaves the loop without a report. stopThread only sets
 * the flag, and the flag is checked between packets, so a blocking receive must return or throw
 * first. start clears the flag, so a stopped thread can be run again.
 */
#include "session/ReceiveThread.h"

#include <cerrno>
#include <cstdio>

#include "devices/RequestProcessor.h"
#include "foundation/ZTrace.h"
#include "protocol/PacketReceiver.h"
#include "session/MEDPSession.h"

ReceiveThread::ReceiveThread(MEDPSession& owner)
    : session(&owner), receiver(std::make_unique<PacketReceiver>()) {}

ReceiveThread::~ReceiveThread() = default;

bool ReceiveThread::start() {
    stopRequested.store(false);
    return ZThread::start();
}

void ReceiveThread::stopThread() {
    ZTRACE(0, "%s Stopping\n", "ReceiveThread::stopThread");
    stopRequested.store(true);
}

void ReceiveThread::run() {
    static const char* const where = "ReceiveThread::run";
    ZTRACE(0, "%s called.\n", where);
    while (!stopRequested.load()) {
        try {
            std::unique_ptr<MEDPPacket> packet(receiver->receive(session->getInputStream()));
            if (packet) {
                session->getRequestProcessor().process(packet.get());
                continue;
            }
            ZTRACE(0, "%s EOF on packet stream.  Shutting down receive thread,\n", where);
            // The session ends here: say why on the console, not only in the trace.
            if (!session->isSilent())
                std::printf("Error: Unknown MEDP packet type 0x%04x received; ending the session.\n",
                            static_cast<unsigned>(receiver->getLastPacketType()));
            // Set before stopSession, so this pass is the last one whatever stopSession does.
            stopRequested.store(true);
            // Nobody would read the controller's requests any more: end the session, so the
            // program ends instead of sitting deaf.
            session->stopSession();
        } catch (const char* text) {
            // After a stop request, an error from the stream being shut is expected: the loop
            // leaves without a report or a second stopSession.
            if (stopRequested.load())
                break;
            ZTRACE(0, "%s const Exception: %s\n", where, text);
            if (!session->isSilent())
                std::printf("Error: %s\n", text);
            stopRequested.store(true);
            session->stopSession();
        } catch (...) {
            // errno is read first, before the trace or printf calls can change it.
            const int error = errno;
            if (stopRequested.load())
                break;
            ZTRACE(0, "%s ... Exception: %i\n", where, error);
            if (!session->isSilent()) {
                std::printf("Receive Thread Error");
                // With errno 0 the message gets no number and no newline.
                if (error != 0)
                    std::printf(" %i\n", error);
            }
            stopRequested.store(true);
            session->stopSession();
        }
    }
    ZTRACE(0, "%s stopped.\n", where);
}
