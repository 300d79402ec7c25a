#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/OutputFile.h"

namespace maplink {

// Where a capture stream's bytes go, cut into sections that each begin with
// the capture's header: a ring of files (a section per file) or a FIFO (one
// endless section). Used by the stream's writer thread only.
class CaptureSink {
 public:
  using Outcome = platform::OutputFile::Outcome;

  virtual ~CaptureSink() = default;

  // The bytes one section may hold; the writer begins the next section
  // before a block would take it past this.
  virtual uint64_t SectionLimit() const = 0;
  // Whether bytes can be written now: false with "error" empty while a
  // FIFO waits for its reader, false with the reason when it never will.
  virtual bool Ready(std::string& error) = 0;
  // Ends the section being written and begins the next one; false, with
  // the reason, when it cannot.
  virtual bool NextSection(std::string& error) = 0;
  // Writes from the front of "bytes" and removes what was written; a FIFO
  // is waited on for up to waitMs milliseconds.
  virtual Outcome Write(std::string_view& bytes, uint32_t waitMs, std::string& error) = 0;
  // What the log calls it.
  virtual const std::string& Name() const = 0;

  // The sink a stream to "path" writes to: a FifoSink when "path" names a
  // FIFO, else a FileRingSink with its first file made. Null, with the
  // reason, when it cannot be written to.
  static std::unique_ptr<CaptureSink> Open(const std::string& path, uint64_t fileBytes, uint32_t fileCount,
                                           std::string& error);
};

// A ring of capture files: "path" + a running number (five digits at
// least) + ".pcapng", each at most fileBytes, at most fileCount of them kept
// (the oldest removed). Files of the same name left by an earlier stream
// count as the ring's oldest, and numbering goes on after them, so a
// restarted host never writes over the files of the run before.
class FileRingSink final : public CaptureSink {
 public:
  // Makes the ring's first file; null, with the reason, when it cannot.
  static std::unique_ptr<FileRingSink> Open(const std::string& path, uint64_t fileBytes, uint32_t fileCount,
                                            std::string& error);

  uint64_t SectionLimit() const override { return m_FileBytes; }
  bool Ready(std::string& error) override;
  bool NextSection(std::string& error) override;
  Outcome Write(std::string_view& bytes, uint32_t waitMs, std::string& error) override;
  const std::string& Name() const override { return m_Path; }

  // The name of file "number" of the ring at "path".
  static std::string FileName(const std::string& path, uint64_t number);

 private:
  FileRingSink(std::string path, uint64_t fileBytes, uint32_t fileCount);
  // Numbers of the ring's files already there, oldest first.
  std::deque<uint64_t> ExistingNumbers() const;
  bool OpenNext(std::string& error);

  const std::string m_Path;
  const uint64_t m_FileBytes;
  const uint32_t m_FileCount;
  std::deque<uint64_t> m_Kept;  // numbers of the files kept, oldest first; the last is being written
  std::unique_ptr<platform::OutputFile> m_File;
};

// A FIFO that a network analyser reads. The stream begins once a reader has
// opened it; a reader that goes away ends it.
class FifoSink final : public CaptureSink {
 public:
  // Opens the FIFO when a reader has it open already; null, with the
  // reason, when it cannot be written to at all.
  static std::unique_ptr<FifoSink> Open(const std::string& path, std::string& error);

  uint64_t SectionLimit() const override;
  bool Ready(std::string& error) override;
  bool NextSection(std::string& error) override;
  Outcome Write(std::string_view& bytes, uint32_t waitMs, std::string& error) override;
  const std::string& Name() const override { return m_Path; }

 private:
  FifoSink(std::string path, std::unique_ptr<platform::OutputFile> file);

  const std::string m_Path;
  std::unique_ptr<platform::OutputFile> m_File;
};

}  // namespace maplink
