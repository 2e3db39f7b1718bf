/*
 * Parses the records of a BZS job file and hands them to the base class as file commands, one per
 * call of readNextCommand. readHeader must run first: it takes the 32 fixed bytes, the model name
 * and the first layer's length, without which no layer record can be read. From then on
 * layerLength and bytesInLayer bound the reads inside a layer, while repeatDone and repeatTotal
 * carry a long run of points from one call to the next. Data that may still be written ends in
 * throwNoDataYet, contradictory data in badFile.
 */
#include "bzs1FileSender.h"

#include <cstdint>

#include "jobFileAnalysis.h"
#include "textEncoding.h"

namespace {

constexpr uint8_t bzsFiller = 0x00;
constexpr uint8_t bzsSkip2 = 0x60;
constexpr uint8_t bzsNothing = 0x61;
constexpr uint8_t bzsSkip4 = 0x62;
constexpr uint8_t bzsTool = 0x63;
constexpr uint8_t bzsPen = 0x64;
constexpr uint8_t bzsPoints = 0x67;
constexpr uint8_t bzsArc = 0x6A;
constexpr uint8_t bzsLayerEnd = 0x6F;
constexpr uint16_t bzsModelEndMarker = 0xFFFF;


}  // namespace

bzs1FileSender_t::bzs1FileSender_t(const fileSendParams_t& job, fileSenderDevice_t& device,
                                   bool dumpMode)
    : baseFileSender_t(job, device, dumpMode) {}

// The four counters belong to the saved read position. If only the position went back, the records
// read again would be counted twice in bytesInLayer and seem to run past the layer's end.
void bzs1FileSender_t::savePosition() {
  baseFileSender_t::savePosition();
  savedLayerLength = layerLength;
  savedBytesInLayer = bytesInLayer;
  savedRepeatDone = repeatDone;
  savedRepeatTotal = repeatTotal;
}

void bzs1FileSender_t::restorePosition() {
  baseFileSender_t::restorePosition();
  layerLength = savedLayerLength;
  bytesInLayer = savedBytesInLayer;
  repeatDone = savedRepeatDone;
  repeatTotal = savedRepeatTotal;
}

bool bzs1FileSender_t::fileHasEnded() {
  if (!reader) return true;
  // Three bytes are enough for the longest end mark, "o" followed by 0xFFFF.
  return hasJobFileEndMark(L"BZS", reader->readTail(3));
}

void bzs1FileSender_t::badFile() { throwFatal(L"\r\n.BZS File Sender: Bad BZS File.\r\n"); }

void bzs1FileSender_t::readHeader() {
  if (fileSize < minHeaderFileSize)
    throwFatal(
        L"\r\n.BZS File Sender: File size is smaller than min. header size. Aborting file "
        L"send.\r\n");
  std::vector<uint8_t> header(minHeaderFileSize);
  if (reader->readBytes(header.data(), header.size()) != header.size()) throwNoDataYet();
  layerThickness = jobFileLe32(&header[24]);
  if (layerThickness <= 0) badFile();
  // Two 32-bit values can differ by more than 32 bits hold, so the height is subtracted in 64 bits
  // and checked before it is narrowed.
  const int64_t height = int64_t{jobFileLe32(&header[20])} - jobFileLe32(&header[16]);
  if (height < INT32_MIN || height > INT32_MAX) badFile();
  const int32_t modelLength = jobFileLe32(&header[28]);
  recordModelHistory(static_cast<int32_t>(height));
  motion.setModelLength(modelLength);

  int first = reader->peek();
  // Groups of four bytes that begin with zero may stand before the name. Only the first byte of
  // each group is looked at, so a zero can't serve as a name length.
  while (first == 0) {
    if (!reader->skipBytes(4)) badFile();
    first = reader->peek();
  }
  if (first < 0) badFile();
  std::string name;
  size_t count = 0;
  // A first byte up to 27 is the name's length and is consumed. A larger one is already the first
  // character of a name of exactly 8 bytes and must stay unread: 5 means five characters follow,
  // while "A" (65) begins an 8-byte name.
  if (first > static_cast<int>(maxNameBytes)) {
    count = shortNameBytes;
  } else {
    reader->get();
    count = static_cast<size_t>(first);
  }
  name.resize(count);
  if (reader->readBytes(reinterpret_cast<uint8_t*>(name.data()), count) != count) badFile();
  // Both name forms leave here with a length byte, so the header is 33 bytes plus the name, at
  // most 60.
  header.push_back(static_cast<uint8_t>(count));
  header.insert(header.end(), name.begin(), name.end());

  uint8_t layerStart[6];
  // The first two bytes are passed over and the layer's length follows, the same six bytes that
  // the layer end case reads as marker and length.
  if (reader->readBytes(layerStart, sizeof layerStart) != sizeof layerStart) badFile();
  layerLength = jobFileLe32(layerStart + 2);
  bytesInLayer = 0;
  if (layerLength < 1) badFile();
  displayText = qvplatform::wideFromCp1252(name);
  // The first layer begins here: it has no layer start of its own in the file.
  motion.nextLayer();

  // With blocks to skip, the machine should already hold this model. No header is emitted then;
  // the name must match the machine's before the blocks go on.
  if (!skipsBlocks()) {
    emitModelHeader(header);
    return;
  }
  if (!isSameModelName(name, device.getModelOnMachine()))
    throwFatal(L"\r\n.BZS File Sender: Bad header name in BZS File.\r\n");
  sendBlocks();
}

void bzs1FileSender_t::readLayerBytes(uint8_t* out, size_t count) {
  // Checked before reading, so a record that crosses the layer's end is a bad file and not a
  // reason to wait: with 8 of 10 bytes used, a 4-byte point gives 12 and is refused.
  if (static_cast<int64_t>(bytesInLayer) + static_cast<int64_t>(count) > layerLength) badFile();
  if (reader->readBytes(out, count) != count) throwNoDataYet();
  bytesInLayer += static_cast<int32_t>(count);
}

uint16_t bzs1FileSender_t::readLayerLe16() {
  uint8_t b[2];
  readLayerBytes(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t bzs1FileSender_t::readLayerLe32() {
  uint8_t b[4];
  readLayerBytes(b, 4);
  return static_cast<uint32_t>(jobFileLe32(b));
}

void bzs1FileSender_t::readNextCommand() {
  if (!reader) badFile();
  for (;;) {
    // A run longer than 256 points is split over several calls, and the count byte holds the run
    // less one so that 256 fits. 600 points become commands of 256, 256 and 88 points with count
    // bytes 255, 255 and 87.
    if (repeatDone < repeatTotal) {
      const int run = std::min(repeatTotal - repeatDone, maxPointsPerRun);
      startCommand(fileCmdPoints);
      putByte(static_cast<uint8_t>(run - 1));
      for (int i = 0; i < run; ++i) {
        uint8_t point[4];
        readLayerBytes(point, sizeof point);
        for (const uint8_t b : point) putByte(b);
      }
      if (takeFreshCommand()) timePoints();
      repeatDone += run;
      return;
    }
    uint8_t code = 0;
    readLayerBytes(&code, 1);
    switch (code) {
      case bzsFiller:
      case bzsNothing:
        continue;
      case bzsSkip2: {
        uint8_t skipped[2];
        readLayerBytes(skipped, sizeof skipped);
        continue;
      }
      case bzsSkip4: {
        uint8_t skipped[4];
        readLayerBytes(skipped, sizeof skipped);
        continue;
      }
      case bzsTool: {
        uint8_t tool = 0;
        readLayerBytes(&tool, 1);
        // The operand is read before takeFreshCommand is called, so a record that is still
        // incomplete throws before it can move the motion model.
        putTool(tool, takeFreshCommand());
        return;
      }
      case bzsPen: {
        uint8_t down = 0;
        readLayerBytes(&down, 1);
        putPen(down, takeFreshCommand());
        return;
      }
      case bzsPoints:
        // Emits nothing itself: the next pass of the loop sends the first run. A count of 0 simply
        // leads on to the next code.
        repeatTotal = readLayerLe16();
        repeatDone = 0;
        continue;
      case bzsArc: {
        const uint32_t radius = readLayerLe32();
        const uint32_t begin = readLayerLe32();
        const uint32_t sweep = readLayerLe32();
        putArc(static_cast<int32_t>(radius), static_cast<int32_t>(begin), static_cast<int32_t>(sweep),
               takeFreshCommand());
        return;
      }
      case bzsLayerEnd: {
        // The layer's length decides where the next layer begins, so bytes left after the end code
        // are passed over.
        if (!reader->skipBytes(layerLength - bytesInLayer)) throwNoDataYet();
        uint8_t marker[2];
        const size_t got = reader->readBytes(marker, sizeof marker);
        // The model ends at 0xFFFF, or where the file stops and carries its end mark. Without that
        // mark, an empty read only means that the next layer has not been written yet.
        if ((got == 0 && fileHasEnded()) ||
            (got == sizeof marker &&
             static_cast<uint16_t>(marker[0] | marker[1] << 8) == bzsModelEndMarker)) {
          takeFreshCommand();
          putTimedCommand(fileCmdModelEnd);
          return;
        }
        if (got != sizeof marker) throwNoDataYet();
        uint8_t length[4];
        if (reader->readBytes(length, sizeof length) != sizeof length) throwNoDataYet();
        const bool fresh = takeFreshCommand();
        // The command carries the time of the layer just finished, so it must be built before
        // nextLayer moves the model on.
        putTimedCommand(fileCmdLayerStart);
        if (fresh) motion.nextLayer();
        // Compared before the increment: with firstLayer 3, the flag is set at the layer start
        // that takes currentLayer from 3 to 4.
        if (currentLayer == static_cast<int32_t>(firstLayer)) command133Pending = true;
        ++currentLayer;
        layerLength = jobFileLe32(length);
        bytesInLayer = 0;
        if (layerLength < 1) badFile();
        return;
      }
      default:
        // A byte that exists and is no command is no half-written one: waiting would never end.
        log(L"\r\n.BZS File Sender: Bad BZS File.\r\n");
        throw fileFatalError_ex();
    }
  }
}
