// The thumbnailer run as a file manager runs it: the Exec line of its .thumbnailer file
// expanded, the program found on PATH, HOME and the working folder elsewhere, the input
// read-only.

#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "thumbnailFixtures.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace thumbtest;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so its absence shows up in the caller's
// comparison.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a key of the .thumbnailer file.
std::string thumbnailerValue(const std::string& key) {
  std::istringstream in(readText(QV_THUMBNAILER_FILE));
  // The key must stand at the start of the line and be followed by "=", so asking for Exec does
  // not pick up the TryExec line.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::string();
}

struct run_t {
  // Stays -1 when there was no Exec line or the program had to be killed. Tests that expect a
  // refusal accept any code but 0, so those two cases also add a failure of their own.
  int exitCode = -1;
  fs::path home;
  fs::path workingFolder;
  // What the program cost, read from the kernel's account of it.
  double cpuSeconds = 0;
  double peakMegabytes = 0;
};

// Runs the Exec line with %s, %i and %o replaced, as a separate argument each.
run_t runThumbnailer(int size, const fs::path& input, const fs::path& output) {
  run_t run;
  run.home = qvtest::makeScratchDir("fm-home");
  run.workingFolder = qvtest::makeScratchDir("fm-cwd");
  std::vector<std::string> arguments;
  std::istringstream exec(thumbnailerValue("Exec"));
  for (std::string word; exec >> word;) {
    // The line is split at white space before the placeholders are replaced, so a path with spaces
    // stays one argument. Only a word that is exactly a placeholder is replaced.
    if (word == "%s") word = std::to_string(size);
    else if (word == "%i") word = input.string();
    else if (word == "%o") word = output.string();
    arguments.push_back(word);
  }
  if (arguments.empty()) {
    ADD_FAILURE() << "no Exec line";
    return run;
  }
  // The folder from getProgramFolder comes first, so a program there is found before one of the
  // same name in the system folders.
  const std::string path = qvplatform::utf8FromWide(getProgramFolder()) + ":/usr/bin:/bin";
  // The pointers lead into the strings of arguments, so that vector must not change before execvp
  // has used them. The null entry ends the list for execvp.
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The child leaves with _exit, so it neither runs the test program's exit handlers nor flushes
    // output buffers copied at the fork. A program that cannot be started ends as 127, which the
    // parent reads as an ordinary exit code.
    if (chdir(run.workingFolder.c_str()) != 0) _exit(126);
    setenv("HOME", run.home.c_str(), 1);
    setenv("PATH", path.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  rusage usage{};
  // With WNOHANG the call returns 0 while the child runs, which lets the loop watch the deadline.
  // When the child has ended, usage holds the figures of this child and not a sum over all earlier
  // ones.
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Collects the killed child so that it does not stay behind as a zombie.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the thumbnailer did not end";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program ended by a signal gets a code above 128, as in a shell: signal 11 gives 139. A crash
  // can therefore not pass for success.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Linux counts ru_maxrss in kilobytes, so 102400 becomes 100.
  run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
  return run;
}

// A read-only input in a read-only folder.
fs::path readOnlyInput(const std::string& name, const std::string& bytes) {
  const fs::path folder = qvtest::makeScratchDir("fm-input");
  const fs::path path = folder / name;
  writeFile(path, bytes);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Taken away last, since the file has to be created first. Without write permission on the
  // folder nothing can be created beside the input, while the input can still be opened.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return path;
}

bool isEmptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

void keepPicture(const fs::path& png, const std::string& name) {
  const char* chosen = std::getenv("QV_SCREENSHOT_DIR");
  // An environment variable that is set but empty counts as not set. If the folder cannot be made,
  // the copy after it fails and reports the error.
  const fs::path folder = chosen && *chosen ? fs::path(chosen) : fs::path(QV_SCREENSHOT_FOLDER);
  std::error_code error;
  fs::create_directories(folder, error);
  fs::copy_file(png, folder / (name + ".png"), fs::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << error.message();
}

}  // namespace

class ThumbnailerSizes : public testing::TestWithParam<int> {};

TEST_P(ThumbnailerSizes, DrawsThePreviewOverTheWholeSquare) {
  const int size = GetParam();
  const fs::path input = readOnlyInput("part.qvm", textJobWithPreview());
  const fs::path output = qvtest::makeScratchDir("fm-out") / "thumbnail.png";
  const run_t run = runThumbnailer(size, input, output);
  ASSERT_EQ(run.exitCode, 0);
  const previewBitmap_t picture = readPng(output);
  ASSERT_EQ(picture.width, size);
  ASSERT_EQ(picture.height, size);
  // The bound holds for each channel of each pixel: a single value 7 levels off fails the test.
  EXPECT_LE(largestDifferenceFromPreview(picture), 6);
  // Anything the program left in HOME or in the folder it was started in would show here.
  EXPECT_TRUE(isEmptyFolder(run.home));
  EXPECT_TRUE(isEmptyFolder(run.workingFolder));
  if (size == 128 || size == 256) keepPicture(output, "thumbnail-" + std::to_string(size));
}

TEST_P(ThumbnailerSizes, SplitsATwoColourPreviewInTheMiddle) {
  const int size = GetParam();
  const fs::path input = readOnlyInput("part.qvm", textJobWithPreview(twoColourJpeg(192, 192)));
  const fs::path output = qvtest::makeScratchDir("fm-out") / "thumbnail.png";
  ASSERT_EQ(runThumbnailer(size, input, output).exitCode, 0);
  const previewBitmap_t picture = readPng(output);
  ASSERT_EQ(picture.width, size);
  ASSERT_EQ(picture.height, size);
  // The box is the whole picture, so any white margin fails. At size 64 the split is at 32 and
  // columns 28 to 35 may be blended.
  EXPECT_TRUE(showsTwoColours(picture, {0, 0, size, size}));
  keepPicture(output, "thumbnail-two-colours-" + std::to_string(size));
}

TEST_P(ThumbnailerSizes, DrawsTheFallbackForAJobWithoutUsablePreview) {
  const int size = GetParam();
  // The preview is of type BMP with two bytes, nothing that can be drawn. The program must still
  // end with 0, and the name in capitals shows that the extension is accepted in either case.
  const fs::path input =
      readOnlyInput("PART.QVM", "HEADER QVM VERSION 2\r\nENDHEADER\r\nPREVIEW BMP 2\r\n 1 2\r\n");
  const fs::path output = qvtest::makeScratchDir("fm-out") / "thumbnail.png";
  ASSERT_EQ(runThumbnailer(size, input, output).exitCode, 0);
  const previewBitmap_t picture = readPng(output);
  ASSERT_EQ(picture.width, size);
  EXPECT_TRUE(showsFallback(picture));
  if (size == 128 || size == 256) keepPicture(output, "thumbnail-fallback-" + std::to_string(size));
}

// The preview is 192 pixels wide, so 64, 96 and 128 shrink it and 256 enlarges it.
INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailerSizes, testing::Values(64, 96, 128, 256));

// Progressive JPEGs of flat pictures coded in the most scans the format allows, each scan a
// few bytes and a pass over every block (tests/data/make_many_scan_previews.py). Decoded whole
// they cost 15 to 25 s and 150 to 330 MB; the bounds here are far above what a loaded machine
// needs for a thumbnail (figures: bench/thumbnailerBench.cpp).
TEST(Thumbnailer, APreviewOfManyScansOverAHugePictureCostsLittleAndShowsTheFallback) {
  for (const char* name :
       {"qvm_preview_8192px_704_scans.qvm", "qvm_preview_colour_4096px_2112_scans.qvm"}) {
    SCOPED_TRACE(name);
    const fs::path output = qvtest::makeScratchDir("fm-out") / "thumbnail.png";
    const run_t run = runThumbnailer(128, qvtest::dataFile(name), output);
    // An unusable preview is no error for the caller: the exit code is 0 and a picture is written.
    ASSERT_EQ(run.exitCode, 0);
#ifndef __SANITIZE_ADDRESS__
    // A sanitized program's cost is the sanitizer's; and a child's peak starts from this test
    // program's size at the fork, which its sanitizer's freed-memory quarantine can take past
    // the bound on its own.
    EXPECT_LT(run.cpuSeconds, 3.0);
    EXPECT_LT(run.peakMegabytes, 100.0);
#endif
    EXPECT_TRUE(showsFallback(readPng(output)));
  }
}

TEST(Thumbnailer, TakesPathsOfAnyLength) {
  // Each step adds 61 characters with its separator. Each added name stays below the 255 bytes
  // Linux allows for one, so only the whole path is long.
  fs::path folder = qvtest::makeScratchDir("fm-deep");
  while (folder.string().size() < 700) folder /= std::string(60, 'd');
  fs::create_directories(folder);
  const fs::path input = folder / (std::string(120, 'j') + ".qvm");
  writeFile(input, textJobWithPreview());
  const fs::path output = folder / (std::string(120, 't') + ".png");
  ASSERT_EQ(runThumbnailer(128, input, output).exitCode, 0);
  EXPECT_LE(largestDifferenceFromPreview(readPng(output)), 6);
}

TEST(Thumbnailer, WritesNothingForAFileWithoutTheJobExtension) {
  // The content is a good job, so the name alone can be the reason for the refusal.
  const fs::path input = readOnlyInput("part.txt", textJobWithPreview());
  const fs::path outputFolder = qvtest::makeScratchDir("fm-out");
  EXPECT_NE(runThumbnailer(128, input, outputFolder / "thumbnail.png").exitCode, 0);
  EXPECT_TRUE(isEmptyFolder(outputFolder));
}

TEST(Thumbnailer, RefusesASizeItCannotDraw) {
  const fs::path input = readOnlyInput("part.qvm", textJobWithPreview());
  const fs::path outputFolder = qvtest::makeScratchDir("fm-out");
  // Zero, a negative number and one more than 4096. The output folder is shared, so a file left by
  // one size would also fail the checks after it.
  for (int size : {0, -3, 4097}) {
    EXPECT_NE(runThumbnailer(size, input, outputFolder / "thumbnail.png").exitCode, 0) << size;
    EXPECT_TRUE(isEmptyFolder(outputFolder)) << size;
  }
}

TEST(Thumbnailer, StampsThePictureWithTheJobsModificationTime) {
  const fs::path folder = qvtest::makeScratchDir("fm-stamp");
  const fs::path input = folder / "part.qvm";
  writeFile(input, textJobWithPreview());
  // The first time is the last access, the second the modification. They differ, so a program that
  // stored the access time would fail.
  const timespec times[2] = {{1650000000, 0}, {1650000123, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
  const fs::path output = folder / "out.png";
  ASSERT_EQ(runThumbnailer(128, input, output).exitCode, 0);
  // The PNG text entry is the key, a zero byte and the value: 12 + 1 + 10 = 23 bytes. The length
  // is given because the string would otherwise end at the zero. The literal is in two parts
  // because digits right after \0 would be read as part of the escape.
  EXPECT_NE(readText(output).find(std::string("Thumb::MTime\0" "1650000123", 23)),
            std::string::npos);
}

TEST(Thumbnailer, TheMimeDatabaseKnowsJobFilesByTheTypeTheThumbnailerNames) {
  const std::string xml = readText(QV_MIME_TYPE_FILE);
  const std::string opening = "<mime-type type=\"";
  const size_t start = xml.find(opening);
  ASSERT_NE(start, std::string::npos);
  const size_t end = xml.find('"', start + opening.size());
  ASSERT_NE(end, std::string::npos);
  // Takes what stands between the quotes of the first mime-type element by plain text search,
  // without parsing the XML.
  const std::string type = xml.substr(start + opening.size(), end - start - opening.size());
  EXPECT_EQ(type, "application/x-qvm-job");
  // A list value in such a file ends each entry with a semicolon.
  EXPECT_EQ(thumbnailerValue("MimeType"), type + ";");
  EXPECT_EQ(thumbnailerValue("TryExec"), "ThumbQVM");

  const fs::path database = qvtest::makeScratchDir("mime");
  fs::create_directories(database / "packages");
  fs::copy_file(QV_MIME_TYPE_FILE, database / "packages" / "qvm-job.xml");
  const std::string command = "update-mime-database";
  const pid_t child = fork();
  if (child == 0) {
    // Reads the XML under packages and writes its result files into the scratch database, so the
    // user's own database stays as it is. If the command is not installed the child ends with 127
    // and the test fails.
    execlp(command.c_str(), command.c_str(), database.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(readText(database / "globs").find(type + ":*.qvm"), std::string::npos);
}
