// Stands in for libqvmNetworkOptions.so: records each call of its dialog and its release in the
// file that QV_TEST_NETWORK_OPTIONS_RECORD names.

#include <cstdlib>
#include <fstream>

namespace {

void recordNetworkOptionsEvent(const char* what) {
  if (const char* path = std::getenv("QV_TEST_NETWORK_OPTIONS_RECORD")) std::ofstream(path, std::ios::app) << what << "\n";
}

struct releaseRecorder_t {
  ~releaseRecorder_t() { recordNetworkOptionsEvent("released"); }
} releaseRecorder;

}  // namespace

extern "C" __attribute__((visibility("default"))) bool showNetworkOptionsDialog() {
  recordNetworkOptionsEvent("called");
  return true;
}
