#include "operand_reader.h"

#include <cstddef>
#include <cstdint>

#include "input.h"
#include "scan.h"

namespace {

void fail(input& in) {
    if (in.state == input_state::good) {
        in.state = input_state::failed;
    }
}

// Consumes whitespace. True when a byte that is not whitespace is next.
bool skip_whitespace(input& in) {
    while (fill(in)) {
        in.pos +=
            scan::count_leading<scan::byte_class::whitespace>(in.data + in.pos, in.data + in.end);
        if (in.pos < in.end) {
            return true;
        }
    }
    return false;
}

// Consumes a run of digits of one base, folding them into value modulo 2^32.
// False when the run is empty; the byte that ends it is not consumed.
template <scan::byte_class digits, unsigned base>
bool read_digit_run(input& in, std::uint32_t& value) {
    bool any = false;
    while (fill(in)) {
        const unsigned char* run = in.data + in.pos;
        const std::size_t n = scan::count_leading<digits>(run, in.data + in.end);
        value = scan::fold_digits<base>(value, run, n);
        in.pos += n;
        any = any || n > 0;
        if (in.pos < in.end) {
            break;
        }
    }
    return any;
}

bool next_is(input& in, unsigned char c) {
    return fill(in) && in.data[in.pos] == c;
}

bool next_is_either(input& in, unsigned char a, unsigned char b) {
    return fill(in) && (in.data[in.pos] == a || in.data[in.pos] == b);
}

}  // namespace

void read_operand(input& in, std::int16_t& target) {
    if (in.state != input_state::good || !skip_whitespace(in)) {
        return fail(in);
    }
    const bool negative = in.data[in.pos] == '-';
    if (next_is_either(in, '+', '-')) {
        ++in.pos;
    }
    std::uint32_t value = 0;
    bool has_digits = true;
    if (next_is(in, '0')) {
        ++in.pos;
        if (next_is_either(in, 'x', 'X')) {
            ++in.pos;
            has_digits = read_digit_run<scan::byte_class::hex_digit, 16>(in, value);
        } else {
            // "0" alone is a whole number; octal digits after it are optional.
            read_digit_run<scan::byte_class::octal_digit, 8>(in, value);
        }
    } else {
        has_digits = read_digit_run<scan::byte_class::decimal_digit, 10>(in, value);
    }
    if (!has_digits) {
        return fail(in);
    }
    if (in.state != input_state::good) {
        return;  // reading failed while the number was still open
    }
    if (negative) {
        value = 0U - value;
    }
    target = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

void read_operator(input& in, std::int8_t& target) {
    if (in.state != input_state::good || !skip_whitespace(in)) {
        return fail(in);
    }
    target = static_cast<std::int8_t>(in.data[in.pos]);
    ++in.pos;
}
