#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Takes from the calling thread, for the object's lifetime, root's right to
// read and write files whatever their permission bits say, so a fixture made
// unreadable or unwritable behaves for root as it does for anyone else. Does
// nothing for a user who never had that right.
class ScopedNoFileOverride {
public:
  ScopedNoFileOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, FSaved) != 0)
      return;
    __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // The capabilities are the thread's own: the raw call changes no other thread.
    FActive = syscall(SYS_capset, &header, reduced) == 0;
  }
  ~ScopedNoFileOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (FActive)
      syscall(SYS_capset, &header, FSaved);
  }
  ScopedNoFileOverride(const ScopedNoFileOverride&) = delete;
  ScopedNoFileOverride& operator=(const ScopedNoFileOverride&) = delete;

private:
  __user_cap_data_struct FSaved[2] = {};
  bool FActive = false;
};
