#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "sys.h"

alignas(input_buffer_alignment) constinit unsigned char first_input_buffer[input_buffer_size];

namespace {

bool looks_before_consuming(const input& in) {
    return in.source == input_source::pipe || in.source == input_source::peek;
}

// Every seek of the input (the probe, those to a block's start, the
// give-back), asked again for a while where interrupted, as the kind is.
std::int64_t seek_input(const input& in, std::int64_t offset, int whence) {
    return sys::retried_a_while([&in, offset, whence] { return sys::seek(in.fd, offset, whence); });
}

// Whether the input seeks; where it does, its offset is noted, which the
// reads then carry forward, for the give-back at the end to be checked.
bool can_seek(input& in) {
    const std::int64_t at = seek_input(in, 0, sys::from_here);
    in.offset = at;
    return at >= 0;
}

// calc16 never writes to standard error, so where the descriptors run out
// its own copy of it makes room for the private pipe: with one free
// descriptor besides it, that is both ends.
bool open_private_pipe(input& in) {
    const long made = sys::make_pipe(in.private_pipe);
    if (made == -EMFILE && sys::close(sys::standard_error) == 0) {
        return sys::make_pipe(in.private_pipe) == 0;
    }
    return made == 0;
}

// A peek at a socket starts at its peek offset where one is set (as a
// parent may have left it), and moves the offset on past what it saw: the
// looks would see other bytes than the reads then consume. Where one is
// set, or the system will not say (ENOTSOCK, of what the kind said is a
// socket, among its ways), a stream socket is read a byte at a time, and
// any other is not read at all, since a byte received alone takes the rest
// of its datagram with it: false there. A pipe has no peek offset to ask
// for.
bool choose_peek(input& in) {
    const bool socket = in.kind == static_cast<long>(sys::kind::socket);
    if (in.kind == static_cast<long>(sys::kind::pipe) || sys::peeks_from_the_front(in.fd, socket)) {
        in.source = input_source::peek;
    } else if (sys::is_stream_socket(in.fd)) {
        in.source = input_source::exact;
    } else {
        return false;
    }
    return true;
}

// The kind of file, asked again for a while where the asking was
// interrupted or the system said to try again; after that the system will
// not tell, as where it refuses.
long kind_of_input(const input& in) {
    return sys::retried_a_while([&in] { return sys::kind_of(in.fd); });
}

// A seek first: most runs read a file, and one that seeks is read in blocks
// whatever its kind, so a seek that answers is all it needs asking (on
// Linux and Windows none answers on a pipe, a socket or a terminal).
// Otherwise the kind of file, and one more call for a pipe (a private pipe
// to look through) or a socket (a peek offset?); a file that will not seek
// is read exactly. Where the system will not tell the kind, or the kind
// says too little, the input is tried: the terminal's request, a
// pseudo-terminal master's number, then the looks, which fall back one to
// the next when refused (take_more). False when there is no input to read
// at all (a closed descriptor), which a private pipe that took the input's
// number shows, or none that can be read safely (choose_peek).
bool choose_source(input& in) {
    if (can_seek(in)) {
        in.source = input_source::file;
        return true;
    }
    const long kind = kind_of_input(in);
    in.kind = kind > 0 ? kind : 0;
    switch (kind) {
    case static_cast<long>(sys::kind::file):
        in.source = input_source::exact;
        return true;
    case static_cast<long>(sys::kind::pipe):
        in.source = open_private_pipe(in) ? input_source::pipe : input_source::peek;
        return true;
    case static_cast<long>(sys::kind::socket):
        return choose_peek(in);
    case static_cast<long>(sys::kind::terminal):
        in.source = input_source::terminal;
        return true;
    default:
        break;
    }
    if (kind < 0 && !sys::refused(kind)) {
        return false;
    }
    if (in.offset == -EBADF) {
        return false;
    }
    if (sys::is_terminal(in.fd)) {
        in.source = input_source::terminal;
    } else if (sys::is_terminal_master(in.fd)) {
        // A stream, as where the kind says "other": its EIO is its end.
        in.kind = static_cast<long>(sys::kind::other);
        in.source = input_source::exact;
    } else if (!open_private_pipe(in)) {
        return choose_peek(in);
    } else if (in.private_pipe[0] == in.fd || in.private_pipe[1] == in.fd) {
        return false;
    } else {
        in.source = input_source::pipe;
    }
    return true;
}

// The next way to look when the system refuses one: after tee, a peek (the
// input may be a socket after all), then a byte at a time. False where
// there is none left, or none that is safe.
bool fall_back(input& in) {
    switch (in.source) {
    case input_source::pipe:
        return choose_peek(in);
    case input_source::peek:
        in.source = input_source::exact;
        return true;
    default:
        return false;
    }
}

// Reads the private pipe out, all n bytes that were just put in it, into
// the buffer. All at once where it can: a read from a packet-mode pipe
// returns one packet at most, and drops the rest of it when asked for fewer
// bytes than it holds, which a read of all that is left never is. Answers
// where the last read began, which is where a packet began if there was
// more than one read; or -EIO, since what is left in the private pipe would
// be read again as new bytes: the input is unreadable.
long read_out_private_pipe(input& in, std::size_t n) {
    std::size_t last = 0;
    sys::retries retry;
    for (std::size_t got = 0; got < n;) {
        const long done = sys::read(in.private_pipe[0], in.data + got, n - got);
        if (done > 0) {
            last = got;
            got += static_cast<std::size_t>(done);
            retry = {};
        } else if (!retry.worth_it(done, in.private_pipe[0], sys::readiness::readable)) {
            return -EIO;
        }
    }
    return static_cast<long>(last);
}

// Where used bytes are spliced to: /dev/null, opened at the first consume,
// or where no descriptor is left for it, the private pipe, which each look
// leaves empty and which each splice into it is read out of again. The
// last consume of the run, where nothing was consumed before it, splices
// into the private pipe and leaves the bytes there, to go with the
// process: it takes no more than the last look put in the private pipe,
// which that look then read out, so there is room for them.
void choose_discard(input& in, bool last) {
    if (in.discard != -1) {
        return;
    }
    const long fd = last ? -1 : sys::open_discard();
    in.discard = fd >= 0 ? static_cast<int>(fd) : in.private_pipe[1];
}

// Splices up to n used bytes of the input pipe away, which takes exactly n
// even from a packet-mode pipe. How many it took: fewer than n only where
// splice is refused, which it then notes; or minus the error number.
long splice_away(input& in, std::size_t n, bool last) {
    choose_discard(in, last);
    const bool read_out = in.discard == in.private_pipe[1] && !last;
    sys::retries retry;
    std::size_t taken = 0;
    while (taken < n) {
        const long done = sys::splice(in.fd, in.discard, std::min(n - taken, in.room));
        if (done > 0) {
            taken += static_cast<std::size_t>(done);
            retry = {};
            if (read_out) {
                if (const long failed = read_out_private_pipe(in, static_cast<std::size_t>(done));
                    failed < 0) {
                    return failed;
                }
            }
        } else if (done == 0) {
            return -EIO;  // the bytes looked at are gone: someone else read them
        } else if (sys::refused(done)) {
            in.splice_refused = true;
            break;
        } else if (!retry.worth_it(done, in.fd, sys::readiness::readable)) {
            return done;
        }
    }
    return static_cast<long>(taken);
}

// Reads n used bytes into the buffer, whose copy of them is no longer
// needed. From a packet-mode pipe or a datagram socket each read takes a
// whole packet, since each look saw its packets whole, but the last of a
// run. 0, or minus the error number.
long read_away(input& in, std::size_t n) {
    sys::retries retry;
    while (n > 0) {
        const long done = sys::read(in.fd, in.data, std::min(n, in.room));
        if (done > 0) {
            n -= static_cast<std::size_t>(done);
            retry = {};
        } else if (done == 0) {
            return -EIO;  // the bytes looked at are gone: someone else read them
        } else if (!retry.worth_it(done, in.fd, sys::readiness::readable)) {
            return done;
        }
    }
    return 0;
}

// Consumes for good n bytes of the input that were looked at and used. No
// one else reads the input meanwhile, so they are all there: spliced away
// from a pipe, read where splicing cannot be done and from a socket. 0, or
// minus the error number.
long consume(input& in, std::size_t n, bool last) {
    if (n > 0 && in.source == input_source::pipe && !in.splice_refused) {
        const long spliced = splice_away(in, n, last);
        if (spliced < 0) {
            return spliced;
        }
        n -= static_cast<std::size_t>(spliced);
    }
    return read_away(in, n);
}

// Copies the next bytes of the input pipe into the buffer without consuming
// them: tee duplicates them into the private pipe, and the copy is read
// out. Never more than the buffer takes, so that each look empties the
// private pipe. A look that filled the buffer may have cut a packet short
// at its end, and a read of the bytes used would then drop the rest of it
// (where they cannot be spliced): where the copy showed packets, the last
// one is left to be looked at again, whole, by the next look.
long look_into_pipe(input& in) {
    const long copied = sys::tee(in.fd, in.private_pipe[1], in.room);
    if (copied <= 0) {
        return copied;
    }
    if (static_cast<std::size_t>(copied) > in.room) {
        return -EIO;  // more than was asked for would not fit the buffer it is read into
    }
    const long last_packet = read_out_private_pipe(in, static_cast<std::size_t>(copied));
    if (last_packet < 0) {
        return last_packet;
    }
    return static_cast<std::size_t>(copied) == in.room && last_packet > 0 ? last_packet : copied;
}

// Where a datagram does not fit the buffer: a buffer of its own, for the
// rest of the run. Datagrams larger than this are not read at all; the
// largest a Linux system sends by default is about 208 KiB.
constexpr std::size_t largest_datagram = std::size_t{1} << 20;

bool make_room_for_datagram(input& in, std::size_t n) {
    if (n > largest_datagram) {
        return false;
    }
    const std::size_t size =
        (n + input_buffer_alignment - 1) / input_buffer_alignment * input_buffer_alignment;
    void* const room = sys::map_memory(size);
    if (room == nullptr) {
        return false;
    }
    in.data = static_cast<unsigned char*>(room);
    in.room = size;
    return true;
}

// The next bytes of a socket or a Windows pipe, looked at where they are.
// A datagram is looked at whole, or not at all: a read consumes all of it,
// so none of it may go unseen.
long look_in_place(input& in) {
    const long seen = sys::peek(in.fd, in.data, in.room);
    if (seen <= 0 || static_cast<std::size_t>(seen) <= in.room) {
        return seen;
    }
    if (!make_room_for_datagram(in, static_cast<std::size_t>(seen))) {
        return -EMSGSIZE;
    }
    const long whole = sys::peek(in.fd, in.data, in.room);
    return whole > 0 && static_cast<std::size_t>(whole) > in.room ? -EMSGSIZE : whole;
}

// A file opened with O_DIRECT reads only at offsets that are a multiple of
// its block size (the buffers, their sizes and every read but the last
// already are), and refuses others with EINVAL: an earlier reader may have
// left the offset in mid-block. Read from the start of that block instead,
// and begin at the offset within it. 4 KiB is a multiple of the block size
// of nearly every device; on one with larger blocks the read still fails,
// and the input is unreadable.
long read_from_block_start(input& in, long refused) {
    constexpr std::int64_t block = input_buffer_alignment;
    const std::int64_t at = seek_input(in, 0, sys::from_here);
    if (at < 0 || at % block == 0) {
        return refused;
    }
    const std::int64_t start = at - at % block;
    if (seek_input(in, start, sys::from_start) != start) {
        return refused;
    }
    const auto skip = static_cast<std::size_t>(at - start);
    const long n = sys::read(in.fd, in.data, in.room);
    if (n >= 0 && static_cast<std::size_t>(n) > skip) {
        in.pos = skip;
        in.offset = start + n;
        return n;
    }
    // Nothing past the offset, or the read failed: leave the offset where it
    // was, and answer as the read did.
    if (seek_input(in, at, sys::from_start) != at) {
        return -EIO;
    }
    return n < 0 ? n : 0;
}

// The first buffer, from a file's first read on. Only ever where all that
// was read is used, so nothing is left behind.
void use_first_buffer(input& in) {
    in.data = first_input_buffer;
    in.room = input_buffer_size;
}

long read_file(input& in) {
    long n = sys::read(in.fd, in.data, in.room);
    if (n == -EINVAL && in.data == in.first_read) {
        // O_DIRECT, or a device that wants larger reads: nothing was read.
        use_first_buffer(in);
        n = sys::read(in.fd, in.data, in.room);
    }
    if (n > 0) {
        in.offset += n;
    }
    return n == -EINVAL ? read_from_block_start(in, n) : n;
}

// One byte of what may be a packet-mode pipe, which drops the rest of a
// packet that a read takes only part of. vmsplice takes it alone, as splice
// into the private pipe does where vmsplice is refused. Where neither can
// be done, nothing is read: a read would lose the rest of a packet, and no
// count of what the pipe holds can show that while a writer is adding to
// it. An input that is open but no pipe after all (of no known kind, and no
// socket) gives up only what is asked, and is read.
long read_one_byte_of_pipe(input& in) {
    if (!sys::short_reads_drop_packets()) {
        return sys::read(in.fd, in.data, 1);
    }
    const long taken = sys::take_from_pipe(in.fd, in.data, 1);
    if (taken == -EBADF) {
        return sys::read(in.fd, in.data, 1);
    }
    if (!sys::refused(taken)) {
        return taken;
    }
    if (in.private_pipe[0] < 0 || in.splice_refused) {
        return -EIO;
    }
    const long moved = sys::splice(in.fd, in.private_pipe[1], 1);
    if (moved == 1) {
        return read_out_private_pipe(in, 1) < 0 ? -EIO : 1;
    }
    if (sys::refused(moved)) {
        in.splice_refused = true;
        return -EIO;
    }
    return moved;
}

// One byte of what may be a datagram socket, which drops the rest of a
// datagram that a read takes only part of: recvmsg tells when it did
// (-EMSGSIZE). Where that is refused, only a stream socket may be read.
long read_one_byte_of_socket(input& in) {
    const long n = sys::receive(in.fd, in.data, 1);
    if (n == -ENOTSOCK || !sys::refused(n)) {
        return n;
    }
    return sys::is_stream_socket(in.fd) ? sys::read(in.fd, in.data, 1) : -EIO;
}

// One byte, where the input can be neither looked at nor given back: a
// read of it takes nothing that is not used, but from a packet-mode pipe or
// a datagram socket it takes the rest of the packet with it, which must
// show. Files and devices only ever give up what is asked.
long read_one_byte(input& in) {
    switch (in.kind) {
    case static_cast<long>(sys::kind::pipe):
        return read_one_byte_of_pipe(in);
    case static_cast<long>(sys::kind::socket):
        return read_one_byte_of_socket(in);
    case 0: {
        // No kind known: a socket says so by answering, and anything else
        // may be a pipe.
        const long n = read_one_byte_of_socket(in);
        if (n != -ENOTSOCK) {
            return n;
        }
        in.kind = static_cast<long>(sys::kind::pipe);
        return read_one_byte_of_pipe(in);
    }
    default: {
        // A pseudo-terminal's master side answers EIO where a pipe would
        // answer 0: once the other side has closed, and what it wrote is
        // all read. Anywhere else EIO is a failure.
        const long n = sys::read(in.fd, in.data, 1);
        return n == -EIO && sys::is_terminal_master(in.fd) ? 0 : n;
    }
    }
}

// Up to a buffer's worth of the input, by the source's own means.
long take(input& in) {
    switch (in.source) {
    case input_source::file:
        return read_file(in);
    case input_source::pipe:
        return look_into_pipe(in);
    case input_source::peek:
        return look_in_place(in);
    case input_source::exact:
        return read_one_byte(in);
    default:
        return sys::read(in.fd, in.data, in.room);
    }
}

// Moves a long run on to the wide buffer, between two fills, when nothing
// in the buffer is still to be used; never to a smaller one than it has (a
// datagram's own may be larger). Where the memory cannot be had, the run
// goes on in the buffer it has.
void widen(input& in) {
    if (wide_buffer_size > in.room) {
        void* const wide = sys::map_memory(wide_buffer_size);
        if (wide != nullptr) {
            in.data = static_cast<unsigned char*>(wide);
            in.room = wide_buffer_size;
        }
    }
}

// A long run through a pipe looks a wide buffer at a time, so the private
// pipe must hold that much, where a pipe holds 64 KiB by default; and the
// input's pipe is asked to hold 1 MiB, which lets its writer run that far
// ahead between looks. Pipes are only ever grown, never shrunk, and if the
// system refuses (a per-user limit), the looks simply stay small.
void grow_pipes(input& in) {
    constexpr std::size_t big = std::size_t{1} << 20;
    const long looks = sys::pipe_capacity(in.private_pipe[1]);
    if (looks >= 0 && static_cast<std::size_t>(looks) < in.room) {
        (void)sys::set_pipe_capacity(in.private_pipe[1], in.room);
    }
    const long capacity = sys::pipe_capacity(in.fd);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < big) {
        (void)sys::set_pipe_capacity(in.fd, big);
    }
}

// A first buffer's worth of input taken shows a long input; only then is it
// worth more memory and bigger pipes.
void begin_long_run(input& in) {
    in.long_run = true;
    widen(in);
    if (in.source == input_source::pipe) {
        grow_pipes(in);
    }
}

// Takes the next bytes into the buffer, by the source's own means, falling
// back to the next way where one is refused: nothing is lost by it, since
// what was used is consumed before each look. False at the end of the
// input or where reading fails.
bool take_more(input& in) {
    sys::retries retry;
    for (;;) {
        const long n = take(in);
        if (n > 0) {
            in.end = static_cast<std::size_t>(n);
            if (!in.long_run) {
                in.taken += in.end;
            }
            return true;
        }
        if (n == 0) {
            in.at_end = true;
            return false;
        }
        if (sys::refused(n) && fall_back(in)) {
            continue;
        }
        if (!retry.worth_it(n, in.fd, sys::readiness::readable)) {
            in.state = input_state::unreadable;
            return false;
        }
    }
}

// Seeks back over what was read ahead and not used. The seek must land
// just after the last byte used: one that answers anywhere else (a file
// that seeks without moving, such as an eventfd, or an offset someone else
// moved meanwhile) leaves the input where no one can tell.
bool give_back(input& in) {
    const auto ahead = static_cast<std::int64_t>(in.end - in.pos);
    const std::int64_t at = seek_input(in, -ahead, sys::from_here);
    return at >= 0 && at == in.offset - ahead;
}

}  // namespace

bool refill(input& in) {
    if (in.at_end || in.state == input_state::unreadable) {
        return false;
    }
    if (in.source == input_source::undecided) {
        if (!choose_source(in)) {
            in.state = input_state::unreadable;
            return false;
        }
        if (in.source == input_source::file) {
            in.data = in.first_read;
            in.room = first_read_size;
        } else {
            use_first_buffer(in);
        }
    } else if (in.data == in.first_read) {
        use_first_buffer(in);
    }
    // All that was looked at is used: consumed before the next look, which
    // starts at the input's first byte.
    if (looks_before_consuming(in) && consume(in, in.end, false) < 0) {
        in.state = input_state::unreadable;
        return false;
    }
    if (!in.long_run && in.taken >= input_buffer_size) {
        begin_long_run(in);
    }
    in.pos = 0;
    in.end = 0;
    return take_more(in);
}

void leave_the_rest(input& in) {
    if (in.state == input_state::unreadable) {
        return;  // where the input stands is not known: nothing more is taken
    }
    switch (in.source) {
    case input_source::pipe:
    case input_source::peek:
        if (consume(in, in.pos, true) < 0) {
            in.state = input_state::unreadable;
        }
        break;
    case input_source::file:
        if (in.pos < in.end && !give_back(in)) {
            in.state = input_state::unreadable;
        }
        break;
    default:
        break;  // a terminal's line goes; read byte by byte, nothing is left over
    }
    in.pos = 0;
    in.end = 0;
}
