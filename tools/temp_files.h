// Files and folders that appear whole or not at all: a file is written under
// a temporary name beside its final one, a sequence in a hidden folder inside
// its own, and each is moved into place only once it is complete.
#pragma once

#include <string>
#include <vector>

namespace quillmarch::tool {

/// A file being written: a new, hidden, exclusively created file beside
/// `final_path`, open for writing. Removed on destruction unless Commit()
/// renamed it into place.
class TempFile {
 public:
  explicit TempFile(std::string final_path);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return temp_path_; }
  int Descriptor() const { return descriptor_; }
  /// Closes the file, checking that the close succeeded, and renames it to
  /// the final name; throws ToolError.
  void Commit();

 private:
  std::string final_path_;
  std::string temp_path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

/// The folder a sequence is written into and the hidden folder inside it
/// where the run's files wait until every one of them is written. Unless
/// Commit() ran, destruction removes the hidden folder and every folder the
/// run created, so that a failed or interrupted run leaves things as they
/// were.
class SequenceFolder {
 public:
  /// Creates `folder` (and its missing parents) if need be; throws ToolError.
  explicit SequenceFolder(std::string folder);
  ~SequenceFolder();
  SequenceFolder(const SequenceFolder&) = delete;
  SequenceFolder& operator=(const SequenceFolder&) = delete;

  /// Where the file finally called `name` is written for now.
  std::string StagedPath(const std::string& name) const;
  /// Where the file called `name` ends up.
  std::string FinalPath(const std::string& name) const;
  /// Throws ToolError when one of `names` is taken in the folder by
  /// something a file cannot replace (a folder, say): checked before any
  /// work, and again by Commit().
  void CheckReplaceable(const std::vector<std::string>& names) const;
  /// Moves the staged files called `names` into the folder, replacing files
  /// of those names, all of them or, on failure, none; throws ToolError.
  void Commit(const std::vector<std::string>& names);

 private:
  std::string folder_;
  std::string staging_;
  std::vector<std::string> created_;  // innermost first
  bool committed_ = false;
};

}  // namespace quillmarch::tool
