#include "protocolFraming.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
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
  void readRecord(const serialisableClass_t* cls) { readObject(cls); }
  archive_t::mark_t mark() const { return archive_->mark(); }
  // Back to the mark over the same message with more bytes received.
  void resume(const uint8_t* bytes, int32_t length, const archive_t::mark_t& at) {
    bytes_ = bytes;
    length_ = length;
    archive_->rewind(at, std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
    failed_ = false;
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

// Reads one argument that is neither raw bytes nor a record list.
void readArgument(messageProbe_t& probe, const protocolArg_t& arg) {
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
    case protocolArgKind_t::rawBytes:
      break;
  }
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

// Where the reading stood after the last part that more bytes cannot change.
struct protocolMessageMeter_t::checkpoint_t {
  enum class phase_t { keyword, password, arguments, afterForm };
  archive_t::mark_t mark;
  phase_t phase = phase_t::keyword;
  const protocolKeywordEntry_t* entry = nullptr;
  int argIndex = 0;
  int32_t listCount = -1;  // the record list's count, once read
  int32_t listIndex = 0;
};

struct protocolMessageMeter_t::reading_t {
  messageProbe_t probe;
  const uint8_t* bytes;
  int32_t length;
  reading_t(const uint8_t* bytes, int32_t length) : probe(bytes, length), bytes(bytes), length(length) {}
};

protocolMessageMeter_t::protocolMessageMeter_t(bool fromClient)
    : fromClient(fromClient), saved(std::make_unique<checkpoint_t>()) {}

protocolMessageMeter_t::~protocolMessageMeter_t() = default;

void protocolMessageMeter_t::restart(bool requests) {
  fromClient = requests;
  reading.reset();
  *saved = checkpoint_t();
}

verdict_t protocolMessageMeter_t::measure(const uint8_t* bytes, int32_t length) {
  if (length <= 0) return verdict_t::incomplete;
  if (reading && reading->bytes == bytes && reading->length <= length) {
    reading->probe.resume(bytes, length, saved->mark);
    reading->length = length;
  } else {
    reading = std::make_unique<reading_t>(bytes, length);
    *saved = checkpoint_t();
    saved->mark = reading->probe.mark();
  }
  return readOn();
}

// A message is read as a sequence of parts (keyword, password, each argument, each record of a
// list); after each part that more bytes cannot change, the reading is saved, and the next
// measure goes on from there.
verdict_t protocolMessageMeter_t::readOn() {
  using phase_t = checkpoint_t::phase_t;
  messageProbe_t& probe = reading->probe;
  checkpoint_t at = *saved;
  // A raw tail whose verdict may change with more bytes is read again each time, and so is
  // what follows it.
  bool final = true;
  verdict_t formVerdict = verdict_t::complete;
  const auto save = [&] {
    if (!final) return;
    at.mark = probe.mark();
    *saved = at;
  };
  for (;;) {
    switch (at.phase) {
      case phase_t::keyword: {
        std::wstring keyword;
        probe >> keyword;
        if (probe.isFailed()) return afterFailure(probe);
        at.entry = findProtocolKeyword(keyword);
        if (at.entry == nullptr) return verdict_t::complete;
        if (!formOf(at.entry).used) return verdict_t::complete;
        at.phase = fromClient ? phase_t::password : phase_t::arguments;
        at.argIndex = 0;
        at.listCount = -1;
        save();
        break;
      }
      case phase_t::password: {
        // With nothing behind the keyword yet, a password may still come.
        if (probe.remaining() == 0) final = false;
        const verdict_t password = readPassword(probe, at.entry->id, formOf(at.entry));
        if (password != verdict_t::complete) return password;
        at.phase = phase_t::arguments;
        save();
        break;
      }
      case phase_t::arguments: {
        const protocolForm_t& form = formOf(at.entry);
        if (at.argIndex == form.count) {
          at.phase = phase_t::afterForm;
          break;
        }
        const protocolArg_t& arg = form.args[at.argIndex];
        if (arg.optional && probe.remaining() == 0) return verdict_t::completeUnlessMoreFollows;
        if (arg.kind == protocolArgKind_t::recordList) {
          if (at.listCount < 0) {
            int32_t count = 0;
            probe >> count;
            if (probe.isFailed()) return afterFailure(probe);
            at.listCount = count;
            at.listIndex = 0;
            save();
          }
          const serialisableClass_t* cls = findSerialisableClass(arg.recordClass);
          while (at.listIndex < at.listCount) {
            probe.readRecord(cls);
            if (probe.isFailed()) return afterFailure(probe);
            ++at.listIndex;
            save();
          }
        } else if (arg.kind == protocolArgKind_t::rawBytes) {
          const verdict_t raw = readRaw(probe, arg);
          if (raw == verdict_t::incomplete) return raw;
          if (raw != verdict_t::complete) {
            formVerdict = raw;
            final = false;
          }
        } else {
          readArgument(probe, arg);
        }
        if (probe.isFailed()) return afterFailure(probe);
        at.listCount = -1;
        ++at.argIndex;
        save();
        break;
      }
      case phase_t::afterForm:
        // Notices come only in front of the answer to a machine command, which ends the
        // message.
        if (fromClient || formVerdict != verdict_t::complete || !isNoticeKeyword(at.entry->id))
          return formVerdict;
        if (probe.remaining() == 0) return verdict_t::incomplete;
        at.phase = phase_t::keyword;
        save();
        break;
    }
  }
}

const protocolForm_t& protocolMessageMeter_t::formOf(const protocolKeywordEntry_t* entry) const {
  return fromClient ? entry->fromClient : entry->fromServer;
}

verdict_t measureProtocolMessage(const uint8_t* bytes, int32_t length, bool fromClient) {
  protocolMessageMeter_t meter(fromClient);
  return meter.measure(bytes, length);
}
