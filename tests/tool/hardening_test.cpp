// What fails around the command: a disk that fills up, memory that runs
// short, a file that claims more pixels than it holds, a run that is stopped
// or cannot finish. Each must end in a clear error or a signal, with every
// file of the user's as it was and no file of the run's half written.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool/tool_support.h"

namespace quillmarch::tool {
namespace {

namespace fs = std::filesystem;
using testing::FolderContents;
using testing::Pattern;
using testing::RgbaSamples;
using testing::RunLimits;
using testing::RunningQuillmarch;
using testing::RunQuillmarch;
using testing::RunResult;
using testing::ScratchFolder;
using testing::UnderAddressSanitizer;
using testing::WritePngByHand;

// Whether every image of a file reads back whole: a truncated PNG or GIF
// does not.
bool ReadsBackWhole(const std::string& path) {
  auto input = OIIO::ImageInput::open(path);
  if (!input) return false;
  for (int subimage = 0; input->seek_subimage(subimage, 0); ++subimage) {
    const OIIO::ImageSpec& spec = input->spec();
    std::vector<float> pixels(static_cast<std::size_t>(spec.width) *
                              static_cast<std::size_t>(spec.height) *
                              static_cast<std::size_t>(spec.nchannels));
    if (!input->read_image(subimage, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data())) {
      return false;
    }
  }
  return true;
}

void WriteUserFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file size limit fails writes as a full disk does (EFBIG instead of
// ENOSPC) and needs no mount. 64 KiB is less than any of these frames.
TEST(FullDisk, RenderFailsAndLeavesNoFile) {
  for (const char* name : {"out.png", "out.tif", "out.exr"}) {
    for (const char* depth : {"8", "16", "float"}) {
      if (std::string(name) == "out.png" && std::string(depth) == "float") continue;
      SCOPED_TRACE(std::string(name) + " at " + depth);
      const ScratchFolder folder;
      const RunResult run = RunQuillmarch({"render", folder.Path(name), "--depth", depth}, false,
                                          RunLimits{64 * 1024, 0});
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("quillmarch: error: cannot write '" + folder.Path(name) +
                             "': File too large"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.out, "") << "no success reported";
      EXPECT_TRUE(folder.Entries().empty()) << "a file was left behind";
    }
  }
}

// Limits just below the size of each file a sequence writes, so that each
// file in turn is the first one the disk cannot take (the frames, the GIF as
// it grows, the contact sheet), into a folder that holds files of the user's.
// A run either writes everything whole, or fails and leaves the folder as
// it was.
TEST(FullDisk, SequenceWritesAllOrNothing) {
  const ScratchFolder source;
  const std::string in = source.Path("in.png");
  WritePngByHand(in, 90, 60, 4, 8, RgbaSamples(Pattern(PixelDepth::Depth8, 90, 60)));
  const std::vector<std::string> args = {"--frames", "9", "--direction", "30",
                                         "--width",  "7", "-q"};
  auto sequence_into = [&](const std::string& out) {
    std::vector<std::string> all = {"sequence", in, out};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  ASSERT_EQ(RunQuillmarch(sequence_into(source.Path("whole"))).status, 0);
  std::vector<std::uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator(source.Path("whole"))) {
    sizes.push_back(entry.file_size());
  }
  // The least limit that still lets the error message through: standard
  // error is a file here too.
  sizes.push_back(4097);

  int failures = 0;
  for (const std::uintmax_t size : sizes) {
    SCOPED_TRACE("file size limit " + std::to_string(size - 1));
    const ScratchFolder folder;
    fs::create_directory(folder.Path("out"));
    WriteUserFile(folder.Path("out/frame-0002.png"), "the user's own");
    WriteUserFile(folder.Path("out/notes.txt"), "the user's notes");
    const auto before = FolderContents(folder.Root());

    const RunResult run = RunQuillmarch(sequence_into(folder.Path("out")), false,
                                        RunLimits{static_cast<std::uint64_t>(size - 1), 0});
    if (run.status == 0) {
      for (const auto& entry : fs::directory_iterator(folder.Path("out"))) {
        if (entry.path().filename() == "notes.txt") continue;
        EXPECT_TRUE(ReadsBackWhole(entry.path().string())) << entry.path();
      }
    } else {
      ++failures;
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
      EXPECT_EQ(FolderContents(folder.Root()), before);
    }
  }
  EXPECT_GE(failures, 2) << "the limits no longer bite; files must have shrunk";
}

// The user's frames stay when the run cannot finish: here a folder takes the
// name of the fifth frame. Nothing is rendered, nothing is replaced, and the
// folder holds what it held.
TEST(FailedSequence, KeepsTheUsersFiles) {
  const ScratchFolder folder;
  fs::create_directory(folder.Path("out"));
  for (int number = 1; number <= 4; ++number) {
    WriteUserFile(folder.Path("out/frame-000" + std::to_string(number) + ".png"),
                  "the user's frame " + std::to_string(number));
  }
  fs::create_directory(folder.Path("out/frame-0005.png"));
  const auto before = FolderContents(folder.Root());

  const RunResult run = RunQuillmarch({"sequence", folder.Path("out"), "--frames", "6"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write '" + folder.Path("out/frame-0005.png") +
                         "': a folder of that name is in the way"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(FolderContents(folder.Root()), before);
}

// Links are the user's: as the output folder, as its parent or as a
// frame's name, a link is followed where it leads somewhere and never
// removed, and what it leads to is never changed but by a frame written in
// its place. A failed run leaves every link as it was.
TEST(SequenceLinks, AreFollowedOrRefusedAndNeverRemoved) {
  struct Case {
    const char* name;
    const char* link;    // made in the scratch folder
    const char* target;  // what it points to, in the scratch folder
    bool target_is_folder, target_is_file;
    const char* outdir;  // the run's output folder, in the scratch folder
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"dangling output folder", "out", "not-yet-there", false, false, "out", 2,
       "': it is a link to nothing"},
      {"dangling parent", "parent", "elsewhere", false, false, "parent/sub", 2,
       "cannot create folder"},
      {"output folder to a file", "out", "a-file", false, true, "out", 2,
       "': it exists and is not a folder"},
      {"output folder to a folder", "out", "real", true, false, "out", 0, nullptr},
      {"parent to a folder", "parent", "real", true, false, "parent/sub", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    if (c.target_is_folder) fs::create_directory(folder.Path(c.target));
    if (c.target_is_file) WriteUserFile(folder.Path(c.target), "the user's file");
    fs::create_symlink(folder.Path(c.target), folder.Path(c.link));
    const auto before = FolderContents(folder.Root());

    const RunResult run = RunQuillmarch({"sequence", "-q", "--frames", "2", folder.Path(c.outdir)});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.Path(c.link))));
    EXPECT_EQ(fs::read_symlink(folder.Path(c.link)), fs::path(folder.Path(c.target)));
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(FolderContents(folder.Root()), before);
    } else {
      EXPECT_TRUE(fs::exists(folder.Path(c.outdir) + "/frame-0002.png"));
    }
  }

  // A frame's name that is a link: the new frame takes the name's place,
  // and the file the link led to stays as it was.
  const ScratchFolder folder;
  fs::create_directory(folder.Path("out"));
  WriteUserFile(folder.Path("kept.png"), "the user's file");
  fs::create_symlink(folder.Path("kept.png"), folder.Path("out/frame-0001.png"));
  fs::create_symlink(folder.Path("nowhere"), folder.Path("out/frame-0002.png"));
  const RunResult run = RunQuillmarch({"sequence", "-q", "--frames", "2", folder.Path("out")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FolderContents(folder.Root())[0],
            (std::pair<std::string, std::string>{"kept.png", "the user's file"}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder.Path("out/frame-0001.png"))));
  EXPECT_FALSE(fs::exists(folder.Path("nowhere")));
}

// The hidden file a frame is written to first is short whatever the final
// name: a name as long as the system allows still renders.
TEST(LongOutputName, StillRenders) {
  const ScratchFolder folder;
  const std::string name = std::string(250, 'n') + ".png";
  const RunResult run = RunQuillmarch({"render", "-q", folder.Path(name)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});
}

// A sequence replaces the frames it writes, says which earlier frames it did
// not replace, and leaves those alone.
TEST(FinishedSequence, NotesAnEarlierLongerRun) {
  const ScratchFolder folder;
  const std::string out = folder.Path("out");
  ASSERT_EQ(RunQuillmarch({"sequence", out, "--frames", "5", "-q"}).status, 0);
  const std::string kept = testing::FolderContents(out)[5].second;  // frame-0005.png
  const RunResult run = RunQuillmarch({"sequence", out, "--frames", "3", "--from", "50"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("quillmarch: note: '" + out +
                         "' still holds 2 frames of an earlier run (frame-0004.png to "
                         "frame-0005.png), left as they were"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(testing::FolderContents(out)[5].second, kept);
  EXPECT_EQ(folder.Entries().size(), 8u) << "out, 5 frames, the sheet and the GIF";
}

// Stopped half way, a sequence takes everything of its own with it: the
// folder it made, its hidden staging folder, its temporary files. Into a
// folder of the user's, it leaves that folder as it was.
TEST(InterruptedSequence, LeavesTheFolderAsItWas) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) +
                   (existing ? ", into the user's folder" : ", into a new folder"));
      const ScratchFolder folder;
      if (existing) {
        fs::create_directory(folder.Path("out"));
        WriteUserFile(folder.Path("out/frame-0001.png"), "the user's own");
      }
      const auto before = FolderContents(folder.Root());
      RunningQuillmarch run({"sequence", folder.Path("out"), "--frames", "400", "-q"}, false, {});
      // Stopped once it has written a frame into its staging folder.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool staged = false;
      while (!staged && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& name : folder.Entries()) {
          if (name.find(".quillmarch-") != std::string::npos &&
              name.find("frame-0002") != std::string::npos) {
            staged = true;
          }
        }
      }
      ASSERT_TRUE(staged) << "no frame was written";
      kill(run.Process(), signal_number);
      const RunResult result = run.Wait();
      EXPECT_EQ(result.signal_number, signal_number) << "status " << result.status << result.err;
      EXPECT_EQ(FolderContents(folder.Root()), before);
    }
  }
}

// A PNG of a few dozen bytes that claims 30000 x 30000 pixels: memory grows with the rows
// actually decoded, so the missing data is found at once, whatever the
// claimed size would have cost.
TEST(ClaimedSize, CostsOnlyWhatIsRead) {
  const ScratchFolder folder;
  const std::string header = folder.Path("header.png");
  testing::WritePngClaiming(header, 30000, 30000);
  ASSERT_LT(fs::file_size(header), 100u);

  const RunResult run = RunQuillmarch({"render", header, folder.Path("out.png")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("quillmarch: error: cannot read '" + header + "'"), std::string::npos)
      << run.err;
  // Two 8-bit images of that size are 7.2 GB; zero-filling them is what
  // this catches, with room for the libraries and the sanitizers.
  EXPECT_LT(run.peak_kib, 1024 * 1024) << "KiB at the peak";

  if (UnderAddressSanitizer()) return;  // no address-space limit under ASan
  // Where the frame cannot fit, it is refused before anything is allocated.
  const RunResult limited = RunQuillmarch({"render", header, folder.Path("out.png")}, false,
                                          RunLimits{0, std::uint64_t{1} << 30});
  EXPECT_EQ(limited.status, 2);
  EXPECT_NE(limited.err.find("cannot read '" + header +
                             "': 30000 x 30000 pixels at 8-bit need 7200 MB of memory for 2 "
                             "images, and this run may use 1074 MB"),
            std::string::npos)
      << limited.err;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"header.png"});
}

// The least address-space limit under which the command runs at all (its
// libraries are large), found once by trying; 0 if none up to 4 GiB.
std::uint64_t LeastAddressSpace() {
  static const std::uint64_t least = [] {
    for (std::uint64_t limit = std::uint64_t{128} << 20; limit <= std::uint64_t{4} << 30;
         limit += std::uint64_t{32} << 20) {
      const ScratchFolder folder;
      if (RunQuillmarch({"render", folder.Path("out.png"), "-q"}, false, RunLimits{0, limit})
              .status == 0) {
        return limit;
      }
    }
    return std::uint64_t{0};
  }();
  return least;
}

// Address-space limits from the least the command starts with upwards: each
// allocation of a sequence in turn is the one that fails. Whatever fails, the
// run ends with a message and status 2 and leaves nothing; no limit makes it
// crash.
TEST(MemoryLimit, SequenceFailsCleanlyOrWritesEverything) {
  if (UnderAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space; the default build "
                    "runs this test";
  }
  const ScratchFolder source;
  const std::string in = source.Path("in.png");
  WritePngByHand(in, 2000, 1500, 4, 8, RgbaSamples(Pattern(PixelDepth::Depth8, 2000, 1500)));

  const std::uint64_t least = LeastAddressSpace();
  ASSERT_NE(least, 0u) << "the command did not run under 4 GiB of address space";

  int failed = 0;
  int succeeded = 0;
  // An input and a frame come to 24 MB here; the libraries' threads and
  // arenas reserve address space of their own, so the steps go well beyond.
  for (std::uint64_t extra = 0; extra <= std::uint64_t{192} << 20;
       extra += std::uint64_t{8} << 20) {
    SCOPED_TRACE("address space " + std::to_string((least + extra) >> 20) + " MiB");
    const ScratchFolder folder;
    const RunResult run =
        RunQuillmarch({"sequence", in, folder.Path("out"), "--frames", "2", "--direction", "30"},
                      false, RunLimits{0, least + extra});
    if (run.status == 0) {
      EXPECT_EQ(folder.Entries().size(), 5u);
      // Larger limits only succeed again.
      if (++succeeded == 2) break;
    } else {
      ++failed;
      EXPECT_EQ(run.status, 2) << "signal " << run.signal_number << ": " << run.err;
      EXPECT_NE(run.err.find("quillmarch: error: "), std::string::npos) << run.err;
      EXPECT_TRUE(folder.Entries().empty()) << "something was left behind";
    }
  }
  EXPECT_GT(failed, 0) << "no limit was tight enough";
  EXPECT_GT(succeeded, 0) << "no limit was loose enough";
}

// The same sweep for a single frame written in every output format, and for
// a float sequence (EXR frames), from a half-float EXR as from a PNG: the
// image library's writer must not hand the rows to threads that die when an
// allocation fails.
TEST(MemoryLimit, EveryOutputFormatFailsCleanlyOrWritesWhole) {
  if (UnderAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space; the default build "
                    "runs this test";
  }
  const ScratchFolder source;
  const std::string png = source.Path("in.png");
  const std::string exr = source.Path("in.exr");
  WritePngByHand(png, 2000, 1500, 4, 8, RgbaSamples(Pattern(PixelDepth::Depth8, 2000, 1500)));
  testing::WriteExr(exr, Pattern(PixelDepth::DepthFloat, 2000, 1500), true);
  const std::uint64_t least = LeastAddressSpace();
  ASSERT_NE(least, 0u) << "the command did not run under 4 GiB of address space";

  struct Run {
    std::vector<std::string> args;  // the output last, as a name in the folder
    std::size_t entries;            // what a successful run leaves
  };
  const Run runs[] = {
      {{"render", png, "--direction", "30", "out.png"}, 1},
      {{"render", png, "--direction", "30", "out.tif"}, 1},
      {{"render", exr, "--direction", "30", "out.exr"}, 1},
      {{"render", png, "--depth", "float", "out.exr"}, 1},
      {{"sequence", exr, "--frames", "2", "out"}, 5},
  };
  for (const Run& run : runs) {
    int failed = 0;
    int succeeded = 0;
    for (std::uint64_t extra = 0; extra <= std::uint64_t{320} << 20;
         extra += std::uint64_t{16} << 20) {
      SCOPED_TRACE(run.args.back() + " from " + run.args[1] + ", address space " +
                   std::to_string((least + extra) >> 20) + " MiB");
      const ScratchFolder folder;
      std::vector<std::string> args = run.args;
      args.back() = folder.Path(args.back());
      args.push_back("-q");
      const RunResult result = RunQuillmarch(args, false, RunLimits{0, least + extra});
      if (result.status == 0) {
        EXPECT_EQ(folder.Entries().size(), run.entries);
        if (++succeeded == 2) break;
      } else {
        ++failed;
        EXPECT_EQ(result.status, 2) << "signal " << result.signal_number << ": " << result.err;
        EXPECT_NE(result.err.find("quillmarch: error: "), std::string::npos) << result.err;
        EXPECT_TRUE(folder.Entries().empty()) << "something was left behind";
      }
    }
    EXPECT_GT(succeeded, 0) << "no limit was loose enough for " << run.args.back();
  }
}

}  // namespace
}  // namespace quillmarch::tool
