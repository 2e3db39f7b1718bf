#pragma once
// The emulator's log of every message both ways, one line each: the time, the 64 bytes in
// hex and what they are; connections and faults are lines of their own. Tests read it back.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

enum class logDirection_t { fromHost, toHost, note };

struct messageLogEntry_t {
  std::string time;
  logDirection_t direction = logDirection_t::note;
  std::vector<uint8_t> bytes;
  std::string text;
};

class messageLog_t {
 public:
  messageLog_t() = default;
  ~messageLog_t();
  messageLog_t(const messageLog_t&) = delete;
  messageLog_t& operator=(const messageLog_t&) = delete;

  // Appends to the file; without a file nothing is written.
  bool open(const std::string& path);
  void message(logDirection_t direction, const uint8_t* bytes, size_t count,
               const std::string& what);
  void note(const std::string& text);

 private:
  void writeLine(const std::string& line);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// ">" a message from the host, "<" a reply to it, "*" a note.
std::string formatLogLine(const std::string& time, logDirection_t direction,
                          const std::vector<uint8_t>& bytes, const std::string& text);
// Lines that are no log line are skipped.
std::vector<messageLogEntry_t> readMessageLog(const std::string& path);

// The text of a block message that the machine took into its job.
bool isBlockTakenText(const std::string& text);
// The 60 bytes of each block message from the host, in the order of the log.
std::vector<std::vector<uint8_t>> blocksSent(const std::vector<messageLogEntry_t>& entries);
// Only the blocks the machine took into its job: not those it was sent again, refused,
// or did not hear.
std::vector<std::vector<uint8_t>> blocksTaken(const std::vector<messageLogEntry_t>& entries);
// The layers the machine's job held after the last block it took; 0 before any.
int layersTaken(const std::vector<messageLogEntry_t>& entries);
