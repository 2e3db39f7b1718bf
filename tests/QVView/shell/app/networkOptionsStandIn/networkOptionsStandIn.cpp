// Stands in for the network options library: counts its calls in the file that
// QV_NETWORK_OPTIONS_CALLS names.

#include <cstdlib>
#include <fstream>

extern "C" __attribute__((visibility("default"))) bool showNetworkOptionsDialog() {
  if (const char* path = std::getenv("QV_NETWORK_OPTIONS_CALLS")) std::ofstream(path, std::ios::app) << "called\n";
  return true;
}
