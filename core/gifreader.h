// gifreader: grid input given as a GIF image (typically a weather-radar composite).
//
// The grid reader recognises a GIF by its first bytes "GIF8" and, on process 0 only, turns it
// into a model grid in three steps:
//   1. ReadGifRaster (gifreader::GetSize, AllocMatrix, gifreader::Decode): the palette index
//      of every pixel, rows 1..height from north to south, columns 1..width from west to east;
//      index 255 is nodata (-9999). The palette itself is read but never used.
//   2. ResampleGifRaster: bilinear interpolation of the raster onto the model grid, with the
//      georeference (lower-left corner and cell size of the image in the model grid's
//      coordinates, optional mask grid) that the reading component stored.
//   3. ConvertGifValues: palette index to physical value with two exponential laws.
//
// The file is outside input: every malformed file (truncated, bad LZW codes, wrong sizes,
// missing trailer) makes Decode throw a GifFormatError naming what is wrong and where; the
// grid reader reports it as "FATAL: error reading GIF <name> (<text>)" with code 22.
//
// The reader follows the GIF87a/GIF89a standard (LZW decoding, extension blocks, interlaced
// row order). Beyond it, it takes only images that cover the whole logical screen, wants
// exactly width x height pixels per image and the trailer at the end, and lets every further
// image overwrite the raster.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

class diagstream;
class memory_handling;

namespace torrix {

// A decoding error: what() is the text that the grid reader puts in its FATAL message.
class GifFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace torrix

class gifreader {
public:
  explicit gifreader(const std::string& fileName);
  ~gifreader();
  gifreader(const gifreader&) = delete;
  gifreader& operator=(const gifreader&) = delete;

  // The logical screen width and height [pixels] from the header (the signature is not
  // checked here). Refuses a screen without pixels and one larger than the file could hold.
  void GetSize(int& width, int& height);
  // Decodes the file into raster (rows 1..height, columns 1..width as given by GetSize,
  // owned by the caller). Throws torrix::GifFormatError on any format error; the raster then
  // holds what was decoded so far.
  void Decode(double** raster);

private:
  struct DictionaryEntry {
    std::int16_t prefix; // code of the string without its last byte, -1 for a root
    std::uint8_t byte;   // last byte of the string
  };

  void Open();
  void Close();
  [[noreturn]] void Fail(const std::string& text) const;
  std::uint8_t ReadByte(const char* what);
  void ReadBytes(std::uint8_t* target, std::size_t count, const char* what);
  void ReadHeader();
  void CheckScreen() const;
  void ReadColourTable(int sizeField, const char* what);
  void SkipSubBlocks(const char* what);
  void ReadExtension();
  void ReadImage();
  int NextCode(); // -1 when the image data end (zero-length sub-block)

  void ResetDictionary();
  void AddCode(int prefix, std::uint8_t byte);
  void OutputCode(int code);
  std::uint8_t FirstByte(int code) const;
  void StorePixel(std::uint8_t index);

  std::uint8_t subBlock_[255] = {}; // data of the current image sub-block
  std::FILE* file_ = nullptr;
  std::string fileName_;
  long offset_ = 0;   // bytes read so far [bytes]
  long fileSize_ = 0; // [bytes]
  std::vector<DictionaryEntry> dictionary_;
  std::vector<std::uint8_t> stringBuffer_; // one decoded string, last byte first

  std::uint8_t signature_[6] = {};
  std::uint8_t screenDescriptor_[7] = {};
  std::vector<std::uint8_t> colourTable_; // 3 bytes per entry, kept but not used for values
  std::uint8_t imageDescriptor_[9] = {};
  std::uint8_t blockIntroducer_ = 0;
  std::uint8_t extensionLabel_ = 0;

  // LZW state
  int maxCode_ = 0;      // largest code of the current width
  int codeWidth_ = 0;    // [bits]
  int initialWidth_ = 0; // [bits]
  int bitCount_ = 0;     // bits waiting in the accumulator
  std::uint32_t bitAccumulator_ = 0;
  int codeMask_ = 0;
  int code_ = 0;
  int previousCode_ = -1; // -1 right after a clear code
  int clearCode_ = 0;
  int endCode_ = 0;
  int blockLength_ = 0;   // bytes in the current sub-block
  int blockPosition_ = 0; // next byte of the current sub-block to use

  int screenWidth_ = 0;  // [pixels]
  int screenHeight_ = 0; // [pixels]
  int sizeWidth_ = -1;   // what GetSize returned, -1 before
  int sizeHeight_ = -1;
  std::uint8_t packedByte_ = 0;
  int colourCount_ = 0;

  double** raster_ = nullptr;
  int currentRow_ = 1;
  int currentColumn_ = 1;
  bool interlaced_ = false;
  int pass_ = 0;        // pass of an interlaced image, 0..3
  long pixelCount_ = 0; // pixels stored of the current image
  long imageCount_ = 0;
};

namespace torrix {

// The grid reader's decoding step, on process 0: creates the reader, takes the size, allocates
// a raster of height x width with owner.AllocMatrix(1, height, 1, width, height), decodes into
// it and deletes the reader. The caller resamples, converts and frees the raster with
// owner.FreeMatrix(raster, 1, height, 1, width). A format error frees the raster, writes
// "FATAL: error reading GIF <name> (<text>)" on ds and throws 22.
double** ReadGifRaster(memory_handling& owner, diagstream& ds, const std::string& fileName,
                       int& width, int& height);

// Maps raster rows r0..r1 (r1 southernmost), columns c0..c1 onto the grid cells
// firstRow..lastRow x firstCol..lastCol by bilinear interpolation between raster cell centres;
// a target cell is taken at its lower-left corner. Cells whose mask value is -9999 or lower
// take the mask value (a null mask, or a null mask row, masks nothing); a cell with a raster
// value of -9999 or lower among its four neighbours becomes -9999. Beyond the raster's edge
// the edge values are held.
// The georeference (xOrigin, yOrigin: lower-left corner of the image, gifCellSize, mask) and
// the model geometry (xllcorner, yllcorner, cellsize, nrows), all lengths in the model grid's
// coordinates, are held by the model object, whose grid reader passes its own. A GIF cell size
// of 0 (no georeference stored) gives nodata rather than an undefined raster index.
void ResampleGifRaster(double** raster, int c0, int c1, int r0, int r1, double** grid, int firstCol,
                       int lastCol, int firstRow, int lastRow, double** mask, double xOrigin,
                       double yOrigin, double gifCellSize, double xllcorner, double yllcorner,
                       double cellsize, int nrows);

// Palette index to value, for the cells above -9999 of the range: 0 stays 0, up to the
// threshold f1 * exp(x1 * v), up to 250 f2 * exp(x2 * v), above 250 -9999. The five
// coefficients are held by the model object (set by the meteorological interpolation from
// its section); the grid reader passes its own. For radar composites the usual values are
// f1 = 8.916787e-5, x1 = 0.0767528404, threshold 127, f2 = 6.00e-006, x2 = 0.098.
void ConvertGifValues(double** grid, int firstCol, int lastCol, int firstRow, int lastRow,
                      int threshold, double f1, double x1, double f2, double x2);

} // namespace torrix
