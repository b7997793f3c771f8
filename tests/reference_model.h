// An independent model of calc16, byte by byte, for the differential tests
// and the fuzzer. It shares no code with the program on purpose: it follows
// the tool's description step by step, with no buffering and no shortcuts,
// so that a fault in the fast reader cannot be mirrored here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

struct text_cursor {
    std::string_view text;
    std::size_t at = 0;  // bytes consumed so far
    bool failed = false;

    int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
};

inline bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit of base, or -1 when it is not one.
inline int digit_in_base(int c, int base) {
    int v = 99;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'z') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
        v = c - 'A' + 10;
    }
    return v < base ? v : -1;
}

// Keeps the low 16 bits of any integer, as a two's-complement value.
inline int wrap16(long long v) {
    long long low = ((v % 65536) + 65536) % 65536;
    return static_cast<int>(low >= 32768 ? low - 65536 : low);
}

// Skips blanks before an operand or the operator. False, with the read
// failed, when a read has failed before or the text ends first.
inline bool reach_next_item(text_cursor& in) {
    if (in.failed) {
        return false;
    }
    // Counted in a local: a store to in.at through the reference could
    // alias the text's bytes, and the compiler would reload both each byte.
    std::size_t at = in.at;
    while (at < in.text.size() && is_blank(static_cast<unsigned char>(in.text[at]))) {
        ++at;
    }
    in.at = at;
    in.failed = in.peek() < 0;
    return !in.failed;
}

// One operand; nothing when the read fails.
inline std::optional<int> operand(text_cursor& in) {
    if (!reach_next_item(in)) {
        return std::nullopt;
    }
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        ++in.at;
    }
    int base = 10;
    if (in.peek() == '0') {
        ++in.at;
        if (in.peek() == 'x' || in.peek() == 'X') {
            ++in.at;
            base = 16;
        } else if (digit_in_base(in.peek(), 8) >= 0) {
            base = 8;
        } else {
            return 0;
        }
    }
    if (digit_in_base(in.peek(), base) < 0) {
        in.failed = true;
        return std::nullopt;
    }
    unsigned long long accumulator = 0;  // kept to 32 bits by hand
    for (int d = digit_in_base(in.peek(), base); d >= 0; d = digit_in_base(in.peek(), base)) {
        accumulator =
            (accumulator * static_cast<unsigned>(base) + static_cast<unsigned>(d)) % 4294967296ULL;
        ++in.at;
    }
    if (negative) {
        accumulator = (4294967296ULL - accumulator) % 4294967296ULL;
    }
    return wrap16(static_cast<long long>(accumulator));
}

inline std::optional<int> operator_byte(text_cursor& in) {
    if (!reach_next_item(in)) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(in.text[in.at++]);
}

struct run_result {
    std::string output;
    int status = 0;
    std::size_t consumed = 0;

    bool operator==(const run_result&) const = default;
};

// What one run of calc16 writes, exits with and consumes, given all of its
// standard input.
inline run_result run(std::string_view input) {
    text_cursor in{input};
    const std::optional<int> x = operand(in);
    const std::optional<int> y = operand(in);
    const std::optional<int> z = operator_byte(in);
    run_result r{"", 0, in.at};
    if (!x || !y || !z) {
        return r;
    }
    long long exact = 0;
    switch (*z) {
    case '+':
        exact = *x + *y;
        break;
    case '-':
        exact = *x - *y;
        break;
    case '*':
        exact = static_cast<long long>(*x) * *y;
        break;
    case '/':
    case '%':
        if (*y == 0) {
            r.status = 1;
            return r;
        }
        exact = *z == '/' ? *x / *y : *x % *y;
        break;
    default:
        return r;
    }
    r.output = std::to_string(wrap16(exact));
    return r;
}

}  // namespace reference
