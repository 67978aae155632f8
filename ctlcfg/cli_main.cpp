// Options, dispatch, help, the lists the shell completion asks for, and how a command stops.
#include "cli.h"

#include "json_output.h"
#include "setting_types.h"
#include "target_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef CTLCFG_TOOL_VERSION
// printVersion prints this when the build defines no version.
#define CTLCFG_TOOL_VERSION "unknown"
#endif

namespace ctlcfg {

namespace {

// One row of the command table. name is matched exactly by findCommand. args and help form the
// usage line. details is printed by "help COMMAND" only when it is not empty. run gets the parsed
// options and returns the exit status.
struct Command {
    const char* name;
    const char* args;
    const char* help;
    const char* details; // for "ctlcfg help COMMAND"
    int (*run)(const Options&, Io&);
};

// Row order is the order of the usage text, of "help --json" and of "list commands".
const Command kCommands[] = {
    {"get", "[SECTION[.KEY]...]", "print settings (all without arguments)",
     "Prints \"key = value\" lines. Settings the controller does not support are named once per group\n"
     "on standard error and are not a failure (unless --strict). Secrets only with --secrets or when\n"
     "named by their whole key.",
     cmdGet},
    {"set", "KEY=VALUE... | KEY | --json FILE|-", "change settings (every value is checked before any is written)",
     "Reads each setting first: one that already holds the value is not written (\"unchanged\").\n"
     "A secret (user.N.password, lan.kg, ...) named without \"=VALUE\" is asked for on the terminal,\n"
     "or read from standard input with --secret-stdin (one line each). --json FILE|- takes the\n"
     "settings as one JSON object {\"key\": value, ...}.",
     cmdSet},
    {"checkout", "[-o FILE] [--secrets]", "write every readable setting as a configuration file",
     "Writes nothing and exits 1 when any setting could not be read (or nothing was read); with\n"
     "-o the file is replaced only by a complete checkout, made in its folder and renamed.",
     cmdCheckout},
    {"diff", "FILE|- | --json FILE|-", "show the settings in FILE that differ from the controller",
     "Exit status 3 when something differs. Passwords cannot be read: each one given counts as a\n"
     "difference, since commit always writes it.",
     cmdDiff},
    {"commit", "FILE|- [-e KEY=VALUE]... | --json FILE|-", "write the settings of FILE that differ, read each back",
     "Reads everything first; writes what differs in table order and reads each back; stops at the\n"
     "first failure. Passwords in the file are always written. -e KEY=VALUE overrides or adds a\n"
     "line for this run. Settings this controller does not support are left out with a note;\n"
     "--skip-unsupported also leaves out lines this ctlcfg does not know and read-only settings.",
     cmdCommit},
    {"sel", "list|clear|time", "the System Event Log, decoded", "", cmdSel},
    {"sdr", "list", "the Sensor Data Records", "", cmdSdr},
    {"action", "NAME [N] [-y]", "run a controller action (asks first unless -y)", "", cmdAction},
    {"help", "[SECTION|KEY|COMMAND|ACTION]", "this text, or help on a section, setting, command or action", "",
     cmdHelp},
    {"list", "keys|writable|sections|actions|commands|values KEY", "names for shell completion", "", cmdList},
};

// A linear, case-sensitive scan. It returns nullptr when no name matches: runCommand then stops
// with a usage error, and cmdHelp goes on to actions and settings.
const Command* findCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Prints two lines per setting: name, kind, access and help, then the allowed values under an
// empty name column. A setting that is not readable is shown as write-only whatever writable()
// says.
void printKeyHelp(FILE* f, const Key& k) {
    const Setting& s = *k.setting;
    const char* access = !k.readable() ? "write-only" : k.writable() ? "read-write" : "read-only";
    std::fprintf(f, "  %-28s %-6s %-10s %s\n", k.name.c_str(), kindName(s.type.kind), access, s.help);
    std::fprintf(f, "  %-28s %s\n", "", describeType(s.type).c_str());
}

// The --trace file, opened as the library opens its own log: never through a symbolic link,
// never blocking (a FIFO), created for this user only, and only a regular file of this user.
bool openTrace(const char* path, int& fd, std::string& error) {
    // The length is checked before open(), so a name that would be refused never creates a file.
    if (std::strlen(path) > 254) { // the most the library keeps (the name it gets is /proc/self/fd/N)
        error = "--trace: the file name is longer than 254 characters";
        return false;
    }
    // O_CREAT with mode 0600 only affects a new file, and O_APPEND keeps what an existing trace
    // already holds. An existing file keeps its old mode until the fchmod below.
    fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::string("--trace: cannot write ") + path + ": " +
                (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        return false;
    }
    struct stat st;
    // The checks run on the opened descriptor, so they test the very file that will be written.
    // st_nlink > 1 refuses a file that also has another name. On failure fd goes back to -1, so
    // the caller does not see a trace as open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink > 1) {
        close(fd);
        fd = -1;
        error = std::string("--trace: ") + path + " is not a regular file of this user with one name";
        return false;
    }
    // Only group and other bits are cleared, and only on an existing file that had them. A failing
    // fchmod is not reported.
    if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
    // O_NONBLOCK is cleared once the file is known to be regular, so later trace writes behave
    // normally.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// Gives the text stored as error.kind in the JSON that stop prints. A value outside the
// enumeration falls back to "controller".
const char* stopKindName(StopKind k) {
    switch (k) {
    case StopKind::Usage: return "usage";
    case StopKind::Transport: return "transport";
    case StopKind::Controller: return "controller";
    case StopKind::File: return "file";
    case StopKind::NotSupported: return "not_supported";
    }
    return "controller";
}

} // namespace

// The same kind of mapping for read outcomes; a value outside the enumeration is reported as
// "failed".
const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Ok: return "ok";
    case Outcome::NotSupported: return "not_supported";
    case Outcome::Failed: return "failed";
    case Outcome::Transport: return "transport";
    }
    return "failed";
}

void printVersion(FILE* f) { std::fprintf(f, "ctlcfg %s\n", CTLCFG_TOOL_VERSION); }

// Prints, in order, the commands, the options, the target options, the sections, the actions and
// the exit-status legend. The exit numbers listed there must match what stop and the commands
// return.
void printUsage(FILE* f) {
    std::fprintf(f,
                 "Usage: ctlcfg [OPTIONS] COMMAND [ARGUMENTS]\n"
                 "Reads and changes the configuration of the Vantro controller through libctlcfgapi.\n\n"
                 "Commands:\n");
    for (const Command& c : kCommands) std::fprintf(f, "  %-9s %-40s %s\n", c.name, c.args, c.help);
    std::fprintf(f,
                 "\nOptions:\n"
                 "  --json             print results as one JSON object (also on failure)\n"
                 "  -D LEVEL           library trace: 0 errors (default), 1 errors and debug\n"
                 "  --trace FILE       write the library's trace to FILE (standard error without it)\n"
                 "  -y                 do not ask before an action or clearing the SEL\n"
                 "  --secrets          include secret settings in get, checkout and diff\n"
                 "  -o FILE            checkout: write to FILE instead of standard output\n"
                 "  --strict           a setting the controller does not support is a failure (exit 5)\n"
                 "  --skip-unsupported diff, commit: leave out unknown and read-only lines of the file\n"
                 "  --secret-stdin     set: read secret values named without =VALUE from standard input\n"
                 "  -e KEY=VALUE       commit: override or add a setting of the file for this run\n"
                 "  --version          print the version\n");
    printTargetUsage(f);
    std::fprintf(f, "\nSections:\n");
    for (const auto& s : sections()) std::fprintf(f, "  %-9s %s\n", s.first, s.second);
    std::fprintf(f, "\nActions:\n");
    for (const Action& a : allActions()) std::fprintf(f, "  %-17s %s\n", a.name, a.help);
    std::fprintf(f, "\n\"ctlcfg help SECTION|COMMAND|ACTION\" tells more. Exit status: 0 done, 1 the controller\n"
                    "failed or could not be reached, or a checkout is incomplete, 2 bad command line, value\n"
                    "or file, 3 diff found differences, 4 not confirmed, 5 not supported (--strict).\n");
}

// Options may stand before or after the command, and each argument that is not an option becomes a
// word, with words[0] as the command. Whether --json names an input depends on the words seen so
// far. In "ctlcfg --json set ..." the output flag is set. In "ctlcfg diff --json a.json --json"
// the first --json takes a.json as input and the second sets the output flag.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    bool onlyWords = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument even when it starts with '-', so "-o --json" writes to a file
        // named "--json". It records an error when no argument is left.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        // set, diff and commit take "--json FILE|-" as their input; elsewhere --json is the output form.
        bool takesJsonInput = !o.words.empty() &&
                              (o.words[0] == "set" || o.words[0] == "diff" || o.words[0] == "commit") &&
                              i + 1 < argc && (argv[i + 1][0] != '-' || std::strcmp(argv[i + 1], "-") == 0);
        // A word is anything not starting with '-', the empty string, a lone "-" (standard input),
        // or any argument after "--".
        if (onlyWords || a.empty() || a[0] != '-' || a == "-") {
            o.words.push_back(a);
        } else if (OptionResult t = parseTargetOption(argc, argv, i, o.target, error); t != OptionResult::NotMine) {
            if (t == OptionResult::Error) return false;
        } else if (a == "--") {
            onlyWords = true;
        } else if (a == "--json" && takesJsonInput && o.jsonInput.empty()) {
            // Consumes the file name that takesJsonInput found.
            o.jsonInput = argv[++i];
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "-y" || a == "--yes") {
            o.yes = true;
        } else if (a == "--secrets") {
            o.secrets = true;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--skip-unsupported") {
            o.skipUnsupported = true;
        } else if (a == "--secret-stdin") {
            o.secretStdin = true;
        } else if (a == "--version") {
            // Inserting at the front makes this the command wherever it appears, and the other
            // words become its arguments. For example, "ctlcfg get -h" gives {"help", "get"}, that
            // is, help on the get command.
            o.words.insert(o.words.begin(), "--version");
        } else if (a == "-h" || a == "--help") {
            o.words.insert(o.words.begin(), "help");
        } else if (a == "-o") {
            const char* v = value("a file name");
            if (!v) return false;
            o.outFile = v;
        } else if (a == "-e") {
            const char* v = value("KEY=VALUE");
            if (!v) return false;
            o.overrides.push_back(v);
        } else if (a == "--trace") {
            const char* v = value("a file name");
            if (!v) return false;
            // An open descriptor (fd >= 0) means an earlier --trace already opened a file.
            if (o.trace.fd >= 0) {
                error = "--trace is given twice";
                return false;
            }
            if (!openTrace(v, o.trace.fd, error)) return false;
        } else if (a == "-D") {
            const char* v = value("a level (0 or 1)");
            if (!v) return false;
            // Only exactly "0" or "1" is accepted; "01" or "1x" is refused. Because of that, v[0]
            // - '0' below is always 0 or 1.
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
    // These checks run after the whole loop, so the command-only options are judged against the
    // final command word, wherever they appeared. For example, "-o out get" is refused.
    if (o.words.empty()) {
        error = "no command given";
        return false;
    }
    if (!o.outFile.empty() && o.words[0] != "checkout") {
        error = "-o is an option of checkout";
        return false;
    }
    if (!o.overrides.empty() && o.words[0] != "commit") {
        error = "-e is an option of commit";
        return false;
    }
    if (o.secretStdin && o.words[0] != "set") {
        error = "--secret-stdin is an option of set";
        return false;
    }
    return true;
}

// words is not empty here, because parseOptions refuses an empty command line. "--version" is not
// in the table, so it is handled first.
int runCommand(const Options& o, Io& io) {
    if (o.words[0] == "--version") {
        printVersion(io.out);
        return kOk;
    }
    if (const Command* c = findCommand(o.words[0])) return c->run(o, io);
    return stop(o, io, StopKind::Usage, "unknown command \"" + o.words[0] + "\"; try \"ctlcfg help\"");
}

// The message always goes to standard error. With --json, an object also goes to standard output:
// partial plus an "error" member with kind and message. partial is a copy, so the caller's value
// is untouched. Usage and File return kUsage, NotSupported returns kNotSupported, and every other
// kind returns kFailed.
int stop(const Options& o, Io& io, StopKind kind, const std::string& message, nlohmann::json partial) {
    std::fprintf(io.err, "ctlcfg: %s\n", message.c_str());
    if (o.json) {
        // An "error" member can only be added to an object, so any other partial, such as an
        // array, is dropped.
        if (!partial.is_object()) partial = nlohmann::json::object();
        partial["error"] = {{"kind", stopKindName(kind)}, {"message", message}};
        printJson(io.out, partial);
    }
    switch (kind) {
    case StopKind::Usage:
    case StopKind::File: return kUsage;
    case StopKind::NotSupported: return kNotSupported;
    default: return kFailed;
    }
}

// A Transport outcome ignores what and gets a fixed prefix. NotSupported keeps its own kind and
// exit status. Any other outcome is reported as a controller failure.
int stopOnFailure(const Options& o, Io& io, const std::string& what, const Failure& f, nlohmann::json partial) {
    if (f.outcome == Outcome::Transport)
        return stop(o, io, StopKind::Transport, "cannot reach the controller: " + f.text + "; stopped", partial);
    if (f.outcome == Outcome::NotSupported)
        return stop(o, io, StopKind::NotSupported, what + ": " + f.text, partial);
    return stop(o, io, StopKind::Controller, what + ": " + f.text, partial);
}

// Without --json, no argument prints the usage. One argument is looked up first as a command, then
// as an action, then as a setting or section, so a command name wins over an action of the same
// name. With --json, command and action names are not looked up; only settings are selected, and
// every action and command is appended.
int cmdHelp(const Options& o, Io& io) {
    if (o.words.size() < 2 && !o.json) {
        printUsage(io.out);
        return kOk;
    }
    if (o.words.size() == 2 && !o.json) {
        if (const Command* c = findCommand(o.words[1])) {
            std::fprintf(io.out, "ctlcfg %s %s\n  %s\n", c->name, c->args, c->help);
            if (*c->details) std::fprintf(io.out, "\n%s\n", c->details);
            return kOk;
        }
        if (const Action* a = findAction(o.words[1])) {
            // " N" and its range appear only for an action that takes an argument (argMax > 0).
            std::fprintf(io.out, "ctlcfg action %s%s\n  %s\n", a->name, a->argMax > 0 ? " N" : "", a->help);
            if (a->argMax > 0) std::fprintf(io.out, "  N: %u to %u\n", a->argMin, a->argMax);
            std::fprintf(io.out, "  It asks before it runs unless -y is given.\n");
            return kOk;
        }
    }
    std::vector<const Key*> keys;
    std::string bad;
    // Several words, or one that is neither a command nor an action, are settings or sections; bad
    // holds the word that selectKeys rejected.
    if (!selectKeys({o.words.begin() + 1, o.words.end()}, keys, bad))
        return stop(o, io, StopKind::Usage, "no setting, section, command or action \"" + bad + "\"");
    if (!o.json) {
        for (const Key* k : keys) printKeyHelp(io.out, *k);
        return kOk;
    }
    // The table itself, for programs: every setting (or those asked for), the actions, the commands.
    nlohmann::json j = {{"settings", nlohmann::json::array()},
                        {"actions", nlohmann::json::array()},
                        {"commands", nlohmann::json::array()}};
    for (const Key* k : keys) {
        nlohmann::json row = {{"key", k->name},
                              {"type", kindName(k->type().kind)},
                              {"readable", k->readable()},
                              {"writable", k->writable()},
                              {"allowed", describeType(k->type())},
                              {"help", k->setting->help}};
        // Enumeration rows list every name, including ones set may not write. "list values" keeps
        // only the settable ones.
        if (k->type().kind == Kind::Enum) {
            nlohmann::json names = nlohmann::json::array();
            for (const EnumName& e : *k->type().names) names.push_back(e.name);
            row["values"] = names;
        }
        j["settings"].push_back(row);
    }
    for (const Action& a : allActions()) j["actions"].push_back({{"name", a.name}, {"help", a.help}});
    for (const Command& c : kCommands) j["commands"].push_back({{"name", c.name}, {"help", c.help}});
    printJson(io.out, j);
    return kOk;
}

// Each form needs an exact word count, so "list keys x" is a usage error. keys and writable share
// one loop, and writable keeps only writable keys.
int cmdList(const Options& o, Io& io) {
    std::string what = o.words.size() >= 2 ? o.words[1] : "";
    std::vector<std::string> names;
    if ((what == "keys" || what == "writable") && o.words.size() == 2) {
        for (const Key& k : allKeys())
            if (what == "keys" || k.writable()) names.push_back(k.name);
    } else if (what == "sections" && o.words.size() == 2) {
        for (const auto& s : sections()) names.push_back(s.first);
    } else if (what == "actions" && o.words.size() == 2) {
        for (const Action& a : allActions()) names.push_back(a.name);
    } else if (what == "commands" && o.words.size() == 2) {
        for (const Command& c : kCommands) names.push_back(c.name);
    } else if (what == "values" && o.words.size() == 3) {
        // The values set may write (enumerations, booleans); nothing for free-form ones.
        const Key* k = findKey(o.words[2]);
        if (k == nullptr) return stop(o, io, StopKind::Usage, "no setting \"" + o.words[2] + "\"");
        // A free-form type leaves names empty, so the command succeeds and prints nothing, or an
        // empty array with --json.
        if (k->type().kind == Kind::Bool) names = {"true", "false"};
        if (k->type().kind == Kind::Enum)
            for (const EnumName& e : *k->type().names)
                if (e.settable) names.push_back(e.name);
    } else {
        return stop(o, io, StopKind::Usage, "list keys, writable, sections, actions, commands or values KEY");
    }
    // With --json the output is {"names": [...]}; otherwise one name per line, ready for
    // completion.
    if (o.json) {
        printJson(io.out, {{"names", names}});
    } else {
        for (const std::string& n : names) std::fprintf(io.out, "%s\n", n.c_str());
    }
    return kOk;
}

// The target is connected before the controller is opened. On an open failure the error is
// reported here (as JSON too with --json) and its exit status is dropped. The caller returns its
// own status, which is kFailed in these commands.
bool openController(Controller& c, const Options& o, Io& io) {
    if (!connectTarget(o.target, o.json, io)) return false;
    Failure f;
    if (c.open(f)) return true;
    // The library's note for these two ends without a line feed.
    if (f.status == RACIPMI_LIB_LOAD_FAILED || f.status == RACIPMI_AMEA_ABSENT) std::fputc('\n', io.err);
    stopOnFailure(o, io, "cannot open the controller", f);
    return false;
}

} // namespace ctlcfg
