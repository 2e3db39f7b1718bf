/*
 * Reads just enough of a job file to fill in its queue entry, and answers whether a file is
 * complete and whether a machine holds its model. prepareJobFile picks the header reader by
 * extension; both readers end in the same layer and media calculations. updateJobFileSize can be
 * called again later, while the file is still growing, and takes completeness from the end mark in
 * the last bytes.
 */
#include "jobFileAnalysis.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "archive.h"
#include "fileUtilities.h"
#include "jobFileOpen.h"
#include "jobFileReader.h"
#include "machineParamTable.h"
#include "machineServices.h"
#include "textUtilities.h"
#include "zsFileSender.h"

namespace {

constexpr int32_t secondsPerLayerEstimate = 120;
constexpr int bzsHeaderSize = 32;
constexpr size_t machineNameCompared = 17;


// A great height over a tiny thickness gives a count beyond 32 bits, so it is clamped before the
// cast.
int32_t layerCountOf(int64_t heightHundredths, int64_t thickness) {
  return static_cast<int32_t>(std::clamp<int64_t>(headerLayerCount(heightHundredths, thickness), INT32_MIN, INT32_MAX));
}

// Media per layer in nanometres: the model length and the feed margins of a default machine.
int32_t mediaPerLayerOf(int64_t lengthHundredths) {
  // One unit of 0.01 mm is 10000 nm, so a length of 10000 (100 mm) becomes 100000000. The clamp to
  // half the 32-bit range leaves room for the margins added next.
  const int64_t nanometres = std::clamp<int64_t>(lengthHundredths * 10000, INT32_MIN / 2, INT32_MAX / 2);
  return addModelFeedMargins(static_cast<int32_t>(nanometres));
}

bool readBzsHeader(jobFileReader_t& reader, fileSendParams_t& job) {
  uint8_t header[bzsHeaderSize];
  if (reader.readBytes(header, sizeof header) != sizeof header) return false;
  const int32_t thickness = jobFileLe32(header + 24);
  if (thickness <= 0) return false;
  // The sender refuses a model height beyond 32 bits; so does the queue.
  const int64_t height = int64_t{jobFileLe32(header + 20)} - jobFileLe32(header + 16);
  if (height < INT32_MIN || height > INT32_MAX) return false;
  job.layerCount = layerCountOf(height, thickness);
  job.mediaPerLayer = mediaPerLayerOf(jobFileLe32(header + 28));
  return true;
}

bool readZsHeader(jobFileReader_t& reader, fileSendParams_t& job) {
  std::string word;
  // The opening word only has to begin with "$"; the numbers that matter come after it.
  if (reader.readWord(word, zsFileSender_t::headerWordBytes) != jobFileReader_t::field_t::whole || word.empty() || word[0] != '$')
    return false;
  int64_t n[8] = {};
  if (!readZsHeaderNumbers(reader, n) || n[7] <= 0) return false;
  // Numbers 4 and 5 bound the height, 6 is the model length and 7 the thickness, which must be
  // above 0 because it is the divisor.
  job.layerCount = layerCountOf(n[5] - n[4], n[7]);
  job.mediaPerLayer = mediaPerLayerOf(n[6]);
  return true;
}

}  // namespace

// Stops at the first bad number, so after false the array may be partly filled and must not be
// used.
bool readZsHeaderNumbers(jobFileReader_t& reader, int64_t (&numbers)[8]) {
  for (int64_t& value : numbers)
    if (reader.readNumber(value) != jobFileReader_t::field_t::whole || value < INT32_MIN || value > INT32_MAX)
      return false;
  return true;
}

// A height of 2540 (25.4 mm) at 100000 nm gives 25400000 / 100000 + 1 = 255 layers. The division
// drops any remainder.
int64_t headerLayerCount(int64_t heightHundredths, int64_t thickness) { return heightHundredths * 10000 / thickness + 1; }

// On failure the layer count and media stay 0, while the file size and duration keep their earlier
// values.
bool prepareJobFile(fileSendParams_t& job) {
  job.layerCount = 0;
  job.mediaPerLayer = 0;
  // The queue file could not keep such a path; opened, it would name the file before the NUL.
  if (!archive_t::keepsTextWhole(job.jobFilePath)) return false;
  const std::wstring extension = toUpper(getFileExtension(job.jobFilePath));
  if (extension != L"BZS" && extension != L"ZS") return false;
  const std::unique_ptr<longname_ifstream> stream = openJobFile(job.jobFilePath);
  if (!stream->is_open()) return false;
  jobFileReader_t reader(*stream);
  const bool read = extension == L"BZS" ? readBzsHeader(reader, job) : readZsHeader(reader, job);
  if (!read) return false;
  job.fileSize = static_cast<int32_t>(std::clamp<int64_t>(reader.measureSize(), 0, INT32_MAX));
  // A flat 120 s for each layer, so 255 layers give 30600 s. A negative layer count gives 0.
  job.durationEstimate = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{job.layerCount} * secondsPerLayerEstimate, 0, INT32_MAX));
  return true;
}

// For BZS the "o" is 0x6F, the code that ends a layer, so a finished file stops right after its
// last layer end or after the 0xFFFF that follows it. A tail shorter than the mark is allowed and
// simply doesn't match.
bool hasJobFileEndMark(const std::wstring& extension, const std::string& tail) {
  const size_t n = tail.size();
  if (extension == L"ZS")
    return (n >= 1 && tail[n - 1] == '$') || (n >= 2 && tail[n - 2] == '$');
  if (extension == L"BZS") {
    if (n >= 1 && tail[n - 1] == 'o') return true;
    // Where char is signed, a 0xFF byte compares as -1, hence the casts.
    return n >= 3 && tail[n - 3] == 'o' && static_cast<unsigned char>(tail[n - 2]) == 0xFF &&
           static_cast<unsigned char>(tail[n - 1]) == 0xFF;
  }
  return false;
}

// A file that can't be opened leaves the job as it was. fileComplete is only ever set here, not
// cleared.
void updateJobFileSize(fileSendParams_t& job) {
  const std::unique_ptr<longname_ifstream> stream = openJobFile(job.jobFilePath);
  if (!stream->is_open()) return;
  jobFileReader_t reader(*stream);
  const std::string tail = reader.readTail(3);
  const int32_t size = static_cast<int32_t>(std::clamp<int64_t>(reader.measureSize(), 0, INT32_MAX));
  if (hasJobFileEndMark(toUpper(getFileExtension(job.jobFilePath)), tail)) job.fileComplete = 1;
  if (size != job.fileSize) {
    job.fileSize = size;
    job.lastChangeTime = static_cast<int32_t>(std::time(nullptr));
  }
}

bool isSameModelName(const std::string& name, const qvmHostModelInfo_t& model) {
  if (name.empty()) return false;
  std::string machineForm(name);
  // The job's name is brought into the machine's form first, so "my part" is compared as
  // "my_part". Names longer than 17 bytes are told apart by their first 17 only.
  for (char& c : machineForm) {
    if (c == ' ' || c == '\n') c = '_';
    if (static_cast<unsigned char>(c) >= 128) c = '*';
  }
  const auto& record = model.getRecord();
  const char* held = reinterpret_cast<const char*>(record.data() + qvmHostModelInfo_t::kNameOffset);
  const size_t compared = std::min(machineForm.size(), machineNameCompared);
  return std::memcmp(machineForm.data(), held, compared) == 0;
}
