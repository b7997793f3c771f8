// A seccomp filter of the tests' own, which refuses chosen system calls to
// the program they start: built in the test process, installed in the
// child between fork and exec.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_seccomp {

// A call refused with an error number: every such call, or only those
// whose arguments meet up to two conditions, each on an argument's low 32
// bits (equal to a value, or with unequal, different from it), which is
// all the tests need to tell one descriptor, offset or count from another.
struct condition {
    int arg = -1;  // none
    std::uint32_t value = 0;
    bool unequal = false;
};
struct refusal {
    long call;
    int error;
    condition first{};
    condition second{};
};
using refusals = std::vector<refusal>;

// The calls that tell the kind of a file: the program's own and those the C
// library makes for fstat(2), on every architecture the tests build for.
// Each only for descriptor 0, so that a dynamic loader or a sanitizer's
// run-time, which look at files of their own, still start.
inline refusals file_kind_calls(int error) {
    refusals calls{refusal{SYS_statx, error, {0, 0}}};
#ifdef SYS_fstat
    calls.push_back(refusal{SYS_fstat, error, {0, 0}});
#endif
#ifdef SYS_newfstatat
    calls.push_back(refusal{SYS_newfstatat, error, {0, 0}});
#endif
#ifdef SYS_fstat64
    calls.push_back(refusal{SYS_fstat64, error, {0, 0}});
#endif
#ifdef SYS_fstatat64
    calls.push_back(refusal{SYS_fstatat64, error, {0, 0}});
#endif
    return calls;
}

inline refusals operator+(refusals a, const refusals& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built in the test process, installed in the child after fork, where
// nothing may be allocated.
inline std::vector<sock_filter> filter_code;
inline sock_fprog filter_program{};

inline void build_filter(const refusals& refused) {
    filter_code.clear();
    const auto load = [](std::size_t offset) {
        filter_code.push_back(
            sock_filter{BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(offset)});
    };
    const auto jump = [](std::uint32_t value, std::size_t if_equal, std::size_t if_not) {
        filter_code.push_back(sock_filter{BPF_JMP | BPF_JEQ | BPF_K,
                                          static_cast<std::uint8_t>(if_equal),
                                          static_cast<std::uint8_t>(if_not), value});
    };
    for (const refusal& r : refused) {
        std::vector<condition> conditions;
        for (const condition& c : {r.first, r.second}) {
            if (c.arg >= 0) {
                conditions.push_back(c);
            }
        }
        // Each jump either goes on to the next test or skips the rest of
        // the rule: two instructions for each condition left, and the return.
        load(offsetof(seccomp_data, nr));
        jump(static_cast<std::uint32_t>(r.call), 0, 2 * conditions.size() + 1);
        for (std::size_t k = 0; k < conditions.size(); ++k) {
            const condition& c = conditions[k];
            const std::size_t past = 2 * (conditions.size() - k - 1) + 1;
            // The low half of a 64-bit argument, on a little-endian machine.
            load(offsetof(seccomp_data, args) +
                 sizeof(std::uint64_t) * static_cast<std::size_t>(c.arg));
            jump(c.value, c.unequal ? past : 0, c.unequal ? 0 : past);
        }
        filter_code.push_back(sock_filter{BPF_RET | BPF_K, 0, 0,
                                          SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(r.error)});
    }
    filter_code.push_back(sock_filter{BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW});
    filter_program = {static_cast<unsigned short>(filter_code.size()), filter_code.data()};
}

// Installs the filter last built, in the child: false where this system
// sets up none (no seccomp), which the caller reports as it can.
inline bool install_filter() {
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter_program) == 0;
}

}  // namespace test_seccomp
