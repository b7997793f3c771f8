// Differential fuzz target: arbitrary bytes go through the real program,
// whose main is built here under another name, with standard input and
// output on in-memory files; the bytes written, the exit status and the
// bytes consumed must equal what the independent model says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "operand_reader.h"
#include "reference_model.h"

int calc16_main();
extern input standard_input;

namespace {

int must(int result, const char* what) {
    if (result < 0) {
        std::perror(what);
        std::abort();
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int in = must(memfd_create("fuzz-stdin", MFD_CLOEXEC), "memfd_create");
    static const int out = must(memfd_create("fuzz-stdout", MFD_CLOEXEC), "memfd_create");
    static const int saved_in = must(dup(STDIN_FILENO), "dup");
    static const int saved_out = must(dup(STDOUT_FILENO), "dup");

    must(ftruncate(in, 0), "ftruncate");
    if (size > 0 && pwrite(in, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    must(static_cast<int>(lseek(in, 0, SEEK_SET)), "lseek");
    must(ftruncate(out, 0), "ftruncate");
    must(static_cast<int>(lseek(out, 0, SEEK_SET)), "lseek");
    must(dup2(in, STDIN_FILENO), "dup2");
    must(dup2(out, STDOUT_FILENO), "dup2");

    // Each run starts afresh, and gives back the wide buffer a long input
    // made it map, which a process of its own would take with it.
    if (standard_input.data != nullptr && standard_input.data != standard_input.first_buffer) {
        munmap(standard_input.data, wide_buffer_size);
    }
    standard_input = input{.fd = 0, .first_buffer = standard_input.first_buffer};
    const int status = calc16_main();

    const off_t consumed = lseek(in, 0, SEEK_CUR);
    must(dup2(saved_in, STDIN_FILENO), "dup2");
    must(dup2(saved_out, STDOUT_FILENO), "dup2");
    char written[64];
    const ssize_t n = must(static_cast<int>(pread(out, written, sizeof written, 0)), "pread");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const reference::run_result expected = reference::run(input);
    const reference::run_result actual{std::string(written, static_cast<std::size_t>(n)), status,
                                       static_cast<std::size_t>(consumed)};
    if (!(actual == expected)) {
        std::fprintf(stderr,
                     "mismatch: wrote \"%s\" status %d consumed %zu; model wrote \"%s\" status %d "
                     "consumed %zu\n",
                     actual.output.c_str(), actual.status, actual.consumed, expected.output.c_str(),
                     expected.status, expected.consumed);
        std::abort();
    }
    return 0;
}
