/*
 * Open sends a FIFO path to FifoSink, rejects a folder, and otherwise builds a FileRingSink. The
 * ring scans its folder for files named base plus digits plus ".pcapng" and keeps their numbers
 * sorted as its oldest files. It opens the file after the highest number, and before each new file
 * it removes the oldest until fewer than fileCount remain. FifoSink may start without an open file
 * and retries the open in Ready until a reader appears.
 */
#include "recorder/CaptureSink.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "support/TextFormat.h"

namespace maplink {

namespace {

constexpr std::string_view kExtension = ".pcapng";

// The number in "name" when it is a file of the ring whose names begin
// with "base"; 0 when it is not one.
uint64_t RingNumber(std::string_view name, std::string_view base) {
  // There must be at least one character between the base and the extension.
  if (name.size() <= base.size() + kExtension.size() || !name.starts_with(base) || !name.ends_with(kExtension)) {
    return 0;
  }
  const std::string_view digits = name.substr(base.size(), name.size() - base.size() - kExtension.size());
  // Five to eighteen digits are allowed: FileName pads to five, and eighteen decimal digits always
  // fit in uint64_t. A number of zero yields 0, like a non-number, and so is not taken as a ring
  // file.
  if (digits.size() < 5 || digits.size() > 18) return 0;
  uint64_t number = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return failure == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

}  // namespace

std::unique_ptr<CaptureSink> CaptureSink::Open(const std::string& path, uint64_t fileBytes, uint32_t fileCount,
                                               std::string& error) {
  if (platform::IsFifo(path)) return FifoSink::Open(path, error);
  if (platform::IsDirectory(path)) {
    error = path + " is a folder; give the beginning of the files' names, such as " + path + "/link";
    return nullptr;
  }
  return FileRingSink::Open(path, fileBytes, fileCount, error);
}

std::string FileRingSink::FileName(const std::string& path, uint64_t number) {
  // %05llu pads to five digits: path "/tmp/link" and number 7 give /tmp/link00007.pcapng, and
  // numbers past 99999 simply grow longer.
  return path + FormatText("%05llu", static_cast<unsigned long long>(number)) + std::string(kExtension);
}

std::unique_ptr<FileRingSink> FileRingSink::Open(const std::string& path, uint64_t fileBytes, uint32_t fileCount,
                                                 std::string& error) {
  std::unique_ptr<FileRingSink> ring(new FileRingSink(path, fileBytes, fileCount));
  ring->m_Kept = ring->ExistingNumbers();
  if (!ring->OpenNext(error)) return nullptr;
  return ring;
}

FileRingSink::FileRingSink(std::string path, uint64_t fileBytes, uint32_t fileCount)
    : m_Path(std::move(path)), m_FileBytes(fileBytes), m_FileCount(fileCount) {}

std::deque<uint64_t> FileRingSink::ExistingNumbers() const {
  const size_t slash = m_Path.rfind('/');
  // The folder keeps its trailing slash. A path without a slash is looked up in the current
  // folder, and its whole text is the base.
  const std::string folder = slash == std::string::npos ? "." : m_Path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? m_Path : m_Path.substr(slash + 1);
  std::vector<uint64_t> numbers;
  for (const std::string& name : platform::FolderEntries(folder)) {
    if (const uint64_t number = RingNumber(name, base); number != 0) numbers.push_back(number);
  }
  // Sorting is numeric, so 100000 comes after 99999 even though its name sorts first as text.
  std::sort(numbers.begin(), numbers.end());
  return {numbers.begin(), numbers.end()};
}

bool FileRingSink::OpenNext(std::string& error) {
  // The number is taken before pruning, because pruning may empty m_Kept.
  const uint64_t number = m_Kept.empty() ? 1 : m_Kept.back() + 1;
  m_File.reset();
  // The oldest goes before the new file is made, so that a process killed
  // between the two never leaves more files than the ring keeps.
  while (m_Kept.size() >= m_FileCount) {
    // A file that cannot be removed stays; the ring goes on without it.
    std::string ignored;
    platform::RemoveFile(FileName(m_Path, m_Kept.front()), ignored);
    m_Kept.pop_front();
  }
  // On failure m_File stays null, so Ready then reports false and Write fails with "no file open".
  m_File = platform::OutputFile::CreateFile(FileName(m_Path, number), error);
  if (!m_File) return false;
  m_Kept.push_back(number);
  return true;
}

bool FileRingSink::Ready(std::string&) { return m_File != nullptr; }

bool FileRingSink::NextSection(std::string& error) { return OpenNext(error); }

CaptureSink::Outcome FileRingSink::Write(std::string_view& bytes, uint32_t waitMs, std::string& error) {
  if (!m_File) {
    error = "no file open";
    return Outcome::Failed;
  }
  return m_File->Write(bytes, waitMs, error);
}

std::unique_ptr<FifoSink> FifoSink::Open(const std::string& path, std::string& error) {
  std::unique_ptr<platform::OutputFile> file = platform::OutputFile::OpenFifo(path, error);
  // Null without an error means no reader yet; the sink is made anyway, and Ready retries the
  // open.
  if (!file && !error.empty()) return nullptr;
  return std::unique_ptr<FifoSink>(new FifoSink(path, std::move(file)));
}

FifoSink::FifoSink(std::string path, std::unique_ptr<platform::OutputFile> file)
    : m_Path(std::move(path)), m_File(std::move(file)) {}

uint64_t FifoSink::SectionLimit() const { return std::numeric_limits<uint64_t>::max(); }

bool FifoSink::Ready(std::string& error) {
  if (!m_File) m_File = platform::OutputFile::OpenFifo(m_Path, error);
  return m_File != nullptr;
}

bool FifoSink::NextSection(std::string&) { return true; }

CaptureSink::Outcome FifoSink::Write(std::string_view& bytes, uint32_t waitMs, std::string& error) {
  // Until a reader opens the FIFO, the bytes stay with the caller and Waiting is returned.
  if (!m_File) return Outcome::Waiting;
  return m_File->Write(bytes, waitMs, error);
}

}  // namespace maplink
