#include "tools/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/interrupt.h"
#include "tools/options.h"

namespace quillmarch::tool {
namespace fs = std::filesystem;

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

TempFile::TempFile(std::string final_path) : final_path_(std::move(final_path)) {
  const fs::path folder = fs::path(final_path_).parent_path();
  // Hidden, in the same folder (so that the rename cannot cross file
  // systems), unique to this process, and short whatever the final name's
  // length, which may already be as long as a name can be.
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // the same made with operator+.
  std::string stem = ".quillmarch-";
  stem += std::to_string(static_cast<long>(getpid()));
  stem += '-';
  // Numbered across the process, so that its files never meet; O_EXCL: never
  // write over somebody else's file (one left by an earlier process of the
  // same number), trying a few names.
  static std::atomic<unsigned> next_number{0};
  for (int attempt = 0;; ++attempt) {
    std::string name = stem;
    name += std::to_string(next_number++);
    name += ".tmp";
    temp_path_ = (folder / name).string();
    descriptor_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) break;
    if (errno != EEXIST || attempt == 99) {
      throw ToolError("cannot write " + Quoted(final_path_) + ": " + Reason());
    }
  }
}

TempFile::~TempFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!committed_) ::unlink(temp_path_.c_str());
}

void TempFile::Commit() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  // Some file systems report a failed write only when the file is closed.
  if (::close(descriptor) != 0 || std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    throw ToolError("cannot write " + Quoted(final_path_) + ": " + Reason());
  }
  committed_ = true;
}

SequenceFolder::SequenceFolder(std::string folder) : folder_(std::move(folder)) {
  // What exists is decided without following links: a link, even one to
  // nothing, is the user's, and only what this run created is ever removed.
  auto exists = [](const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
  };
  std::error_code error;
  if (exists(folder_)) {
    const fs::file_status target = fs::status(folder_, error);
    if (!fs::exists(target)) {
      throw ToolError("cannot write the sequence into " + Quoted(folder_) +
                      ": it is a link to nothing");
    }
    if (!fs::is_directory(target)) {
      throw ToolError("cannot write the sequence into " + Quoted(folder_) +
                      ": it exists and is not a folder");
    }
  } else {
    for (fs::path missing = fs::absolute(folder_, error).lexically_normal();
         !missing.empty() && !exists(missing); missing = missing.parent_path()) {
      if (missing.filename().empty()) {
        missing = missing.parent_path();
        if (exists(missing)) break;
      }
      created_.push_back(missing.string());
    }
    if (!fs::create_directories(folder_, error) && error) {
      const std::string reason = error.message();
      for (const auto& made : created_) fs::remove(made, error);
      throw ToolError("cannot create folder " + Quoted(folder_) + ": " + reason);
    }
  }
  std::string pattern = (fs::path(folder_) / ".quillmarch-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    const std::string reason = Reason();
    for (const auto& made : created_) fs::remove(made, error);
    throw ToolError("cannot write into folder " + Quoted(folder_) + ": " + reason);
  }
  staging_ = pattern;
}

SequenceFolder::~SequenceFolder() {
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
  if (committed_) return;
  // fs::remove leaves a folder that is not empty: one somebody else has
  // written into meanwhile stays.
  for (const auto& made : created_) fs::remove(made, ignored);
}

std::string SequenceFolder::StagedPath(const std::string& name) const {
  return (fs::path(staging_) / name).string();
}

std::string SequenceFolder::FinalPath(const std::string& name) const {
  return (fs::path(folder_) / name).string();
}

void SequenceFolder::CheckReplaceable(const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    const std::string path = FinalPath(name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      throw ToolError("cannot write " + Quoted(path) + ": a folder of that name is in the way");
    }
  }
}

void SequenceFolder::Commit(const std::vector<std::string>& names) {
  CheckReplaceable(names);
  // Every move is journalled so that a failure half way can put back what
  // was there; a signal now would leave half a sequence, so it waits.
  const InterruptsHeld held;
  struct Move {
    std::string staged, target, previous;
    bool replaced;
  };
  std::vector<Move> done;
  auto undo = [&] {
    for (auto move = done.rbegin(); move != done.rend(); ++move) {
      std::rename(move->target.c_str(), move->staged.c_str());
      if (move->replaced) std::rename(move->previous.c_str(), move->target.c_str());
    }
  };
  for (const auto& name : names) {
    Move move{StagedPath(name), FinalPath(name), StagedPath(name + ".previous"), false};
    struct stat status {};
    if (::lstat(move.target.c_str(), &status) == 0) {
      if (std::rename(move.target.c_str(), move.previous.c_str()) != 0) {
        const std::string reason = Reason();
        undo();
        throw ToolError("cannot replace " + Quoted(move.target) + ": " + reason);
      }
      move.replaced = true;
    }
    if (std::rename(move.staged.c_str(), move.target.c_str()) != 0) {
      const std::string reason = Reason();
      if (move.replaced) std::rename(move.previous.c_str(), move.target.c_str());
      undo();
      throw ToolError("cannot write " + Quoted(move.target) + ": " + reason);
    }
    done.push_back(std::move(move));
  }
  committed_ = true;
}

}  // namespace quillmarch::tool
