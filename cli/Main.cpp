#include "Commands.h"

#include <cstdio>
#include <string_view>

namespace
{
constexpr const char* kUsage = "usage: veltmoor <command> [options]\n"
                               "\n"
                               "commands:\n"
                               "  spaces [--tsv]               list the 190 spaces with their reverberation times\n"
                               "  texts [--set ID=VALUE]...    print each parameter's value and text\n"
                               "  ir [--set ID=VALUE]... [--rate HZ] [--mono-input] [--raw] -o FILE.wav\n"
                               "                               render the response of those settings as float WAV\n"
                               "  process IN OUT [--set ID=VALUE]... [--at SECONDS:ID=VALUE]... [--block N]\n"
                               "          [--bits 16|24|32f] [--no-tail] [--quiet]\n"
                               "                               run a WAV or AIFF file through the reverb\n";

struct Command
{
    std::string_view name;
    int (*run) (const veltmoor::cli::Arguments&);
};

constexpr Command kCommands[] { { "spaces", veltmoor::cli::listSpaces },
                                { "texts", veltmoor::cli::printTexts },
                                { "ir", veltmoor::cli::renderIr },
                                { "process", veltmoor::cli::processFile } };
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs (kUsage, stderr);
        return 2;
    }

    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help")
    {
        std::fputs (kUsage, stdout);
        return 0;
    }

    for (const auto& command : kCommands)
        if (command.name == name)
            return command.run (veltmoor::cli::Arguments (argv + 2, argv + argc));

    std::fprintf (stderr, "veltmoor: unknown command '%s'\n%s", argv[1], kUsage);
    return 2;
}
