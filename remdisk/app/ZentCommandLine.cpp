#include "app/ZentCommandLine.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/SecretWipe.h"
#include "foundation/ZTrace.h"

int clampedAtoi(const char* text) {
    if (!text)
        return 0;
    long long value = std::strtoll(text, nullptr, 10); // saturates at LLONG_MIN/LLONG_MAX
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

ZentCommandLine::~ZentCommandLine() { ZTRACE(0, "%s Destructor called\n", "ZentCommandLine::"); }

bool ZentCommandLine::IsSwitch(const char* token) {
    return token && token[0] == '-' && token[1] != '\0' &&
           !std::isdigit(static_cast<unsigned char>(token[1]));
}

int ZentCommandLine::SplitLine(int argc, char** argv) {
    switches.clear();
    if (!argv)
        return 0;
    std::string current;
    bool haveCurrent = false;
    for (int i = 1; i < argc; ++i) {
        const char* token = argv[i];
        if (!token)
            continue;
        if (IsSwitch(token)) {
            ZentCmdParam param;
            if (i + 1 < argc && argv[i + 1] && !IsSwitch(argv[i + 1]))
                param.values.emplace_back(argv[++i]);
            current = token;
            haveCurrent = true;
            switches.emplace(current, std::move(param)); // ignored when already present
            continue;
        }
        if (haveCurrent) {
            auto it = switches.find(current);
            if (it != switches.end())
                it->second.values.emplace_back(token);
        }
    }
    return static_cast<int>(switches.size());
}

namespace {

// The end of the argument area when the strings of argv lie one after another in it, as the
// kernel hands them to a program (null otherwise: an array put together by a caller).
char* argumentAreaEnd(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (!argv[i] || (i > 0 && argv[i] != argv[i - 1] + std::strlen(argv[i - 1]) + 1))
            return nullptr;
    }
    return argc > 0 ? argv[argc - 1] + std::strlen(argv[argc - 1]) + 1 : nullptr;
}

} // namespace

void ZentCommandLine::HideValues(int argc, char** argv, const char* name) {
    if (!argv || !name)
        return;
    char* const start = argc > 0 ? argv[0] : nullptr;
    char* const end = argumentAreaEnd(argc, argv);
    // The same walk as SplitLine: the values of a switch run up to the next switch.
    std::string shown = end ? argv[0] : "";
    bool inside = false;
    for (int i = 1; i < argc; ++i) {
        char* token = argv[i];
        if (!token)
            continue;
        if (IsSwitch(token))
            inside = std::strcmp(token, name) == 0;
        if (inside && !IsSwitch(token))
            wipeSecret(token, std::strlen(token));
        else if (end)
            shown += std::string(" ") + token;
    }
    if (!end || static_cast<size_t>(end - start) < shown.size() + 2)
        return;
    // A run of NUL bytes where the value was would still show its length in the process
    // list. The area is rewritten the way setproctitle does: the remaining words as one text,
    // and a last byte that is not NUL, on which the kernel shows that text alone.
    wipeSecret(start, static_cast<size_t>(end - start));
    std::memcpy(start, shown.c_str(), shown.size() + 1);
    end[-1] = ' ';
    for (int i = 1; i < argc; ++i)
        argv[i] = start + shown.size(); // the words are gone from their places: empty now
}

void ZentCommandLine::ForgetValues(const char* name) {
    auto it = name ? switches.find(name) : switches.end();
    if (it == switches.end())
        return;
    for (std::string& value : it->second.values)
        wipeSecret(value);
}

const ZentCmdParam* ZentCommandLine::find(const char* name) const {
    if (!name)
        return nullptr;
    auto it = switches.find(name);
    return it == switches.end() ? nullptr : &it->second;
}

bool ZentCommandLine::HasSwitch(const char* name) const { return find(name) != nullptr; }

std::string ZentCommandLine::GetArgument(const char* name, int index) const {
    const ZentCmdParam* param = find(name);
    if (!param || index < 0 || static_cast<size_t>(index) >= param->values.size())
        throw 0;
    return param->values[static_cast<size_t>(index)];
}

std::string ZentCommandLine::GetSafeArgument(const char* name, int index,
                                             const char* fallback) const {
    const ZentCmdParam* param = find(name);
    if (!param || index < 0 || static_cast<size_t>(index) >= param->values.size())
        return fallback ? fallback : "";
    return param->values[static_cast<size_t>(index)];
}

int ZentCommandLine::GetArgumentCount(const char* name) const {
    const ZentCmdParam* param = find(name);
    return param ? static_cast<int>(param->values.size()) : -1;
}

std::string ZentCommandLine::GetServerName(std::string arg) {
    size_t colon = arg.find(':');
    return colon == std::string::npos ? arg : arg.substr(0, colon);
}

int ZentCommandLine::GetServerPort(std::string arg) {
    size_t colon = arg.find(':');
    if (colon == std::string::npos)
        return 443;
    return clampedAtoi(arg.c_str() + colon + 1);
}
