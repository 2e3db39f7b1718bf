/*
 * Drives the long-name file streams and their buffer over real files, from the table of open modes
 * to names, stream states, byte and wide text, put-back, seeking, length and buffering. Each test
 * gets its folder and file name from the fixture. Bytes on disk are prepared and checked through
 * standard streams, which do not depend on the classes under test. Written text can sit in a
 * buffer, so a writer is closed or flushed before its bytes are compared, except where the
 * buffering itself is tested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "longNameFileStream.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using std::ios_base;

namespace {

// Wide names are stored on disk in their UTF-8 form.
std::filesystem::path diskPath(const std::wstring& wideName) {
  return std::filesystem::path(qvplatform::utf8FromWide(wideName));
}

std::wstring wideName(const std::filesystem::path& folder, const std::wstring& name) {
  return qvplatform::wideFromUtf8(folder.string()) + L"/" + name;
}

// Gives an empty string for a file that cannot be opened as well as for an empty one.
std::string bytesOf(const std::wstring& name) {
  std::ifstream in(diskPath(name), ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::wstring& name, const std::string& bytes) {
  std::ofstream out(diskPath(name), ios_base::binary | ios_base::trunc);
  out << bytes;
}

class LongNameFileStream : public ::testing::Test {
 protected:
  // Declared before name because members are set up in this order and name is built from folder.
  std::filesystem::path folder = qvtest::makeScratchDir("streams");
  std::wstring name = wideName(folder, L"file.txt");
};

}  // namespace

TEST_F(LongNameFileStream, OpenModeTable) {
  // The "r" and "r+" modes open only an existing file, so one must be there before the loop opens
  // each mode.
  writeBytes(name, "old");
  const ios_base::openmode in = ios_base::in, out = ios_base::out, trunc = ios_base::trunc,
                           app = ios_base::app, bin = ios_base::binary;
  struct Case {
    ios_base::openmode mode;
    const char* text;  // null: refused
  };
  const Case cases[] = {
      {in, "r"},
      {out, "w"},
      {out | trunc, "w"},
      {out | app, "a"},
      {in | bin, "rb"},
      {out | bin, "wb"},
      {out | trunc | bin, "wb"},
      {out | app | bin, "ab"},
      {in | out, "r+"},
      {in | out | trunc, "w+"},
      {in | out | app, "a+"},
      {in | out | bin, "r+b"},
      {in | out | trunc | bin, "w+b"},
      {in | out | app | bin, "a+b"},
      {in | trunc, nullptr},
      {in | app, nullptr},
      {out | app | trunc, nullptr},
      {trunc, nullptr},
      {bin, nullptr},
      {ios_base::openmode(), nullptr},
  };
  for (const auto& c : cases) {
    const char* text = basic_longname_filebuf<char>::modeText(c.mode);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr) << "mode " << int(c.mode);
    } else {
      ASSERT_NE(text, nullptr) << "mode " << int(c.mode);
      EXPECT_STREQ(text, c.text);
    }
    // EXPECT_STREQ takes two null pointers as equal, so this also covers the refused modes.
    EXPECT_STREQ(basic_longname_filebuf<wchar_t>::modeText(c.mode), text);
    // The at-end flag is looked past when opening.
    basic_longname_filebuf<char> buffer;
    EXPECT_EQ(buffer.open(name, c.mode | ios_base::ate) != nullptr, c.text != nullptr);
  }
}

TEST_F(LongNameFileStream, EachModeActsOnTheFileAsItsCModeDoes) {
  const ios_base::openmode in = ios_base::in, out = ios_base::out, trunc = ios_base::trunc,
                           app = ios_base::app, bin = ios_base::binary;
  struct Case {
    ios_base::openmode mode;
    bool opensMissingFile;
    const char* afterWritingXy;  // the file "old" after writing "xy" at the start
    const char* firstRead;       // what a read at the start gives, "" when none
  };
  // The third column shows how the C mode treats "old": "r+" overwrites the first two bytes and
  // leaves "d", a truncating mode leaves just "xy", and "a+" adds at the end even after a seek to
  // the start.
  const Case cases[] = {
      {in, false, "old", "o"},
      {in | bin, false, "old", "o"},
      {out, true, "xy", ""},
      {out | trunc | bin, true, "xy", ""},
      {out | app, true, "oldxy", ""},
      {out | app | bin, true, "oldxy", ""},
      {in | out, false, "xyd", "o"},
      {in | out | bin, false, "xyd", "o"},
      {in | out | trunc, true, "xy", ""},
      {in | out | app, true, "oldxy", "o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(basic_longname_filebuf<char>::modeText(c.mode));
    std::filesystem::remove(diskPath(name));
    {
      basic_longname_filebuf<char> missing;
      EXPECT_EQ(missing.open(name, c.mode) != nullptr, c.opensMissingFile);
    }
    writeBytes(name, "old");
    basic_longname_filebuf<char> buffer;
    ASSERT_EQ(buffer.open(name, c.mode), &buffer);
    if (c.mode & in) {
      std::istream reader(&buffer);
      const int first = reader.get();
      EXPECT_EQ(first == EOF ? std::string() : std::string(1, char(first)), c.firstRead);
      reader.clear();
      // C requires a positioning call between reading and writing on the same stream. This one
      // also returns to the start, so "r+" overwrites from the first byte rather than after the
      // one just read.
      buffer.pubseekoff(0, ios_base::beg);
    }
    if (c.mode & out) {
      std::ostream writer(&buffer);
      writer << "xy" << std::flush;
    }
    buffer.close();
    EXPECT_EQ(bytesOf(name), c.afterWritingXy);
  }
}

TEST_F(LongNameFileStream, ModeOutsideTheTableFailsAndSetsFailbit) {
  writeBytes(name, "kept");
  longname_ifstream reader(name, ios_base::trunc);
  EXPECT_FALSE(reader.is_open());
  EXPECT_TRUE(reader.fail());
  longname_ofstream writer(name, ios_base::trunc | ios_base::app);
  EXPECT_FALSE(writer.is_open());
  EXPECT_TRUE(writer.fail());
  // Both refused modes ask for truncation, yet the content is intact: they are turned down without
  // emptying the file.
  EXPECT_EQ(bytesOf(name), "kept");
}

TEST_F(LongNameFileStream, AppendAtEndOpensAtTheEnd) {
  writeBytes(name, "12345");
  longname_ofstream writer(name, ios_base::app | ios_base::ate);
  ASSERT_TRUE(writer.is_open());
  EXPECT_EQ(writer.tellp(), std::streampos(5));
  writer << "6";
  writer.close();
  EXPECT_TRUE(writer.good());
  EXPECT_EQ(bytesOf(name), "123456");

  longname_ifstream reader(name, ios_base::ate | ios_base::binary);
  ASSERT_TRUE(reader.is_open());
  EXPECT_EQ(reader.tellg(), std::streampos(6));
}

TEST_F(LongNameFileStream, OpeningAnOpenBufferFailsAndKeepsTheFirstFile) {
  const std::wstring other = wideName(folder, L"other.txt");
  basic_longname_filebuf<char> buffer;
  ASSERT_EQ(buffer.open(name, ios_base::out), &buffer);
  EXPECT_EQ(buffer.open(other, ios_base::out), nullptr);
  EXPECT_TRUE(buffer.is_open());
  // Goes to the first file; the refused open neither redirected the buffer nor created the second
  // file.
  std::ostream(&buffer) << "first";
  EXPECT_EQ(buffer.close(), &buffer);
  EXPECT_EQ(bytesOf(name), "first");
  EXPECT_FALSE(std::filesystem::exists(diskPath(other)));
  EXPECT_EQ(buffer.close(), nullptr);  // nothing open any more
}

TEST_F(LongNameFileStream, NamesOutsideTheAnsiCodePageOpen) {
  const std::wstring unusual = wideName(folder, L"Pr\u00fcfung \u4e2d\u6587 \u0416 \U0001F600.txt");
  longname_ofstream writer(unusual);
  ASSERT_TRUE(writer.is_open());
  writer << "model";
  writer.close();
  // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
  // and the "f" of "fung" is one.
  EXPECT_TRUE(
      std::filesystem::exists(folder /
                              "Pr\xc3\xbc"
                              "fung \xe4\xb8\xad\xe6\x96\x87 \xd0\x96 \xf0\x9f\x98\x80.txt"));
  longname_ifstream reader(unusual);
  std::string text;
  reader >> text;
  EXPECT_EQ(text, "model");
}

TEST_F(LongNameFileStream, MissingFileSetsFailbitAndReadsNothing) {
  longname_ifstream reader(wideName(folder, L"absent.txt"));
  EXPECT_FALSE(reader.is_open());
  EXPECT_TRUE(reader.fail());
  // A stream in a failed state does not reach its buffer. Clearing it first makes the read, the
  // close and the write below each show their own result.
  reader.clear();
  EXPECT_EQ(reader.get(), EOF);
  reader.clear();
  reader.close();
  EXPECT_TRUE(reader.fail());  // closing a stream without a file fails

  longname_ofstream writer(wideName(folder, L"no such folder/x.txt"));
  EXPECT_TRUE(writer.fail());
  writer.clear();
  writer << "lost";
  EXPECT_TRUE(writer.bad());
}

TEST_F(LongNameFileStream, OfstreamOpenLeavesTheStateAsItWasOnSuccess) {
  longname_ofstream writer;
  EXPECT_FALSE(writer.is_open());
  // A flag set beforehand shows that a successful open does not reset the state, unlike the
  // standard file streams, whose open clears it.
  writer.setstate(ios_base::eofbit);
  writer.open(name, ios_base::app);
  EXPECT_TRUE(writer.is_open());
  EXPECT_EQ(writer.rdstate(), ios_base::eofbit);
  writer.clear();
  writer.open(name);  // already open
  EXPECT_TRUE(writer.fail());
}

TEST_F(LongNameFileStream, NarrowStreamsKeepBytesUnchanged) {
  // All 256 values, among them 0, line ends and 0xFF, which as a signed char equals -1 and could
  // be mistaken for the end of the file. They go out twice, by insertion and by write, which makes
  // 512 bytes.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  {
    longname_ofstream writer(name, ios_base::binary);
    writer << all;
    writer.write(all.data(), std::streamsize(all.size()));
  }
  EXPECT_EQ(bytesOf(name), all + all);
  longname_ifstream reader(name, ios_base::binary);
  std::string back(all.size() * 2, '\0');
  reader.read(back.data(), std::streamsize(back.size()));
  EXPECT_EQ(reader.gcount(), std::streamsize(back.size()));
  EXPECT_EQ(back, all + all);
  EXPECT_EQ(reader.get(), EOF);
}

TEST_F(LongNameFileStream, WideStreamWritesEightBitText) {
  {
    longname_wofstream writer(name);
    ASSERT_TRUE(writer.is_open());
    // Each wide character becomes the one byte of the same value, U+00FC becoming 0xFC, and the CR
    // LF pair stays two bytes.
    writer << L"Gr\u00fc\u00dfe " << 12 << L" \u00b5m\r\n";
    EXPECT_TRUE(writer.good());
  }
  EXPECT_EQ(bytesOf(name),
            "Gr\xfc\xdf"
            "e 12 \xb5m\r\n");
}

TEST_F(LongNameFileStream, WideCharacterWithoutAByteFailsTheWrite) {
  longname_wofstream writer(name);
  // U+20AC is above 0xFF, so the insertion stops there with badbit after "ab" has gone out; the
  // stream then ignores "cd".
  writer << L"ab\u20ac" << L"cd";
  EXPECT_TRUE(writer.bad());
  writer.close();
  EXPECT_EQ(bytesOf(name), "ab");
}

TEST_F(LongNameFileStream, WideBufferReadsBytesBackAsCharacters) {
  // 0xFF has to come back as U+00FF and not as the end of the file.
  writeBytes(name, "A\xe9\xff z");
  basic_longname_filebuf<wchar_t> buffer;
  ASSERT_EQ(buffer.open(name, ios_base::in), &buffer);
  std::wistream reader(&buffer);
  std::wstring word;
  reader >> word;
  EXPECT_EQ(word, L"A\u00e9\u00ff");
  EXPECT_EQ(reader.get(), L' ');
  EXPECT_EQ(reader.peek(), L'z');
  EXPECT_EQ(reader.get(), L'z');
  EXPECT_EQ(reader.get(), WEOF);
}

TEST_F(LongNameFileStream, PutBackAndPeekGoThroughTheCStream) {
  writeBytes(name, "abc");
  longname_ifstream reader(name, ios_base::binary);
  EXPECT_EQ(reader.peek(), 'a');
  EXPECT_EQ(reader.tellg(), std::streampos(0));
  EXPECT_EQ(reader.get(), 'a');
  EXPECT_TRUE(reader.putback('a'));
  EXPECT_EQ(reader.get(), 'a');
  // The put-back character lives in the stream alone: the file is open for reading and keeps its
  // "a", and the read after "Z" goes on with "b".
  EXPECT_TRUE(reader.putback('Z'));  // a different character may be put back
  EXPECT_EQ(reader.get(), 'Z');
  EXPECT_EQ(reader.get(), 'b');
}

TEST_F(LongNameFileStream, SeekingByOffsetAndPosition) {
  writeBytes(name, "0123456789");
  longname_ifstream reader(name, ios_base::binary);
  reader.seekg(4);
  EXPECT_EQ(reader.get(), '4');
  reader.seekg(-2, ios_base::end);
  EXPECT_EQ(reader.get(), '8');
  // Reading "8" left the position at 9, so three back is 6.
  reader.seekg(-3, ios_base::cur);
  EXPECT_EQ(reader.tellg(), std::streampos(6));
  const std::streampos kept = reader.tellg();
  reader.get();
  reader.seekg(kept);
  EXPECT_EQ(reader.get(), '6');
  // From position 7 this would land at -13, which is refused.
  reader.seekg(-20, ios_base::cur);
  EXPECT_TRUE(reader.fail());

  basic_longname_filebuf<char> closed;
  EXPECT_EQ(closed.pubseekoff(0, ios_base::cur), std::streampos(-1));
  EXPECT_EQ(closed.pubseekpos(0), std::streampos(-1));
}

TEST_F(LongNameFileStream, StreamLengthLeavesThePositionWhereItWas) {
  writeBytes(name, std::string(1000, 'x'));
  longname_ifstream reader(name, ios_base::binary);
  reader.seekg(400);
  EXPECT_EQ(getStreamLength(reader), 1000);
  EXPECT_EQ(reader.tellg(), std::streampos(400));
  reader.seekg(0, ios_base::end);
  reader.get();                            // at the end: eof
  EXPECT_EQ(getStreamLength(reader), -1);  // a failed stream cannot be measured
  reader.clear();
  EXPECT_EQ(getStreamLength(reader), 1000);

  // in | out opens as "r+b" and keeps the 1000 bytes, where out alone would empty the file. From
  // position 250, 750 remain.
  longname_ofstream writer(name, ios_base::in | ios_base::out | ios_base::binary);
  writer.seekp(250);
  EXPECT_EQ(getRemainingStreamLength(writer), 750);
  EXPECT_EQ(writer.tellp(), std::streampos(250));
}

TEST_F(LongNameFileStream, SetbufAndSyncNeedAFile) {
  basic_longname_filebuf<wchar_t> buffer;
  wchar_t area[64];
  EXPECT_EQ(buffer.pubsetbuf(area, 64), nullptr);
  EXPECT_EQ(buffer.pubsync(), 0);
  ASSERT_EQ(buffer.open(name, ios_base::out), &buffer);
  EXPECT_EQ(buffer.pubsetbuf(area, 64), &buffer);
  std::wostream writer(&buffer);
  writer << L"buffered";
  EXPECT_EQ(bytesOf(name), "");  // held in the buffer given
  EXPECT_EQ(buffer.pubsync(), 0);
  EXPECT_EQ(bytesOf(name), "buffered");
  // Closed while area still exists, since the C stream may hold its output there until then.
  buffer.close();
}

TEST_F(LongNameFileStream, BufferOverACStreamLeavesItOpen) {
  std::FILE* file = std::fopen(diskPath(name).c_str(), "w+");
  ASSERT_NE(file, nullptr);
  {
    // A buffer made over a given C stream does not own it: its end leaves the file open, so fputs
    // can go on after it. Both write through the same C stream, which keeps the two texts in order
    // without a flush.
    basic_longname_filebuf<char> buffer(file);
    EXPECT_TRUE(buffer.is_open());
    std::ostream(&buffer) << "via buffer";
  }
  EXPECT_GE(std::fputs(" and after", file), 0);
  std::fclose(file);
  EXPECT_EQ(bytesOf(name), "via buffer and after");
}
