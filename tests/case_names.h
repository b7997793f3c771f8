// Names for the rows of a table of cases, readable and the same on every
// run, and the row's text printed so that a failure says which row it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_names {

// text with every byte outside printable ASCII, and the quote and backslash,
// written as a C escape: what a failure message shows of an input.
inline std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= ' ' && c < 127) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + '"';
}

// A test name for row index of a table whose row holds text: the index keeps
// it unique, and the text, with the bytes a name cannot hold spelt out,
// tells a reader which row it is.
inline std::string case_name(std::size_t index, std::string_view text) {
    std::string name = std::to_string(index) + '_';
    for (const char ch : text.substr(0, 24)) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            name += ch;
            continue;
        }
        name += '_';
        switch (c) {
        case ' ':
            break;
        case '+':
            name += "plus";
            break;
        case '-':
            name += "minus";
            break;
        case '*':
            name += "times";
            break;
        case '/':
            name += "slash";
            break;
        case '%':
            name += "percent";
            break;
        case '.':
            name += "dot";
            break;
        case '\n':
            name += "nl";
            break;
        case '\t':
            name += "tab";
            break;
        default:
            name += 'x';
            name += "0123456789abcdef"[c >> 4];
            name += "0123456789abcdef"[c & 15];
        }
    }
    if (text.empty()) {
        name += "empty";
    }
    return name;
}

}  // namespace test_names
