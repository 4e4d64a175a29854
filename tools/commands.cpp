#include "tools/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/standalone_host.h"
#include "engine/two_clip.h"
#include "tools/image_files.h"
#include "tools/interrupt.h"
#include "tools/previews.h"
#include "tools/progress.h"
#include "tools/temp_files.h"
#include "tools/test_card.h"

namespace quillmarch::tool {
namespace fs = std::filesystem;

namespace {

std::string PercentText(Fixed completion) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g%%", FixedToDouble(completion));
  return text;
}

void ThrowIfFailed(std::int32_t engine_status) {
  if (engine_status != kErrNone) {
    throw ToolError("the wipe engine could not render the frame (error " +
                    std::to_string(engine_status) + ")");
  }
}

std::string FrameName(std::int32_t number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04d%s", static_cast<int>(number), extension);
  return name;
}

// What a command renders from: the input (or the built-in card) and the
// --over image.
struct Pictures {
  Image input;
  std::optional<Image> over;
};

// Both files are opened and their sizes checked, against each other and
// against the memory the run may use, before a pixel is read.
// `frames` is how many frame-sized images the command holds beside them.
Pictures LoadPictures(const ToolOptions& options, int frames) {
  std::optional<ImageReader> input;
  if (options.input) input.emplace(*options.input, options.depth);
  const std::int32_t width = input ? input->Width() : kTestCardWidth;
  const std::int32_t height = input ? input->Height() : kTestCardHeight;
  // The built-in card is 8-bit unless --depth says otherwise.
  const PixelDepth depth = input ? input->Depth() : options.depth.value_or(PixelDepth::Depth8);

  std::optional<ImageReader> over;
  if (options.over) {
    over.emplace(*options.over, depth);
    if (over->Width() != width || over->Height() != height) {
      const std::string input_name =
          input ? "the input " + Quoted(input->Path()) : "the built-in test card";
      throw ToolError("the --over image " + Quoted(over->Path()) + " is " +
                      std::to_string(over->Width()) + " x " + std::to_string(over->Height()) +
                      " pixels and " + input_name + " " + std::to_string(width) + " x " +
                      std::to_string(height) + "; they must be the same size");
    }
  }
  if (input) {
    CheckFitsInMemory("cannot read " + Quoted(input->Path()), width, height, depth,
                      1 + frames + (over ? 1 : 0));
  }

  Pictures pictures{input ? input->Read() : MakeTestCard(depth), std::nullopt};
  if (over) pictures.over = over->Read();
  return pictures;
}

// Frames of an earlier run that this one did not replace: more of them, or
// of the other depth's format. They are the user's now, so they stay, but a
// folder that mixes two runs deserves a word.
void NoteEarlierFrames(const std::string& folder, const std::vector<std::string>& written,
                       std::FILE* notes) {
  std::vector<std::string> earlier;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    const bool frame = name.size() == 14 && name.rfind("frame-", 0) == 0 &&
                       std::all_of(name.begin() + 6, name.begin() + 10,
                                   [](char digit) { return digit >= '0' && digit <= '9'; }) &&
                       (extension == ".png" || extension == ".exr");
    if (frame && std::find(written.begin(), written.end(), name) == written.end()) {
      earlier.push_back(name);
    }
  }
  if (earlier.empty()) return;
  std::sort(earlier.begin(), earlier.end());
  std::fprintf(notes,
               "quillmarch: note: %s still holds %zu frame%s of an earlier run (%s%s%s), left "
               "as they were\n",
               Quoted(folder).c_str(), earlier.size(), earlier.size() == 1 ? "" : "s",
               earlier.front().c_str(), earlier.size() == 1 ? "" : " to ",
               earlier.size() == 1 ? "" : earlier.back().c_str());
}

// The wipe from `input` into `output`, which holds a copy of it or, when
// `params` ask for no displacement (nothing is then sampled), may be the
// input itself. Throws ToolError, or Interrupted.
void Wipe(const Image& input, const RawParams& params,
          const std::function<void(std::int32_t row, std::int32_t rows)>& row_done, Image& output) {
  const WorldView input_view = input.View();
  StandaloneHost host(input_view, [&](std::int32_t row, std::int32_t rows) {
    ThrowIfInterrupted();
    if (row_done) row_done(row, rows);
  });
  const std::int32_t code = RenderWipe(DeriveWipeSettings(params), input_view, output.View(), host);
  ThrowIfFailed(code);
}

// One frame as the module renders it: the input copied into `output`
// (whose storage is reused when it has the input's size and depth), then
// the wipe. `row_done` is told after every row and may be empty. Throws
// ToolError, or Interrupted.
void CopyAndWipe(const Image& input, const RawParams& params,
                 const std::function<void(std::int32_t row, std::int32_t rows)>& row_done,
                 Image& output) {
  // The engine changes a copy of the input in place; a sequence's frames
  // share one buffer.
  if (output.width == input.width && output.height == input.height &&
      output.Depth() == input.Depth()) {
    VisitPixels(input, [&](auto pixels) {
      std::copy(pixels.begin(), pixels.end(), PixelsOf<PixelOf<decltype(pixels)>>(output).begin());
    });
  } else {
    output = input.Copy();
  }
  Wipe(input, params, row_done, output);
}

// One frame of the transition from `input` to `over` (same size and depth),
// drawn by the two-clip unit every host of the transition shares. `output`'s
// storage is reused when it has the input's size and depth; it may be
// `input` itself. Throws ToolError, or Interrupted.
void RenderTransition(TwoClipWipe& unit, const Image& input, const Image& over,
                      const RawParams& params,
                      const std::function<void(std::int32_t row, std::int32_t rows)>& row_done,
                      Image& output) {
  if (&output != &input && (output.width != input.width || output.height != input.height ||
                            output.Depth() != input.Depth())) {
    output = Image::Uninitialised(input.Depth(), input.width, input.height);
  }
  // The tool's images are the engine's own records, rows packed.
  const auto row_bytes = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(input.width) *
                                                     PixelBytes(input.Depth()));
  const std::int32_t code = unit.Render(
      params, input.width, input.height, ClipFormat{input.Depth(), ChannelOrder::kArgb, false},
      ClipImage{input.View().base, row_bytes}, ClipImage{over.View().base, row_bytes},
      ClipTarget{output.View().base, row_bytes}, [&](std::int32_t row, std::int32_t rows) {
        ThrowIfInterrupted();
        if (row_done) row_done(row, rows);
      });
  ThrowIfFailed(code);
}

// A single frame this large earns a progress bar; smaller ones finish in
// the blink of an eye.
constexpr std::int64_t kLargeFramePixels = 1'000'000;
constexpr const char* kSheetName = "contact-sheet.png";
constexpr const char* kGifName = "preview.gif";

void RunRender(const ToolOptions& options, std::FILE* summary, std::FILE* progress_stream) {
  const Stopwatch stopwatch;
  // Without displacement the engine never samples the input, so the frame
  // is rendered over the input's own pixels instead of a copy.
  const bool in_place = options.params.displace == 0;
  Pictures pictures = LoadPictures(options, in_place ? 0 : 1);
  CheckWritable(options.output, pictures.input.Depth());

  const std::int32_t height = pictures.input.height;
  const std::int64_t pixels = static_cast<std::int64_t>(pictures.input.width) * height;
  ProgressBar bar(progress_stream,
                  WantsProgressBar(progress_stream, options.quiet) && pixels >= kLargeFramePixels,
                  height + 1);
  const auto row_done = [&](std::int32_t row, std::int32_t) { bar.Update(row + 1, "rendering"); };
  Image output;
  if (pictures.over) {
    TwoClipWipe unit;
    if (in_place) {
      output = std::move(pictures.input);
      RenderTransition(unit, output, *pictures.over, options.params, row_done, output);
    } else {
      RenderTransition(unit, pictures.input, *pictures.over, options.params, row_done, output);
    }
  } else if (in_place) {
    output = std::move(pictures.input);
    Wipe(output, options.params, row_done, output);
  } else {
    CopyAndWipe(pictures.input, options.params, row_done, output);
  }
  bar.Update(height, "writing");
  WriteImage(output, options.output);
  bar.Clear();

  if (!options.quiet) {
    std::fprintf(summary, "quillmarch: wrote %s (%d x %d, %s, completion %s) in %.2f s\n",
                 options.output.c_str(), static_cast<int>(output.width),
                 static_cast<int>(output.height), DepthName(output.Depth()),
                 PercentText(options.params.completion).c_str(), stopwatch.Seconds());
  }
}

void RunSequence(const ToolOptions& options, std::FILE* summary, std::FILE* progress_stream) {
  const Stopwatch stopwatch;
  const Pictures pictures = LoadPictures(options, 1);
  const Image& input = pictures.input;
  // PNG holds 8 and 16 bits exactly; float frames need EXR.
  const char* extension = input.Depth() == PixelDepth::DepthFloat ? ".exr" : ".png";
  std::vector<std::string> names;
  for (std::int32_t number = 1; number <= options.frames; ++number) {
    names.push_back(FrameName(number, extension));
  }
  names.emplace_back(kSheetName);
  names.emplace_back(kGifName);

  // Everything is written into a hidden folder inside OUTDIR and moved into
  // place at the end, so that a run that fails or is stopped leaves OUTDIR
  // as it found it.
  SequenceFolder folder(options.output);
  folder.CheckReplaceable(names);
  PreviewWriter previews(folder.StagedPath(kSheetName), folder.StagedPath(kGifName), input.width,
                         input.height, options.frames);
  ProgressBar bar(progress_stream, WantsProgressBar(progress_stream, options.quiet),
                  static_cast<std::int64_t>(options.frames) * (input.height + 1));

  RawParams params = options.params;
  Image frame;  // one buffer for all frames
  TwoClipWipe unit;
  for (std::int32_t index = 0; index < options.frames; ++index) {
    const double percent =
        SequencePercent(options.from_percent, options.to_percent, index, options.frames);
    params.completion = ToFixed(percent, "--from/--to", std::to_string(percent));
    const std::string note =
        "frame " + std::to_string(index + 1) + "/" + std::to_string(options.frames);
    const std::int64_t before = static_cast<std::int64_t>(index) * (input.height + 1);
    const auto row_done = [&](std::int32_t row, std::int32_t) {
      bar.Update(before + row + 1, note);
    };
    if (pictures.over) {
      RenderTransition(unit, input, *pictures.over, params, row_done, frame);
    } else {
      CopyAndWipe(input, params, row_done, frame);
    }
    WriteImage(frame, folder.StagedPath(names[static_cast<std::size_t>(index)]));
    previews.AddFrame(frame);
    bar.Update(before + input.height + 1, note);
  }
  bar.Update(static_cast<std::int64_t>(options.frames) * (input.height + 1), "previews");
  previews.Finish();
  ThrowIfInterrupted();
  folder.Commit(names);
  bar.Clear();
  NoteEarlierFrames(options.output, names, progress_stream);

  if (!options.quiet) {
    // A single frame is rendered at --from alone.
    std::string completions = PercentText(ToFixed(options.from_percent, "--from", ""));
    if (options.frames > 1) {
      completions += " to " + PercentText(ToFixed(options.to_percent, "--to", ""));
    }
    std::fprintf(summary,
                 "quillmarch: wrote %d frame%s (%d x %d, %s, completion %s) to %s in %.2f s; "
                 "contact sheet: %s\n",
                 static_cast<int>(options.frames), options.frames == 1 ? "" : "s",
                 static_cast<int>(input.width), static_cast<int>(input.height),
                 DepthName(input.Depth()), completions.c_str(), options.output.c_str(),
                 stopwatch.Seconds(), folder.FinalPath(kSheetName).c_str());
  }
}

}  // namespace

void RunCommand(const ToolOptions& options, std::FILE* summary, std::FILE* progress) {
  switch (options.command) {
    case Command::kRender:
      RunRender(options, summary, progress);
      return;
    case Command::kSequence:
      RunSequence(options, summary, progress);
      return;
  }
}

}  // namespace quillmarch::tool
