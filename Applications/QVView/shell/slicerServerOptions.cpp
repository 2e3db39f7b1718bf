/*
 * Turns an argument vector into options, checks them and fills a build request from them; further
 * functions form the log, title and tip texts. Parsing reports nothing: a missing or malformed
 * value becomes empty or 0, and only the validation returns an error text. The caller therefore
 * has to validate between parsing and making the request, as makeSlicerServerRequest() checks
 * nothing itself.
 */
#include "slicerServerOptions.h"

#include <algorithm>
#include <sstream>

#include "fileUtilities.h"
#include "textUtilities.h"
#include "zsBuildThread.h"

namespace {

// The decimal integer at the start of the value; 0 when there is none.
int64_t slicerOptionNumber(const std::wstring& value) {
  std::wistringstream in(value);
  int64_t number = 0;
  // Digits too many for 64 bits also fail the stream and give 0, not the nearest limit; "12abc"
  // gives 12.
  if (!(in >> number)) return 0;
  return number;
}

int32_t slicerOptionInt(const std::wstring& value) {
  // Clamping before the cast keeps the sign: 3000000000 becomes 2147483647, where the cast alone
  // would give a negative number.
  return static_cast<int32_t>(std::clamp<int64_t>(slicerOptionNumber(value), INT32_MIN, INT32_MAX));
}

}  // namespace

slicerServerOptions_t parseSlicerServerOptions(const std::vector<std::wstring>& arguments) {
  slicerServerOptions_t options;
  size_t i = 0;
  if (!arguments.empty() && arguments[0] == L"-S") i = 1;
  while (i < arguments.size()) {
    const std::wstring& word = arguments[i];
    if (word.size() != 2 || word[0] != L'-') break;
    const wchar_t letter = word[1];
    ++i;
    if (letter == L'q') {
      options.quiet = true;
      continue;
    }
    if (letter == L'n') {
      options.spareFlag = true;
      continue;
    }
    // After the last word the value is empty and i stays put, so a trailing "-m" gives machine
    // number 0 instead of reading past the end.
    const std::wstring value = i < arguments.size() ? arguments[i] : std::wstring();
    if (i < arguments.size()) ++i;
    switch (letter) {
      case L's':
        options.jobPath = value;
        break;
      case L'z':
        options.zsPath = value;
        break;
      case L'm':
        options.machineNumber = slicerOptionInt(value);
        break;
      case L'l':
        options.firstLayer = slicerOptionInt(value);
        break;
      case L'h':
        options.startHeightNm = slicerOptionNumber(value);
        break;
      case L't':
        options.startTime = slicerOptionInt(value);
        break;
      case L'o':
        options.owner = value;
        options.ownerGiven = true;
        break;
      case L'e':
        options.jobEndValue = slicerOptionInt(value);
        break;
      default:
        break;
    }
  }
  return options;
}

std::wstring validateSlicerServerOptions(const slicerServerOptions_t& options,
                                         const std::function<bool(const std::wstring&)>& fileExists) {
  if (options.jobPath.empty()) return L"QVM file not specified.";
  if (!fileExists(options.jobPath)) return L"QVM file " + options.jobPath + L" doesn't exist.";
  // A ZS path makes the machine number unnecessary; with neither there is no target to build for.
  if (options.zsPath.empty() && options.machineNumber == 0) return L"Machine ID not specified.";
  return {};
}

buildRequest_t makeSlicerServerRequest(const slicerServerOptions_t& options, const std::wstring& host,
                                       const std::wstring& loggedOnUser) {
  buildRequest_t request;
  request.jobName = options.jobPath;
  request.zsOutputPath = options.zsPath;
  request.machine.hostName = host;
  request.machine.machineNumber = options.machineNumber;
  request.firstLayer = std::max(options.firstLayer, 1);
  request.startupHeight = options.startHeightMm();
  request.jobTimeValue = options.startTime;
  // The flag decides, not the text: an owner given as an empty string is passed on empty.
  request.jobOwner = options.ownerGiven ? options.owner : loggedOnUser;
  request.jobEndValue = options.jobEndValue;
  request.quiet = options.quiet;
  request.spareFlag = options.spareFlag;
  return request;
}

std::wstring quotedArgumentsText(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    // Each argument leaves at least its two quotes in the line, so this test puts a blank before
    // every argument but the first, even after an empty one.
    if (!line.empty()) line += L' ';
    line += L'"';
    for (const wchar_t c : escapeControlCharacters(argument)) {
      if (c == L'"') line += L'\\';
      line += c;
    }
    line += L'"';
  }
  return line;
}

std::wstring slicerServerJobTitle(const std::wstring& jobPath) { return removeTempQVMfileTag(jobPath); }

std::wstring slicerServerModelText(const std::wstring& jobPath) {
  return slicerServerJobTitle(jobPath) + L"." + getFileExtension(jobPath);
}

std::wstring slicerServerTip(const std::wstring& prefix, const std::wstring& jobTitle,
                             const std::wstring& text) {
  std::wstring tip = prefix + L" - " + jobTitle + L" - " + text;
  // 60 characters and three dots make exactly the limit of 63; a tip of 63 characters passes
  // uncut.
  if (tip.size() > slicerServerTipLimit) tip = tip.substr(0, 60) + L"...";
  return tip;
}
