/*
 * Writes the message log and reads it back for tests. Both directions share one layout:
 * formatLogLine() builds a line and readMessageLog() takes it apart by fixed positions, so a
 * change to one needs the same change in the other. The functions at the end pick out block
 * messages from the entries read, and tell those the machine took by the wording of their text. A
 * mutex keeps lines from different threads apart.
 */
#include "messageLog.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "emulatedMachine.h"

namespace {

// Local time, 12 characters wide, such as 09:05:07.042. The reader depends on that width.
std::string timeText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

messageLog_t::~messageLog_t() {
  if (file_ != nullptr) std::fclose(file_);
}

// Opening again closes the former file first. Append mode keeps what the file already held.
bool messageLog_t::open(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void messageLog_t::writeLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ == nullptr) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  // Flushed line by line, so that a reader sees each message while the emulator still runs.
  std::fflush(file_);
}

// Bytes 3 and 113 from the host become "09:05:07.042 > 03 71 | text"; a note has no hex part and
// no bar, and its bytes are ignored.
std::string formatLogLine(const std::string& time, logDirection_t direction,
                          const std::vector<uint8_t>& bytes, const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string line = time;
  if (direction == logDirection_t::note) return line + " * " + text;
  line += direction == logDirection_t::fromHost ? " >" : " <";
  for (uint8_t b : bytes) {
    line += ' ';
    line += digits[b >> 4];
    line += digits[b & 15];
  }
  return line + " | " + text;
}

void messageLog_t::message(logDirection_t direction, const uint8_t* bytes, size_t count,
                           const std::string& what) {
  writeLine(formatLogLine(timeText(), direction, std::vector<uint8_t>(bytes, bytes + count), what));
}

void messageLog_t::note(const std::string& text) {
  writeLine(formatLogLine(timeText(), logDirection_t::note, {}, text));
}

std::vector<messageLogEntry_t> readMessageLog(const std::string& path) {
  std::vector<messageLogEntry_t> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The time fills positions 0 to 11, a space follows at 12 and the mark at 13. The shortest
    // valid line is a note without text, which is 15 characters long.
    if (line.size() < 15 || line[12] != ' ') continue;
    messageLogEntry_t entry;
    entry.time = line.substr(0, 12);
    const char mark = line[13];
    if (mark == '*' && line.size() >= 15) {
      entry.direction = logDirection_t::note;
      entry.text = line.substr(15);
      entries.push_back(entry);
      continue;
    }
    if (mark != '>' && mark != '<') continue;
    entry.direction = mark == '>' ? logDirection_t::fromHost : logDirection_t::toHost;
    // Stands on the space before each pair of hex digits and moves on by three. After 64 bytes it
    // is at 14 + 64 * 3 = 206, where " | " must begin.
    size_t at = 14;
    bool good = true;
    while (at + 2 < line.size() && line[at] == ' ' && line[at + 1] != '|') {
      const int high = hexValue(line[at + 1]);
      const int low = hexValue(line[at + 2]);
      if (high < 0 || low < 0) {
        good = false;
        break;
      }
      entry.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
      at += 3;
    }
    // Also drops a line that was cut off within its bytes, since the bar is then missing.
    if (!good || line.compare(at, 3, " | ") != 0) continue;
    entry.text = line.substr(at + 3);
    entries.push_back(entry);
  }
  return entries;
}

// Matches "block (113): ", at least one digit and then blockTakenMark directly behind the digits.
// The machine's description of a message must keep this form for the block functions below to find
// it.
bool isBlockTakenText(const std::string& text) {
  static const std::string start = "block (113): ";
  if (text.rfind(start, 0) != 0) return false;
  size_t at = start.size();
  const size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > digits && text.compare(at, std::strlen(blockTakenMark), blockTakenMark) == 0;
}

namespace {

std::vector<std::vector<uint8_t>> blocksWhere(const std::vector<messageLogEntry_t>& entries,
                                              bool takenOnly) {
  std::vector<std::vector<uint8_t>> blocks;
  for (const messageLogEntry_t& entry : entries) {
    // Anything but a whole 64-byte message is passed over, so logged fragments cannot shift the
    // block contents. The first four bytes are the header, with the block number in the last two,
    // and 64 - 4 leaves the 60 of the job.
    if (entry.direction != logDirection_t::fromHost || entry.bytes.size() != 64 ||
        entry.bytes[1] != 113) {
      continue;
    }
    if (takenOnly && !isBlockTakenText(entry.text)) continue;
    blocks.emplace_back(entry.bytes.begin() + 4, entry.bytes.end());
  }
  return blocks;
}

}  // namespace

std::vector<std::vector<uint8_t>> blocksSent(const std::vector<messageLogEntry_t>& entries) {
  return blocksWhere(entries, false);
}

std::vector<std::vector<uint8_t>> blocksTaken(const std::vector<messageLogEntry_t>& entries) {
  return blocksWhere(entries, true);
}

// The number behind the mark is already a running total, so the last taken block decides and
// nothing is added up.
int layersTaken(const std::vector<messageLogEntry_t>& entries) {
  int layers = 0;
  for (const messageLogEntry_t& entry : entries) {
    if (entry.direction != logDirection_t::fromHost || !isBlockTakenText(entry.text)) continue;
    layers = std::atoi(entry.text.c_str() + entry.text.find(blockTakenMark) + std::strlen(blockTakenMark));
  }
  return layers;
}
