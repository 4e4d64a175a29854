/*
 * Helpers for the tool tests: they run the quillmarch command as a child process with its output
 * captured, optionally under a pseudo-terminal and resource limits, and give each test a temporary
 * folder that is removed with it. Fixture images are written by hand as PNG (stored deflate
 * blocks, with CRC-32 and Adler-32 computed here) or through OpenImageIO as EXR, and are read back
 * either as stored or through the tool's own reader. Pattern builds deterministic test images,
 * EngineFrame renders the engine's reference frame, and SameBits compares two images byte for
 * byte. RunningQuillmarch forks in its constructor; Wait collects status, memory use and output,
 * and without it the destructor still reaps the child.
 */
#include "tests/tool/tool_support.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "engine/composite.h"
#include "engine/standalone_host.h"
#include "tools/image_files.h"

namespace quillmarch::tool::testing {
namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes for the shell; an embedded quote becomes '\'' (close, escaped
// quote, reopen), so "it's" gives 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char letter : text) {
    if (letter == '\'') {
      quoted += "'\\''";
    } else {
      quoted += letter;
    }
  }
  quoted += '\'';
  return quoted;
}

// Reads in binary so bytes come back unchanged for comparison; a file that cannot be opened gives
// an empty string.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// PNG's CRC-32 and zlib's Adler-32, written out so that the fixtures depend
// on no library.
std::uint32_t Crc32(const std::string& bytes) {
  // The 256-entry table is built once, on the first call, as a function-local static.
  static const auto table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t remainder = byte;
      for (int bit = 0; bit < 8; ++bit) {
        remainder = (remainder & 1U) != 0 ? 0xEDB88320U ^ (remainder >> 1) : remainder >> 1;
      }
      entries[byte] = remainder;
    }
    return entries;
  }();
  // Starts from all ones and inverts at the end; bytes are fed least significant bit first through
  // the table.
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFFU] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFU;
}

std::uint32_t Adler32(const std::string& bytes) {
  // Both sums are reduced modulo 65521 after every byte so they never overflow; empty input gives
  // 1, the starting value of byte_sum.
  std::uint32_t byte_sum = 1;
  std::uint32_t sum_of_sums = 0;
  for (const char byte : bytes) {
    byte_sum = (byte_sum + static_cast<std::uint8_t>(byte)) % 65521U;
    sum_of_sums = (sum_of_sums + byte_sum) % 65521U;
  }
  return (sum_of_sums << 16) | byte_sum;
}

void PutBigEndian32(std::string& out, std::uint32_t value) {
  // Most significant byte first, as PNG and zlib store their 32-bit numbers.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFFU);
  }
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  // A chunk is its data length (the type not counted), the type, the data, and a CRC over type and
  // data together.
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  out += typed;
  PutBigEndian32(out, Crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string StoredZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // do-while so that empty input still gets one final, empty block; each block holds at most 65535
  // bytes because its length field is 16 bits, e.g. 70000 bytes make blocks of 65535 and 4465.
  do {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + length == raw.size();
    // The first byte of a block marks the last block with 1; the stored block type is 0 in either
    // case.
    out += static_cast<char>(last ? 1 : 0);
    // The length is written low byte first, then its one's complement, also low byte first.
    out += static_cast<char>(length & 0xFFU);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFFU);
    out += static_cast<char>((~length >> 8) & 0xFFU);
    out += raw.substr(at, length);
    at += length;
  } while (at < raw.size());
  // The trailer is the Adler-32 of the uncompressed bytes, big-endian.
  PutBigEndian32(out, Adler32(raw));
  return out;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the X's in place, so the pattern is handed over as a writable buffer and
  // holds the real name afterwards.
  std::string pattern = (fs::temp_directory_path() / "quillmarch-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Owner permissions are added back first so that a folder a test made unreadable or unwritable
  // can still be removed; errors are ignored so the destructor never throws.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  // Paths are relative to the root and sorted, so the list does not depend on the order the file
  // system returns entries.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    names.push_back(fs::relative(entry.path(), root_).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunningQuillmarch::RunningQuillmarch(const std::vector<std::string>& args, bool terminal,
                                     RunLimits limits)
    : out_(std::tmpfile()), err_(std::tmpfile()) {
  // The two temporary files receive the child's stdout and stderr and are read back by Wait.
  if (out_ == nullptr || err_ == nullptr) throw std::runtime_error("tmpfile failed");
  // Only matters under the sanitizers: a leak inside OpenImageIO is not ours.
  std::string lsan = "suppressions=";
  lsan += QUILLMARCH_LSAN_SUPPRESSIONS;
  // An existing LSAN_OPTIONS is appended after the suppressions, so both reach the child.
  if (const char* more = std::getenv("LSAN_OPTIONS")) {
    lsan += ':';
    lsan += more;
  }
  std::vector<std::string> argv;
  if (terminal) {
    // script(1) gives the command a pseudo-terminal; what the command wrote
    // to either stream arrives on script's output.
    std::string command = ShellQuoted(QUILLMARCH_COMMAND);
    for (const auto& arg : args) command += ' ' + ShellQuoted(arg);
    // script runs the command line under a pseudo-terminal; -q drops its own messages, -e passes
    // on the command's exit status, and the transcript goes to /dev/null.
    argv = {"script", "-qec", command, "/dev/null"};
  } else {
    argv = {QUILLMARCH_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
  }
  // The pointers point into `argv`'s strings, so `argv` must stay alive until execvp; it does,
  // being in scope in the child until the exec.
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  process_ = fork();
  if (process_ < 0) throw std::runtime_error("fork failed");
  if (process_ == 0) {
    // In the child only async-signal-safe calls until exec.
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(fileno(out_), 1);
    dup2(fileno(err_), 2);
    setenv("LSAN_OPTIONS", lsan.c_str(), 1);
    // A zero limit means none is set; RLIMIT_FSIZE caps the size of any file the command writes
    // and RLIMIT_AS its address space.
    if (limits.file_bytes != 0) {
      const rlimit limit{limits.file_bytes, limits.file_bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.address_bytes != 0) {
      const rlimit limit{limits.address_bytes, limits.address_bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    execvp(pointers[0], pointers.data());
    // Reached only if execvp failed; _exit skips the stdio buffers copied from the parent, and 127
    // is the status the shell gives a command it cannot run.
    _exit(127);
  }
}

RunningQuillmarch::~RunningQuillmarch() {
  // Reaps a child whose Wait was never called, so no zombie is left; closing the temporary files
  // deletes them.
  if (process_ > 0) waitpid(process_, nullptr, 0);
  std::fclose(out_);
  std::fclose(err_);
}

RunResult RunningQuillmarch::Wait() {
  int wait_status = 0;
  rusage usage{};
  // Retries when a signal interrupts the wait; wait4 also fills in the child's resource usage.
  while (wait4(process_, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Marks the child as reaped so the destructor does not wait for it again.
  process_ = -1;
  RunResult result;
  // status is -1 when the child did not exit normally, and signal_number is 0 when no signal ended
  // it.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal_number = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  result.peak_kib = usage.ru_maxrss;
  // The child's writes moved the shared file position, so each file is rewound before it is read
  // to the end.
  auto read_all = [](std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
  };
  result.out = read_all(out_);
  result.err = read_all(err_);
  return result;
}

RunResult RunQuillmarch(const std::vector<std::string>& args, bool terminal, RunLimits limits) {
  // The runner is a temporary: Wait collects the result, then its destructor closes the capture
  // files.
  return RunningQuillmarch(args, terminal, limits).Wait();
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

void WritePngByHand(const std::string& path, std::int32_t width, std::int32_t height, int channels,
                    int bits, const std::vector<std::uint16_t>& samples) {
  // PNG colour types indexed by channel count: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; index 0 is
  // not a valid count.
  static constexpr char kColourType[] = {0, 0, 4, 2, 6};  // by channel count
  std::string header;
  PutBigEndian32(header, static_cast<std::uint32_t>(width));
  PutBigEndian32(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(bits);
  header += kColourType[channels];
  header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace

  std::string raw;
  std::size_t at = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    raw += '\0';  // filter type None
    // Samples are read row after row, channels interleaved; samples.at throws std::out_of_range if
    // the vector holds fewer than width x height x channels.
    for (std::int32_t i = 0; i < width * channels; ++i) {
      const std::uint16_t sample = samples.at(at++);
      // At 16 bits the high byte goes first; at 8 bits only the low byte of each sample is
      // written.
      if (bits == 16) raw += static_cast<char>(sample >> 8);
      raw += static_cast<char>(sample & 0xFFU);
    }
  }

  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", "");
  // The temporary stream writes the file and closes it at the end of the statement.
  std::ofstream(path, std::ios::binary) << png;
}

void WritePngClaiming(const std::string& path, std::int32_t width, std::int32_t height) {
  std::string header;
  PutBigEndian32(header, static_cast<std::uint32_t>(width));
  PutBigEndian32(header, static_cast<std::uint32_t>(height));
  // The header states the given size, but the data below is five bytes: a filter byte and four
  // samples, a complete image only at 1 x 1.
  header += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(std::string("\0\1\2\3\4", 5)));
  PutChunk(png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

void WriteExr(const std::string& path, const Image& image, bool half) {
  // PixelsOf<PixelFloat> means the image must be float; its pixels are copied into interleaved
  // RGBA floats.
  const auto& pixels = PixelsOf<PixelFloat>(image);
  std::vector<float> rgba;
  for (const PixelFloat& pixel : pixels) {
    rgba.insert(rgba.end(), {pixel.red, pixel.green, pixel.blue, pixel.alpha});
  }
  auto output = OIIO::ImageOutput::create(path);
  const OIIO::ImageSpec spec(image.width, image.height, 4,
                             half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT);
  // Each step runs only if the one before succeeded, and the first failure throws.
  if (!output || !output->open(path, spec) ||
      !output->write_image(OIIO::TypeDesc::FLOAT, rgba.data()) || !output->close()) {
    throw std::runtime_error("cannot write the fixture " + path);
  }
}

Image ReadRgbaAsStored(const std::string& path) {
  OIIO::ImageSpec config;
  // Asks OpenImageIO to leave colour unassociated with alpha, so the values come back as the file
  // stores them.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::open(path, &config);
  if (!input) throw std::runtime_error("cannot open " + path + ": " + OIIO::geterror());
  const OIIO::ImageSpec& spec = input->spec();
  if (spec.nchannels != 4 || spec.alpha_channel != 3) {
    throw std::runtime_error(path + " is not RGBA");
  }
  // The depth follows the file: 8-bit and 16-bit stay integer, and every other format is read as
  // float.
  PixelDepth depth = PixelDepth::DepthFloat;
  if (spec.format == OIIO::TypeDesc::UINT8) depth = PixelDepth::Depth8;
  if (spec.format == OIIO::TypeDesc::UINT16) depth = PixelDepth::Depth16;
  Image image = Image::Uninitialised(depth, spec.width, spec.height);
  VisitPixels(image, [&](auto pixels) {
    using Pixel = PixelOf<decltype(pixels)>;
    using Channel = typename PixelTraits<Pixel>::Channel;
    std::vector<Channel> rgba(pixels.size() * 4);
    const OIIO::TypeDesc type =
        PixelTraits<Pixel>::kDepth == PixelDepth::Depth8    ? OIIO::TypeDesc::UINT8
        : PixelTraits<Pixel>::kDepth == PixelDepth::Depth16 ? OIIO::TypeDesc::UINT16
                                                            : OIIO::TypeDesc::FLOAT;
    // Reads subimage 0, mip level 0, channels 0 to 4, converted to the pixel type's channel type.
    if (!input->read_image(0, 0, 0, 4, type, rgba.data())) {
      throw std::runtime_error("cannot read " + path);
    }
    // Copied field by field rather than assuming the pixel struct is laid out in RGBA order.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i].red = rgba[i * 4];
      pixels[i].green = rgba[i * 4 + 1];
      pixels[i].blue = rgba[i * 4 + 2];
      pixels[i].alpha = rgba[i * 4 + 3];
    }
  });
  return image;
}

// Goes through the tool's own ImageReader, unlike ReadRgbaAsStored, which reads straight from
// OpenImageIO.
Image ReadWithTool(const std::string& path) { return ImageReader(path, std::nullopt).Read(); }

Image Pattern(PixelDepth depth, std::int32_t width, std::int32_t height) {
  Image image = Image::Uninitialised(depth, width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // Every channel is a function of the pixel's position alone, so the same arguments always
      // give the same image.
      const auto i = static_cast<std::uint32_t>(y * width + x);
      const auto index = static_cast<std::size_t>(i);
      switch (depth) {
        case PixelDepth::Depth8: {
          // Alpha steps through every level, so 0 (with colour under it) and
          // 255 both occur.
          PixelsOf<Pixel8>(image)[index] = {
              static_cast<std::uint8_t>((i * 53U) % 256U),
              static_cast<std::uint8_t>((static_cast<std::uint32_t>(x) * 255U) /
                                        static_cast<std::uint32_t>(width)),
              static_cast<std::uint8_t>(40U + (static_cast<std::uint32_t>(y) * 7U) % 200U),
              static_cast<std::uint8_t>((i * 29U + 17U) % 256U)};
          break;
        }
        case PixelDepth::Depth16: {
          PixelsOf<Pixel16>(image)[index] = {
              static_cast<std::uint16_t>((i * 7919U) % 65536U),
              static_cast<std::uint16_t>((i * 40503U + 1U) % 65536U),
              static_cast<std::uint16_t>(65535U - (i * 977U) % 65536U),
              static_cast<std::uint16_t>((static_cast<std::uint32_t>(x) * 65535U) /
                                         static_cast<std::uint32_t>(width))};
          break;
        }
        case PixelDepth::DepthFloat: {
          // Values a host can send in float: beyond 1, negative, and one NaN
          // and one infinity, which must pass through untouched.
          PixelFloat& pixel = PixelsOf<PixelFloat>(image)[index];
          pixel = {static_cast<float>((i * 37U) % 101U) / 100.0f,
                   static_cast<float>(x) / 8.0f - 0.5f, static_cast<float>(y) * 0.3f,
                   static_cast<float>((i * 13U) % 17U) / 16.0f};
          // Pixel 5 has a NaN red, pixel 9 an infinite green, and pixels 3, 14, 25 and so on an
          // alpha of 1.5; green starts at -0.5 in column 0.
          if (i == 5) pixel.red = std::numeric_limits<float>::quiet_NaN();
          if (i == 9) pixel.green = std::numeric_limits<float>::infinity();
          if (i % 11 == 3) pixel.alpha = 1.5f;
          break;
        }
      }
    }
  }
  return image;
}

std::vector<std::uint16_t> RgbaSamples(const Image& image) {
  std::vector<std::uint16_t> samples;
  VisitPixels(image, [&](auto pixels) {
    // if constexpr keeps the insert below from being compiled for float pixels, which have no
    // 16-bit samples.
    if constexpr (PixelTraits<PixelOf<decltype(pixels)>>::kDepth == PixelDepth::DepthFloat) {
      throw std::logic_error("PNG holds no float");
    } else {
      for (const auto& pixel : pixels) {
        // Red, green, blue, alpha per pixel, the order WritePngByHand takes for four channels.
        samples.insert(samples.end(), {pixel.red, pixel.green, pixel.blue, pixel.alpha});
      }
    }
  });
  return samples;
}

Image EngineFrame(const Image& input, const RawParams& params) {
  // The output starts as a copy of the input, and the engine renders the frame into it.
  Image output = input.Copy();
  StandaloneHost host(input.View());
  const std::int32_t code =
      RenderWipe(DeriveWipeSettings(params), input.View(), output.View(), host);
  // Any code other than kErrNone throws with that code in the message.
  if (code != kErrNone) throw std::runtime_error("RenderWipe failed: " + std::to_string(code));
  return output;
}

Image OverBottom(Image frame, const Image& bottom) {
  VisitPixels(frame, [&](auto pixels) {
    // `bottom` is read as the same pixel type and indexed like `frame`, so it needs the same depth
    // and at least as many pixels.
    const auto under = PixelsOf<PixelOf<decltype(pixels)>>(bottom);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = CompositeOver(pixels[i], under[i]);
  });
  return frame;
}

std::vector<std::pair<std::string, std::string>> FolderContents(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are entered as "(folder)" so an empty folder still shows; the list is sorted so two
    // trees compare with ==.
    contents.emplace_back(fs::relative(entry.path(), folder).string(),
                          entry.is_regular_file() ? ReadWholeFile(entry.path()) : "(folder)");
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

::testing::AssertionResult SameBits(const Image& expected, const Image& actual) {
  // Size and depth are checked first, since the byte comparison below assumes both images have the
  // same layout.
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.Depth() != actual.Depth()) {
    return ::testing::AssertionFailure()
           << "expected " << expected.width << " x " << expected.height << " "
           << DepthName(expected.Depth()) << ", got " << actual.width << " x " << actual.height
           << " " << DepthName(actual.Depth());
  }
  // Reads width x height records from the start of each view's base, so the pixels are treated as
  // one contiguous run; equality is on bits, so a NaN matches the same NaN and 0.0 differs from
  // -0.0.
  const std::size_t record = PixelBytes(expected.Depth());
  const auto* left = static_cast<const unsigned char*>(expected.View().base);
  const auto* right = static_cast<const unsigned char*>(actual.View().base);
  const std::size_t count =
      static_cast<std::size_t>(expected.width) * static_cast<std::size_t>(expected.height);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::memcmp(left + i * record, right + i * record, record) != 0) {
      // The index gives the position: with width 5, pixel 13 is (3, 2).
      const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(expected.width));
      const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(expected.width));
      auto describe = [&](const Image& image) {
        std::ostringstream text;
        VisitPixels(image, [&](auto pixels) {
          const auto& pixel = pixels[i];
          // Unary + prints 8-bit channels as numbers rather than as characters.
          text << "(a " << +pixel.alpha << ", r " << +pixel.red << ", g " << +pixel.green << ", b "
               << +pixel.blue << ")";
        });
        return text.str();
      };
      return ::testing::AssertionFailure()
             << "first difference at pixel (" << x << ", " << y << "): expected "
             << describe(expected) << ", got " << describe(actual);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quillmarch::tool::testing
