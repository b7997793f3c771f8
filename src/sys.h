// The system calls calc16 makes, and nothing else of the platform.
//
// Each returns what the Linux kernel returns: a count, an offset or zero
// on success, minus the error number on failure (on Windows, the nearest
// error number to the system's own error). There is no errno: the
// caller looks at the result on the line where the call is made. The
// checks at the end of this file judge what most failures leave to do: make
// the call again, or read some other way; anything else gives up. The
// reader judges six errors itself, where they mean something only to it:
// -EBADF from the seek that tries what the input is (there is no input at
// all), -EINVAL from a read of a file (opened with O_DIRECT, at an offset in
// mid-block: read from the block's start), -ENOTSOCK from a lone byte's
// receive on an input of no known kind (a pipe, then), -EBADF from the
// vmsplice that takes a lone byte of what may be a pipe (open, but no pipe:
// read it), -EMFILE from the private pipe (make room for it), and -EIO from
// a lone byte's read of a pseudo-terminal's master side (its other side has
// closed: the end of the input).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sys {

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Where a seek counts from. Every system calc16 runs on numbers them alike:
// SEEK_SET, SEEK_CUR and SEEK_END, and Windows' FILE_BEGIN, FILE_CURRENT and
// FILE_END, are 0, 1 and 2.
inline constexpr int from_start = 0;
inline constexpr int from_here = 1;
inline constexpr int from_end = 2;

// What a descriptor is waited on for.
enum class readiness : short { readable, writable };

// The kinds of file that standard input is read from in different ways.
enum class kind : long {
    file = 1,  // a regular file: it seeks
    pipe,      // a pipe or a FIFO
    socket,
    terminal,
    other,  // a device that is not a terminal (a block device seeks), a directory, anything else
};

long read(int fd, void* buffer, std::size_t n);
long write(int fd, const void* bytes, std::size_t n);
std::int64_t seek(int fd, std::int64_t offset, int whence);
// Waits, with no time limit, until fd is ready as asked.
long wait_until_ready(int fd, readiness ready);
// The kind of file fd is, as a kind's value, or minus the error number:
// -EBADF where fd is not open (the process has no such stream), or a
// refusal where the system will not say (the call missing or forbidden),
// after which the caller finds out by trying.
long kind_of(int fd);
// Whether fd is a terminal that a person types at: the terminal's own
// request succeeds on it, and it is not a pseudo-terminal's master side,
// where what a program on the other side wrote arrives as a stream.
bool is_terminal(int fd);
// Whether fd is a pseudo-terminal's master side, which has a number to tell
// (TIOCGPTN; never elsewhere than on Linux). Once every descriptor of the
// other side is closed, it hands over what is left and then answers EIO.
bool is_terminal_master(int fd);
// A pipe of the process's own, both ends close-on-exec.
long make_pipe(int (&ends)[2]);
// Closes fd (the process's own copy only; another process's stays open).
long close(int fd);
// Copies up to n bytes from the pipe from into the pipe to without consuming
// them (tee(2), Linux only: -ENOSYS elsewhere). 0 at the end of the input.
long tee(int from, int to, std::size_t n);
// How many bytes the pipe fd can hold, and a request to make that n
// (F_GETPIPE_SZ, F_SETPIPE_SZ: Linux only, -ENOSYS elsewhere).
long pipe_capacity(int fd);
long set_pipe_capacity(int fd, std::size_t n);
// Moves up to n bytes from the pipe from to to without copying them through
// the process (splice(2), Linux only: -ENOSYS elsewhere). Unlike read(2), it
// takes exactly n bytes from a packet-mode pipe (pipe2 with O_DIRECT), where
// a read shorter than a packet drops the rest of the packet.
long splice(int from, int to, std::size_t n);
// Reads up to n bytes of the pipe fd into buffer (vmsplice(2), Linux only:
// -ENOSYS elsewhere), as splice does: exactly n even from a packet-mode pipe,
// whose packet keeps its rest. -EBADF where fd is open but no pipe. Refused
// (-EINVAL) where fd is open for writing too, since vmsplice would then
// write the buffer into the pipe rather than read it.
long take_from_pipe(int fd, void* buffer, std::size_t n);
// /dev/null opened for writing, close-on-exec: somewhere to splice bytes to
// that are only to be consumed.
long open_discard();
// n bytes of fresh zeroed memory, readable and writable, for the rest of the
// run; nullptr when there is no room (the one call here that cannot answer
// minus an error number, since an address may look negative).
void* map_memory(std::size_t n);
// Reads up to n bytes from a socket without consuming them (MSG_PEEK), or
// on Windows from a pipe (PeekNamedPipe). Waits, as a read does, until
// there is something to see or the input has ended (0). Where the next
// datagram is longer than n, it answers the datagram's whole length
// instead, more than n, so that a look may be made again with room for all
// of it: a datagram is consumed whole by any read, and so must be seen
// whole first. -EMSGSIZE where the system will not tell that length.
long peek(int fd, void* buffer, std::size_t n);
// Reads up to n bytes from a socket as read(2) does, and tells where that
// took part of a longer datagram, whose rest is then lost: -EMSGSIZE.
long receive(int fd, void* buffer, std::size_t n);
// Whether fd is a stream socket, which gives up only the bytes it is asked
// for, whatever reads it. False where the system will not say.
bool is_stream_socket(int fd);
// Whether a peek at fd starts at its first byte not yet consumed, as it
// does unless a peek offset is set on the socket (SO_PEEK_OFF, Linux only:
// a peek then starts at the offset, and moves it on past what it saw; 0 is
// an offset too). False where one is set, or where the system will not say;
// true where fd is no socket, or one whose protocol has no peek offset.
// Where fd is known to be a socket (its kind said so), an answer that it is
// none (ENOTSOCK) does not say either.
bool peeks_from_the_front(int fd, bool known_socket);
// Whether a read of a pipe shorter than the packet it meets drops the rest
// of that packet, as from Linux's packet-mode pipes, rather than leaving it
// for the next read, as Windows' message-mode pipes do.
bool short_reads_drop_packets();
// Sleeps for the given number of milliseconds, or until a signal comes.
long pause(unsigned milliseconds);

// Whether a failed look or consume was refused rather than failed: the call
// is missing (an old kernel, another system), a sandbox forbids it (seccomp
// profiles answer EPERM or EACCES), or it does not apply to this kind of
// file. Nothing is lost by it, and another way of reading will do.
inline bool refused(long result) {
    return result == -ENOSYS || result == -EPERM || result == -EACCES || result == -EINVAL ||
           result == -ENOTSOCK || result == -EOPNOTSUPP;
}

// The retries of one call, until it makes progress: whether a call that
// returned result should simply be made again, after an interruption, or
// when someone else left the descriptor non-blocking, in which case it is
// first waited on as a blocking descriptor would be. The first two retries
// are made at once, so that a signal's one interruption costs nothing; a
// call that goes on answering EINTR, or EAGAIN though the system says the
// descriptor is ready, is paused on besides, 1 ms then twice as long each
// time up to 50 ms, so that nothing is ever retried in a tight loop. A read
// or a write is retried for as long as it takes: an input that is not
// ready yet may take as long as it likes. Where the pause itself cannot be
// made (refused, or interrupted every time), the retries give up instead.
class retries {
public:
    bool worth_it(long result, int fd, readiness ready) {
        if (result == -EINTR) {
            return pause_as_due();
        }
        if (result != -EAGAIN && result != -EWOULDBLOCK) {
            return false;
        }
        const long waited = wait_until_ready(fd, ready);
        if (waited < 0 && waited != -EINTR && !refused(waited)) {
            return false;
        }
        // A wait refused tells nothing of when the descriptor is ready: the
        // pause stands in for it from the first retry, and where even the
        // pause is refused nothing keeps the retries from a tight loop.
        if (pause_ms_ == 0 && refused(waited)) {
            pause_ms_ = 1;
        }
        return pause_as_due();
    }

    // The same for a call that waits for nothing (the kind of file, a
    // seek), which answers EINTR or EAGAIN again only while something keeps
    // making it (a tracer, a filter, a storm of signals): ten retries, about
    // a sixth of a second of pauses, and then no more.
    bool worth_another_try() { return tries_ < 10 && pause_as_due(); }

private:
    // The pause due before the next try, where one is: false where the pause
    // itself fails, or is cut short (EINTR) ten times in a row, which only
    // a tracer, a filter or a storm of signals keeps doing, since nothing
    // would then keep the tries apart.
    bool pause_as_due() {
        ++tries_;
        if (pause_ms_ > 0) {
            const long slept = pause(pause_ms_);
            if (slept == -EINTR) {
                if (++interrupted_pauses_ >= 10) {
                    return false;
                }
            } else if (slept < 0) {
                return false;
            } else {
                interrupted_pauses_ = 0;
            }
            pause_ms_ = pause_ms_ < 25 ? 2 * pause_ms_ : 50;
        } else if (tries_ >= 2) {
            pause_ms_ = 1;
        }
        return true;
    }

    unsigned tries_ = 0;
    unsigned pause_ms_ = 0;
    unsigned interrupted_pauses_ = 0;  // in a row
};

// Makes call, one that waits for nothing, until it answers something other
// than EINTR or EAGAIN, or its retries run out: it then counts as refused
// (-ENOSYS, as from a call the system lacks), and what it would have told is
// found out some other way, or the run fails as where it is refused.
template <typename Call>
auto retried_a_while(Call call) {
    using result_type = decltype(call());
    retries retry;
    for (;;) {
        const result_type result = call();
        if (result != -EINTR && result != -EAGAIN && result != -EWOULDBLOCK) {
            return result;
        }
        if (!retry.worth_another_try()) {
            return result_type{-ENOSYS};
        }
    }
}

}  // namespace sys
