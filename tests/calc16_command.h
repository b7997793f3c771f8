// How the tests start the built calc16: the program under test is named on
// the suite's command line (tests/end_to_end_main.cpp), so one build of a
// suite serves every build of the program, and, for a target this machine
// can only emulate, the suite itself runs natively with only calc16 under
// the emulator. Each run costs one emulator start and no shell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <unistd.h>

namespace test_process {

struct program_under_test {
    // The emulator and its options, if any, then calc16.
    std::vector<const char*> command;
    // It does without the C library, and only so starts in the tightest
    // address space.
    bool freestanding = false;
    // A dynamic loader starts it, and needs descriptors of its own.
    bool dynamic = false;
};

inline program_under_test under_test;

// Limits and filters set for the child bind the emulator there, not calc16.
inline bool under_emulator() {
    return under_test.command.size() > 1;
}

// Replaces the calling process with calc16 given argv (argv[0] is passed on
// as it is, the emulator's words go between it and the rest). Safe between
// fork and exec: the argument list is built on the stack, nothing allocates.
[[noreturn]] inline void exec_calc16(const char* const argv[]) {
    constexpr std::size_t most = 64;
    const char* words[most];
    std::size_t n = 0;
    words[n++] = argv[0];
    for (std::size_t i = 1; i < under_test.command.size() && n < most - 1; ++i) {
        words[n++] = under_test.command[i];
    }
    for (std::size_t i = 1; argv[i] != nullptr && n < most - 1; ++i) {
        words[n++] = argv[i];
    }
    words[n] = nullptr;
    execv(under_test.command[0], const_cast<char* const*>(words));
    _exit(127);
}

// The same command as one line for /bin/sh, each word quoted.
inline std::string calc16_shell_command() {
    std::string line;
    for (const char* word : under_test.command) {
        line += line.empty() ? "'" : " '";
        line += word;
        line += "'";
    }
    return line;
}

}  // namespace test_process
