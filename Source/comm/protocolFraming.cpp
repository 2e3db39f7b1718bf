#include "protocolFraming.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mfcStream.h"
#include "protocolKeywords.h"

// A message is whole when the archive reader can read, from its start, the keyword and every
// argument that the keyword's form in the table names (and, in an answer, every notice up to
// the terminal keyword). A read that runs past the bytes received means more must come; any
// other read failure means the bytes will never make a message, so they are handed on as
// they are and the handler answers them as it answers any bad message. Raw bytes carry no
// count: a fixed block or a machine command (its length byte) is whole when its bytes are
// there; a tail that takes the rest of the message is whole at its largest size, and below
// that only once the peer sends nothing more for a moment.

namespace {

using verdict_t = messageCompleteness_t;

// The archive reader over the received bytes, with what a receiver needs beyond a plain
// reader: where the reading stands and why it failed.
class messageProbe_t : public inputStream_t {
 public:
  messageProbe_t(const uint8_t* bytes, int32_t length)
      : inputStream_t(bytes, length), bytes_(bytes), length_(length) {}

  size_t remaining() const { return archive_ ? archive_->remaining() : 0; }
  const uint8_t* position() const { return bytes_ + (length_ - remaining()); }
  // The last failure was a read beyond the bytes received.
  bool ranOut() const { return archive_ && archive_->error() == archive_t::error_t::endOfFile; }

  void readRecord(const char* className) { readObject(findSerialisableClass(className)); }
  void readRecordList(const char* className) {
    int32_t count = 0;
    *this >> count;
    const serialisableClass_t* cls = findSerialisableClass(className);
    for (int32_t i = 0; i < count && !isFailed(); ++i) readObject(cls);
  }
  void skip(size_t count) {
    std::vector<uint8_t> scratch(count);
    read(scratch.data(), static_cast<int32_t>(count));
  }

 private:
  const uint8_t* bytes_;
  int32_t length_;
};

// A request may carry "PASSWORD" and a text right behind its keyword; these are the bytes
// of that keyword as the archive writes it.
const std::vector<uint8_t>& passwordKeywordBytes() {
  static const std::vector<uint8_t> bytes = [] {
    outputStream_t stream;
    stream << std::wstring(keywordText(protocolKeyword_t::PASSWORD));
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getLength());
  }();
  return bytes;
}

// Requests that a client sends with a password when it has one.
bool mayCarryPassword(protocolKeyword_t keyword) {
  return keyword == protocolKeyword_t::REMOVEFROMQUEUE ||
         keyword == protocolKeyword_t::MOVEFILEINQUEUE ||
         keyword == protocolKeyword_t::CLEARQUEUE || keyword == protocolKeyword_t::CANCELBUILD;
}

bool isNoticeKeyword(protocolKeyword_t keyword) {
  for (noticeBit_t bit : noticeWriteOrder) {
    if (noticeKeyword(bit) == keyword) return true;
  }
  return false;
}

// After a failed read: wait for more bytes, or give up on the message as it stands.
verdict_t afterFailure(const messageProbe_t& probe) {
  return probe.ranOut() ? verdict_t::incomplete : verdict_t::complete;
}

verdict_t readRaw(messageProbe_t& probe, const protocolArg_t& arg) {
  const size_t left = probe.remaining();
  switch (arg.rawSize) {
    case rawSize_t::fixed:
      if (left < static_cast<size_t>(arg.limit)) return verdict_t::incomplete;
      probe.skip(static_cast<size_t>(arg.limit));
      return verdict_t::complete;
    case rawSize_t::lengthByte: {
      if (left == 0) return verdict_t::incomplete;
      const size_t whole = std::min<size_t>(probe.position()[0] + 1u, arg.limit);
      if (left < whole) return verdict_t::incomplete;
      probe.skip(whole);
      return verdict_t::complete;
    }
    case rawSize_t::rest:
      if (left == 0) return verdict_t::incomplete;
      return left >= static_cast<size_t>(arg.limit) ? verdict_t::complete
                                                    : verdict_t::completeUnlessMoreFollows;
    case rawSize_t::notRaw:
      break;
  }
  return verdict_t::complete;
}

// Reads the arguments of one form; complete means they were all there.
verdict_t readArguments(messageProbe_t& probe, const protocolForm_t& form) {
  verdict_t verdict = verdict_t::complete;
  for (int i = 0; i < form.count; ++i) {
    const protocolArg_t& arg = form.args[i];
    if (arg.optional && probe.remaining() == 0) return verdict_t::completeUnlessMoreFollows;
    switch (arg.kind) {
      case protocolArgKind_t::number: {
        int32_t value;
        probe >> value;
        break;
      }
      case protocolArgKind_t::real: {
        double value;
        probe >> value;
        break;
      }
      case protocolArgKind_t::text: {
        std::wstring value;
        probe >> value;
        break;
      }
      case protocolArgKind_t::record:
        probe.readRecord(arg.recordClass);
        break;
      case protocolArgKind_t::recordList:
        probe.readRecordList(arg.recordClass);
        break;
      case protocolArgKind_t::rawBytes:
        verdict = readRaw(probe, arg);
        if (verdict == verdict_t::incomplete) return verdict;
        break;
    }
    if (probe.isFailed()) return afterFailure(probe);
  }
  return verdict;
}

// Skips "PASSWORD" and its text when they follow; incomplete while they may still be coming.
verdict_t readPassword(messageProbe_t& probe, protocolKeyword_t keyword,
                       const protocolForm_t& form) {
  const std::vector<uint8_t>& tag = passwordKeywordBytes();
  const size_t left = probe.remaining();
  if (left == 0) {
    return mayCarryPassword(keyword) && form.count == 0 ? verdict_t::completeUnlessMoreFollows
                                                        : verdict_t::complete;
  }
  const size_t compared = std::min(left, tag.size());
  if (std::memcmp(probe.position(), tag.data(), compared) != 0) return verdict_t::complete;
  if (left < tag.size()) return verdict_t::incomplete;
  std::wstring skipped;
  probe >> skipped >> skipped;
  return probe.isFailed() ? afterFailure(probe) : verdict_t::complete;
}

}  // namespace

verdict_t measureProtocolMessage(const uint8_t* bytes, int32_t length, bool fromClient) {
  if (length <= 0) return verdict_t::incomplete;
  messageProbe_t probe(bytes, length);
  for (;;) {
    std::wstring keyword;
    probe >> keyword;
    if (probe.isFailed()) return afterFailure(probe);
    const protocolKeywordEntry_t* entry = findProtocolKeyword(keyword);
    if (entry == nullptr) return verdict_t::complete;
    const protocolForm_t& form = fromClient ? entry->fromClient : entry->fromServer;
    if (!form.used) return verdict_t::complete;
    if (fromClient) {
      const verdict_t password = readPassword(probe, entry->id, form);
      if (password != verdict_t::complete) return password;
    }
    const verdict_t verdict = readArguments(probe, form);
    // Notices come only in front of the answer to a machine command, which ends the message.
    if (fromClient || verdict != verdict_t::complete || !isNoticeKeyword(entry->id)) return verdict;
    if (probe.remaining() == 0) return verdict_t::incomplete;
  }
}
