/*
 * Checks how the slicer server's command line becomes a build request. Arguments are parsed into
 * an options object, which is validated with a file-existence function supplied by the caller and
 * then turned into a request. The remaining tests cover the texts derived along the way: the
 * status file's path, the model name shown to the user, the logged command line and the shortened
 * tip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machineServices.h"
#include "slicerServerOptions.h"

namespace {

// These two replace the look at the disk, so validation can be tested with paths that do not
// exist.
bool slicerJobExists(const std::wstring&) { return true; }
bool slicerJobMissing(const std::wstring&) { return false; }

TEST(slicerServerOptions, theLinkServersQuotedJobGivesItsValues) {
  // The quotes are already resolved here: "Ann Lee" is one element. -q takes no value, unlike the
  // other options in this list.
  const slicerServerOptions_t options = parseSlicerServerOptions(
      {L"-s", L"C:\\jobs\\part_tempQVMfile_2.QVM", L"-m", L"3", L"-l", L"1", L"-o", L"Ann Lee", L"-t", L"0",
       L"-h", L"0", L"-q"});
  EXPECT_EQ(options.jobPath, L"C:\\jobs\\part_tempQVMfile_2.QVM");
  EXPECT_EQ(options.machineNumber, 3);
  EXPECT_EQ(options.firstLayer, 1);
  EXPECT_EQ(options.owner, L"Ann Lee");
  EXPECT_EQ(options.startTime, 0);
  EXPECT_EQ(options.startHeightNm, 0);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.zsPath.empty());
  // No output file is given, but the machine number is enough for validation.
  EXPECT_EQ(validateSlicerServerOptions(options, slicerJobExists), L"");
  EXPECT_EQ(slicerStatusFilePath(options.jobPath), L"C:\\jobs\\part_tempQVMfile_2.log");
  // The folder and the temporary part of the name are dropped, while the extension keeps its case.
  EXPECT_EQ(slicerServerModelText(options.jobPath), L"part.QVM");

  const buildRequest_t request = makeSlicerServerRequest(options, L"localhost", L"someone");
  EXPECT_EQ(request.machine.hostName, L"localhost");
  EXPECT_EQ(request.machine.machineNumber, 3);
  // The owner from -o wins over the user name passed to the function.
  EXPECT_EQ(request.jobOwner, L"Ann Lee");
  EXPECT_EQ(request.jobName, options.jobPath);
  EXPECT_TRUE(request.quiet);
  EXPECT_EQ(request.jobEndValue, 1999);
}

TEST(slicerServerOptions, theStartHeightIsGivenInNanometres) {
  const slicerServerOptions_t options = parseSlicerServerOptions({L"-s", L"a.qvm", L"-h", L"5000000"});
  // 5,000,000 nm divided by 1,000,000 is 5 mm; the request carries millimetres too.
  EXPECT_DOUBLE_EQ(options.startHeightMm(), 5.0);
  EXPECT_DOUBLE_EQ(makeSlicerServerRequest(options, L"localhost", L"u").startupHeight, 5.0);
}

TEST(slicerServerOptions, anUnknownOptionTakesItsValueAndReadingGoesOn) {
  // -x swallows the first -s as its value. The second -s is then read as an option, and job.qvm
  // becomes the job.
  const slicerServerOptions_t options =
      parseSlicerServerOptions({L"-x", L"-s", L"-s", L"job.qvm", L"-m", L"7"});
  EXPECT_EQ(options.jobPath, L"job.qvm");
  EXPECT_EQ(options.machineNumber, 7);
}

TEST(slicerServerOptions, aStrayWordEndsTheReading) {
  // A word without a dash where an option is expected stops the parser, so the -z after it is
  // never seen.
  const slicerServerOptions_t options =
      parseSlicerServerOptions({L"-s", L"job.qvm", L"-m", L"2", L"stray.qvm", L"-z", L"out.zs"});
  EXPECT_EQ(options.machineNumber, 2);
  EXPECT_TRUE(options.zsPath.empty());
}

TEST(slicerServerOptions, validationTable) {
  struct row_t {
    std::vector<std::wstring> arguments;
    bool filesExist;
    std::wstring error;
  };
  // The first row shows that an output file can take the place of a machine. Where several things
  // are missing, only one error is reported, so the order of the checks is part of the expected
  // result.
  const std::vector<row_t> rows = {
      {{L"-s", L"job.qvm", L"-z", L"out.zs"}, true, L""},
      {{L"-s", L"job.qvm"}, true, L"Machine ID not specified."},
      {{L"-m", L"3"}, true, L"QVM file not specified."},
      {{L"-s", L"/no/such.qvm", L"-m", L"3"}, false, L"QVM file /no/such.qvm doesn't exist."},
      // The missing file is found before the missing machine.
      {{L"-s", L"/no/such.qvm"}, false, L"QVM file /no/such.qvm doesn't exist."},
  };
  for (const row_t& row : rows) {
    const slicerServerOptions_t options = parseSlicerServerOptions(row.arguments);
    EXPECT_EQ(validateSlicerServerOptions(options, row.filesExist ? slicerJobExists : slicerJobMissing), row.error)
        << row.arguments.size();
  }
}

TEST(slicerServerOptions, theModeWordIsSkippedAndLowerCaseSIsTheJob) {
  // -S must be skipped without taking a value. Treated like an unknown option it would swallow the
  // -s and lose the job.
  EXPECT_EQ(parseSlicerServerOptions({L"-S", L"-s", L"cube.qvm", L"-z", L"out.zs", L"-q"}).jobPath, L"cube.qvm");
  EXPECT_EQ(parseSlicerServerOptions({L"-s", L"cube.qvm", L"-m", L"1"}).jobPath, L"cube.qvm");
}

TEST(slicerServerOptions, anOwnerFromAnotherComputerStaysOneValue) {
  // The owner contains a quote and text that looks like a -z option. As parsing works on separate
  // elements, it stays plain text and sets no output path.
  const slicerServerOptions_t options = parseSlicerServerOptions(
      {L"-s", L"job.qvm", L"-m", L"1", L"-o", L"x\" -z \"/some/path", L"-q"});
  EXPECT_EQ(options.owner, L"x\" -z \"/some/path");
  EXPECT_TRUE(options.zsPath.empty());
  EXPECT_TRUE(options.quiet);
}

TEST(slicerServerOptions, theLogShowsEachArgumentQuotedOnOneLine) {
  // Quotes inside an argument get a backslash and the line feed is written as \x0a, so one command
  // line cannot spread over several log lines.
  EXPECT_EQ(quotedArgumentsText({L"QVView", L"-o", L"x\" -z \"/p", L"a\nb"}),
            L"\"QVView\" \"-o\" \"x\\\" -z \\\"/p\" \"a\\x0ab\"");
}

TEST(slicerServerStatusFile, theDotComesFromTheFileNameOnly) {
  EXPECT_EQ(slicerStatusFilePath(L"/share/part_tempQVMfile_2.QVM"), L"/share/part_tempQVMfile_2.log");
  EXPECT_EQ(slicerStatusFilePath(L"/share/job"), L"/share/job.log");
  // The only dot is in a folder name. Cutting at the last dot of the whole path would give
  // /home/u/.log.
  EXPECT_EQ(slicerStatusFilePath(L"/home/u/.local/share/QVM_SHARE/job"),
            L"/home/u/.local/share/QVM_SHARE/job.log");
  // A backslash ends a folder name as well, on whichever platform the test runs.
  EXPECT_EQ(slicerStatusFilePath(L"C:\\a.b\\job"), L"C:\\a.b\\job.log");
  // Only the last extension is replaced.
  EXPECT_EQ(slicerStatusFilePath(L"job.v2.qvm"), L"job.v2.log");
}

TEST(slicerServerTip, sixtyThreeCharactersStayAndSixtyFourAreCut) {
  // "P - J - " is 8 characters.
  const std::wstring fits(55, L'a');
  EXPECT_EQ(slicerServerTip(L"P", L"J", fits), L"P - J - " + fits);
  EXPECT_EQ(slicerServerTip(L"P", L"J", fits).size(), 63u);
  const std::wstring tooLong = fits + L"b";
  const std::wstring tip = slicerServerTip(L"P", L"J", tooLong);
  // 8 + 56 = 64 characters is one too many, so the first 60 are kept and three dots bring the tip
  // back to 63.
  EXPECT_EQ(tip, (L"P - J - " + fits).substr(0, 60) + L"...");
  EXPECT_EQ(tip.size(), 63u);
}

}  // namespace
