/*
 * Turns one typed line, such as "silent 2.5 block 40", into a fault record and does nothing to a
 * machine itself. The line is split at white space, the first word picks a branch, and that branch
 * checks its word count and ranges before it fills in the fields its fault needs. The number
 * readers and the block clause report failure by returning false, and the parser turns this into
 * one message that quotes the line. The help text repeats the same verbs and limits by hand, so a
 * change to a branch has to be made there too.
 */
#include "emulatorFaults.h"

#include <sstream>
#include <vector>

namespace {

// "block N" at the given position, or nothing at all there.
bool readBlockClause(const std::vector<std::string>& words, size_t at, int& block) {
  // With no clause, block keeps the caller's value, so the default in the fault record stands for
  // "no particular block". A caller that requires the clause has to check the word count itself.
  if (words.size() == at) return true;
  long long number = 0;
  if (words.size() != at + 2 || words[at] != "block" ||
      !readWholeInt(words[at + 1], 0, 65535, number)) {
    return false;
  }
  block = static_cast<int>(number);
  return true;
}

// Takes the text from the original line instead of joining the words, so spacing inside a name or
// message survives. Each search starts where the last word ended, which keeps repeated words
// apart: in "error 5 5 jam" with from = 2, the second 5 is found after the first and the result is
// "5 jam".
std::string restOf(const std::string& line, const std::vector<std::string>& words, size_t from) {
  if (words.size() <= from) return std::string();
  size_t at = 0;
  for (size_t i = 0; i < from; ++i) at = line.find(words[i], at) + words[i].size();
  at = line.find(words[from], at);
  std::string rest = line.substr(at);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r' || rest.back() == '\t')) {
    rest.pop_back();
  }
  return rest;
}

}  // namespace

// The whole text must be the number: "12x" stops after two of three characters and is refused.
// Text without a number, or too large for long long, makes stoll throw, which also ends as false.
// value is written before the range check, so it may hold an out-of-range number after a false
// return.
bool readWholeInt(const std::string& text, long long low, long long high, long long& value) {
  try {
    size_t used = 0;
    value = std::stoll(text, &used, 10);
    return used == text.size() && value >= low && value <= high;
  } catch (...) {
    return false;
  }
}

// Fractions and exponents such as "1e3" are accepted. stod also reads "nan" and "inf"; the
// comparisons turn down the first, and a finite high turns down the second.
bool readWholeSeconds(const std::string& text, double low, double high, double& value) {
  try {
    size_t used = 0;
    value = std::stod(text, &used);
    return used == text.size() && value >= low && value <= high;
  } catch (...) {
    return false;
  }
}

const char* faultSyntaxText() {
  return "  ack STATUS [header | block N]  answer the next block (or header, or block N)\n"
         "                                 with STATUS: 6 resend, 4 bad block, 5 rejected,\n"
         "                                 7 blocks without header, 2 file done, 3 next\n"
         "  silent SECONDS [block N]       answer nothing for SECONDS, from now or from\n"
         "                                 the arrival of block N (which is not taken)\n"
         "  drop [before|after block N]    close the host connection now, or when block N\n"
         "                                 arrives (before: not taken; after: taken, its\n"
         "                                 acknowledgement lost)\n"
         "  delay MILLISECONDS             hold every reply this long (0 ends it)\n"
         "  error CODE [TEXT]              raise error CODE (1-255; 0 clears): status byte\n"
         "                                 48 and byte 54 the code, an error line in the\n"
         "                                 machine log, a build is paused\n"
"  steperror COMMAND CODE [TEXT]  raise error CODE when command COMMAND next\n"
         "                                 arrives, before it is answered\n"
         "  refuse COMMAND                 answer command COMMAND done with its refusal\n"
         "                                 mark (byte 2 = 1) when it next arrives, and do\n"
         "                                 nothing else\n"
         "  door open | door close         open or close the door; closing it after a\n"
         "                                 model's end lifts the model off the table\n"
         "  mode N                         set the machine mode byte (1-11)\n"
         "  lostmodel LAYER HEIGHT NAME    the machine lost model NAME, resumable from\n"
         "                                 LAYER at HEIGHT nanometres\n"
         "  outofstep                      answer the next status request (1 or 19) with\n"
         "                                 the other kind of status reply (13 or 1)\n"
         "  modelend                       end the model held now, its file still expected\n"
         "  nousage on | nousage off       leave command 12 (the usage record) unanswered,\n"
         "                                 or answer it again\n"
         "  param WORD VALUE               set word WORD (1-1023) of the parameter memory\n";
}

std::optional<emulatorFault_t> parseFault(const std::string& line, std::string* problem) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // Gives back the empty result so that a branch can report and leave in one statement. problem
  // may be null, and it is left untouched when the line parses.
  auto fail = [&](const std::string& why) -> std::optional<emulatorFault_t> {
    if (problem) *problem = "bad fault \"" + line + "\": " + why;
    return std::nullopt;
  };
  // Has to come before words[0] is read; a blank line is an error here, not a fault that does
  // nothing.
  if (words.empty()) return fail("empty");
  emulatorFault_t fault;
  const std::string& verb = words[0];
  long long number = 0;
  if (verb == "ack") {
    fault.kind = emulatorFault_t::kind_t::answer;
    if (words.size() < 2 || !readWholeInt(words[1], 1, 7, number)) return fail("status 1 to 7");
    fault.answer.status = static_cast<uint8_t>(number);
    // Only exactly three words match here. "ack 6 header x" falls through to the block clause,
    // which refuses it because "header" is not "block".
    if (words.size() == 3 && words[2] == "header") {
      fault.answer.toHeader = true;
    } else if (!readBlockClause(words, 2, fault.answer.blockNumber)) {
      return fail("\"header\" or \"block N\" after the status");
    }
  } else if (verb == "silent") {
    fault.kind = emulatorFault_t::kind_t::silent;
    if (words.size() < 2 || !readWholeSeconds(words[1], 0, 86400, fault.seconds))
      return fail("seconds");
    if (!readBlockClause(words, 2, fault.blockNumber)) return fail("\"block N\"");
  } else if (verb == "drop") {
    fault.kind = emulatorFault_t::kind_t::drop;
    if (words.size() > 1) {
      if (words[1] != "before" && words[1] != "after") return fail("\"before\" or \"after\"");
      fault.afterBlock = words[1] == "after";
      // The count is tested first because the block clause alone would accept "drop before" with
      // nothing after it. A bare "drop" skips all this and keeps the default block number.
      if (words.size() != 4 || !readBlockClause(words, 2, fault.blockNumber)) {
        return fail("\"block N\"");
      }
    }
  } else if (verb == "delay") {
    fault.kind = emulatorFault_t::kind_t::delay;
    if (words.size() != 2 || !readWholeInt(words[1], 0, 600000, number))
      return fail("milliseconds");
    fault.delayMs = static_cast<int>(number);
  } else if (verb == "error") {
    fault.kind = emulatorFault_t::kind_t::error;
    // Code 0 is allowed, since it clears the error; "steperror" below starts at 1 because it can
    // only raise one.
    if (words.size() < 2 || !readWholeInt(words[1], 0, 255, number)) return fail("code 0 to 255");
    fault.code = static_cast<int>(number);
    fault.text = restOf(line, words, 2);
  } else if (verb == "steperror") {
    fault.kind = emulatorFault_t::kind_t::errorOnCommand;
    long long code = 0;
    if (words.size() < 3 || !readWholeInt(words[1], 1, 255, number) ||
        !readWholeInt(words[2], 1, 255, code)) {
      return fail("command 1 to 255 and code 1 to 255");
    }
    fault.command = static_cast<uint8_t>(number);
    fault.code = static_cast<int>(code);
    fault.text = restOf(line, words, 3);
  } else if (verb == "refuse") {
    fault.kind = emulatorFault_t::kind_t::refuseCommand;
    if (words.size() != 2 || !readWholeInt(words[1], 1, 255, number)) return fail("command 1 to 255");
    fault.command = static_cast<uint8_t>(number);
  } else if (verb == "door") {
    fault.kind = emulatorFault_t::kind_t::door;
    if (words.size() != 2 || (words[1] != "open" && words[1] != "close")) {
      return fail("\"open\" or \"close\"");
    }
    fault.doorOpen = words[1] == "open";
  } else if (verb == "mode") {
    fault.kind = emulatorFault_t::kind_t::mode;
    if (words.size() != 2 || !readWholeInt(words[1], 1, 11, number)) return fail("mode 1 to 11");
    fault.mode = static_cast<uint8_t>(number);
  } else if (verb == "outofstep" || verb == "modelend") {
    if (words.size() != 1) return fail("no arguments");
    fault.kind = verb == "outofstep" ? emulatorFault_t::kind_t::outOfStep : emulatorFault_t::kind_t::modelEnd;
  } else if (verb == "nousage") {
    fault.kind = emulatorFault_t::kind_t::noUsage;
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return fail("\"on\" or \"off\"");
    // "on" switches the withholding on, so "nousage on" means that the usage record is not
    // answered.
    fault.usageWithheld = words[1] == "on";
  } else if (verb == "lostmodel") {
    fault.kind = emulatorFault_t::kind_t::lostModel;
    long long height = 0;
    // Four words are the minimum because the name is required, but it may contain spaces:
    // "lostmodel 120 20160000 Gear box" gives layer 120, a height of 20.16 mm and the name "Gear
    // box".
    if (words.size() < 4 || !readWholeInt(words[1], 1, 65535, number) ||
        !readWholeInt(words[2], 0, INT32_MAX, height)) {
      return fail("layer, height and name");
    }
    fault.layer = static_cast<int>(number);
    fault.heightNm = static_cast<int32_t>(height);
    fault.text = restOf(line, words, 3);
  } else if (verb == "param") {
    fault.kind = emulatorFault_t::kind_t::parameter;
    long long value = 0;
    if (words.size() != 3 || !readWholeInt(words[1], 1, parameterMemoryWords - 1, number) ||
        !readWholeInt(words[2], INT32_MIN, UINT32_MAX, value)) {
      return fail("word 1 to 1023 and a 32-bit value");
    }
    fault.word = static_cast<int>(number);
    // Going through uint32_t keeps the low 32 bits, so 4294967295 and -1 both store the same word,
    // -1.
    fault.value = static_cast<int32_t>(static_cast<uint32_t>(value));
  } else {
    return fail("unknown fault");
  }
  return fault;
}
