// qvSend: sends a job file to a link server and follows it until the model has ended.

#include <iostream>
#include <string>
#include <vector>

#include "jobSendSession.h"
#include "sharedNames.h"

// Parses the arguments after the program name, then runs one session and turns its outcome into
// the exit status. Help goes to standard output with status 0, a bad command line to standard
// error with 1. Each session line is flushed at once, so a reader of a pipe sees progress as it
// happens.
int main(int argc, char** argv) {
  std::string error;
  const std::optional<sendOptions_t> options =
      parseSendOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "qvSend: " << error << "\n" << sendUsageText();
    return 1;
  }
  if (options->helpWanted) {
    std::cout << sendUsageText();
    return 0;
  }
  jobSendSession_t session(*options, getBaseFolder(),
                           [](const std::string& line, bool failure) {
                             if (failure)
                               std::cerr << "qvSend: " << line << std::endl;
                             else
                               std::cout << line << std::endl;
                           });
  return exitCodeOf(session.run());
}
