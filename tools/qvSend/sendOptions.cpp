/*
 * Turns the command line into a sendOptions_t and holds the usage text. parseSendOptions() walks
 * the arguments once from left to right and stops at the first error, which it puts in error while
 * returning nothing. Only the form of the values is checked here; whether the file or host exists
 * is found out later by the session.
 */
#include "sendOptions.h"

#include <charconv>

#include "textEncoding.h"

namespace {

// The whole text must be a number: "80x", " 80" and "+80" all fail, and so does one too large for
// int32_t. For a port, "70000" parses but fails the range check. value is left untouched on
// failure, so a default stays in place.
bool parseNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  int32_t parsed = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (failure != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace

std::optional<sendOptions_t> parseSendOptions(const std::vector<std::string>& arguments,
                                              std::string& error) {
  sendOptions_t options;
  bool fileGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help ends parsing at once and needs no job file. An earlier error still wins: "--port x -h"
    // fails, while "-h --port x" gives help.
    if (argument == "-h" || argument == "--help") {
      options.helpWanted = true;
      return options;
    }
    const bool takesValue = argument == "--host" || argument == "--port" ||
                            argument == "--machine" || argument == "--share" ||
                            argument == "--connect-timeout";
    if (takesValue) {
      if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return std::nullopt;
      }
      // The next argument is taken as the value whatever it looks like, so "--host --port 5" names
      // the host "--port" and leaves "5" as the job file.
      const std::string& value = arguments[++i];
      if (argument == "--host") {
        if (value.empty()) {
          error = "--host needs a host name";
          return std::nullopt;
        }
        options.host = qvplatform::wideFromUtf8(value);
      } else if (argument == "--port") {
        if (!parseNumber(value, 1, 65535, options.port)) {
          error = "--port needs a number from 1 to 65535";
          return std::nullopt;
        }
      } else if (argument == "--machine") {
        if (!parseNumber(value, 0, INT32_MAX, options.machineNumber)) {
          error = "--machine needs a printer number (0 for any)";
          return std::nullopt;
        }
      } else if (argument == "--share") {
        options.shareFolder = qvplatform::wideFromUtf8(value);
      } else {
        int32_t seconds = 0;
        if (!parseNumber(value, 0, 3600, seconds)) {
          error = "--connect-timeout needs seconds from 0 to 3600";
          return std::nullopt;
        }
        options.connectSeconds = seconds;
      }
      continue;
    }
    // After "--" every argument is a file name, even one that starts with a dash.
    if (argument == "--" && i + 1 < arguments.size()) {
      // The file must be the last argument: for "--" at index 0 followed by one name, 0 + 2 equals
      // the size of 2. Anything after it, or a file named before it, is refused.
      if (fileGiven || i + 2 != arguments.size()) {
        error = "only one job file can be sent";
        return std::nullopt;
      }
      options.jobFile = qvplatform::wideFromUtf8(arguments[i + 1]);
      fileGiven = true;
      break;
    }
    // A lone "-" and a "--" with nothing after it also end up here as unknown options.
    if (!argument.empty() && argument[0] == '-') {
      error = "unknown option " + argument;
      return std::nullopt;
    }
    if (fileGiven) {
      error = "only one job file can be sent";
      return std::nullopt;
    }
    options.jobFile = qvplatform::wideFromUtf8(argument);
    fileGiven = true;
  }
  if (!fileGiven) {
    error = "no job file given";
    return std::nullopt;
  }
  return options;
}

// The defaults and exit codes are written out by hand and must be kept in step with sendOptions_t
// and exitCodeOf().
std::string sendUsageText() {
  return "Usage: qvSend [--host HOST] [--port PORT] [--machine N] [--share FOLDER]\n"
         "              [--connect-timeout SECONDS] JOBFILE\n"
         "Sends a ZS or QVM job file to a link server (default localhost:8722), shows the\n"
         "upload and the build, and waits for the model to end.\n"
         "  --machine N   the printer number (default 0: the server's choice)\n"
         "  --share DIR   the link server's share folder as mounted here (needed for a ZS\n"
         "                file sent to another computer)\n"
         "Exit status: 0 the model ended, 2 bad job file, 3 no link server, 4 no such\n"
         "printer, 5 version refused, 6 job refused, 7 connection lost, 8 the slicing\n"
         "server failed.\n";
}
