// How the tests start the built calc16: as CALC16_COMMAND, the program to
// run and its leading arguments. Natively that is calc16 alone; for a
// target this machine can only emulate, it is the emulator, its options and
// then calc16, so each run costs one emulator start and no shell.
#pragma once

#include <cstddef>
#include <string>

#include <unistd.h>

namespace test_process {

inline constexpr const char* calc16_command[] = {CALC16_COMMAND};

// Replaces the calling process with calc16 given argv (argv[0] is passed on
// as it is, the emulator's words go between it and the rest). Safe between
// fork and exec: the argument list is built on the stack, nothing allocates.
[[noreturn]] inline void exec_calc16(const char* const argv[]) {
    constexpr std::size_t most = 64;
    const char* words[most];
    std::size_t n = 0;
    words[n++] = argv[0];
    for (std::size_t i = 1; i < std::size(calc16_command); ++i) {
        words[n++] = calc16_command[i];
    }
    for (std::size_t i = 1; argv[i] != nullptr && n < most - 1; ++i) {
        words[n++] = argv[i];
    }
    words[n] = nullptr;
    execv(calc16_command[0], const_cast<char* const*>(words));
    _exit(127);
}

// The same command as one line for /bin/sh, each word quoted.
inline std::string calc16_shell_command() {
    std::string line;
    for (const char* word : calc16_command) {
        line += line.empty() ? "'" : " '";
        line += word;
        line += "'";
    }
    return line;
}

}  // namespace test_process
