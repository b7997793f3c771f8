// Where the kernel starts the freestanding build: _start calls main, through
// start_main, and ends the process with exit_group and main's result.
//
// Nothing needs setting up first. The kernel maps the program with its
// static storage zeroed, the program has no constructors to run (its
// globals are constant-initialised, and the tests check that .init_array
// stays empty), and it reads no arguments or environment, which lie on the
// stack above the entry point's stack pointer; of the auxiliary vector
// beyond them, only 32-bit x86's _start reads one entry, the kernel's own
// way into system calls.

// main, by its symbol: C++ does not let the program call ::main by name.
extern "C" int program_main() asm("main");

// main is called from here, where the compiler sees the call, and not from
// _start's assembly, which link-time optimisation cannot read: it would
// drop a main that nothing it sees calls. This function is kept, and under
// its own name, for the assembly to call. A test build checks that the
// stack is aligned as the ABI wants it on entry to C++ code: a local of
// 16-byte alignment lies on a 16-byte boundary only if the stack pointer
// was where the compiler takes it to be.
extern "C" [[gnu::used, gnu::externally_visible]] int start_main() {
#if defined(CALC16_CHECK_ENTRY_ALIGNMENT)
    alignas(16) unsigned char probe[16];
    auto address = reinterpret_cast<unsigned long>(probe);
    asm("" : "+r"(address));  // the compiler may not assume the alignment it gave
    if (address % 16 != 0) {
        return 99;
    }
#endif
    return program_main();
}

// The architecture's _start, from its header: this is the one file that
// asks for it.
#define CALC16_ENTRY_POINT
#include "linux/arch.h"
