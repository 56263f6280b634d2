/*
 * The texts and exit statuses that varnok-decode and the desktop program share for help, version
 * and usage errors. Each writer flushes its stream before returning.
 */
#include "common/CommandLineTexts.h"

namespace varnok {

int WriteCommandLineText(std::ostream& out, std::ostream& err, std::string_view program,
                         std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // After the flush, the stream state tells whether the whole text got out.
    if (out)
        return CommandLineExitOk;
    err << program << ": the text could not be written to standard output\n";
    err.flush();
    return CommandLineExitWriteFailed;
}

int ReportUsageProblem(std::ostream& err, std::string_view program, std::string_view problem) {
    // The problem ends in the line's own full stop, not in one of its own.
    while (!problem.empty() && (problem.back() == '.' || problem.back() == '\n'))
        problem.remove_suffix(1);
    // "no input file.\n" comes out as "varnok-decode: no input file. Try 'varnok-decode --help'."
    err << program << ": " << problem << ". Try '" << program << " --help'.\n";
    err.flush();
    return CommandLineExitUsage;
}

std::string VersionText(std::string_view program, std::string_view version) {
    std::string text(program);
    text += ' ';
    text += version;
    text += '\n';
    return text;
}

} // namespace varnok
