// Command-line options and input paths of the benchmark programs: each names its options once, with
// their ranges and help, and gets the same parsing, errors and --help text as the others.
//
//     hs_bench::Options Cli("cleave_bench", "[FOLDER|FILE.obj ...]", "Decomposes ...");
//     Cli.Int("--threads", "N", 1, 256, Threads, "threads of the parallel runs");
//     Cli.Flag("--quick", bQuick, "smaller solids");
//     if (const int Exit = Cli.Parse(Argc, Argv, Paths); Exit >= 0) return Exit;
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace hs_bench {

class Options {
public:
    Options(std::string InProgram, std::string InOperands, std::string InAbout)
        : Program(std::move(InProgram)), Operands(std::move(InOperands)), About(std::move(InAbout))
    {
    }

    void Flag(const char* Name, bool& Out, const char* Help)
    {
        Add(Name, "", Help, [&Out](const std::string&) {
            Out = true;
            return true;
        });
    }

    // A whole number from Low to High; --name N or --name=N.
    void Int(const char* Name, const char* Value, long Low, long High, int& Out, const char* Help)
    {
        Add(Name, Value, Help, [&Out, Low, High](const std::string& Text) {
            char* End = nullptr;
            const long Parsed = std::strtol(Text.c_str(), &End, 10);
            if (Text.empty() || *End != '\0' || Parsed < Low || Parsed > High) {
                return false;
            }
            Out = static_cast<int>(Parsed);
            return true;
        });
        Entries.back().Range = "from " + std::to_string(Low) + " to " + std::to_string(High);
    }

    void Text(const char* Name, const char* Value, std::string& Out, const char* Help)
    {
        Add(Name, Value, Help, [&Out](const std::string& Text) {
            Out = Text;
            return !Text.empty();
        });
    }

    // May be given more than once; every value is kept.
    void List(const char* Name, const char* Value, std::vector<std::string>& Out, const char* Help)
    {
        Add(Name, Value, Help, [&Out](const std::string& Text) {
            Out.push_back(Text);
            return !Text.empty();
        });
    }

    void PrintUsage(FILE* Out) const
    {
        std::fprintf(Out, "Usage: %s [options] %s\n\n%s\n\n", Program.c_str(), Operands.c_str(), About.c_str());
        for (const Entry& E : Entries) {
            const std::string Left = E.Value.empty() ? E.Name : E.Name + " " + E.Value;
            std::fprintf(Out, "  %-16s %s%s%s\n", Left.c_str(), E.Help.c_str(), E.Range.empty() ? "" : ", ",
                         E.Range.c_str());
        }
        std::fprintf(Out, "  %-16s %s\n", "--help", "this text");
    }

    // -1: go on and run; otherwise the exit code (0 after --help, 2 after a usage error, told on stderr).
    // Operands (arguments that are not options) go to Positional; null: none are taken.
    int Parse(int Argc, char** Argv, std::vector<std::string>* Positional = nullptr) const
    {
        for (int I = 1; I < Argc; ++I) {
            const std::string Arg = Argv[I];
            if (Arg == "--help" || Arg == "-h") {
                PrintUsage(stdout);
                return 0;
            }
            if (Arg.size() < 2 || Arg[0] != '-') {
                if (Positional == nullptr) {
                    return Fail("takes no operand, not '" + Arg + "'");
                }
                Positional->push_back(Arg);
                continue;
            }
            const size_t Equals = Arg.find('=');
            const std::string Name = Arg.substr(0, Equals);
            const Entry* Found = nullptr;
            for (const Entry& E : Entries) {
                Found = E.Name == Name ? &E : Found;
            }
            if (Found == nullptr) {
                return Fail("unknown option '" + Arg + "'");
            }
            std::string Value;
            if (!Found->Value.empty()) {
                if (Equals != std::string::npos) {
                    Value = Arg.substr(Equals + 1);
                } else if (I + 1 < Argc) {
                    Value = Argv[++I];
                } else {
                    return Fail(Name + " needs " + Found->Value);
                }
            } else if (Equals != std::string::npos) {
                return Fail(Name + " takes no value");
            }
            if (!Found->Apply(Value)) {
                return Fail("bad value for " + Name + ": '" + Value + "'" +
                            (Found->Range.empty() ? "" : " (" + Found->Range + ")"));
            }
        }
        return -1;
    }

private:
    struct Entry {
        std::string Name;
        std::string Value; // empty: a flag
        std::string Help;
        std::string Range;
        std::function<bool(const std::string&)> Apply;
    };

    void Add(const char* Name, const char* Value, const char* Help, std::function<bool(const std::string&)> Apply)
    {
        Entries.push_back({Name, Value, Help, "", std::move(Apply)});
    }

    int Fail(const std::string& Why) const
    {
        std::fprintf(stderr, "%s: %s\n", Program.c_str(), Why.c_str());
        PrintUsage(stderr);
        return 2;
    }

    std::string Program;
    std::string Operands;
    std::string About;
    std::vector<Entry> Entries;
};

inline bool IsDirectory(const std::string& Path)
{
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

inline std::string BaseName(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The .obj files (any letter case) of a folder, sorted by name; a path that is no folder, as it is.
inline std::vector<std::string> ObjFiles(const std::string& Path)
{
    if (!IsDirectory(Path)) {
        return {Path};
    }
    std::vector<std::string> Files;
    if (DIR* Dir = opendir(Path.c_str())) {
        while (dirent* Entry = readdir(Dir)) {
            std::string Name = Entry->d_name;
            std::string Tail = Name.size() >= 4 ? Name.substr(Name.size() - 4) : "";
            std::transform(Tail.begin(), Tail.end(), Tail.begin(), [](unsigned char C) { return std::tolower(C); });
            if (Tail == ".obj" && !IsDirectory(Path + "/" + Name)) {
                Files.push_back(Path + "/" + Name);
            }
        }
        closedir(Dir);
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

} // namespace hs_bench
