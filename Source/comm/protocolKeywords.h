#pragma once
// The keywords of the client/server protocol, what follows each one on the wire, the greeting's
// versions and the notice bits with the order in which notices go into an answer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every keyword, in the order of the table (the order carries no meaning on the wire).
enum class protocolKeyword_t : uint8_t {
  OrvantaMachinesServer,
  OK,
  ERROR,
  ADDFILEERROR,
  BUSY,
  CMND,
  RESP,
  HASNEWLOGRESP,
  CREATEDUMPFILE,
  HASREOPENEDRESP,
  HASQUEUECHANGEDRESP,
  HASNEWFILESENDER,
  HASNEWMODELINFO,
  HASNEWTIMEEST,
  QVMnormalConnect,
  QVMcontrolConnect,
  LOCALSLICEFILE,
  REMOTEQVMFILE,
  SENDQVMFILEBLOCK,
  FINISHQVMFILESEND,
  SLICERSERVEROK,
  SLICERSERVERSTATUS,
  SLICERSERVERERROR,
  SLICERSERVERTIMEEST,
  SLICEFILESTOP,
  ZS,
  BZS,
  QUEUEINFO,
  GETLOGFILENAMES,
  CLOSEMASTERPROGRAM,
  MOVEFILETOMACHINE,
  COPYFILETOMACHINE,
  WAITFORCONNECTION,
  DEVICENOTCONNECTED,
  CANCELBUILD,
  NOPERMISSION,
  MACHINELOGDATA,
  FILESENDERINFO,
  DISCONNECT,
  ERRORLOGINFO,
  TEXTMESSAGE,
  PAUSEQUEUE,
  RESUMEQUEUE,
  REMOVEFROMQUEUE,
  SENDMACHINENAME,
  SENDEMBEDDEDVERSIONSTRING,
  SENDNVM,
  PASSWORD,
  HASPASSWORD,
  WRONGPASSWORD,
  MOVEFILEINQUEUE,
  CLEARQUEUE,
  BUILDPARTIALMODEL,
  PAUSEMACHINE,
  PAUSEMACHINEUSER,
  MODELHASENDED,
  ADDEDFILEINDEX,
  unusedKeyword,
};

inline constexpr int protocolKeywordCount = 58;

// What one argument is on the wire.
enum class protocolArgKind_t : uint8_t {
  number,      // signed 32-bit integer
  real,        // 64-bit double
  text,        // wide string
  record,      // one serialisable record, written by class
  recordList,  // a number (the count), then that many records
  rawBytes,    // bytes without a count
};

// How many raw bytes there are: nothing on the wire says it, so each use fixes its own rule.
enum class rawSize_t : uint8_t {
  notRaw,
  fixed,       // exactly `limit` bytes
  lengthByte,  // a machine command: its first byte n counts the bytes behind it (n + 1 in all)
  rest,        // whatever is left of the message, at most `limit` bytes
};

struct protocolArg_t {
  protocolArgKind_t kind = protocolArgKind_t::number;
  const char* recordClass = nullptr;  // record and record list: the class written by the archive
  rawSize_t rawSize = rawSize_t::notRaw;
  int32_t limit = 0;      // raw bytes: the byte count the rule above names
  bool optional = false;  // may be missing altogether (then nothing else follows)
};

// The arguments that follow a keyword in one direction.
struct protocolForm_t {
  bool used = false;  // false: this side never sends the keyword
  uint8_t count = 0;
  std::array<protocolArg_t, 3> args{};
};

struct protocolKeywordEntry_t {
  protocolKeyword_t id;
  const wchar_t* text;
  protocolForm_t fromClient;  // a request
  protocolForm_t fromServer;  // an answer or a notice
};

extern const std::array<protocolKeywordEntry_t, protocolKeywordCount> protocolKeywordTable;

const wchar_t* keywordText(protocolKeyword_t keyword);
const protocolKeywordEntry_t& keywordEntry(protocolKeyword_t keyword);
// The entry whose text equals the keyword exactly; none for any other text.
const protocolKeywordEntry_t* findProtocolKeyword(const std::wstring& keyword);

// The greeting: "OrvantaMachinesServer", the oldest client version served, the greeter's
// protocol version, then the machine list.
inline constexpr double greetingOldestClientVersion = 1.0;
inline constexpr double protocolVersion = 12.21;
// A client takes no server whose own version is below this.
inline constexpr double oldestServerVersionAccepted = 1.0;
// Clients older than this do not understand "SENDEMBEDDEDVERSIONSTRING".
inline constexpr double embeddedVersionNoticeClientVersion = 11.011;

enum class greetingVerdict_t : uint8_t {
  accepted,
  clientTooOld,  // the server serves only newer clients
  serverTooOld,
};

// What a client of the given version makes of a greeting's two versions.
greetingVerdict_t checkGreetingVersions(double oldestClientServed, double serverVersion,
                                        double clientVersion);

// The pending notices of one client connection.
enum noticeBit_t : uint32_t {
  noticeNewLog = 0x1,
  noticeReopened = 0x2,
  noticeQueueChanged = 0x4,
  noticeErrorLog = 0x8,
  noticeMachineName = 0x10,
  noticeNewFileSender = 0x20,
  noticeNewModelInfo = 0x40,
  noticePauseUser = 0x80,
  noticeModelEnded = 0x100,
  noticeNVM = 0x200,
  noticeEmbeddedVersion = 0x400,
  noticeTimeEstimate = 0x800,
};

inline constexpr int noticeCount = 12;
// The order in which notices are written into an answer; a client reads them in this order.
extern const std::array<noticeBit_t, noticeCount> noticeWriteOrder;

protocolKeyword_t noticeKeyword(noticeBit_t bit);

// The notices to write, in their order, out of a pending set. The error-history notice goes
// only to a client that has asked for it, the firmware-version notice only to a client that
// understands it; notices that fail their condition are dropped, not kept.
std::vector<noticeBit_t> noticesToWrite(uint32_t pending, bool errorLogAsked, double clientVersion);
