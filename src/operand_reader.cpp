#include "operand_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan.h"
#include "sys.h"

namespace {

void fail(input& in) {
    if (in.state == input_state::good) {
        in.state = input_state::failed;
    }
}

bool looks_before_consuming(const input& in) {
    return in.source == input_source::pipe || in.source == input_source::socket;
}

// One extra system call per run, and the same one for every kind of input.
void choose_source(input& in) {
    const long type = sys::file_type(in.fd);
    if (type == S_IFIFO && sys::make_pipe(in.private_pipe) == 0) {
        in.source = input_source::pipe;
    } else if (type == S_IFSOCK) {
        in.source = input_source::socket;
    } else {
        in.source = input_source::read_ahead;
    }
}

// Consumes for good n bytes of the input that were looked at and used. No
// one else reads the input meanwhile, so they are all there. From a pipe,
// more than a page goes to /dev/null by splice, with no copy; fewer bytes,
// or all of them where splicing cannot be done, are read into the buffer,
// whose copy of them is no longer needed. 0, or minus the error number.
long consume(input& in, std::size_t n) {
    constexpr std::size_t worth_splicing = 4096;
    if (in.source == input_source::pipe && in.discard == -1 && n > worth_splicing) {
        const long fd = sys::open_discard();
        in.discard = fd >= 0 ? static_cast<int>(fd) : -2;
    }
    while (n > 0) {
        const bool splicing = in.discard >= 0 && n > worth_splicing;
        const long done = splicing ? sys::splice(in.fd, in.discard, n)
                                   : sys::read(in.fd, in.data, std::min(n, in.room));
        if (done > 0) {
            n -= static_cast<std::size_t>(done);
        } else if (splicing && (done == -EINVAL || done == -ENOSYS)) {
            in.discard = -2;
        } else if (done == 0) {
            return -EIO;  // the bytes looked at are gone: someone else read them
        } else if (!sys::worth_retrying(done, in.fd, POLLIN)) {
            return done;
        }
    }
    return 0;
}

// A run that needs a second look at a pipe is a long one. Looks of up to
// 1 MiB, where a pipe holds 64 KiB by default, take a sixteenth of the system
// calls. The input's pipe is only ever grown, never shrunk, and if the system
// refuses (a per-user limit), the looks simply stay small.
void grow_pipes(input& in) {
    constexpr std::size_t big = std::size_t{1} << 20;
    in.pipes_grown = true;
    if (sys::set_pipe_capacity(in.private_pipe[1], big) < 0) {
        return;
    }
    const long capacity = sys::pipe_capacity(in.fd);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < big) {
        (void)sys::set_pipe_capacity(in.fd, big);
    }
}

// Copies the next bytes of the input pipe into the buffer without consuming
// them. tee duplicates all that the pipe holds into the private pipe, after
// the bytes owed are consumed (tee always starts at the pipe's first byte);
// the copy is then read out a buffer at a time until it is used up.
long look_into_pipe(input& in) {
    if (in.looked_ahead == 0) {
        if (in.owed > 0 && !in.pipes_grown) {
            grow_pipes(in);
        }
        if (const long failed = consume(in, in.owed); failed < 0) {
            return failed;
        }
        in.owed = 0;
        const long copied = sys::tee(in.fd, in.private_pipe[1], std::size_t{1} << 20);
        if (copied <= 0) {
            return copied;
        }
        in.looked_ahead = static_cast<std::size_t>(copied);
    }
    const std::size_t n = std::min(in.looked_ahead, in.room);
    for (std::size_t got = 0; got < n;) {
        const long done = sys::read(in.private_pipe[0], in.data + got, n - got);
        if (done > 0) {
            got += static_cast<std::size_t>(done);
        } else if (done != -EINTR) {
            return done < 0 ? done : -EIO;
        }
    }
    in.looked_ahead -= n;
    return static_cast<long>(n);
}

// The next bytes of a socket, after the bytes owed are consumed.
long look_into_socket(input& in) {
    if (const long failed = consume(in, in.owed); failed < 0) {
        return failed;
    }
    in.owed = 0;
    return sys::peek(in.fd, in.data, in.room);
}

// Up to a buffer's worth of the input, by the source's own means.
long take(input& in) {
    switch (in.source) {
    case input_source::pipe:
        return look_into_pipe(in);
    case input_source::socket:
        return look_into_socket(in);
    default:
        return sys::read(in.fd, in.data, in.room);
    }
}

// Moves a long run on to the wide buffer, between two fills, when nothing
// in the buffer is still to be used. Where the memory cannot be had, the
// run goes on in the static buffer.
void widen(input& in) {
    in.widened = true;
    if constexpr (wide_buffer_size > input_buffer_size) {
        void* const wide = sys::map_memory(wide_buffer_size);
        if (wide != nullptr) {
            in.data = static_cast<unsigned char*>(wide);
            in.room = wide_buffer_size;
        }
    }
}

// Makes sure at least one unconsumed byte is buffered. False at end of input
// or when reading fails; a failure marks the input unreadable.
bool fill(input& in) {
    if (in.pos < in.end) {
        return true;
    }
    if (in.at_end || in.state == input_state::unreadable) {
        return false;
    }
    if (in.source == input_source::undecided) {
        choose_source(in);
        in.data = in.buffer;
        in.room = sizeof in.buffer;
    }
    if (looks_before_consuming(in)) {
        in.owed += in.end;
    }
    if (in.end == in.room && !in.widened) {
        widen(in);
    }
    in.pos = 0;
    in.end = 0;
    for (;;) {
        const long n = take(in);
        if (n > 0) {
            in.end = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            in.at_end = true;
            return false;
        }
        if (looks_before_consuming(in) && in.owed == 0 && (n == -EINVAL || n == -ENOSYS)) {
            // This kernel or file cannot be looked at, and nothing is owed.
            in.source = input_source::read_ahead;
        } else if (!sys::worth_retrying(n, in.fd, POLLIN)) {
            in.state = input_state::unreadable;
            return false;
        }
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

void leave_the_rest(input& in) {
    if (looks_before_consuming(in)) {
        if (consume(in, in.owed + in.pos) < 0) {
            in.state = input_state::unreadable;
        }
        in.owed = 0;
    } else if (in.pos < in.end) {
        // ESPIPE on a terminal is the expected answer, and no other failure
        // leaves anything to do: the run's result stands either way.
        (void)sys::seek(in.fd, -static_cast<std::int64_t>(in.end - in.pos), SEEK_CUR);
    }
    in.pos = 0;
    in.end = 0;
}
