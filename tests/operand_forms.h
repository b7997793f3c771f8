// The forms of operand the tests make at random: each a prefix and the class
// of the digits after it, the one table the generators draw from. The digits
// themselves are the model's, not the scanner's.
#pragma once

#include <string>
#include <string_view>

#include "reference_model.h"
#include "scan.h"

struct operand_form {
    std::string_view prefix;
    unsigned base;
    scan::byte_class digits;
    // Without a prefix a leading 0 would make the operand octal.
    bool may_start_with_zero;
};

inline constexpr operand_form operand_forms[] = {
    {"0x", 16, scan::byte_class::hex_digit, true},
    {"0X", 16, scan::byte_class::hex_digit, true},
    {"0", 8, scan::byte_class::octal_digit, true},
    {"", 10, scan::byte_class::decimal_digit, false},
};

// Every digit of base, in byte order, as the model reads them.
inline std::string digits_of(unsigned base) {
    std::string digits;
    for (int c = 0; c < 256; ++c) {
        if (reference::digit_in_base(c, static_cast<int>(base)) >= 0) {
            digits += static_cast<char>(c);
        }
    }
    return digits;
}

// n digits of the form, each picked by pick(how_many_to_choose_from).
template <typename Pick>
std::string random_digits(const operand_form& form, std::size_t n, Pick&& pick) {
    const std::string digits = digits_of(form.base);
    std::string run;
    run.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool first_of_a_bare_run = i == 0 && !form.may_start_with_zero;
        const std::size_t skip = first_of_a_bare_run ? 1 : 0;  // the 0
        run += digits[skip + pick(digits.size() - skip)];
    }
    return run;
}
