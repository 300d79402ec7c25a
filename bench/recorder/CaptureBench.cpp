// Saving 100,000 recorded packets of 1 KiB as a capture file, beside a plain
// write of the same packet bytes to a file in the same way (temporary file,
// 256 KiB writes, rename). Both report the packet bytes per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/StagedFile.h"
#include "recorder/PackCapture.h"

namespace maplink {
namespace {

constexpr int32_t kRecords = 100000;
constexpr size_t kRecordBytes = 1024;
constexpr size_t kChunk = 256 * 1024;

std::string Packet(uint32_t serial) {
  std::string bytes(kRecordBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(serial + i * 7);
  return bytes;
}

std::string TargetPath() {
  return (std::filesystem::temp_directory_path() / "maplink-capture-bench.pcapng").string();
}

// Half the packets each way, as a link records them.
PackRecorderManager& RecordedManager() {
  static PackRecorderManager manager;
  static bool filled = false;
  if (!filled) {
    PackRecorder* recorder = manager.AddRecorder(3);
    recorder->GetSendRecorder().SetEnable(true);
    recorder->GetRecvRecorder().SetEnable(true);
    for (uint32_t i = 0; i < kRecords / 2; ++i) {
      recorder->GetSendRecorder().RecordPack(Packet(i));
      recorder->GetRecvRecorder().RecordPack(Packet(i));
    }
    filled = true;
  }
  return manager;
}

void BM_PlainWrite(benchmark::State& state) {
  std::string bytes;
  bytes.reserve(kRecords * kRecordBytes);
  for (uint32_t i = 0; i < kRecords; ++i) bytes += Packet(i);
  const std::string path = TargetPath();
  for (auto _ : state) {
    std::string error;
    auto file = platform::StagedFile::Create(path, error);
    bool written = file != nullptr;
    for (size_t offset = 0; written && offset < bytes.size(); offset += kChunk) {
      written = file->Write(std::string_view(bytes).substr(offset, kChunk), error);
    }
    if (!written || !file->Commit(error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kRecords * static_cast<int64_t>(kRecordBytes));
  std::remove(path.c_str());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveRecorderCapture(benchmark::State& state) {
  PackRecorderManager& manager = RecordedManager();
  const std::string path = TargetPath();
  for (auto _ : state) {
    if (SaveRecorderCapture(manager, 3, path.c_str()) != kRecords) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(state.iterations() * kRecords * static_cast<int64_t>(kRecordBytes));
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveRecorderCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace maplink
