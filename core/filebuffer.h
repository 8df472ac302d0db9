// A stdio buffer of a MiB for the grid and stack files, kept for as long as the file is open.
//
// The C library sizes a file's own buffer by the file system's block (4 KiB) and ignores the
// size it is asked for unless it is handed the memory: a stack of a few MiB written every step
// then costs a system call per 4 KiB, which on a virtual machine took five times as long as the
// copying itself. The buffer given here belongs to the file until CloseFile (or FileCloser,
// which calls it) closes the file.
#pragma once

#include <cstddef>
#include <cstdio>

namespace torrix {

// The size of the buffer UseLargeBuffer gives [bytes].
constexpr std::size_t kLargeFileBuffer = std::size_t{1} << 20;

// Gives a file just opened (before its first read or write) a buffer of kLargeFileBuffer
// bytes; a file that cannot take it keeps the C library's own.
void UseLargeBuffer(std::FILE* file);

// Closes file as std::fclose does and returns its result; releases the buffer UseLargeBuffer
// gave it. Every file that got one is closed through here.
int CloseFile(std::FILE* file);

} // namespace torrix
