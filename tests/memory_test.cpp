// The freestanding build's own memcpy, memmove, memset and memcmp. This
// file is built with -fno-builtin, so that each call below is a real call,
// and the executable's own definitions are the ones called.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// 0, 1, 2, ... as bytes, so that every byte of a buffer is told apart.
std::string numbered(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i + 1);
    }
    return bytes;
}

constexpr std::size_t span = 48;

TEST(Memory, CopyWritesExactlyTheBytesAsked) {
    const std::string from = numbered(span);
    for (std::size_t n = 0; n <= span; ++n) {
        std::string to(span + 1, '\xee');
        EXPECT_EQ(memcpy(to.data(), from.data(), n), to.data());
        EXPECT_EQ(to, from.substr(0, n) + std::string(span + 1 - n, '\xee')) << n;
    }
}

TEST(Memory, MoveWithinOneBufferEitherWay) {
    const std::string before = numbered(span);
    for (std::size_t from = 0; from < span; from += 3) {
        for (std::size_t to = 0; to < span; to += 5) {
            const std::size_t n = span - std::max(from, to);
            std::string expected = before;
            expected.replace(to, n, before.substr(from, n));
            std::string moved = before;
            EXPECT_EQ(memmove(moved.data() + to, moved.data() + from, n), moved.data() + to);
            EXPECT_EQ(moved, expected) << n << " bytes from " << from << " to " << to;
        }
    }
}

TEST(Memory, SetFillsWithTheLowByte) {
    for (std::size_t n = 0; n <= span; ++n) {
        std::string to(span + 1, '\x11');
        EXPECT_EQ(memset(to.data(), 0x1AB, n), to.data());
        EXPECT_EQ(to, std::string(n, '\xab') + std::string(span + 1 - n, '\x11')) << n;
    }
}

struct compare_case {
    const char* a;
    const char* b;
    std::size_t n;
    int sign;
};

TEST(Memory, CompareByTheFirstDifferentUnsignedByte) {
    const compare_case cases[] = {
        {"", "", 0, 0},          {"abc", "abd", 2, 0},   {"abc", "abd", 3, -1},
        {"abd", "abc", 3, 1},    {"\x80", "\x7f", 1, 1}, {"\x01", "\xff", 1, -1},
        {"a\0b", "a\0c", 3, -1}, {"xyz", "xyz", 3, 0},
    };
    for (const compare_case& c : cases) {
        const int result = memcmp(c.a, c.b, c.n);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " against " << c.b;
    }
}

}  // namespace
