#pragma once

#include <array>
#include <cstdint>
#include <string>

// The progress part of a transfer's status text: the size part from the
// expected total and, from the second update on, the rate over the last 32
// samples. Updates come at most once per 500 ms, so a fast transfer does not
// flood the window with texts.
class TTransferProgress {
public:
  static constexpr uint32_t Interval = 500;
  static constexpr int RingSize = 32;

  void Reset(uint64_t fileSize, uint32_t now);
  // Counts a block; true, with the progress part in `text`, when an update is due.
  bool Add(uint32_t blockSize, uint32_t now, std::string& text);
  uint64_t BytesDone() const { return FBytesDone; }
  // Bytes per second over the samples shown so far; 0 before the second update.
  double Rate() const { return FRate; }

  // "(512 of 1023 bytes)", "(3 of 10 kb)", "(0.5 of 1.0 mb)".
  static std::string SizeText(uint64_t done, uint64_t total);
  // The text left when a job has ended: "Downloaded 'a.txt' (1 kb in 0.4 s)",
  // "Downloaded 'a.txt' as 'a(2).txt' (...)" when saved under another name,
  // "Uploaded ...", or the first line of the failure.
  static std::string EndText(bool isDownload, const std::string& name, uint64_t bytes,
                             uint32_t milliseconds, const std::string& savedAs = "");
  static std::string FailureText(const std::string& message);

private:
  struct TSample {
    uint32_t Tick = 0;
    uint64_t Bytes = 0;
  };

  uint64_t FFileSize = 0;
  uint64_t FBytesDone = 0;
  double FRate = 0;
  uint32_t FLastTick = 0;
  std::array<TSample, RingSize> FSamples{};
  int FHead = 0;
  int FTail = 0;
};
