// The client device's side of the link: server answers taken apart and stored, and job file
// uploads cut into request blocks.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "mfcStream.h"
#include "protocolKeywords.h"
#include "qvmClientDev.h"
#include "sharedNames.h"

namespace {

using K = protocolKeyword_t;

// Copies the stream's contents into a vector of its own, so the timed loops handle ready-made
// bytes and the cost of writing the answer stays outside the measurement.
std::vector<uint8_t> bytesOf(outputStream_t& stream) {
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getLength());
}

// A status poll answered with the notices a busy machine brings and the machine's reply.
void BM_PollAnswerWithNotices(benchmark::State& state) {
  qvmClientDev_t device(nullptr, qvplatform::sharedCriticalSection_t(), getBaseFolder());
  qvmClientSocket_t link(false, workbenchClientVersion);
  outputStream_t answer;
  std::vector<uint8_t> reply(64, 0);
  reply[0] = 1;
  answer << keywordText(K::HASREOPENEDRESP) << keywordText(K::SENDMACHINENAME) << L"Alpha"
         << keywordText(K::HASNEWLOGRESP) << keywordText(K::HASNEWFILESENDER)
         << fileInfo_t(1000, 100000, 200, 20, 3600) << keywordText(K::PAUSEMACHINEUSER) << L"carol"
         << keywordText(K::HASNEWTIMEEST) << 3600 << 25 << keywordText(K::RESP);
  // The 64 reply bytes must directly follow the RESP keyword, after all the notices, so one call
  // has the whole chain to take apart.
  answer.write(reply.data(), 64);
  const std::vector<uint8_t> bytes = bytesOf(answer);
  // Device and link are kept across iterations: from the second pass on, the notices meet a device
  // that has already handled the same ones.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        link.handleServerMessage(device, bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PollAnswerWithNotices);

// A full machine queue of 32 jobs replaces the device's copy.
void BM_QueueInfoOf32Jobs(benchmark::State& state) {
  qvmClientDev_t device(nullptr, qvplatform::sharedCriticalSection_t(), getBaseFolder());
  qvmClientSocket_t link(false, workbenchClientVersion);
  std::vector<fileSendParams_t> jobs;
  // Names cycle through four users, eight jobs each: job 5 is model5 of user1.
  for (int i = 0; i < 32; ++i)
    jobs.emplace_back(L"/srv/QVM_SHARE/job" + std::to_wstring(i) + L".zs", 1, 1999, 0, 0,
                      L"model" + std::to_wstring(i), 2, 0, L"user" + std::to_wstring(i % 4));
  outputStream_t answer;
  answer << keywordText(K::QUEUEINFO) << jobs;
  const std::vector<uint8_t> bytes = bytesOf(answer);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        link.handleServerMessage(device, bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_QueueInfoOf32Jobs);

// A job file of 1 MB cut into upload requests, start to finish.
void BM_UploadRequestsOfOneMegabyte(benchmark::State& state) {
  // The block below closes the stream, so the whole megabyte is written out before an upload reads
  // the file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "qvbench-upload.qvm";
  {
    std::ofstream out(file, std::ios::binary);
    const std::vector<char> block(1 << 20, 'Q');
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  fileSendParams_t job(L"", 1, 1999, 0, 0, file.wstring(), 2, 0, L"bench");
  // Set by hand to the number of bytes written above; the two must stay equal.
  job.fileSize = 1 << 20;
  qvmClientSocket_t link(false, workbenchClientVersion);
  for (auto _ : state) {
    outputStream_t start;
    link.startUpload(job, start);
    int requests = 0;
    for (;;) {
      outputStream_t next;
      link.nextUploadRequest(next);
      ++requests;
      // Tested after the request is made, so the last one is counted too; the start request is
      // not. The link is reused, so each upload has to end here before the next starts.
      if (!link.isUploadPending()) break;
    }
    benchmark::DoNotOptimize(requests);
  }
  // Widened before multiplying: as 32-bit ints, 2048 iterations of 1 << 20 bytes would already
  // overflow.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
  std::filesystem::remove(file);
}
BENCHMARK(BM_UploadRequestsOfOneMegabyte);

}  // namespace
