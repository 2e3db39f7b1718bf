/*
 * Writes and reads one message whose fields carry no tags, so both functions must keep the same
 * order: oldest client version, server version, machine list.
 */
#include "protocolGreeting.h"

#include "protocolKeywords.h"

void writeGreeting(outputStream_t& stream, const std::vector<machineHostIDname_t>& machines) {
  stream << keywordText(protocolKeyword_t::OrvantaMachinesServer) << greetingOldestClientVersion
         << protocolVersion << machines;
}

protocolGreeting_t readGreetingArguments(inputStream_t& stream) {
  protocolGreeting_t greeting;
  stream >> greeting.oldestClientVersion >> greeting.serverVersion >> greeting.machines;
  return greeting;
}
