/*
 * Describes the protocol as constant data and looks things up in it. The constexpr builders make
 * single arguments and whole forms, and protocolKeywordTable joins them into a row per keyword
 * with one form for each direction. A row is reached by enum value through keywordEntry or by text
 * through findProtocolKeyword. For notices, noticesToWrite filters a pending bit set in the order
 * of noticeWriteOrder, and noticeKeyword turns a bit into the keyword whose row says what follows
 * it.
 */
#include "protocolKeywords.h"

namespace {

using K = protocolKeyword_t;
using A = protocolArgKind_t;

constexpr protocolArg_t number{A::number};
constexpr protocolArg_t real{A::real};
constexpr protocolArg_t text{A::text};

constexpr protocolArg_t record(const char* className) { return {A::record, className}; }
constexpr protocolArg_t recordList(const char* className) { return {A::recordList, className}; }
// A `rest` argument takes whatever remains of the message, so it has to be the last of its form,
// as fileBlock is behind the number in SENDQVMFILEBLOCK.
constexpr protocolArg_t raw(rawSize_t size, int32_t limit) {
  return {A::rawBytes, nullptr, size, limit};
}
// Changes its own copy only: the machine list is optional behind DISCONNECT and still required in
// the greeting.
constexpr protocolArg_t optionalArg(protocolArg_t arg) {
  arg.optional = true;
  return arg;
}

// `none` is a keyword sent alone, `notSent` one that this side does not send; both have count 0,
// so only `used` tells them apart.
constexpr protocolForm_t none{true};
constexpr protocolForm_t notSent{false};
// The count must match the arguments listed, because unfilled places in args keep the default
// kind, number, and look like real arguments.
constexpr protocolForm_t form(protocolArg_t a) { return {true, 1, {a}}; }
constexpr protocolForm_t form(protocolArg_t a, protocolArg_t b) { return {true, 2, {a, b}}; }
constexpr protocolForm_t form(protocolArg_t a, protocolArg_t b, protocolArg_t c) {
  return {true, 3, {a, b, c}};
}

constexpr const char* jobRecord = "fileSendParams_t";
constexpr const char* progressRecord = "fileInfo_t";
constexpr const char* errorRecord = "errorHistory_t";
constexpr const char* machineRecord = "machineHostIDname_t";
constexpr const char* messageRecord = "textMessage_t";
constexpr const char* modelRecord = "qvmHostModelInfo_t";

// A machine command travels with its length byte and is at most 64 bytes.
constexpr protocolArg_t machineCommand = raw(rawSize_t::lengthByte, 64);
// A machine's reply is 64 bytes (61 when the server answers from its cached status).
constexpr protocolArg_t machineReply = raw(rawSize_t::rest, 64);
// The machine's parameter memory.
constexpr protocolArg_t parameterMemory = raw(rawSize_t::fixed, 4096);
// One block of an uploaded job file: a client sends at most 31743 bytes of file data a block
// (the server would take up to 31744).
constexpr protocolArg_t fileBlock = raw(rawSize_t::rest, 31743);

// QVMnormalConnect and QVMcontrolConnect share these two forms, so a change here alters both.
constexpr protocolForm_t connectRequest = form(number, text, real);
constexpr protocolForm_t connectAnswer = form(number, text);

}  // namespace

// A row's position must equal its enum value, because keywordEntry indexes with it: BUSY has the
// value 4 and is row 4, counted from 0. The compiler rejects surplus rows, but neither a wrong
// order nor a missing row. A missing one would leave a last entry with a null text, which
// findProtocolKeyword would then compare with.
const std::array<protocolKeywordEntry_t, protocolKeywordCount> protocolKeywordTable = {{
    {K::OrvantaMachinesServer, L"OrvantaMachinesServer", notSent,
     form(real, real, recordList(machineRecord))},
    {K::OK, L"OK", notSent, none},
    {K::ERROR, L"ERROR", notSent, none},
    {K::ADDFILEERROR, L"ADDFILEERROR", notSent, none},
    {K::BUSY, L"BUSY", notSent, notSent},
    {K::CMND, L"CMND", form(machineCommand), notSent},
    {K::RESP, L"RESP", notSent, form(machineReply)},
    {K::HASNEWLOGRESP, L"HASNEWLOGRESP", notSent, none},
    {K::CREATEDUMPFILE, L"CREATEDUMPFILE", form(text, text), notSent},
    {K::HASREOPENEDRESP, L"HASREOPENEDRESP", notSent, none},
    {K::HASQUEUECHANGEDRESP, L"HASQUEUECHANGEDRESP", notSent, form(number)},
    {K::HASNEWFILESENDER, L"HASNEWFILESENDER", notSent, form(record(progressRecord))},
    {K::HASNEWMODELINFO, L"HASNEWMODELINFO", notSent, form(record(modelRecord))},
    {K::HASNEWTIMEEST, L"HASNEWTIMEEST", notSent, form(number, number)},
    {K::QVMnormalConnect, L"QVMnormalConnect", connectRequest, connectAnswer},
    {K::QVMcontrolConnect, L"QVMcontrolConnect", connectRequest, connectAnswer},
    {K::LOCALSLICEFILE, L"LOCALSLICEFILE", form(record(jobRecord)), notSent},
    {K::REMOTEQVMFILE, L"REMOTEQVMFILE", form(record(jobRecord)), none},
    {K::SENDQVMFILEBLOCK, L"SENDQVMFILEBLOCK", form(number, fileBlock), none},
    {K::FINISHQVMFILESEND, L"FINISHQVMFILESEND", none, none},
    {K::SLICERSERVEROK, L"SLICERSERVEROK", none, form(text)},
    {K::SLICERSERVERSTATUS, L"SLICERSERVERSTATUS", none, form(text)},
    {K::SLICERSERVERERROR, L"SLICERSERVERERROR", notSent, form(text)},
    {K::SLICERSERVERTIMEEST, L"SLICERSERVERTIMEEST", form(number, number), notSent},
    {K::SLICEFILESTOP, L"SLICEFILESTOP", none, notSent},
    {K::ZS, L"ZS", notSent, notSent},
    {K::BZS, L"BZS", notSent, notSent},
    {K::QUEUEINFO, L"QUEUEINFO", none, form(recordList(jobRecord))},
    {K::GETLOGFILENAMES, L"GETLOGFILENAMES", none, form(text, text)},
    {K::CLOSEMASTERPROGRAM, L"CLOSEMASTERPROGRAM", none, notSent},
    {K::MOVEFILETOMACHINE, L"MOVEFILETOMACHINE", form(number, record(machineRecord)), notSent},
    {K::COPYFILETOMACHINE, L"COPYFILETOMACHINE", form(number, record(machineRecord)), notSent},
    {K::WAITFORCONNECTION, L"WAITFORCONNECTION", notSent, none},
    {K::DEVICENOTCONNECTED, L"DEVICENOTCONNECTED", notSent, notSent},
    {K::CANCELBUILD, L"CANCELBUILD", form(number), none},
    {K::NOPERMISSION, L"NOPERMISSION", notSent, none},
    {K::MACHINELOGDATA, L"MACHINELOGDATA", form(number), form(text)},
    {K::FILESENDERINFO, L"FILESENDERINFO", none, form(record(progressRecord))},
    {K::DISCONNECT, L"DISCONNECT", notSent, form(optionalArg(recordList(machineRecord)))},
    {K::ERRORLOGINFO, L"ERRORLOGINFO", none, form(record(errorRecord))},
    {K::TEXTMESSAGE, L"TEXTMESSAGE", form(record(messageRecord)), notSent},
    {K::PAUSEQUEUE, L"PAUSEQUEUE", form(number), notSent},
    {K::RESUMEQUEUE, L"RESUMEQUEUE", form(number), notSent},
    {K::REMOVEFROMQUEUE, L"REMOVEFROMQUEUE", form(number), none},
    {K::SENDMACHINENAME, L"SENDMACHINENAME", form(text), form(text)},
    {K::SENDEMBEDDEDVERSIONSTRING, L"SENDEMBEDDEDVERSIONSTRING", notSent, form(text, text)},
    {K::SENDNVM, L"SENDNVM", notSent, form(parameterMemory)},
    {K::PASSWORD, L"PASSWORD", notSent, notSent},
    {K::HASPASSWORD, L"HASPASSWORD", notSent, notSent},
    {K::WRONGPASSWORD, L"WRONGPASSWORD", notSent, none},
    {K::MOVEFILEINQUEUE, L"MOVEFILEINQUEUE", form(number, number), notSent},
    {K::CLEARQUEUE, L"CLEARQUEUE", none, notSent},
    {K::BUILDPARTIALMODEL, L"BUILDPARTIALMODEL", form(number), notSent},
    {K::PAUSEMACHINE, L"PAUSEMACHINE", none, notSent},
    {K::PAUSEMACHINEUSER, L"PAUSEMACHINEUSER", notSent, form(text)},
    {K::MODELHASENDED, L"MODELHASENDED", notSent, none},
    {K::ADDEDFILEINDEX, L"ADDEDFILEINDEX", notSent, form(number)},
    {K::unusedKeyword, L"___________", notSent, notSent},
}};

// There is no range check: the value must be an enumerator, the highest being unusedKeyword at 57.
const protocolKeywordEntry_t& keywordEntry(protocolKeyword_t keyword) {
  return protocolKeywordTable[static_cast<size_t>(keyword)];
}

const wchar_t* keywordText(protocolKeyword_t keyword) { return keywordEntry(keyword).text; }

// A match says only that the keyword exists. BUSY is found although neither side sends it, so
// `used` must be looked at for the direction in question.
const protocolKeywordEntry_t* findProtocolKeyword(const std::wstring& keyword) {
  for (const auto& entry : protocolKeywordTable) {
    if (keyword == entry.text) return &entry;
  }
  return nullptr;
}

// The client is checked first, so clientTooOld wins when both checks fail. Equal versions pass:
// client 12.21 is accepted by a server of 12.21 that serves from 1.0, but refused by one that
// serves from 13.0.
greetingVerdict_t checkGreetingVersions(double oldestClientServed, double serverVersion,
                                        double clientVersion) {
  if (oldestClientServed > clientVersion) return greetingVerdict_t::clientTooOld;
  if (serverVersion < oldestServerVersionAccepted) return greetingVerdict_t::serverTooOld;
  return greetingVerdict_t::accepted;
}

// This is not the numeric order of the bits: noticeErrorLog is 0x8 yet goes first. A new notice
// needs a place here, since noticesToWrite walks only this array.
const std::array<noticeBit_t, noticeCount> noticeWriteOrder = {
    noticeErrorLog,        noticeReopened,  noticeQueueChanged, noticeMachineName,
    noticeEmbeddedVersion, noticeNVM,       noticeNewLog,       noticeNewFileSender,
    noticeNewModelInfo,    noticePauseUser, noticeModelEnded,   noticeTimeEstimate,
};

// Expects a single bit; 0 or a combination such as 0x3 matches no case and ends at unusedKeyword.
protocolKeyword_t noticeKeyword(noticeBit_t bit) {
  switch (bit) {
    case noticeNewLog:
      return K::HASNEWLOGRESP;
    case noticeReopened:
      return K::HASREOPENEDRESP;
    case noticeQueueChanged:
      return K::HASQUEUECHANGEDRESP;
    case noticeErrorLog:
      return K::ERRORLOGINFO;
    case noticeMachineName:
      return K::SENDMACHINENAME;
    case noticeNewFileSender:
      return K::HASNEWFILESENDER;
    case noticeNewModelInfo:
      return K::HASNEWMODELINFO;
    case noticePauseUser:
      return K::PAUSEMACHINEUSER;
    case noticeModelEnded:
      return K::MODELHASENDED;
    case noticeNVM:
      return K::SENDNVM;
    case noticeEmbeddedVersion:
      return K::SENDEMBEDDEDVERSIONSTRING;
    case noticeTimeEstimate:
      return K::HASNEWTIMEEST;
  }
  return K::unusedKeyword;
}

// Pending 0x40D holds the error log, queue, embedded version and new log bits. A client of version
// 12.21 that asked for the error log gets them in the order error log, queue, embedded version,
// new log; one of version 11.0 that did not ask gets only queue and new log.
std::vector<noticeBit_t> noticesToWrite(uint32_t pending, bool errorLogAsked,
                                        double clientVersion) {
  std::vector<noticeBit_t> notices;
  for (noticeBit_t bit : noticeWriteOrder) {
    if ((pending & bit) == 0) continue;
    if (bit == noticeErrorLog && !errorLogAsked) continue;
    if (bit == noticeEmbeddedVersion && clientVersion < embeddedVersionNoticeClientVersion)
      continue;
    notices.push_back(bit);
  }
  return notices;
}
