// Whole-file text reading and writing. Paths are UTF-8 byte strings handed to the OS unchanged.
#pragma once

#include <cstddef>
#include <string>

// Returns the file's content, or "" when it is missing, unreadable or empty.
// A leading UTF-8 byte-order mark (EF BB BF) is dropped, and every CR directly
// followed by LF is removed (CR LF -> LF); a lone CR stays.
std::string ReadWholeFile(const std::string& path);

// Creates or truncates `path` and writes `text` as is. False when the file
// cannot be opened or the write (or close) fails.
bool WriteTextFile(const std::string& path, const std::string& text);

// Writes `size` bytes to a temporary file in the target's folder, flushes it to
// disk and renames it over `path`, so that a failed or interrupted write leaves
// any previous file intact. A symbolic link is followed: its target is replaced.
// A target that exists and is not an ordinary file (a device, a pipe) is written
// in place instead; a folder fails.
// False (and no temporary left behind) on any failure. Only a process killed
// mid-write leaves its temporary, named by AtomicWriteTemporaryPattern.
// `opened`, when given, tells a caller with separate messages whether the file could be created
// at all (false: a missing or unwritable folder, a folder as target) or failed later (disk full).
bool WriteFileAtomically(const std::string& path, const char* data, size_t size, bool* opened = nullptr);

// The mkstemp pattern of the temporary that replaces `target`: in the same folder,
// "." + the file name + ".tessen-tmp." + six random characters, for example
// "out/.bb_darts_red_0.png.tessen-tmp.Ab12Cd". The leading dot hides it and keeps
// it from matching any name or prefix a reader looks for ("darts_", "*.png").
std::string AtomicWriteTemporaryPattern(const std::string& target);

// The infix that marks such a temporary.
constexpr const char* kAtomicWriteTemporaryInfix = ".tessen-tmp.";

// WriteFileAtomically of the text's bytes.
bool WriteTextFileAtomically(const std::string& path, const std::string& text);
