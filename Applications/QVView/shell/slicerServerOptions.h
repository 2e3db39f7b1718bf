#pragma once
// The slicing server's options, read from the argument vector the link server or the
// workbench started it with, and the texts it derives from them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "buildRequest.h"

struct slicerServerOptions_t {
  std::wstring jobPath;        // "-s"
  std::wstring zsPath;         // "-z": a build to this ZS file instead of a machine
  int32_t machineNumber = 0;   // "-m"
  int32_t firstLayer = 1;      // "-l" as given; the build starts at max(value, 1)
  int64_t startHeightNm = 0;   // "-h"
  int32_t startTime = 0;       // "-t"
  std::wstring owner;          // "-o"; empty: the logged-on user
  bool ownerGiven = false;
  int32_t jobEndValue = 1999;  // "-e"
  bool quiet = false;          // "-q"
  bool spareFlag = false;      // "-n"

  double startHeightMm() const { return static_cast<double>(startHeightNm) * 1e-6; }
};

// Each element is one word: an option's value is the next element whole, whatever it holds,
// so a value can never turn into an option. An unknown two-character option takes a value
// too; the first element that is no option ends the reading. A leading "-S" (any case but
// "-s") only names the mode and is skipped.
slicerServerOptions_t parseSlicerServerOptions(const std::vector<std::wstring>& arguments);

// The first failure of the options in the order they are checked, without the "Error: "
// prefix; empty when they make a job.
std::wstring validateSlicerServerOptions(const slicerServerOptions_t& options,
                                         const std::function<bool(const std::wstring&)>& fileExists);

// The request the options describe: machine on the given host, job name the job path.
buildRequest_t makeSlicerServerRequest(const slicerServerOptions_t& options, const std::wstring& host,
                                       const std::wstring& loggedOnUser);

// The arguments for the log, on one line: each in double quotes, control characters escaped
// and a quote inside led by a backslash.
std::wstring quotedArgumentsText(const std::vector<std::wstring>& arguments);

// The job's file title without its "_tempQVMfile" tail.
std::wstring slicerServerJobTitle(const std::wstring& jobPath);
// The model text of the dialog: that title, "." and the job's extension.
std::wstring slicerServerModelText(const std::wstring& jobPath);

// The notification icon's tip: prefix " - " job title " - " text, cut to its first 60
// characters and "..." when longer than 63.
std::wstring slicerServerTip(const std::wstring& prefix, const std::wstring& jobTitle,
                             const std::wstring& text);
inline constexpr size_t slicerServerTipLimit = 63;
