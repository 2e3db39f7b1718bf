#pragma once
// The command line of qvSend: which job file goes to which link server and printer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linkServerEndpoint.h"

struct sendOptions_t {
  // This computer's link server, where QV_LINK_SERVER_ADDRESS and QV_LINK_SERVER_PORT moved it.
  std::wstring host = L"localhost";
  int32_t port = linkServerEndpoint().port;
  // 0: whichever printer the link server attaches the client to.
  int32_t machineNumber = 0;
  std::wstring jobFile;
  // The link server's share folder as this computer reaches it; empty: this computer's own.
  std::wstring shareFolder;
  // How long a link server that does not answer yet is tried again.
  int connectSeconds = 10;
  bool helpWanted = false;
};

// The options of the arguments after the program name; none, with the reason in error, when
// they do not make a command.
std::optional<sendOptions_t> parseSendOptions(const std::vector<std::string>& arguments,
                                              std::string& error);

std::string sendUsageText();
