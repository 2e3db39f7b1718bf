// An enumerator without its free function.
#include "serverEnumerator.h"

extern "C" __attribute__((visibility("default"))) uint32_t qvmServerEnum(
    const char*, qvmServerInfo_t** buffer, uint32_t* entriesRead, uint32_t* totalEntries) {
  *buffer = nullptr;
  *entriesRead = *totalEntries = 0;
  return NERR_Success;
}
