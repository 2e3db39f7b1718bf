/*
 * Checks how the framing code judges, from the bytes received so far, whether a message is
 * incomplete, complete, or complete unless more follows. Messages are written with the output
 * stream, cut at their possible lengths and measured, both from scratch and through one meter that
 * sees the message grow. The sender's side is part of the question, since a keyword can carry
 * different arguments from a client and from the server.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errorHistory.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "machineHostIDname.h"
#include "mfcStream.h"
#include "protocolFraming.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"

namespace {

using verdict_t = messageCompleteness_t;
using bytes_t = std::vector<uint8_t>;

// Copies the bytes out because the stream is local and its buffer ends with it. A failed write is
// reported, but the bytes are still returned, so the caller's own checks run on.
bytes_t build(const std::function<void(outputStream_t&)>& write) {
  outputStream_t stream;
  write(stream);
  EXPECT_FALSE(stream.isFailed());
  return bytes_t(stream.getData(), stream.getData() + stream.getLength());
}

// The filler is 0x5A and the first byte is chosen apart, because a machine command starts with its
// own length. With a count of 0 the vector stays empty and `first` is unused.
bytes_t raw(size_t count, uint8_t first = 1) {
  bytes_t bytes(count, 0x5A);
  if (count > 0) bytes[0] = first;
  return bytes;
}

void writeRaw(outputStream_t& s, const bytes_t& bytes) {
  s.write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The length is passed apart from the bytes so that a prefix can be measured without copying it.
// It must not exceed bytes.size().
verdict_t measure(const bytes_t& bytes, size_t length, bool fromClient) {
  return measureProtocolMessage(bytes.data(), static_cast<int32_t>(length), fromClient);
}

// Every cut of a message must wait for more, except cuts inside a tail that takes the rest
// of the message (from `openTailFrom` bytes on) and a cut where the message may end (at
// `mayEndAt` bytes), which are whole unless more follows; at its full length the message
// has the expected verdict.
void expectFraming(const char* name, const bytes_t& message, bool fromClient, verdict_t atEnd,
                   size_t openTailFrom = SIZE_MAX, size_t mayEndAt = SIZE_MAX) {
  SCOPED_TRACE(name);
  // The cuts start at 0, so an empty prefix must be incomplete too. The full length is left to the
  // check behind the loop, as it has its own verdict.
  for (size_t cut = 0; cut < message.size(); ++cut) {
    // With both defaults at SIZE_MAX neither condition can hold, and then each cut has to be
    // incomplete.
    const verdict_t expected = cut >= openTailFrom || cut == mayEndAt
                                   ? verdict_t::completeUnlessMoreFollows
                                   : verdict_t::incomplete;
    // The first wrong cut ends this function, which keeps one fault from printing thousands of
    // failures. The calling test goes on with its next message.
    ASSERT_EQ(measure(message, cut, fromClient), expected) << "cut at " << cut;
  }
  EXPECT_EQ(measure(message, message.size(), fromClient), atEnd);
  // One meter given the message as it grows, a byte at a time, goes on from where it stood
  // and comes to the same verdicts.
  protocolMessageMeter_t meter(fromClient);
  // The meter keeps its position between calls, so the lengths must grow over the same message.
  // The verdict measured from scratch serves as the reference here.
  for (size_t length = 1; length <= message.size(); ++length) {
    ASSERT_EQ(meter.measure(message.data(), static_cast<int32_t>(length)),
              measure(message, length, fromClient))
        << "grown to " << length;
  }
}

// Two records, so that a list is also cut between its elements. The second one also serves as the
// single record in the move request.
const std::vector<machineHostIDname_t> twoMachines = {
    {L"", 3, L"Alpha", 3600, 75},
    {L"", 7, L"Beta machine with a longer name", 0, 100},
};

TEST(ProtocolFraming, AnswersWithTypedArguments) {
  expectFraming("greeting", build([](outputStream_t& s) { writeGreeting(s, twoMachines); }), false,
                verdict_t::complete);
  expectFraming("greeting without machines", build([](outputStream_t& s) { writeGreeting(s, {}); }),
                false, verdict_t::complete);
  expectFraming("connect answer", build([](outputStream_t& s) {
                  s << L"QVMcontrolConnect" << int32_t{3} << std::wstring(L"Alpha");
                }),
                false, verdict_t::complete);
  // The second name is empty but still takes bytes on the wire. A message cut just before it has
  // to wait, although no character is missing.
  expectFraming("log file names", build([](outputStream_t& s) {
                  s << L"GETLOGFILENAMES" << std::wstring(L"/logs/day.log") << std::wstring();
                }),
                false, verdict_t::complete);
  expectFraming("file sender info", build([](outputStream_t& s) {
                  s << L"FILESENDERINFO" << fileInfo_t(10, 100, 20, 2, 300);
                }),
                false, verdict_t::complete);
  // A keyword without arguments is whole at its last byte, with nothing left open behind it.
  expectFraming("plain OK", build([](outputStream_t& s) { s << L"OK"; }), false,
                verdict_t::complete);
}

TEST(ProtocolFraming, RequestsWithTypedArguments) {
  expectFraming("connect request", build([](outputStream_t& s) {
                  s << L"QVMnormalConnect" << int32_t{0} << std::wstring(L"tester") << 12.21;
                }),
                true, verdict_t::complete);
  // A number followed by a record: the wait must go on past the number and through the record's
  // last field.
  expectFraming("move to machine", build([](outputStream_t& s) {
                  s << L"MOVEFILETOMACHINE" << int32_t{12} << twoMachines[1];
                }),
                true, verdict_t::complete);
  expectFraming("time estimate", build([](outputStream_t& s) {
                  s << L"SLICERSERVERTIMEEST" << int32_t{100} << int32_t{200};
                }),
                true, verdict_t::complete);
  // The same keyword takes no arguments from a client and a list from the server.
  const bytes_t queueInfo = build([](outputStream_t& s) { s << L"QUEUEINFO"; });
  EXPECT_EQ(measure(queueInfo, queueInfo.size(), true), verdict_t::complete);
  // From the server the list is a required argument, so the bare keyword has to wait. DISCONNECT,
  // whose list is optional, gets another verdict at the same place.
  EXPECT_EQ(measure(queueInfo, queueInfo.size(), false), verdict_t::incomplete);
}

TEST(ProtocolFraming, MachineCommandEndsByItsLengthByte) {
  const bytes_t command = {5, 12, 1, 2, 3, 4};  // five bytes behind the length byte
  // The length byte of 5 does not count itself, so the raw part is 1 + 5 = 6 bytes and the message
  // turns complete on the sixth.
  const bytes_t message = build([&](outputStream_t& s) {
    s << L"CMND";
    writeRaw(s, command);
  });
  expectFraming("command", message, true, verdict_t::complete);
  // A length byte beyond the 64-byte limit: whole at 64 bytes; the handler refuses it.
  const bytes_t tooLong = build([](outputStream_t& s) {
    s << L"CMND";
    writeRaw(s, raw(64, 200));
  });
  expectFraming("command of 64 bytes", tooLong, true, verdict_t::complete);
}

TEST(ProtocolFraming, AnswerToACommandReadsEveryNoticeUpToTheReply) {
  const bytes_t nvm = raw(4096, 7);
  // The notices stand in the order that noticesToWrite gives them. None of them ends the answer:
  // the measuring has to step over the arguments of each and go on until RESP and its raw bytes.
  // SENDNVM is the hard one, as its 4096 bytes carry no length and must be skipped by their fixed
  // size.
  const bytes_t message = build([&](outputStream_t& s) {
    errorHistory_t error;
    s << L"ERRORLOGINFO" << error << L"HASREOPENEDRESP" << L"HASQUEUECHANGEDRESP" << int32_t{3}
      << L"SENDMACHINENAME" << std::wstring(L"Alpha") << L"SENDEMBEDDEDVERSIONSTRING"
      << std::wstring(L"fw 1.2") << std::wstring(L"Dec 13 2026, 08:00:00") << L"SENDNVM";
    writeRaw(s, nvm);
    s << L"HASNEWLOGRESP" << L"HASNEWFILESENDER" << fileInfo_t(1, 2, 3, 4, 5) << L"PAUSEMACHINEUSER"
      << std::wstring(L"someone") << L"MODELHASENDED" << L"HASNEWTIMEEST" << int32_t{60}
      << int32_t{120} << L"RESP";
  });
  // At message.size() bytes RESP has arrived without any status byte, which is still incomplete.
  // One byte later the status may already be whole, as its size is not sent.
  const size_t tailStart = message.size() + 1;
  bytes_t whole = message;
  const bytes_t reply = raw(64, 1);
  whole.insert(whole.end(), reply.begin(), reply.end());
  // The reply has 64 bytes, the limit for RESP, so at full length nothing more can belong to it
  // and the verdict is final.
  expectFraming("all notices", whole, false, verdict_t::complete, tailStart);

  // The link server's cached status is 61 bytes: whole once nothing more comes.
  bytes_t cached = build([](outputStream_t& s) { s << L"RESP"; });
  // Same rule as above, but 61 bytes stay below the limit of 64, so even the full length remains
  // open.
  const size_t cachedTail = cached.size() + 1;
  const bytes_t status = raw(61, 1);
  cached.insert(cached.end(), status.begin(), status.end());
  expectFraming("cached status", cached, false, verdict_t::completeUnlessMoreFollows, cachedTail);
}

TEST(ProtocolFraming, PasswordBehindTheKeyword) {
  // The password pair stands between the keyword and the keyword's own number. The number must
  // still be awaited once the password is whole.
  expectFraming("remove with password", build([](outputStream_t& s) {
                  s << L"REMOVEFROMQUEUE" << L"PASSWORD" << std::wstring(L"a") << int32_t{4};
                }),
                true, verdict_t::complete);
  // Here the number follows the keyword directly, so its bytes must not be taken for the start of
  // a password.
  expectFraming("cancel at once without password",
                build([](outputStream_t& s) { s << L"CANCELBUILD" << int32_t{-1}; }), true,
                verdict_t::complete);
  // Without a password nothing says that the request is over.
  const bytes_t clear = build([](outputStream_t& s) { s << L"CLEARQUEUE"; });
  EXPECT_EQ(measure(clear, clear.size(), true), verdict_t::completeUnlessMoreFollows);
  // The request may end right behind CLEARQUEUE, but a single further byte opens the password pair
  // and makes it incomplete again until the password is whole.
  expectFraming("clear with password", build([](outputStream_t& s) {
                  s << L"CLEARQUEUE" << L"PASSWORD" << std::wstring(L"secret");
                }),
                true, verdict_t::complete, SIZE_MAX, clear.size());
  const bytes_t pause = build([](outputStream_t& s) { s << L"PAUSEMACHINE"; });
  // PAUSEMACHINE has no arguments either, yet it is final at once: no password is awaited behind
  // it.
  EXPECT_EQ(measure(pause, pause.size(), true), verdict_t::complete);
}

TEST(ProtocolFraming, RawTailsThatTakeTheRest) {
  // 31743 bytes is the limit for one block, so a block of that size is final. The open tail begins
  // with the first block byte, hence the + 1 in the call below.
  const bytes_t fullBlock = build([](outputStream_t& s) {
    s << L"SENDQVMFILEBLOCK" << int32_t{0};
    writeRaw(s, raw(31743));
  });
  expectFraming("full file block", fullBlock, true, verdict_t::complete,
                fullBlock.size() - 31743 + 1);
  // 63486 is 2 * 31743, so this stands for the third block of a 70000-byte file. Its 6514 bytes
  // are below the limit, and nothing in the message tells that they are the last.
  const bytes_t lastBlock = build([](outputStream_t& s) {
    s << L"SENDQVMFILEBLOCK" << int32_t{63486};
    writeRaw(s, raw(6514));
  });
  EXPECT_EQ(measure(lastBlock, lastBlock.size(), true), verdict_t::completeUnlessMoreFollows);

  const bytes_t disconnect = build([](outputStream_t& s) { s << L"DISCONNECT"; });
  EXPECT_EQ(measure(disconnect, disconnect.size(), false), verdict_t::completeUnlessMoreFollows);
  // The machine list is optional: right behind the keyword the message may be over.
  const bytes_t withMachines = build([](outputStream_t& s) { s << L"DISCONNECT" << twoMachines; });
  // Once the first byte of the list is there, the message is no longer optional at that point and
  // has to wait for the whole list.
  for (size_t cut = 0; cut < withMachines.size(); ++cut) {
    const verdict_t expected =
        cut == disconnect.size() ? verdict_t::completeUnlessMoreFollows : verdict_t::incomplete;
    ASSERT_EQ(measure(withMachines, cut, false), expected) << cut;
  }
  EXPECT_EQ(measure(withMachines, withMachines.size(), false), verdict_t::complete);
}

TEST(ProtocolFraming, BytesThatCanNeverBeAMessageAreHandedOn) {
  // A keyword no table holds: nothing tells its arguments.
  const bytes_t unknown = build([](outputStream_t& s) { s << L"NOSUCHKEYWORD" << int32_t{1}; });
  // Complete does not mean valid here. It ends the wait, because further bytes could not settle
  // the matter and the connection would hang on them.
  EXPECT_EQ(measure(unknown, unknown.size(), true), verdict_t::complete);
  // A record of another class than the keyword's.
  const bytes_t wrongClass = build([](outputStream_t& s) {
    s << L"MOVEFILETOMACHINE" << int32_t{1} << fileInfo_t(1, 2, 3, 4, 5);
  });
  EXPECT_EQ(measure(wrongClass, wrongClass.size(), true), verdict_t::complete);
  // A keyword a client never sends.
  const bytes_t serverOnly = build([](outputStream_t& s) { s << L"ADDEDFILEINDEX"; });
  EXPECT_EQ(measure(serverOnly, serverOnly.size(), true), verdict_t::complete);
  // From the server the same bytes are a proper start, with the number still to come.
  EXPECT_EQ(measure(serverOnly, serverOnly.size(), false), verdict_t::incomplete);
  // Nothing received yet.
  EXPECT_EQ(measureProtocolMessage(nullptr, 0, true), verdict_t::incomplete);
}

}  // namespace

namespace {

// A job record is cut at each byte both as a client's single argument and as an element of the
// server's list.
TEST(ProtocolFraming, JobRecordsAreWaitedForWhole) {
  const fileSendParams_t job(L"share/part.zs", 1, 1999, 0, 0, L"C:/models/part.qvm", 2, 1700000000,
                             L"Ann \"the\" owner");
  expectFraming("local slice file",
                build([&](outputStream_t& s) { s << L"LOCALSLICEFILE" << job; }), true,
                verdict_t::complete);
  expectFraming("queue of two jobs", build([&](outputStream_t& s) {
                  s << L"QUEUEINFO" << std::vector<fileSendParams_t>{job, job};
                }),
                false, verdict_t::complete);
}

}  // namespace

namespace {

TEST(ProtocolFraming, AMeterStartsAfreshForTheNextMessage) {
  // The server's form has a text behind the number. Leaving it out stops the meter in the middle
  // of a message.
  const bytes_t first = build([](outputStream_t& s) { s << L"QVMcontrolConnect" << int32_t{3}; });
  bytes_t buffer = first;
  protocolMessageMeter_t meter(false);
  EXPECT_EQ(meter.measure(buffer.data(), static_cast<int32_t>(buffer.size())),
            verdict_t::incomplete);
  // The next message in the same buffer, as the receive loop reuses it.
  const bytes_t second = build([](outputStream_t& s) { s << L"OK"; });
  // The buffer is not resized, so the second message must not be longer than the first.
  std::copy(second.begin(), second.end(), buffer.begin());
  // Without the restart the meter would go on from its place in the first message and misjudge the
  // new bytes. The flag sets the sender's side anew.
  meter.restart(false);
  EXPECT_EQ(meter.measure(buffer.data(), static_cast<int32_t>(second.size())),
            verdict_t::complete);
}

}  // namespace
