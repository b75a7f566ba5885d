/*
 * Turns the scanner's command line into ScanOptions, or explains through Usage why it cannot.
 * ParseOptions walks argv once. It takes each known option at most once and consumes the following
 * argument as its value where one is needed. The single argument that is not an option becomes the
 * image. Only after the loop does it check which options go together, so their order on the line
 * never matters. FileSystemNamed gives a file-system name its canonical spelling, matching without
 * regard to case.
 */
#include "tools/scan_options.h"

#include <set>
#include <stdexcept>

#include "platform/text.h"
#include "tools/scan_output.h"

namespace {

// Only digits pass, at most 20 of them (the length of the largest 64-bit value), so a sign, a
// space or "0x" never reaches stoull, which would accept some of them. An empty text fails. Twenty
// digits above the 64-bit maximum pass the screen, and stoull then throws out_of_range, which
// becomes false.
bool ParseBytes(const std::string& text, std::uint64_t& out)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    try {
        out = std::stoull(text);
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

}  // namespace

// Error writes out any buffered standard output first, so the problem and the usage lines appear
// after whatever was printed before them.
void Usage(ScanOutput& out, const std::string& problem)
{
    out.Error("fennoway-scan: " + problem);
    out.Error("usage: fennoway-scan IMAGE [--fs FAT|FAT32|NTFS] [--offset BYTES] [--length BYTES]");
    out.Error("                     [--find PATTERN] [--restore DIR [--paths]] [--log FILE]");
    out.Error("       fennoway-scan --drives [--log FILE]");
}

// Each character is upper-cased on its own and the result is compared with the three names;
// "fat32" returns "FAT32". On no match the text is returned as typed, not upper-cased.
std::wstring FileSystemNamed(const std::wstring& given)
{
    std::wstring upper;
    for (wchar_t ch : given)
        upper += SimpleUpper(ch);
    for (const wchar_t* known : {L"FAT", L"FAT32", L"NTFS"})
        if (upper == known)
            return known;
    return given;
}

bool ParseOptions(int argc, char** argv, ScanOptions& options, ScanOutput& out)
{
    // Each option is taken once: a second value would silently replace the first.
    static const std::set<std::string> kOptions = {"--fs",      "--find", "--offset", "--length",
                                                   "--restore", "--log",  "--paths",  "--drives"};
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only names in kOptions are tracked, so a second image falls through to the
        // unexpected-argument check below.
        if (kOptions.count(arg) && !given.insert(arg).second) {
            Usage(out, arg + " is given twice");
            return false;
        }
        // Advances i past the value so the loop does not read it again. Whatever follows is taken,
        // even text starting with "--": "--log --paths" logs to a file named "--paths".
        auto value = [&](std::string& text) {
            if (i + 1 >= argc) {
                Usage(out, arg + " needs a value");
                return false;
            }
            text = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--fs" || arg == "--find") {
            if (!value(text))
                return false;
            (arg == "--fs" ? options.fileSystem : options.find) = WideFromUtf8(text);
        } else if (arg == "--offset" || arg == "--length") {
            std::uint64_t bytes = 0;
            if (!value(text))
                return false;
            if (!ParseBytes(text, bytes)) {
                Usage(out, arg + " takes a number of bytes");
                return false;
            }
            // An offset of 0 is allowed; a length of 0 is not.
            if (arg == "--length" && bytes == 0) {
                Usage(out, "--length must be more than 0");
                return false;
            }
            (arg == "--offset" ? options.offset : options.length) = bytes;
        } else if (arg == "--restore" || arg == "--log") {
            if (!value(text))
                return false;
            (arg == "--restore" ? options.restoreDir : options.logFile) = text;
        } else if (arg == "--paths") {
            options.paths = true;
        } else if (arg == "--drives") {
            options.drives = true;
        } else if (arg.rfind("--", 0) == 0 || !options.image.empty()) {
            Usage(out, "unexpected argument " + arg);
            return false;
        } else {
            options.image = arg;
        }
    }
    if (options.drives) {
        // The optionals are tested for presence, so "--offset 0" still counts as given.
        if (!options.image.empty() || options.fileSystem || options.offset || options.length || options.find ||
            options.restoreDir || options.paths) {
            Usage(out, "--drives goes with --log only");
            return false;
        }
        return true;
    }
    if (options.image.empty()) {
        Usage(out, "no image given");
        return false;
    }
    if (options.paths && !options.restoreDir) {
        Usage(out, "--paths goes with --restore");
        return false;
    }
    return true;
}
