// Helpers for the preview tool's tests: a scratch folder, running the real
// command, hand-made PNG files and the engine's own rendering to compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/image.h"
#include "tools/options.h"

namespace quillmarch::tool::testing {

/// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& Root() const { return root_; }
  /// Names of everything in the folder, hidden files included, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path root_;
};

struct RunResult {
  int status = -1;  ///< the exit status, or -1 when a signal ended the run
  int signal_number = 0;
  std::string out;
  std::string err;
  long peak_kib = 0;  ///< the run's largest resident set
};

/// Limits of the run's own, as setrlimit sets them; 0 leaves one unset.
struct RunLimits {
  std::uint64_t file_bytes = 0;     ///< RLIMIT_FSIZE: a disk that fills up
  std::uint64_t address_bytes = 0;  ///< RLIMIT_AS: memory that runs short
};

/// Runs quillmarch with `args`, standard input closed. With `terminal`,
/// standard error (and output) is a pseudo-terminal, as for a person.
RunResult RunQuillmarch(const std::vector<std::string>& args, bool terminal = false,
                        RunLimits limits = {});

/// quillmarch running in the background, for tests that signal it.
class RunningQuillmarch {
 public:
  RunningQuillmarch(const std::vector<std::string>& args, bool terminal, RunLimits limits);
  ~RunningQuillmarch();
  RunningQuillmarch(const RunningQuillmarch&) = delete;
  RunningQuillmarch& operator=(const RunningQuillmarch&) = delete;

  int Process() const { return process_; }
  /// Waits for the end of the run; call once.
  RunResult Wait();

 private:
  int process_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

/// Whether this build runs under AddressSanitizer, which reserves terabytes
/// of address space and so cannot run under an address-space limit.
bool UnderAddressSanitizer();

/// A PNG file written byte by byte, without OpenImageIO, so that reading
/// the tool's input is checked against values known to be in the file.
/// `samples` are row-major, `channels` per pixel (1 grey, 2 grey+alpha,
/// 3 RGB, 4 RGBA), `bits` 8 or 16.
void WritePngByHand(const std::string& path, std::int32_t width, std::int32_t height, int channels,
                    int bits, const std::vector<std::uint16_t>& samples);

/// A PNG whose header claims `width` x `height` pixels but whose data holds
/// one: a few dozen bytes.
void WritePngClaiming(const std::string& path, std::int32_t width, std::int32_t height);

/// Writes an EXR with OpenImageIO: RGBA as half or float.
void WriteExr(const std::string& path, const Image& image, bool half);

/// Reads a file's RGBA channels as stored (no association), independently
/// of the tool's reader. Depth from the file's channel type.
Image ReadRgbaAsStored(const std::string& path);

/// Reads `path` with the tool's own reader, at the file's depth.
Image ReadWithTool(const std::string& path);

/// A deterministic picture for a depth: every alpha level from 0 to full,
/// colour under zero alpha, and for float values outside 0..1.
Image Pattern(PixelDepth depth, std::int32_t width, std::int32_t height);

/// The image's RGBA samples in file order (for WritePngByHand).
std::vector<std::uint16_t> RgbaSamples(const Image& image);

/// What the module would render: RenderWipe with StandaloneHost on a copy
/// of `input`, with the settings derived from `params`.
Image EngineFrame(const Image& input, const RawParams& params);

/// `frame` laid on `bottom` by CompositeOver, pixel by pixel: what --over
/// must give.
Image OverBottom(Image frame, const Image& bottom);

/// Every entry of `folder`, recursively, with its bytes: a picture of a
/// folder to compare before and after a run.
std::vector<std::pair<std::string, std::string>> FolderContents(
    const std::filesystem::path& folder);

/// Bit-for-bit equality (floats compared as bits, so NaNs match); on a
/// mismatch the first differing pixel is named.
::testing::AssertionResult SameBits(const Image& expected, const Image& actual);

}  // namespace quillmarch::tool::testing
