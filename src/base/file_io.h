// Whole-file text reading and writing. Paths are UTF-8 byte strings handed to the OS unchanged.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tessen {

// "" when `path` names a regular file (a symbolic link to one counts); otherwise why it is not
// one, as a phrase for a message: "it does not exist", "it is a folder", "it is not a regular
// file". Only the type is asked for and nothing is opened, so a named pipe or a device cannot
// block the caller. Every read of a user's file asks this first.
std::string RegularFileProblem(const std::string& path);

// A read-only descriptor of the regular file `path`, or -1 (with `problem` set when given).
// The type is checked before the open, the open does not wait for a writer should the path have
// become a pipe meanwhile, and the opened file is checked again.
int OpenRegularFileForReading(const std::string& path, std::string* problem = nullptr);

// Returns the file's content, or "" when it is missing, not a regular file, unreadable or empty
// (`problem`, when given, then says why: RegularFileProblem's phrases, "it cannot be read" or
// "it is empty").
// A leading UTF-8 byte-order mark (EF BB BF) is dropped, and every CR directly
// followed by LF is removed (CR LF -> LF); a lone CR stays.
std::string ReadWholeFile(const std::string& path, std::string* problem = nullptr);

// Creates or truncates `path` and writes `text` as is. False when the file
// cannot be opened or the write (or close) fails.
bool WriteTextFile(const std::string& path, const std::string& text);

// Writes `size` bytes to a temporary file in the target's folder, flushes it to disk and renames
// it over `path`, so that a failed or interrupted write leaves any previous file intact.
// A symbolic link at `path` is replaced by the file, never followed: what it points to is left
// as it was. A character device (/dev/null, or a link to one) is written in place instead, as it
// cannot be replaced; any other target that exists and is not a regular file (a pipe, a socket,
// a block device, a folder) fails without being opened, so that no run waits for a pipe's reader.
// The temporary has no name until it is put in place (O_TMPFILE) where the file system allows,
// so a process killed mid-write leaves nothing; elsewhere, and for an instant between naming and
// renaming, it is named by AtomicWriteTemporaryPattern, and the first write of a later run into
// the folder removes it (RemoveStaleTemporaries). False (and no temporary left) on any failure.
// `opened`, when given, tells a caller with separate messages whether the file could be created
// at all (false: a missing or unwritable folder, a folder as target) or failed later (disk full).
bool WriteFileAtomically(const std::string& path, const char* data, size_t size, bool* opened = nullptr);

// The pattern of a named temporary that replaces `target`: in the same folder,
// "." + the file name + ".tessen-tmp." + six random characters, for example
// "out/.bb_darts_red_0.png.tessen-tmp.Ab12Cd". The leading dot hides it and keeps
// it from matching any name or prefix a reader looks for ("darts_", "*.png").
std::string AtomicWriteTemporaryPattern(const std::string& target);

// The infix that marks such a temporary.
constexpr const char* kAtomicWriteTemporaryInfix = ".tessen-tmp.";

// True when a file name (no folder) has the form of AtomicWriteTemporaryPattern's names.
bool IsAtomicWriteTemporaryName(const std::string& name);

// Removes the temporaries (IsAtomicWriteTemporaryName) in `folder` that a killed writer left.
// A writer holds a lock on its temporary for as long as it lives, so a temporary that another
// run, or this one, is still writing is kept. Returns how many were removed. The atomic writers
// call it once per folder and process before their first write there.
int RemoveStaleTemporaries(const std::string& folder);

// WriteFileAtomically of the text's bytes.
bool WriteTextFileAtomically(const std::string& path, const std::string& text);

// Files that replace their previous versions together. Stage writes each to its temporary beside
// the target (as WriteFileAtomically does, fsync included; a link at the target is replaced; a
// target that exists and is neither a regular file nor a link is refused, a device included); only Commit renames them into place, in the order they were staged,
// so an index file staged last follows its set. Until then every target keeps its previous
// content; a set destroyed without a successful Commit removes its temporaries. Each staged file
// keeps a descriptor open until then. Stage may be
// called from several threads at once.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  bool Stage(const std::string& path, const char* data, size_t size);
  bool StageText(const std::string& path, const std::string& text);
  // False when a rename fails; the files renamed before it stay replaced.
  bool Commit();

 private:
  struct Staged {
    int fd;            // open, and locked, until put in place
    std::string name;  // "" while unnamed
    std::string target;
  };
  std::mutex mutex_;
  std::vector<Staged> staged_;
};

}  // namespace tessen
