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
// False (and no temporary left behind) on any failure.
bool WriteFileAtomically(const std::string& path, const char* data, size_t size);

// WriteFileAtomically of the text's bytes.
bool WriteTextFileAtomically(const std::string& path, const std::string& text);
