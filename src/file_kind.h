// The kind of file that a mode's type bits, as fstat or statx give them,
// say a descriptor is: one answer for both Unix platform layers.
//
// The type bits are numbered alike on every Unix-like system calc16 runs on
// (the C library build checks them against <sys/stat.h>'s), and are named
// here because the freestanding layer cannot include that header beside
// the kernel's own struct stat.
#pragma once

#include "sys.h"

namespace sys {

namespace mode_type {
inline constexpr unsigned mask = 0170000;  // S_IFMT
inline constexpr unsigned socket = 0140000;
inline constexpr unsigned regular = 0100000;
inline constexpr unsigned character_device = 0020000;
inline constexpr unsigned fifo = 0010000;
}  // namespace mode_type

inline kind kind_from_mode(unsigned mode, int fd) {
    switch (mode & mode_type::mask) {
    case mode_type::regular:
        return kind::file;
    case mode_type::fifo:
        return kind::pipe;
    case mode_type::socket:
        return kind::socket;
    case mode_type::character_device:
        return is_terminal(fd) ? kind::terminal : kind::other;
    default:  // a block device among them, which the reader finds it can seek

        return kind::other;
    }
}

}  // namespace sys
