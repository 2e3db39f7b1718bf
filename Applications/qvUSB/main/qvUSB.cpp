// The machine link server: finds the printers, serves the other programs on port 8722, and
// sends the queued jobs to the printers.

#include <string>
#include <vector>

#include "linkServerProgram.h"
#include "textEncoding.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> words;
  for (int i = 1; i < argc; ++i) words.push_back(qvplatform::wideFromUtf8(argv[i]));
  return qvusb::runLinkServer(words);
}
