/*
 * Dispatches the first argument to one of the commands in a fixed table, passes it the remaining
 * arguments, and returns the command's status as the process's own. General help and the version
 * are answered before the table is searched. Per-command help is answered from the table's usage
 * text without running the command. A missing or unknown command prints the general usage to
 * standard error and exits with 2.
 */
#include "Commands.h"

#include <cstdio>
#include <string_view>

namespace
{
// Printed to standard output when help is asked for, and to standard error when the command is
// missing or unknown.
constexpr const char* kUsage =
    "usage: veltmoor <command> [options]\n"
    "\n"
    "commands:\n"
    "  spaces [--tsv] [--category NAME]   list the spaces with their reverberation times\n"
    "  params [--tsv]               list every parameter: id, range and unit, default, choices\n"
    "  texts [--set ID=VALUE]...    print each parameter's value and text\n"
    "  ir [--set ID=VALUE]... [--rate HZ] [--mono-input] [--raw] -o FILE\n"
    "                               render the response of those settings\n"
    "  process IN OUT [--set ID=VALUE]... [--at TIME:ID=VALUE]... [--no-tail]\n"
    "  process IN... -o DIR/ [...]  run sound files through the reverb\n"
    "  plot [--set ID=VALUE]... [--rate HZ] -o FILE.png\n"
    "  plot --file RESPONSE -o FILE.png\n"
    "                               draw the response and its decay per octave band\n"
    "  demo [-o DIR]                six spaces on one dry phrase: WAVs, pictures, a table\n"
    "  analyse FILE... [--per-channel] [--tsv | --json]\n"
    "                               the ISO 3382 figures of response files per octave band\n"
    "  match FILE [--category NAME] the five spaces closest to a measured response\n"
    "\n"
    "ir and process also take --bits 16|24|32f, --gain DB, --normalize[=DBFS] and --quiet;\n"
    "the output's extension names its format (wav, aif, flac, ogg, w64, rf64, caf), '-' is standard\n"
    "output (WAV). Exit status: 0 done, 1 a file could not be read or written, 2 a command line\n"
    "or input the tool refuses. 'veltmoor COMMAND --help' tells more.\n";

constexpr const char* kVersion = "0.1.0";

// One row of the dispatch table: the word matched against argv[1], the function that runs it, and
// the text printed for its --help.
struct Command
{
    std::string_view name;
    int (*run) (const veltmoor::cli::Arguments&);
    const char* usage;
};

// Searched in order and matched exactly. Adding a command needs only a row here and its
// declaration beside the others; the usage text is what 'veltmoor COMMAND --help' prints.
constexpr Command kCommands[] {
    { "spaces", veltmoor::cli::listSpaces,
      "usage: veltmoor spaces [--tsv] [--category NAME]\nLists the 190 spaces, or one category's, with their "
      "numbers, category, size, device and mid-band reverberation time." },
    { "params", veltmoor::cli::listParams,
      "usage: veltmoor params [--tsv]\nLists every parameter --set takes: identifier, name, range with its unit, "
      "default, and the items of a choice with their numbers." },
    { "texts", veltmoor::cli::printTexts,
      "usage: veltmoor texts [--set ID=VALUE]...\nPrints each parameter's "
      "identifier, value and the text a host shows." },
    { "ir", veltmoor::cli::renderIr,
      "usage: veltmoor ir [--set ID=VALUE]... [--seed N] [--rate HZ] [--mono-input] [--raw] [--bits 16|24|32f]\n"
      "                   [--gain DB] [--normalize[=DBFS]] [--quiet] -o FILE\n"
      "Writes the response the plug-in would load, 32-bit float unless --bits says otherwise." },
    { "process", veltmoor::cli::processFile,
      "usage: veltmoor process IN OUT [options]   or   veltmoor process IN... -o DIR/ [options]\n"
      "options: [--set ID=VALUE]... [--at TIME:ID=VALUE]... [--seed N] [--block N] [--no-tail]\n"
      "         [--bits 16|24|32f] [--gain DB] [--normalize[=DBFS]] [--no-progress] [--quiet]\n"
      "Runs sound files through the reverb as an offline host does. IN or OUT may be '-' for standard\n"
      "input or output. --at changes a parameter on an exact sample (TIME in seconds or m:ss.sss); the\n"
      "tail is appended unless --no-tail; several inputs are written into DIR, as many at once as\n"
      "there are cores." },
    { "plot", veltmoor::cli::plotResponse,
      "usage: veltmoor plot [--set ID=VALUE]... [--rate HZ] -o FILE.png\n       veltmoor plot --file RESPONSE -o "
      "FILE.png\nDraws the response (the space's, or a file's), its decay per octave band and the decay times." },
    { "demo", veltmoor::cli::runDemo,
      "usage: veltmoor demo [-o DIR]\nRuns a dry phrase through six spaces and "
      "writes a WAV and a PNG of each (default folder out/demo)." },
    { "analyse", veltmoor::cli::analyseFiles,
      "usage: veltmoor analyse FILE... [--per-channel] [--tsv | --json]\nMeasures response files to ISO 3382-1 per "
      "octave band, 63 Hz to 8 kHz: EDT, T20, T30 (or not measurable, with the decay range found), two slopes "
      "where the decay bends, C50, C80, D50, centre time and the noise floor; all channels averaged in energy, "
      "and each alone with --per-channel." },
    { "match", veltmoor::cli::matchFile,
      "usage: veltmoor match FILE [--category NAME]\nMeasures a response file and lists the five spaces, at their "
      "defaults in either listening mode, whose decay per band and clarity come closest, with the settings that "
      "reach each. The spaces' figures are measured once and kept in the user's cache folder." },
};
} // namespace

int main (int argc, char** argv)
{
    // Having no command at all counts as bad usage: status 2, with the usage on standard error.
    if (argc < 2)
    {
        std::fputs (kUsage, stderr);
        return 2;
    }

    const std::string_view name = argv[1];
    // Help that is asked for explicitly is not an error, so it goes to standard output with status
    // 0.
    if (name == "--help" || name == "-h" || name == "help")
    {
        std::fputs (kUsage, stdout);
        return 0;
    }

    if (name == "--version")
    {
        std::printf ("veltmoor %s\n", kVersion);
        return 0;
    }

    for (const auto& command : kCommands)
        if (command.name == name)
        {
            // The command sees only the words after its own name; the program name and the command
            // word are dropped.
            const veltmoor::cli::Arguments args (argv + 2, argv + argc);
            // Only a first argument of --help or -h counts here, so "ir -o x --help" reaches
            // renderIr with --help among its options.
            if (! args.empty() && (args.front() == "--help" || args.front() == "-h"))
            {
                std::printf ("%s\n", command.usage);
                return 0;
            }
            return command.run (args);
        }

    // argv[1] is echoed as given, followed by the full usage.
    std::fprintf (stderr, "veltmoor: unknown command '%s'\n%s", argv[1], kUsage);
    return 2;
}
