#pragma once
// System calls stopped in the calling thread, and in the processes it starts from then on, as
// a kill or a file system would stop them (seccomp filters, which cannot be taken back: a test
// sets them in a child process or in a thread of their own).

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qvtest {

inline bool installSystemCallFilter(std::vector<sock_filter> filter) {
  const sock_fprog program{uint16_t(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The process is killed as it makes any of the calls, at that very step.
inline bool killAtSystemCalls(std::initializer_list<long> calls) {
  std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return installSystemCallFilter(std::move(filter));
}

// An open of an unnamed file (O_TMPFILE) fails with the error, as on a file system that cannot
// make one; every other open goes on.
inline bool failUnnamedFileOpens(int error) {
  // The flags' low word (where O_TMPFILE's bit lies) in the call's argument.
  const auto flagsOf = [](int argument) {
    const size_t low = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
    return uint32_t(offsetof(seccomp_data, args) + sizeof(uint64_t) * size_t(argument) + low);
  };
  const uint32_t unnamed = O_TMPFILE & ~O_DIRECTORY;
#ifdef SYS_open
  const uint32_t plainOpen = SYS_open;
#else
  const uint32_t plainOpen = UINT32_MAX;  // no call has that number
#endif
  return installSystemCallFilter({
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, plainOpen, 3, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOf(2)),
      BPF_STMT(BPF_JMP | BPF_JA, 1),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOf(1)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, unnamed),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  });
}

}  // namespace qvtest
