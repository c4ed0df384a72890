// velamar-manpage: writes the manual page of velamar-data from what
// `velamar-data --help` prints, so that the help stays the one source.
//   velamar-manpage TOOL VERSION OUT.1
// The help's shape: a "usage: ..." line; blocks separated by blank lines; a
// block headed "name:" lists entries, each starting two spaces in, its
// description after a run of two spaces or on deeper-indented lines; any
// other block is a paragraph of the description.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Text for troff: backslashes and minus signs escaped, no leading control character.
std::string Roff(const std::string& text) {
    // "\e" prints a backslash in troff, and "\-" prints a real minus sign rather than a hyphen.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line opening with '.' or '\'' would be read as a request; the zero-width "\&" keeps it as
    // text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// Only spaces are trimmed, not tabs; an all-space line gives the empty string.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Help(const std::string& tool) {
    FILE* pipe = popen(("'" + tool + "' --help").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + tool);
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
        text.append(buf, n);
    // A nonzero exit status from the tool throws, so no page is written from a failed help.
    if (pclose(pipe) != 0) throw std::runtime_error(tool + " --help failed");
    return text;
}

std::string Page(const std::string& help, const std::string& version) {
    std::vector<std::vector<std::string>> blocks(1);
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        // Blank lines close a block only when it has lines, so runs of blank lines add no empty
        // blocks; with the trailing empty block dropped, every block has a first line.
        if (Trim(line).empty()) {
            if (!blocks.back().empty()) blocks.emplace_back();
        } else {
            blocks.back().push_back(line);
        }
    }
    if (blocks.back().empty()) blocks.pop_back();
    if (blocks.empty() || blocks[0][0].rfind("usage: ", 0) != 0)
        throw std::runtime_error("the help does not start with a usage line");

    // Dropping "usage: " and taking the first word: "usage: velamar-data COMMAND ..." gives the
    // name "velamar-data".
    const std::string usage = blocks[0][0].substr(7);
    const std::string name = usage.substr(0, usage.find(' '));
    std::ostringstream description, sections;
    for (size_t b = 1; b < blocks.size(); ++b) {
        const std::vector<std::string>& block = blocks[b];
        const std::string& head = block[0];
        // A heading starts at the margin and ends in ':'; head is never empty because blank lines
        // never enter a block.
        if (head[0] != ' ' && head.back() == ':') {
            sections << ".SH " << Roff(Upper(head.substr(0, head.size() - 1))) << "\n";
            for (size_t i = 1; i < block.size(); ++i) {
                const std::string& line = block[i];
                // Entries start exactly two spaces in; line[2] exists because a line that is not
                // blank has a character after the two spaces.
                if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
                    const std::string entry = line.substr(2);
                    // "  --out FILE  where to write" gives the tag "--out FILE", bold "--out",
                    // plain " FILE", and the description "where to write".
                    const size_t gap = entry.find("  ");
                    const std::string tag = entry.substr(0, gap);
                    const size_t word = tag.find(' ');
                    sections << ".TP\n\\fB" << Roff(tag.substr(0, word)) << "\\fR"
                             << (word == std::string::npos ? "" : Roff(tag.substr(word))) << "\n";
                    if (gap != std::string::npos) sections << Roff(Trim(entry.substr(gap))) << "\n";
                } else {
                    // Deeper-indented continuations and any other lines are plain text under the
                    // current entry.
                    sections << Roff(Trim(line)) << "\n";
                }
            }
        } else {
            // Paragraphs are collected apart from the sections, so DESCRIPTION comes before every
            // named section whatever their order in the help.
            description << ".PP\n";
            for (const std::string& line : block)
                description << Roff(Trim(line)) << "\n";
        }
    }
    std::ostringstream page;
    page << ".TH " << Roff(Upper(name)) << " 1 \"\" \"velamar " << Roff(version)
         << "\" \"User Commands\"\n"
         << ".SH NAME\n"
         << Roff(name) << " \\- inspect, convert, import and export the files of Velamar\n"
         << ".SH SYNOPSIS\n"
         << "\\fB" << Roff(name) << "\\fR" << Roff(usage.substr(name.size())) << "\n"
         << ".SH DESCRIPTION\n"
         << ".B " << Roff(name) << "\n"
         << "is the command\\-line companion of\n.BR velamar (1).\n"
         << description.str() << sections.str() << ".SH SEE ALSO\n.BR velamar (1)\n";
    return page.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: velamar-manpage TOOL VERSION OUT.1\n";
        return 2;
    }
    try {
        const std::string page = Page(Help(argv[1]), argv[2]);
        std::ofstream out(argv[3], std::ios::binary);
        out << page;
        // The flush result also reports a file that could not be opened.
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "velamar-manpage: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
