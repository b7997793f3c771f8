// What the direct system calls (sys.cpp) have beyond sys.h: the fall-back
// they take where the call they prefer is missing or refused, named here so
// that their tests can call it in-process. The test that makes kind_of take
// it, under a seccomp filter that refuses statx, cannot set one under
// qemu-user, where the 32-bit architectures are tested.
#pragma once

namespace sys {

// kind_of's answer from fstat, or the architecture's 64-bit fstat, where
// statx fails.
long kind_by_file_status(int fd);

}  // namespace sys
