// calc16: reads two integers and an operator from standard input, applies
// the operator in 16-bit two's-complement arithmetic and writes the result
// in decimal, with no line end.
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "operand_reader.h"
#include "sys.h"

int calculate(input& in);

namespace {

// Writes all n bytes, going on after short writes and interruptions. A write
// that takes nothing is a failure, not progress: some devices answer 0 at
// their end, and retrying would never finish.
bool write_all(int fd, const char* p, std::size_t n) {
    sys::retries retry;
    while (n > 0) {
        const long done = sys::write(fd, p, n);
        if (done > 0) {
            p += done;
            n -= static_cast<std::size_t>(done);
            retry = {};
        } else if (!retry.worth_it(done, fd, sys::readiness::writable)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The one input of the run, on main's stack: a few words and a file's
// first read, beside the arguments and environment the kernel has put on
// its first page already, where in static storage the words would be the
// program's only initialised writable data, and cost a page of it (the
// kernel zeroes that page's tail at exec, which copies it, and the program
// writes it again), and the first read a page of the zeroed data. Its
// first buffer is the reader's (input.h), in zeroed static storage.
int main() {
    input in{.fd = sys::standard_input};
    return calculate(in);
}

// The run itself, apart from main so that the fuzz target, which runs it
// over and over, can give back what each run took.
int calculate(input& in) {
    // Zero from the start, so that nothing is ever computed from a value
    // that was never set (a failed read leaves its variable alone).
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int8_t z = 0;
    std::int16_t t = 0;

    read_operand(in, x);
    read_operand(in, y);
    read_operator(in, z);
    leave_the_rest(in);
    if (in.state == input_state::unreadable) {
        return 1;
    }
    if (in.state == input_state::failed) {
        return 0;
    }

    // The operands are promoted to int, where every exact result fits
    // (-32768 / -1 included); the conversion back keeps the low 16 bits.
    switch (z) {
    case '+':
        t = static_cast<std::int16_t>(x + y);
        break;
    case '-':
        t = static_cast<std::int16_t>(x - y);
        break;
    case '*':
        t = static_cast<std::int16_t>(x * y);
        break;
    case '/':
        if (y == 0) {
            return 1;
        }
        t = static_cast<std::int16_t>(x / y);
        break;
    case '%':
        if (y == 0) {
            return 1;
        }
        t = static_cast<std::int16_t>(x % y);
        break;
    default:
        return 0;
    }

    char text[6];  // "-32768" is the longest
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, t);
    return write_all(sys::standard_output, text, static_cast<std::size_t>(written.ptr - text)) ? 0
                                                                                               : 1;
}
