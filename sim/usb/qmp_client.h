// A QEMU Machine Protocol client over QEMU's unix socket (-qmp unix:SOCK,server=on,wait=off):
// JSON objects one per line; the server greets, the client sends qmp_capabilities, then each
// command is answered by {"return": ...} or {"error": {"desc": ...}}, with events ({"event":
// NAME, ...}) in between. Only as much JSON is read as these replies need.
#pragma once

#include <string>
#include <vector>

namespace sim {

class QmpClient {
public:
    QmpClient() = default;
    ~QmpClient() { close(); }
    QmpClient(const QmpClient&) = delete;
    QmpClient& operator=(const QmpClient&) = delete;

    // Connects, reads the greeting and leaves capabilities negotiation mode.
    bool connect(const std::string& socketPath, std::string* error);
    // Sends one command (a JSON object, "execute" and its "arguments") and waits for its answer.
    bool execute(const std::string& command, std::string* error);
    // Waits for an event of this name with this text in it (seen already, or still to come).
    bool awaitEvent(const std::string& name, const std::string& containing, int timeoutMs);
    void close();
    bool connected() const { return fd_ >= 0; }

    // A JSON string literal of text.
    static std::string quote(const std::string& text);

private:
    bool readLine(std::string* line, int timeoutMs);

    int fd_ = -1;
    int timeoutMs_ = 5000;
    std::string buffer_;
    std::vector<std::string> events_;
};

} // namespace sim
