// The end-to-end suites' main: GoogleTest takes its own flags, and what is
// left names the program under test:
//   --emulator=WORD   a word of the command that runs it, in order (none
//                     where it runs natively)
//   --calc16=PATH     the program
//   --freestanding    it does without the C library
//   --dynamic         a dynamic loader starts it
#include <cstdio>
#include <string_view>

#include <gtest/gtest.h>

#include "calc16_command.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    test_process::program_under_test& p = test_process::under_test;
    const char* calc16 = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--emulator=")) {
            p.command.push_back(argv[i] + arg.find('=') + 1);
        } else if (arg.starts_with("--calc16=")) {
            calc16 = argv[i] + arg.find('=') + 1;
        } else if (arg == "--freestanding") {
            p.freestanding = true;
        } else if (arg == "--dynamic") {
            p.dynamic = true;
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    // A listing of the cases starts no program and needs none.
    if (calc16 == nullptr && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "%s: no --calc16=PATH: which program to test?\n", argv[0]);
        return 2;
    }
    p.command.push_back(calc16);
    return RUN_ALL_TESTS();
}
