/*
 * Translates a text job file, a "$" header followed by records named by a letter or sign, into
 * commands for the device, one command for each readNextCommand. The file may still be growing: a
 * record cut by its end leads to throwNoDataYet, unless fileHasEnded finds the closing "$", while
 * malformed input leads to a fatal error. A record's fields are therefore read completely before
 * takeFreshCommand is called and its command put. Long polylines are split into runs, and
 * polylineInProgress carries the split from one call to the next.
 */
#include "textUtilities.h"
#include "zsFileSender.h"

#include <cmath>

#include "jobFileAnalysis.h"
#include "textEncoding.h"
#include "winadds.h"

zsFileSender_t::zsFileSender_t(const fileSendParams_t& job, fileSenderDevice_t& device,
                               bool dumpMode)
    : baseFileSender_t(job, device, dumpMode) {
  // The current layer is the one whose records are read: each "@" starts the next one, so
  // the first "@" starts the job's first layer, as the first layer of a BZS file does.
  currentLayer = static_cast<int32_t>(job.firstLayer) - 1;
}

// The flag must go back together with the file position: a position between two points with the
// flag unset would have a number read as a command word.
void zsFileSender_t::savePosition() {
  baseFileSender_t::savePosition();
  savedPolylineInProgress = polylineInProgress;
}

void zsFileSender_t::restorePosition() {
  baseFileSender_t::restorePosition();
  polylineInProgress = savedPolylineInProgress;
}

bool zsFileSender_t::fileHasEnded() {
  if (!reader) return true;
  // Four bytes hold a line end, "$" and a two-byte line end: "\n$\r\n" is trimmed to "\n$" and
  // counts as the end. The reader's position is not moved.
  const std::string tail = reader->readTail(4);
  size_t end = tail.size();
  while (end > 0 && (tail[end - 1] == '\n' || tail[end - 1] == '\r' || tail[end - 1] == ' '))
    --end;
  // "$" on a line of its own: a "$" at the end of a model name is no end mark.
  return end >= 2 && tail[end - 1] == '$' && (tail[end - 2] == '\n' || tail[end - 2] == '\r');
}

void zsFileSender_t::readHeader() {
  std::string word;
  const jobFileReader_t::field_t wordField = reader->readWord(word, headerWordBytes);
  if (wordField == jobFileReader_t::field_t::endOfData || word.empty() || word[0] != '$')
    throwFatal(L"\r\n.ZS Header File Sender: Dollar sign was not found.\r\n");
  // The search starts behind the dollar sign; the letters may stand in any order.
  headerResumeValue = word.find('D', 1) != std::string::npos;
  if (word.find('W', 1) != std::string::npos && !dumpMode) device.requestLabelOnModelEnd();

  int64_t n[8] = {};
  if (!readZsHeaderNumbers(*reader, n))
    throwFatal(L"\r\n.ZS Header File Sender: Failed to read header parameters.\r\n");
  std::string name;
  while (reader->peek() == ' ' || reader->peek() == '\t') reader->get();
  // The name may be the last thing written so far, so a line without its end is accepted only once
  // the file has ended. The one extra byte asked for shows a name that is too long, which is then
  // cut.
  if (reader->readRestOfLine(name, maxNameBytes + 1) == jobFileReader_t::field_t::cutByEnd && !fileHasEnded())
    throwNoDataYet();
  if (name.size() > maxNameBytes) name.resize(maxNameBytes);
  displayText = qvplatform::wideFromCp1252(name);
  layerThickness = static_cast<int32_t>(n[7]);
  if (layerThickness <= 0)
    throwFatal(L"\r\n.ZS Header File Sender: Failed to read header parameters.\r\n");
  // n[6] reaches the header only as part of this sum.
  const int32_t modelLength = static_cast<int32_t>(n[6] + n[3]);

  recordModelHistory(static_cast<int32_t>(n[5] - n[4]));

  std::vector<uint8_t> header;
  // Lowest byte first, negative values as two's complement: 258 becomes 02 01 00 00.
  auto put32 = [&header](int64_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<uint8_t>(u >> shift));
  };
  // The header is eight 32-bit values (32 bytes), one byte for the name's length, then the name's
  // bytes as they stand in the file, not the converted displayText.
  for (int i = 0; i < 6; ++i) put32(n[i]);
  put32(n[7]);
  put32(modelLength);
  header.push_back(static_cast<uint8_t>(name.size()));
  header.insert(header.end(), name.begin(), name.end());

  motion.setModelLength(modelLength);

  if (!skipsBlocks()) {
    if (dumpMode) {
      emitModelHeader(header);
    } else if (headerAccepted) {
      // A header accepted before is not emitted again; cmdHeaderKept is queued in its place.
      device.queueFileCommand(cmdHeaderKept, nullptr);
      onHeaderAccepted();
    } else {
      emitModelHeader(header);
    }
    return;
  }
  // When blocks are to be skipped, the machine must already hold this very model, or the rest of
  // one model would be added to another.
  if (!isSameModelName(name, device.getModelOnMachine()))
    throwFatal(
        L"\r\n.ZS Header File Sender: Failed to resume broken send - model name is different.\r\n");
  sendBlocks();
}

// A number cut by the end waits as a missing one does, since further digits may follow. Neither
// throwFatal nor throwNoDataYet may return, as no value is given after them.
int64_t zsFileSender_t::readRecordNumber(const wchar_t* failureText) {
  int64_t value = 0;
  switch (reader->readNumber(value)) {
    case jobFileReader_t::field_t::whole:
      return value;
    case jobFileReader_t::field_t::malformed:
      throwFatal(failureText);
    default:
      log(failureText);
      throwNoDataYet();
  }
}

void zsFileSender_t::logUnknownCommand(const std::string& word) {
  log(wstringBuilder_t(L"\r\n.ZS File Sender: Unknown command in file: ")
      << static_cast<int>(static_cast<unsigned char>(word[0])) << L", string is: "
      << escapeControlCharacters(qvplatform::wideFromCp1252(word)) << L"\r\n");
}

// Reads pairs until something other than a number comes, which stays unread for the next word, or
// until the run is full. False means that no point was found and no command was made.
bool zsFileSender_t::readPolylineRun() {
  int count = 0;
  startCommand(fileCmdPoints);
  // Holds the place of the point count, filled in at bytes[1] once it is known.
  putByte(0);
  while (count < maxPointsPerRun) {
    reader->skipBlanks();
    const int c = reader->peek();
    if (c < 0) {
      // The next line may still hold points of this polyline.
      log(L"\r\n.ZS File Sender: Failed in readPolylines.\r\n");
      throwNoDataYet();
    }
    if (!(c == '-' || c == '+' || (c >= '0' && c <= '9'))) break;
    const int64_t x = readRecordNumber(L"\r\n.ZS File Sender: Failed in readPolylines.\r\n");
    const int64_t y = readRecordNumber(L"\r\n.ZS File Sender: Failed in readPolylines.\r\n");
    // Only the low 16 bits are sent: -1 becomes 0xFFFF.
    putLe16(static_cast<uint16_t>(x));
    putLe16(static_cast<uint16_t>(y));
    ++count;
  }
  // A full run may have more points behind it, so the next call looks for them first. If there are
  // none, it goes on to the next word.
  polylineInProgress = count == maxPointsPerRun ? 1 : 0;
  if (count == 0) return false;
  // Stored less one, so that 256 points would still fit the byte as 255.
  command.bytes[1] = static_cast<uint8_t>(count - 1);
  if (takeFreshCommand()) timePoints();
  return true;
}

// Only the first byte of a word picks the record.
void zsFileSender_t::readNextCommand() {
  if (polylineInProgress != 0 && readPolylineRun()) return;
  for (;;) {
    if (!reader || !input) throwFatal(L"\r\n.ZS File Sender: Bad stream when reaching readPolylines.\r\n");
    std::string word;
    // A closing "$" with no line end behind it is cut by the end too, and passes because
    // fileHasEnded is true.
    const jobFileReader_t::field_t field = reader->readWord(word);
    if (field == jobFileReader_t::field_t::endOfData ||
        (field == jobFileReader_t::field_t::cutByEnd && !fileHasEnded())) {
      log(L".ZS File Sender: Reached EOF. Waiting for slicer.\r\n");
      throwNoDataYet();
    }
    switch (word[0]) {
      case '#': {
        takeFreshCommand();
        putLayerEnd();
        if (currentLayer == static_cast<int32_t>(firstLayer)) command133Pending = true;
        return;
      }
      case '$': {
        takeFreshCommand();
        putTimedCommand(fileCmdModelEnd);
        const uint32_t seconds = motion.getTotalTime().seconds;
        log(wstringBuilder_t(L".ZS FILE SENDER: Sending file end, model time estimation: ")
            << seconds / 3600 << L":" << (seconds % 3600) / 60 << L" hh:mm (" << seconds
            << L" sec)\r\n");
        return;
      }
      case '@': {
        // The number must be there but its value is not used: layers are counted here.
        readRecordNumber(L"\r\n.ZS File Sender: Failed in startLayer.\r\n");
        const bool fresh = takeFreshCommand();
        putTimedCommand(fileCmdLayerStart);
        // Counts every "@" read, whereas motion.nextLayer runs only for a fresh command.
        ++currentLayer;
        if (fresh) {
          log(wstringBuilder_t(L".ZS FILE SENDER: Sending layer ")
              << currentLayer << L", time estimation: " << motion.getLayerTime().seconds
              << L" secs.\r\n");
          motion.nextLayer();
        }
        return;
      }
      case 'A': {
        const wchar_t* failure = L"\r\n.ZS File Sender: Failed in circleArc.\r\n";
        const int64_t radius = readRecordNumber(failure);
        const int64_t begin = readRecordNumber(failure);
        const int64_t sweep = readRecordNumber(failure);
        putArc(static_cast<int32_t>(radius), static_cast<int32_t>(begin), static_cast<int32_t>(sweep),
               takeFreshCommand());
        return;
      }
      case 'C': {
        std::string text;
        // Only one blank is dropped; further ones belong to the text.
        if (reader->peek() == ' ') reader->get();
        if (reader->readRestOfLine(text, static_cast<size_t>(maxTextBytes) + 1) == jobFileReader_t::field_t::cutByEnd && !fileHasEnded())
          throwNoDataYet();
        takeFreshCommand();
        if (text.size() > static_cast<size_t>(maxTextBytes)) text.resize(maxTextBytes);
        // Padded to an even length, which the length byte includes: 5 characters go out as 6
        // bytes.
        if (text.size() % 2 != 0) text.push_back('\0');
        startCommand(fileCmdText);
        putByte(static_cast<uint8_t>(text.size()));
        for (const char c : text) putByte(static_cast<uint8_t>(c));
        return;
      }
      case 'L':
        if (readPolylineRun()) return;
        // An "L" without points makes no command, so the next word is read in the same call.
        continue;
      case 'P': {
        const int64_t down = readRecordNumber(L"\r\n.ZS File Sender: Failed in penUpDown.\r\n");
        putPen(down != 0 ? 1 : 0, takeFreshCommand());
        return;
      }
      case 'T': {
        const int64_t tool = readRecordNumber(L"\r\n.ZS File Sender: Failed in changeTool.\r\n");
        putTool(static_cast<uint8_t>(tool), takeFreshCommand());
        return;
      }
      default:
        // A whole word that is no record is no half-written one: waiting would never end.
        logUnknownCommand(word);
        throw fileFatalError_ex();
    }
  }
}
