/*
 * Checks the binary archive streams against exact bytes, in memory and on disk. Most memory tests
 * write values to an output stream, take its block and compare it with a hex listing, or feed such
 * bytes to an input stream. Records carry class and object numbers that build up along one stream,
 * so their order matters. Failure is sticky: after the first bad read, numbers and object pointers
 * keep their old values, while texts and lists come back empty. File streams must be closed before
 * the file is inspected, hence the inner blocks.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "errorHistory.h"
#include "hexListing.h"
#include "machineHostIDname.h"
#include "mfcStream.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "textMessage.h"
#include "testFiles.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Call this once writing is complete, because asking for the block ends the archive. The bytes are
// copied so that they outlive the stream.
bytes_t takeBytes(outputStream_t& stream) {
  const uint8_t* data = stream.getData();
  return bytes_t(data, data + stream.getLength());
}

bytes_t hex(const std::string& listing) { return qvtest::bytesFromHexListing(listing); }

// Only a pointer and a length are passed on, so callers hold the bytes in a named vector while
// they read.
inputStream_t inputOver(const bytes_t& bytes) {
  return inputStream_t(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

TEST(ArchiveStream, NumbersAreLittleEndian) {
  outputStream_t out;
  // -2 is 0xFFFFFFFE in two's complement, hence fe ff ff ff. Doubles go out as their eight IEEE
  // 754 bytes, lowest first.
  out << int32_t{-2} << uint32_t{0x01020304} << 1.0 << 12.21;
  EXPECT_EQ(takeBytes(out), hex("fe ff ff ff  04 03 02 01\n"
                                "00 00 00 00 00 00 f0 3f\n"
                                "ec 51 b8 1e 85 6b 28 40\n"));
  EXPECT_FALSE(out.isFailed());

  const bytes_t message = hex("fe ff ff ff 04 03 02 01 ec 51 b8 1e 85 6b 28 40");
  inputStream_t in(message.data(), static_cast<int32_t>(message.size()));
  int32_t a = 0;
  uint32_t b = 0;
  double c = 0;
  in >> a >> b >> c;
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0x01020304u);
  // An exact comparison is right here: the eight bytes restore the same bit pattern, with no
  // rounding.
  EXPECT_EQ(c, 12.21);
  EXPECT_FALSE(in.isFailed());
}

TEST(ArchiveStream, TextsOf0And254And255CharactersMatchTheGoldenFile) {
  const bytes_t golden = qvtest::hexListingFile("archive_texts_0_254_255.hex");
  // 254 is the last length that fits the single length byte. 255 is the escape value ff, so a text
  // of 255 characters needs the 16-bit form.
  const std::wstring t254(254, L'a');
  const std::wstring t255(255, L'b');

  outputStream_t out;
  out << std::wstring() << t254 << t255;
  EXPECT_EQ(takeBytes(out), golden);

  inputStream_t in = inputOver(golden);
  // The first target starts non-empty to show that an empty text overwrites it.
  std::wstring a = L"x", b, c;
  in >> a >> b >> c;
  EXPECT_EQ(a, L"");
  EXPECT_EQ(b, t254);
  EXPECT_EQ(c, t255);
  EXPECT_FALSE(in.isFailed());
}

TEST(ArchiveStream, TextLengthForms) {
  struct Case {
    size_t characters;
    std::string prefix;
  };
  // After the wide-text tag ff fe ff, the byte ff announces a 16-bit length. 0xFFFE is taken by
  // the tag and 0xFFFF by the next escape, so 0xFFFD is the longest 16-bit length; from 0xFFFE on,
  // ff ff leads to a 32-bit one.
  const Case cases[] = {
      {0xFFFD, "ff fe ff ff fd ff"},
      {0xFFFE, "ff fe ff ff ff ff fe ff 00 00"},
      {0x10000, "ff fe ff ff ff ff 00 00 01 00"},
  };
  for (const Case& c : cases) {
    const std::wstring text(c.characters, L'z');
    outputStream_t out;
    out << text;
    const bytes_t written = takeBytes(out);
    const bytes_t prefix = hex(c.prefix);
    // Each character takes two bytes whatever the size of wchar_t: for 0xFFFD characters, 6 +
    // 131,066 = 131,072 bytes.
    ASSERT_EQ(written.size(), prefix.size() + 2 * c.characters);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), written.begin())) << c.characters;

    inputStream_t in = inputOver(written);
    std::wstring read;
    in >> read;
    EXPECT_EQ(read, text);
  }
}

TEST(ArchiveStream, TextIsWrittenUpToItsFirstNulAsUtf16) {
  outputStream_t out;
  // The explicit length 3 puts the nul inside the string; writing stops there with a count of 1.
  // The second count is in UTF-16 units: one for U+00B5 and two for the surrogate pair d83d de00,
  // so 3.
  out << std::wstring(L"a\0b", 3) << std::wstring(L"\u00b5\U0001F600");
  EXPECT_EQ(takeBytes(out), hex("ff fe ff 01 61 00\n"
                                "ff fe ff 03 b5 00 3d d8 00 de\n"));
}

TEST(ArchiveStream, NarrowTextsAreWidenedFromWindows1252) {
  // Without the wide-text tag: the length, then one byte per character.
  const bytes_t message = hex("04 b5 80 'ab'  ff 03 00 'xyz'");
  inputStream_t in = inputOver(message);
  std::wstring a, b;
  in >> a >> b;
  // Byte 0x80 tells the code pages apart: it is the euro sign in Windows-1252 but a control
  // character in Latin-1.
  EXPECT_EQ(a, L"\u00b5\u20acab");
  // The reader takes the 16-bit length form even for a length that would fit in one byte.
  EXPECT_EQ(b, L"xyz");
  EXPECT_FALSE(in.isFailed());
}

TEST(ArchiveStream, TwoRecordsOfOneClassShareTheClassRecord) {
  outputStream_t out;
  out << textMessage_t(L"H", L"s", L"t") << textMessage_t(L"", L"", L"x");
  // A new class is written as ff ff, schema 1, name length 0x0d = 13 and the name. It becomes
  // number 1 and its object number 2, so the second record names its class as 0x8000 + 1, stored
  // as 01 80.
  EXPECT_EQ(takeBytes(out), hex("ff ff 01 00 0d 00 'textMessage_t'\n"
                                "ff fe ff 01 u'H' ff fe ff 01 u's' ff fe ff 01 u't'\n"
                                "01 80\n"
                                "ff fe ff 00 ff fe ff 00 ff fe ff 01 u'x'\n"));
}

TEST(ArchiveStream, ClassesAndObjectsShareOneNumbering) {
  // Class 1, object 2, class 3, object 4, then references to classes 3 and 1.
  outputStream_t out;
  out << textMessage_t() << machineHostIDname_t() << machineHostIDname_t() << textMessage_t();
  const bytes_t written = takeBytes(out);
  const bytes_t text = hex("ff fe ff 00 x 3");
  // Three zero 32-bit numbers come first, then two empty texts, although the constructor takes
  // them in another order.
  const bytes_t machine = hex("00 00 00 00 x 3\nff fe ff 00 x 2");
  bytes_t expected = hex("ff ff 01 00 0d 00 'textMessage_t'");
  expected.insert(expected.end(), text.begin(), text.end());
  const bytes_t second = hex("ff ff 01 00 13 00 'machineHostIDname_t'");
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), machine.begin(), machine.end());
  // The high bit marks a class reference: 0x8003 is class 3, low byte first.
  expected.push_back(0x03);
  expected.push_back(0x80);
  expected.insert(expected.end(), machine.begin(), machine.end());
  expected.push_back(0x01);
  expected.push_back(0x80);
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(written, expected);

  inputStream_t in = inputOver(written);
  std::unique_ptr<textMessage_t> t1, t2;
  std::unique_ptr<machineHostIDname_t> m1, m2;
  in >> t1 >> m1 >> m2 >> t2;
  EXPECT_FALSE(in.isFailed());
  EXPECT_TRUE(t1 && m1 && m2 && t2);
}

TEST(ArchiveStream, NullObjectAndSecondReference) {
  outputStream_t nullOut;
  // The cast gives the null pointer a type, so the object overload is chosen. Number 0 stands for
  // no object.
  nullOut << static_cast<const serialisable_t*>(nullptr);
  EXPECT_EQ(takeBytes(nullOut), hex("00 00"));

  // A message object written again is a reference to object 2; the reader hands out a copy.
  const bytes_t message =
      hex("ff ff 01 00 0d 00 'textMessage_t'\n"
          "ff fe ff 01 u'H' ff fe ff 01 u's' ff fe ff 02 u'hi'\n"
          "02 00\n"
          "00 00\n");
  inputStream_t in = inputOver(message);
  // The last pointer starts with an object, so the null record has to clear it.
  std::unique_ptr<textMessage_t> first, again, none = std::make_unique<textMessage_t>();
  in >> first >> again >> none;
  EXPECT_FALSE(in.isFailed());
  ASSERT_TRUE(first && again);
  // Each unique_ptr deletes what it holds, so two of them sharing object 2 would free it twice.
  EXPECT_NE(first.get(), again.get());
  EXPECT_EQ(again->text, L"hi");
  EXPECT_EQ(none, nullptr);
}

TEST(ArchiveStream, BadClassesAndNumbersFailTheStream) {
  struct Case {
    const char* what;
    std::string listing;
  };
  // In these listings a 16-bit number with the high bit set names a class, and without it an
  // object: 02 80 asks for class 2, but number 2 is the first message. 0x7fff switches to a 32-bit
  // number, so ff 7f 09 00 00 80 means class 9.
  const Case cases[] = {
      {"unknown class name", "ff ff 01 00 05 00 'CWnd_' 00 00 00 00"},
      {"class name of 64 characters", "ff ff 01 00 40 00\n61 x 64"},
      {"class number not met", "05 80 ff fe ff 00 x 3"},
      {"object number not met", "05 00"},
      {"class number that is an object",
       "ff ff 01 00 0d 00 'textMessage_t' ff fe ff 00 ff fe ff 00 ff fe ff 00 02 80"},
      {"object number that is a class",
       "ff ff 01 00 0d 00 'textMessage_t' ff fe ff 00 ff fe ff 00 ff fe ff 00 01 00"},
      {"another class than asked for",
       "ff ff 01 00 13 00 'machineHostIDname_t' 00 00 00 00 x 3\nff fe ff 00 x 2"},
      {"big class number not met", "ff 7f 09 00 00 80"},
  };
  for (const Case& c : cases) {
    const bytes_t message = hex(c.listing);
    inputStream_t in = inputOver(message);
    std::unique_ptr<textMessage_t> kept;
    // The cases with a valid first record fail on the second.
    for (int i = 0; i < 2 && !in.isFailed(); ++i) {
      // A fresh object on each pass, with its address remembered, shows that a failed read does
      // not replace the target.
      kept = std::make_unique<textMessage_t>(L"k", L"k", L"k");
      textMessage_t* before = kept.get();
      in >> kept;
      if (in.isFailed()) {
        EXPECT_EQ(kept.get(), before) << c.what;
      }
    }
    EXPECT_TRUE(in.isFailed()) << c.what;
    std::wstring after = L"unchanged";
    in >> after;
    EXPECT_EQ(after, L"") << c.what;
  }
}

TEST(ArchiveStream, SchemaTwoRecordFailsTheReader) {
  const bytes_t golden = qvtest::hexListingFile("archive_schema2_text_message.hex");
  inputStream_t in = inputOver(golden);
  std::unique_ptr<textMessage_t> message;
  in >> message;
  EXPECT_TRUE(in.isFailed());
  EXPECT_EQ(message, nullptr);

  // Written by this program the same record differs only in its schema number.
  outputStream_t out;
  out << textMessage_t(L"HOST", L"ann", L"hi");
  bytes_t schemaOne = golden;
  // Bytes 0 and 1 are the new-class tag ff ff, so byte 2 is the low byte of the schema number.
  schemaOne[2] = 0x01;
  EXPECT_EQ(takeBytes(out), schemaOne);
}

TEST(ArchiveStream, TruncatedGreetingFailsInItsMachineList) {
  const bytes_t golden = qvtest::hexListingFile("archive_greeting_truncated.hex");
  inputStream_t in = inputOver(golden);
  std::wstring keyword;
  double one = 0, version = 0;
  // The list starts with one entry so that a failed read has something to clear.
  std::vector<machineHostIDname_t> machines(1);
  in >> keyword >> one >> version;
  EXPECT_EQ(keyword, L"OrvantaMachinesServer");
  EXPECT_EQ(one, 1.0);
  EXPECT_EQ(version, 12.21);
  EXPECT_FALSE(in.isFailed());
  in >> machines;
  EXPECT_TRUE(in.isFailed());
  // Alpha's bytes are all there, yet it is not kept: a list that breaks off leaves no partial
  // result.
  EXPECT_TRUE(machines.empty());

  // The whole greeting as this program writes it starts with the golden bytes.
  outputStream_t out;
  out << std::wstring(L"OrvantaMachinesServer") << 1.0 << 12.21
      << std::vector<machineHostIDname_t>{machineHostIDname_t(L"", 3, L"Alpha", 3600, 75),
                                          machineHostIDname_t(L"", 7, L"Beta", 0, 100)};
  const bytes_t whole = takeBytes(out);
  // Four bytes are less than one machine record, so the golden bytes end inside the second
  // machine.
  ASSERT_EQ(whole.size(), golden.size() + 4);
  EXPECT_TRUE(std::equal(golden.begin(), golden.end(), whole.begin()));

  inputStream_t full = inputOver(whole);
  full >> keyword >> one >> version >> machines;
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[1].machineName, L"Beta");
  EXPECT_EQ(machines[0].queueTime, 3600);
  EXPECT_FALSE(full.isFailed());
}

TEST(ArchiveStream, ReadingPastTheEndFailsAndLaterReadsKeepTheirTargets) {
  // Two bytes cannot fill an int32_t, and the half-read number must not reach the target.
  const bytes_t message = hex("01 02");
  inputStream_t in = inputOver(message);
  int32_t number = 42;
  in >> number;
  EXPECT_TRUE(in.isFailed());
  EXPECT_EQ(number, 42);
  std::wstring text = L"old";
  in >> text;
  // Texts differ from numbers here: a failed read empties them.
  EXPECT_EQ(text, L"");
  double real = 2.5;
  in >> real;
  EXPECT_EQ(real, 2.5);
  char raw[4];
  EXPECT_EQ(in.read(raw, 4), 0);
}

TEST(ArchiveStream, CountsAndLengthsBeyondTheMessageFail) {
  struct Case {
    const char* what;
    const char* listing;
  };
  // The announced length is more than what follows: 5 wide characters need 10 bytes where 'abcd'
  // has 8, and ff 00 01 promises 256 bytes where 3 are left.
  const Case cases[] = {
      {"wide text longer than the message", "ff fe ff 05 u'abcd'"},
      {"narrow text longer than the message", "ff 00 01 'abc'"},
      {"32-bit length", "ff fe ff ff ff ff ff ff ff ff 7f 61 00"},
      {"64-bit length", "ff fe ff ff ff ff ff ff ff ff ff 01 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    const bytes_t message = hex(c.listing);
    inputStream_t in = inputOver(message);
    std::wstring text = L"old";
    in >> text;
    EXPECT_TRUE(in.isFailed()) << c.what;
    EXPECT_EQ(text, L"") << c.what;
  }

  const char* sequences[] = {
      "03 00 00 00 ff ff 01 00",  // three records cannot fit in 4 bytes
      "ff ff ff ff",              // a negative count
      "01 00 00 00 00 00",        // a null job
  };
  for (const char* listing : sequences) {
    const bytes_t message = hex(listing);
    inputStream_t in = inputOver(message);
    // Elements are held by value, so a null record has nothing to become and fails the whole list.
    std::vector<textMessage_t> list(2);
    in >> list;
    EXPECT_TRUE(in.isFailed()) << listing;
    EXPECT_TRUE(list.empty()) << listing;
  }
}

TEST(ArchiveStream, RawBytes) {
  outputStream_t out;
  const uint8_t bytes[] = {1, 2, 3};
  // Raw bytes go out without a length, so a reader has to know how many to ask for.
  out.write(bytes, 3);
  out << int32_t{7};
  const bytes_t written = takeBytes(out);
  EXPECT_EQ(written, hex("01 02 03 07 00 00 00"));

  inputStream_t in = inputOver(written);
  uint8_t buffer[16] = {};
  EXPECT_EQ(in.read(buffer, 2), 2);
  EXPECT_EQ(buffer[1], 2);
  // Unlike the >> operators, a raw read that comes up short returns its count and does not fail
  // the stream.
  EXPECT_EQ(in.read(buffer, 16), 5);  // what is left
  // The buffer now starts 03 07, so index 1 holds the low byte of the 7.
  EXPECT_EQ(buffer[1], 7);
  EXPECT_EQ(in.read(buffer, 16), 0);
  EXPECT_FALSE(in.isFailed());
}

TEST(ArchiveStream, TakeBlockKeepsItsResultAndAFailedStreamGivesAnEmptyMessage) {
  outputStream_t out;
  out << int32_t{1};
  // Asking for the length already takes the block; later calls must give the same answer.
  EXPECT_EQ(out.getLength(), 4);
  out << int32_t{2};  // after the block was taken the archive is closed
  EXPECT_EQ(out.getLength(), 4);
  EXPECT_EQ(out.getLength(), 4);

  outputStream_t failed;
  failed << int32_t{1};
  failed.write(nullptr, -1);
  EXPECT_TRUE(failed.isFailed());
  // The four bytes written before the failure are dropped too, so a broken message is never seen
  // in part.
  EXPECT_EQ(failed.getLength(), 0);
  // The pointer stays non-null, so code that builds a range from data and length also works on a
  // failed stream.
  EXPECT_NE(failed.getData(), nullptr);
  EXPECT_EQ(failed.getLength(), 0);
}

TEST(ArchiveStream, NegativeLengthGivesAFailedStream) {
  const uint8_t bytes[4] = {1, 0, 0, 0};
  inputStream_t in(bytes, -1);
  EXPECT_TRUE(in.isFailed());
  int32_t value = 9;
  in >> value;
  EXPECT_EQ(value, 9);

  // Zero is a valid length: an empty message is not a failure until something is read from it.
  inputStream_t empty(bytes, 0);
  EXPECT_FALSE(empty.isFailed());
}

TEST(ArchiveStream, LargeMessagePassesThroughTheArchiveBuffer) {
  outputStream_t out;
  // 5000 numbers of 4 bytes make 20,000 bytes, several times the archive's 4096-byte buffer, so
  // values also cross its refills.
  for (int32_t i = 0; i < 5000; ++i) out << i;
  const bytes_t written = takeBytes(out);
  ASSERT_EQ(written.size(), 20000u);
  inputStream_t in = inputOver(written);
  int32_t value = -1;
  for (int32_t i = 0; i < 5000; ++i) {
    in >> value;
    ASSERT_EQ(value, i);
  }
  EXPECT_FALSE(in.isFailed());
}

TEST(ArchiveStreamFile, WritesAndReadsAFile) {
  const auto folder = qvtest::makeScratchDir("archiveFile");
  // File names are UTF-8 on disk.
  const std::filesystem::path onDisk = folder / "queue \xc3\xa9.txt";
  const std::wstring path = qvplatform::wideFromUtf8(onDisk.string());
  ASSERT_NE(path.find(L"queue \u00e9.txt"), std::wstring::npos);
  {
    // The stream lives in its own block because closing it sends the buffered rest to the file;
    // the size below would be short otherwise.
    outputStream_t out(path, MFCstream_t::modeCreate);
    EXPECT_FALSE(out.isFailed());
    for (int32_t i = 0; i < 3000; ++i) out << i;
    out << textMessage_t(L"a", L"b", L"c");
  }
  // 3000 x 4 bytes of numbers, 6 + 13 for the class record with its name, and three one-character
  // texts of 4 + 2 bytes.
  EXPECT_EQ(std::filesystem::file_size(onDisk), 12000u + 19 + 18);

  inputStream_t in(path, 0);
  EXPECT_FALSE(in.isFailed());
  int32_t value = -1;
  for (int32_t i = 0; i < 3000; ++i) in >> value;
  EXPECT_EQ(value, 2999);
  std::unique_ptr<textMessage_t> message;
  in >> message;
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text, L"c");

  // Created again: the old content is gone.
  { outputStream_t again(path, MFCstream_t::modeCreate); }
  // Opening with the create flag is enough to empty the file, even when nothing is written.
  EXPECT_EQ(std::filesystem::file_size(onDisk), 0u);
}

TEST(ArchiveStreamFile, FilesThatCannotBeOpenedGiveFailedStreams) {
  const auto folder = qvtest::makeScratchDir("archiveMissing");
  const std::wstring missing = (folder / "missing.txt").wstring();
  // Mode 0 opens an existing file only and must not leave a new one behind.
  outputStream_t withoutCreate(missing, 0);
  EXPECT_TRUE(withoutCreate.isFailed());
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The create flag makes the file but not the folder above it.
  outputStream_t inMissingFolder((folder / "no" / "file.txt").wstring(), MFCstream_t::modeCreate);
  EXPECT_TRUE(inMissingFolder.isFailed());
  EXPECT_EQ(inMissingFolder.getLength(), 0);
  inputStream_t in(missing, 0);
  EXPECT_TRUE(in.isFailed());
  std::wstring text = L"x";
  in >> text;
  EXPECT_EQ(text, L"");
}

TEST(ArchiveStreamFile, WithoutTheCreateFlagAnExistingFileIsWrittenFromItsStart) {
  const auto folder = qvtest::makeScratchDir("archiveNoCreate");
  const std::filesystem::path path = folder / "machine_name.txt";
  // The temporary ofstream closes at the end of this statement, so the ten digits are on disk
  // before the file is opened again.
  std::ofstream(path, std::ios::binary) << "0123456789";
  {
    outputStream_t out(qvplatform::wideFromUtf8(path.string()), 0);
    EXPECT_FALSE(out.isFailed());
    out << int32_t{0x41424344};
  }
  // Only the first four bytes are replaced, low byte first; the other six digits stay because the
  // file is not cut.
  EXPECT_EQ(qvtest::fileByteVector(path), hex("44 43 42 41 '456789'"));
}

TEST(ArchiveStreamFile, AFileThatRefusesBytesFailsTheStream) {
  // On Linux this device accepts an open but refuses every write as if the disk were full.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Once the archive's 4096-byte buffer goes to the file, the refusal fails the stream.
  outputStream_t out(L"/dev/full", MFCstream_t::modeCreate);
  ASSERT_FALSE(out.isFailed());
  // 8,000 bytes, so the buffer has to go out at least once within the loop.
  for (int32_t i = 0; i < 2000; ++i) out << i;
  EXPECT_TRUE(out.isFailed());
  EXPECT_EQ(out.getLength(), 0);

  // Bytes still in the buffer are refused when the stream closes: nothing is thrown.
  outputStream_t small(L"/dev/full", MFCstream_t::modeCreate);
  // Four bytes stay in the buffer, so the stream cannot know of the refusal yet. Destructors are
  // noexcept by default, so an exception leaving one at closing would end the whole program.
  small << int32_t{1};
  EXPECT_FALSE(small.isFailed());

  // Saving the error history to the same device must also return normally; an exception would fail
  // the test.
  errorHistory_t error;
  error.filePath = L"/dev/full";
  error.saveToFile();
}

TEST(ArchiveStreamFile, AFileStreamHasNoMemoryBlock) {
  const auto folder = qvtest::makeScratchDir("archiveBlock");
  const std::filesystem::path path = folder / "f.bin";
  {
    outputStream_t out(path.wstring(), MFCstream_t::modeCreate);
    out << int32_t{5};
    // Asking a file stream for its memory block gives length 0 and fails the stream.
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_TRUE(out.isFailed());
  }
  // The number was still in the buffer when the stream failed, so the file exists but stays empty.
  EXPECT_EQ(qvtest::fileByteVector(path), bytes_t());
}
