// The four memory functions a compiler may call on its own, for a large
// copy, zeroing or comparison, even in code that never names them. The
// freestanding build has no C library to supply them, so here they are, a
// byte at a time: calc16 moves only a few bytes with them, if any.
//
// Each loop must stay a loop: a compiler that saw it for what it is would
// turn it into a call to the very function it is in (GCC does so for
// memset at -O2). Built with -ffreestanding, neither GCC nor Clang makes
// such calls, and the tests run each function to hold them to that.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = s[i];
    }
    return to;
}

// Copies forward when the destination lies below the source and backward
// otherwise, so that no byte is overwritten before it is read.
void* memmove(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (d < s) {
        for (std::size_t i = 0; i < n; ++i) {
            d[i] = s[i];
        }
    } else {
        for (std::size_t i = n; i > 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return to;
}

void* memset(void* to, int byte, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = static_cast<unsigned char>(byte);
    }
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) {
            return p[i] < q[i] ? -1 : 1;
        }
    }
    return 0;
}

}  // extern "C"
