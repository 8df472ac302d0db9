// The steps that the grid and stack file helpers (core/gridfiles.cpp, core/stackfiles.cpp)
// share. Not for components: they call core/gridfileio.h.
#pragma once

#include "core/gridfile.h"
#include "core/gridfileio.h"

#include <cstdio>
#include <string>
#include <vector>

namespace torrix {

namespace px {
class File;
}

// The measure message for input.header (afterName ends the first line), then closes the
// file; code 24.
[[noreturn]] void MeasuresDiffer(const GridLayout& layout, const GridFileContext& context,
                                 GridInput& input, const char* afterName, const char* closeMessage);
// Closes an input; a failed close writes message and the name, code 23.
void CloseInput(const GridLayout& layout, GridInput& input, const char* message);
// Opens a file that process 0 has checked on every process for the collective reads; code
// 21 when any process cannot open it.
void OpenInputTogether(const GridLayout& layout, const std::string& fileName, px::File& file);
// The header of a file written from the model: ncols, nrows, xllcorner, yllcorner, cellsize
// and nodata, zeros after them.
FileHeader ModelHeader(const GridLayout& layout);
// Flushes a file the writers made, cuts it after what they wrote (OpenToRewrite) and closes
// it: a failed flush or cut is a write error (18), a failed close code 27. The file is closed
// in either case.
void CloseOutput(const GridLayout& layout, std::FILE* file, const std::string& fileName);

} // namespace torrix
