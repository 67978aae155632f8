// Options, dispatch, help and the lists the shell completion asks for.
#include "cli.h"

#include "json_text.h"
#include "setting_types.h"
#include "target_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ctlcfg {

namespace {

struct Command {
    const char* name;
    const char* args;
    const char* help;
    int (*run)(const Options&, Io&);
};

const Command kCommands[] = {
    {"get", "[SECTION[.KEY]...]", "print settings (all without arguments)", cmdGet},
    {"set", "SECTION.KEY=VALUE...", "change settings (every value is checked before any is written)", cmdSet},
    {"checkout", "[-o FILE] [--secrets]", "write every readable setting as a configuration file", cmdCheckout},
    {"diff", "FILE", "show the settings in FILE that differ from the controller", cmdDiff},
    {"commit", "FILE", "write the settings of FILE that differ, read each back", cmdCommit},
    {"sel", "list|clear|time", "the System Event Log, decoded", cmdSel},
    {"sdr", "list", "the Sensor Data Records", cmdSdr},
    {"action", "NAME [N] [-y]", "run a controller action (asks first unless -y)", cmdAction},
    {"help", "[SECTION|KEY]", "this text, or the settings of a section or one key", cmdHelp},
    {"list", "keys|writable|sections|actions|commands", "names for shell completion", cmdList},
};

void printKeyHelp(FILE* f, const Key& k) {
    const Setting& s = *k.setting;
    const char* access = !k.readable() ? "write-only" : k.writable() ? "read-write" : "read-only";
    std::fprintf(f, "  %-28s %-6s %-10s %s\n", k.name.c_str(), kindName(s.type.kind), access, s.help);
    std::fprintf(f, "  %-28s %s\n", "", describeType(s.type).c_str());
}

} // namespace

void printUsage(FILE* f) {
    std::fprintf(f,
                 "Usage: ctlcfg [-H HOST[:PORT] -U USER [-E|--password-file FILE]] [--json] [-D LEVEL]\n"
                 "              [--trace FILE] COMMAND [ARGUMENTS]\n"
                 "Reads and changes the configuration of the Vantro controller through libctlcfgapi.\n\n"
                 "Commands:\n");
    for (const Command& c : kCommands) std::fprintf(f, "  %-9s %-40s %s\n", c.name, c.args, c.help);
    std::fprintf(f,
                 "\nOptions:\n"
                 "  --json        print results as JSON (same content as the text form)\n"
                 "  -D LEVEL      library trace: 0 errors (default), 1 errors and debug\n"
                 "  --trace FILE  write the library's trace to FILE (standard error without it)\n"
                 "  -y            do not ask before an action or clearing the SEL\n"
                 "  --secrets     include secret settings in get, checkout and diff\n"
                 "  -o FILE       checkout: write to FILE instead of standard output\n");
    printTargetUsage(f);
    std::fprintf(f, "\nSections:\n");
    for (const auto& s : sections()) std::fprintf(f, "  %-9s %s\n", s.first, s.second);
    std::fprintf(f, "\nActions:\n");
    for (const Action& a : allActions()) std::fprintf(f, "  %-17s %s\n", a.name, a.help);
    std::fprintf(f, "\n\"ctlcfg help SECTION\" lists the settings of a section. Exit status: 0 done, 1 the\n"
                    "controller failed, 2 bad command line, value or file, 3 diff found differences,\n"
                    "4 not confirmed.\n");
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    bool onlyWords = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (onlyWords || a.empty() || a[0] != '-' || a == "-") {
            o.words.push_back(a);
        } else if (OptionResult t = parseTargetOption(argc, argv, i, o.target, error); t != OptionResult::NotMine) {
            if (t == OptionResult::Error) return false;
        } else if (a == "--") {
            onlyWords = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "-y" || a == "--yes") {
            o.yes = true;
        } else if (a == "--secrets") {
            o.secrets = true;
        } else if (a == "-h" || a == "--help") {
            o.words.insert(o.words.begin(), "help");
        } else if (a == "-o") {
            const char* v = value("a file name");
            if (!v) return false;
            o.outFile = v;
        } else if (a == "--trace") {
            const char* v = value("a file name");
            if (!v) return false;
            o.trace.file = v;
            if (o.trace.file.size() > 254) { // the most the library keeps
                error = "--trace: the file name is longer than 254 characters";
                return false;
            }
            FILE* f = std::fopen(v, "a");
            if (f == nullptr) {
                error = std::string("--trace: cannot write ") + v + ": " + std::strerror(errno);
                return false;
            }
            std::fclose(f);
        } else if (a == "-D") {
            const char* v = value("a level (0 or 1)");
            if (!v) return false;
            if (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) {
                error = std::string("-D ") + v + ": the level is 0 (errors) or 1 (errors and debug)";
                return false;
            }
            o.trace.level = v[0] - '0';
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (o.words.empty()) {
        error = "no command given";
        return false;
    }
    if (!o.outFile.empty() && o.words[0] != "checkout") {
        error = "-o is an option of checkout";
        return false;
    }
    return true;
}

int runCommand(const Options& o, Io& io) {
    for (const Command& c : kCommands)
        if (o.words[0] == c.name) return c.run(o, io);
    std::fprintf(io.err, "ctlcfg: unknown command \"%s\"; try \"ctlcfg help\"\n", o.words[0].c_str());
    return kUsage;
}

int cmdHelp(const Options& o, Io& io) {
    if (o.words.size() < 2 && !o.json) {
        printUsage(io.out);
        return kOk;
    }
    std::vector<const Key*> keys;
    std::string bad;
    if (!selectKeys({o.words.begin() + 1, o.words.end()}, keys, bad)) {
        std::fprintf(io.err, "ctlcfg: no setting or section \"%s\"\n", bad.c_str());
        return kUsage;
    }
    if (!o.json) {
        for (const Key* k : keys) printKeyHelp(io.out, *k);
        return kOk;
    }
    // The table itself, for programs: every setting (or those asked for), and the actions.
    std::string j = "{\"settings\":[";
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& k = *keys[i];
        j += (i ? "," : "") + std::string("{\"key\":") + jsonString(k.name) +
             ",\"type\":" + jsonString(kindName(k.type().kind)) + ",\"readable\":" + (k.readable() ? "true" : "false") +
             ",\"writable\":" + (k.writable() ? "true" : "false") + ",\"allowed\":" + jsonString(describeType(k.type())) +
             ",\"help\":" + jsonString(k.setting->help) + "}";
    }
    j += "],\"actions\":[";
    for (size_t i = 0; i < allActions().size(); ++i)
        j += (i ? "," : "") + std::string("{\"name\":") + jsonString(allActions()[i].name) +
             ",\"help\":" + jsonString(allActions()[i].help) + "}";
    std::fprintf(io.out, "%s]}\n", j.c_str());
    return kOk;
}

int cmdList(const Options& o, Io& io) {
    std::string what = o.words.size() == 2 ? o.words[1] : "";
    std::vector<std::string> names;
    if (what == "keys" || what == "writable") {
        for (const Key& k : allKeys())
            if (what == "keys" || k.writable()) names.push_back(k.name);
    } else if (what == "sections") {
        for (const auto& s : sections()) names.push_back(s.first);
    } else if (what == "actions") {
        for (const Action& a : allActions()) names.push_back(a.name);
    } else if (what == "commands") {
        for (const Command& c : kCommands) names.push_back(c.name);
    } else {
        std::fprintf(io.err, "ctlcfg: list keys, writable, sections, actions or commands\n");
        return kUsage;
    }
    if (o.json) {
        std::string j = "[";
        for (size_t i = 0; i < names.size(); ++i) j += (i ? "," : "") + jsonString(names[i]);
        std::fprintf(io.out, "%s]\n", j.c_str());
    } else {
        for (const std::string& n : names) std::fprintf(io.out, "%s\n", n.c_str());
    }
    return kOk;
}

bool openController(Controller& c, const Options& o, Io& io) {
    if (!connectTarget(o.target, o.json, io)) return false;
    Failure f;
    if (c.open(f)) return true;
    // The library's note for these two ends without a line feed.
    if (f.status == RACIPMI_LIB_LOAD_FAILED || f.status == RACIPMI_AMEA_ABSENT) std::fputc('\n', io.err);
    printFailure(io, "cannot open the controller", f);
    return false;
}

void printFailure(Io& io, const std::string& what, const Failure& f) {
    std::fprintf(io.err, "ctlcfg: %s: %s\n", what.c_str(), f.text.c_str());
}

} // namespace ctlcfg
