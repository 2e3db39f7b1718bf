// Two pages of computer names, the second starting with the first's last name, as the
// system's enumeration pages; QV_FAKE_ENUM_MODE "block" holds the first call until the test
// releases it, "fail" fails. QV_FAKE_THIS_COMPUTER names this computer among the names.

#include "serverEnumerator.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex lock;
std::condition_variable changed;
bool released = false;
int calls = 0;

struct page_t {
  std::vector<std::string> names;
  std::vector<qvmServerInfo_t> entries;
};
// The pages handed out, by their buffer, until they are given back.
std::map<void*, std::unique_ptr<page_t>> pages;

std::string mode() {
  const char* m = std::getenv("QV_FAKE_ENUM_MODE");
  return m ? m : "pages";
}

}  // namespace

FAKE_EXPORT uint32_t qvmServerEnum(const char* resumeName, qvmServerInfo_t** buffer,
                                   uint32_t* entriesRead, uint32_t* totalEntries) {
  {
    std::unique_lock<std::mutex> hold(lock);
    ++calls;
    changed.notify_all();
    if (mode() == "block") changed.wait(hold, [] { return released; });
  }
  if (mode() == "fail") return 53;
  const char* self = std::getenv("QV_FAKE_THIS_COMPUTER");
  auto page = std::make_unique<page_t>();
  const bool first = resumeName == nullptr || *resumeName == '\0';
  if (first)
    page->names = {"ALPHA", "beta", self ? self : "SELF", "", "GAMMA"};
  else
    page->names = {resumeName, "delta", "EPSILON", "WORKSHOP-PRINTER-HOST-NUMBER-SEVENTEEN"};
  for (const std::string& name : page->names) page->entries.push_back({name.c_str()});
  page->entries.push_back({nullptr});
  *buffer = page->entries.data();
  *entriesRead = uint32_t(page->names.size());
  *totalEntries = *entriesRead;
  std::lock_guard<std::mutex> hold(lock);
  pages[*buffer] = std::move(page);
  return first ? ERROR_MORE_DATA : NERR_Success;
}

FAKE_EXPORT uint32_t qvmServerEnumBufferFree(void* buffer) {
  std::lock_guard<std::mutex> hold(lock);
  return pages.erase(buffer) == 1 ? 0 : 87;
}

// Pages handed out and not given back.
FAKE_EXPORT int fakeEnumOutstanding() {
  std::lock_guard<std::mutex> hold(lock);
  return int(pages.size());
}

FAKE_EXPORT int fakeEnumCalls() {
  std::lock_guard<std::mutex> hold(lock);
  return calls;
}

FAKE_EXPORT bool fakeEnumWaitForCalls(int count, int milliseconds) {
  std::unique_lock<std::mutex> hold(lock);
  return changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [count] { return calls >= count; });
}

FAKE_EXPORT void fakeEnumRelease() {
  std::lock_guard<std::mutex> hold(lock);
  released = true;
  changed.notify_all();
}

FAKE_EXPORT void fakeEnumReset() {
  std::lock_guard<std::mutex> hold(lock);
  released = false;
  calls = 0;
}
