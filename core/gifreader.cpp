// gifreader: the GIF decoder (header, colour tables, extensions, interlaced images, the LZW
// codes), and the raster resampled onto the model grid and converted to its values.
#include "core/gifreader.h"

#include "core/diagstream.h"
#include "core/memory_handling.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Tests against this value use <= rather than ==, so anything at or below -9999 counts as missing,
// in the mask as well as in the raster.
constexpr double kNodata = -9999.0;
constexpr int kNodataIndex = 255; // palette index that stands for a missing value
constexpr int kMaxCodeWidth = 12; // [bits]
// 4096 entries, codes 0 to 4095, is all that 12-bit codes can address. CheckScreen also uses this
// number as the longest string one code can stand for.
constexpr int kDictionarySize = 1 << kMaxCodeWidth;
constexpr std::uint8_t kExtensionIntroducer = 0x21; // '!'
constexpr std::uint8_t kImageSeparator = 0x2C;      // ','
constexpr std::uint8_t kTrailer = 0x3B;             // ';'
constexpr std::uint8_t kPlainTextLabel = 0x01;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;

// First row (from 0) and row step of the four passes of an interlaced image.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// GIF stores 16-bit numbers low byte first, whatever the host's byte order: the bytes 0x40 0x01
// give 64 + 256 = 320.
int Word(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8);
}

std::string InvalidTypeText(std::uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", byte);
  return std::string("invalid extension type ID \"0x") + hex + "\" found";
}

std::string Pixels(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

gifreader::gifreader(const std::string& fileName) : fileName_(fileName) {}

// Fail throws without closing, so after a failed read it is this destructor, or the Close at the
// start of the next Open, that releases the file.
gifreader::~gifreader() {
  Close();
}

// Starts each run from the first byte with a fresh offset, so GetSize and Decode can follow one
// another on the same object. The size found here feeds the limit in CheckScreen, so it must be
// known before a header is read.
void gifreader::Open() {
  Close();
  file_ = std::fopen(fileName_.c_str(), "rb");
  if (!file_) Fail(std::string("cannot open the file for reading: ") + std::strerror(errno));
  offset_ = 0;
  fileSize_ = 0;
  if (std::fseek(file_, 0, SEEK_END) == 0) fileSize_ = std::ftell(file_);
  if (fileSize_ < 0 || std::fseek(file_, 0, SEEK_SET) != 0)
    Fail("cannot determine the size of the file");
}

void gifreader::Close() {
  if (file_) std::fclose(file_);
  // Nulling the pointer makes a second Close harmless: Decode closes the file itself and the
  // destructor calls Close again.
  file_ = nullptr;
}

void gifreader::Fail(const std::string& text) const {
  throw torrix::GifFormatError(text);
}

// Reads through an int, because EOF must stay distinct from the data byte 0xFF. The offset counts
// only bytes really read, so the error text tells where the file ended.
std::uint8_t gifreader::ReadByte(const char* what) {
  int c = std::getc(file_);
  if (c == EOF)
    Fail("unexpected end of file after " + std::to_string(offset_) + " bytes, reading the " + what +
         " (a GIF ends with the trailer byte 0x3B)");
  ++offset_;
  return static_cast<std::uint8_t>(c);
}

void gifreader::ReadBytes(std::uint8_t* target, std::size_t count, const char* what) {
  std::size_t got = std::fread(target, 1, count, file_);
  // Advanced before the check, so a short read reports the true length of the file and not the
  // start of the block.
  offset_ += static_cast<long>(got);
  if (got != count)
    Fail("unexpected end of file after " + std::to_string(offset_) + " bytes, reading the " + what +
         " (a GIF ends with the trailer byte 0x3B)");
}

void gifreader::GetSize(int& width, int& height) {
  Open();
  ReadBytes(signature_, sizeof signature_, "signature");
  ReadBytes(screenDescriptor_, sizeof screenDescriptor_, "logical screen descriptor");
  screenWidth_ = Word(screenDescriptor_);
  screenHeight_ = Word(screenDescriptor_ + 2);
  CheckScreen();
  Close();
  // The members are set only after CheckScreen has passed. They keep the size the caller allocates
  // for, and ReadHeader compares the file with it when Decode opens it again.
  width = sizeWidth_ = screenWidth_;
  height = sizeHeight_ = screenHeight_;
}

// A corrupted header must not make the caller allocate gigabytes: a code of at least 3 bits
// stands for at most 4096 pixels, which bounds the pixels a file of its size can hold.
void gifreader::CheckScreen() const {
  if (screenWidth_ < 1 || screenHeight_ < 1)
    Fail("logical screen of " + Pixels(screenWidth_, screenHeight_) +
         " pixels (width and height must be at least 1)");
  // With 100 bytes there are floor(800 / 3) + 1 = 267 codes at most, hence 267 * 4096 = 1093632
  // pixels: a screen of 1000 x 1000 passes, one of 1100 x 1000 is refused. The arithmetic is in
  // double, so the product of two 16-bit sizes cannot overflow an int.
  const double maxPixels = (std::floor(fileSize_ * 8.0 / 3.0) + 1.0) * kDictionarySize;
  if (static_cast<double>(screenWidth_) * screenHeight_ > maxPixels)
    Fail("logical screen of " + Pixels(screenWidth_, screenHeight_) +
         " pixels is more than a file of " + std::to_string(fileSize_) + " bytes can hold");
}

void gifreader::ReadHeader() {
  ReadBytes(signature_, sizeof signature_, "signature");
  // The signature array has no terminating null, so it is compared by length and never handled as
  // a C string.
  if (std::memcmp(signature_, "GIF87a", 6) != 0 && std::memcmp(signature_, "GIF89a", 6) != 0) {
    std::string shown;
    for (std::uint8_t b : signature_) {
      char text[8];
      // Bytes outside printable ASCII are written as hex escapes, which keeps control characters
      // of a damaged file out of the message.
      std::snprintf(text, sizeof text, b >= 0x20 && b < 0x7F ? "%c" : "\\x%02X", b);
      shown += text;
    }
    Fail("signature \"" + shown + "\" is neither GIF87a nor GIF89a");
  }
  ReadBytes(screenDescriptor_, sizeof screenDescriptor_, "logical screen descriptor");
  screenWidth_ = Word(screenDescriptor_);
  screenHeight_ = Word(screenDescriptor_ + 2);
  packedByte_ = screenDescriptor_[4];
  CheckScreen();
  // The raster was allocated from the GetSize result, so a larger screen now would make StorePixel
  // write outside it. The negative start value skips the test when GetSize has not been called.
  if (sizeWidth_ >= 0 && (screenWidth_ != sizeWidth_ || screenHeight_ != sizeHeight_))
    Fail("logical screen of " + Pixels(screenWidth_, screenHeight_) + " pixels differs from the " +
         Pixels(sizeWidth_, sizeHeight_) + " read before (the file changed while it was read)");
}

void gifreader::ReadColourTable(int sizeField, const char* what) {
  // The 3-bit field holds the exponent less one: 0 gives 2 entries (6 bytes), 7 gives 256 entries
  // (768 bytes). A local table overwrites the global one in the same vector. The bytes must be
  // consumed even though no value depends on them, since the next block starts right after them.
  colourCount_ = 1 << (sizeField + 1);
  colourTable_.resize(3 * static_cast<std::size_t>(colourCount_));
  ReadBytes(colourTable_.data(), colourTable_.size(), what);
}

void gifreader::SkipSubBlocks(const char* what) {
  // A length byte is at most 255, so a sub-block cannot overrun this buffer.
  std::uint8_t skipped[255];
  for (;;) {
    std::uint8_t length = ReadByte(what);
    if (length == 0) return;
    ReadBytes(skipped, length, what);
  }
}

// Walks the blocks until the trailer. Each branch must leave the file exactly at the next
// introducer byte, because that byte alone decides how the following data are read. Running out of
// bytes before the trailer fails in ReadByte.
void gifreader::Decode(double** raster) {
  raster_ = raster;
  imageCount_ = 0;
  Open();
  ReadHeader();
  // The top bit tells whether a global colour table follows the screen descriptor, and the low
  // three bits give its size.
  if (packedByte_ & 0x80) ReadColourTable(packedByte_ & 0x07, "global colour table");
  for (;;) {
    blockIntroducer_ = ReadByte("next block or trailer");
    if (blockIntroducer_ == kTrailer) break;
    if (blockIntroducer_ == kExtensionIntroducer)
      ReadExtension();
    else if (blockIntroducer_ == kImageSeparator)
      ReadImage();
    else
      Fail(InvalidTypeText(blockIntroducer_));
  }
  Close();
  // A raster left as allocated would pass for an image of zeros.
  if (imageCount_ == 0) Fail("no image before the trailer");
}

void gifreader::ReadExtension() {
  extensionLabel_ = ReadByte("extension label");
  switch (extensionLabel_) {
  case kPlainTextLabel:
  case kCommentLabel:
  case kApplicationLabel:
    SkipSubBlocks("extension data");
    return;
  case kGraphicControlLabel: {
    // The block is read by its own length byte rather than a fixed size, and must be closed by a
    // single zero byte. Its contents are dropped, so transparency and delays have no effect on the
    // raster.
    std::uint8_t size = ReadByte("graphic control extension");
    std::uint8_t data[255];
    ReadBytes(data, size, "graphic control extension");
    if (ReadByte("graphic control extension") != 0)
      Fail("Graphics COntrol extension found, but block end not found as 0x00 after " +
           std::to_string(size) + " bytes\n");
    return;
  }
  default:
    Fail(InvalidTypeText(extensionLabel_));
  }
}

// Decodes one image in three stages: descriptor and optional colour table, LZW codes up to the end
// code or the zero-length sub-block, then the pixel count check. All decoding state is reset
// first, so nothing carries over from an earlier image.
void gifreader::ReadImage() {
  ReadBytes(imageDescriptor_, sizeof imageDescriptor_, "image descriptor");
  const int left = Word(imageDescriptor_), top = Word(imageDescriptor_ + 2);
  const int width = Word(imageDescriptor_ + 4), height = Word(imageDescriptor_ + 6);
  const std::uint8_t packed = imageDescriptor_[8];
  // Pixels fill the raster from its top-left corner, so only a whole-screen image lands in
  // the right cells.
  if (left != 0 || top != 0 || width != screenWidth_ || height != screenHeight_)
    Fail("image " + std::to_string(imageCount_ + 1) + " of " + Pixels(width, height) +
         " pixels at column " + std::to_string(left) + ", row " + std::to_string(top) +
         " does not cover the logical screen of " + Pixels(screenWidth_, screenHeight_) +
         " pixels (only whole-screen images can be read)");
  if (packed & 0x80) ReadColourTable(packed & 0x07, "local colour table");
  interlaced_ = (packed & 0x40) != 0;

  // The minimum size fixes the code layout. With 2, the roots are 0 to 3, the clear code is 4, the
  // end code 5, the first free code 6, and reading starts with 3 bits.
  const int minCodeSize = ReadByte("LZW minimum code size");
  if (minCodeSize < 2 || minCodeSize > 8)
    Fail("LZW minimum code size " + std::to_string(minCodeSize) + " in image " +
         std::to_string(imageCount_ + 1) + " (must be 2 to 8)");
  clearCode_ = 1 << minCodeSize;
  endCode_ = clearCode_ + 1;
  initialWidth_ = minCodeSize + 1;
  currentRow_ = 1;
  currentColumn_ = 1;
  pass_ = 0;
  pixelCount_ = 0;
  bitCount_ = 0;
  bitAccumulator_ = 0;
  blockLength_ = 0;
  blockPosition_ = 0;
  // Needs clearCode_ and initialWidth_ set above. It also lets image data that do not begin with a
  // clear code be decoded.
  ResetDictionary();

  bool endCodeSeen = false;
  for (;;) {
    code_ = NextCode();
    if (code_ < 0) break;
    if (code_ == clearCode_) {
      ResetDictionary();
      continue;
    }
    if (code_ == endCode_) {
      endCodeSeen = true;
      break;
    }
    const int nextFree = static_cast<int>(dictionary_.size());
    // Right after a reset there is no previous string to extend, so the code must be a root and no
    // entry is added.
    if (previousCode_ < 0) {
      if (code_ >= clearCode_)
        Fail("LZW code " + std::to_string(code_) + " at pixel " + std::to_string(pixelCount_ + 1) +
             " of image " + std::to_string(imageCount_ + 1) + " where a root code 0 to " +
             std::to_string(clearCode_ - 1) + " must follow a clear code");
      OutputCode(code_);
    } else if (code_ < nextFree) {
      // The new entry is the previous string plus the first byte of the current one. The encoder
      // made the same entry one code earlier, so both dictionaries grow in step.
      const std::uint8_t first = FirstByte(code_);
      OutputCode(code_);
      AddCode(previousCode_, first);
    } else if (code_ == nextFree && nextFree < kDictionarySize) {
      // The code names the entry about to be made, which happens when a string is followed by
      // itself and its own first byte. That string is the previous one plus its first byte, so it
      // must be added before it can be output. For example, after previous string "AB" the entry
      // is "ABA".
      AddCode(previousCode_, FirstByte(previousCode_));
      OutputCode(code_);
    } else {
      Fail("bad LZW code " + std::to_string(code_) + " at pixel " +
           std::to_string(pixelCount_ + 1) + " of image " + std::to_string(imageCount_ + 1) +
           " (the dictionary holds codes up to " + std::to_string(nextFree - 1) + ")");
    }
    previousCode_ = code_;
  }
  if (endCodeSeen) {
    // The rest of the end code's sub-block is padding; further sub-blocks are skipped too.
    blockPosition_ = blockLength_;
    SkipSubBlocks("image data");
  }
  // An image that ends early would leave old or unset cells in the raster, so a short count is an
  // error whichever way the data ended.
  const long wanted = static_cast<long>(screenWidth_) * screenHeight_;
  if (pixelCount_ != wanted)
    Fail("image data of image " + std::to_string(imageCount_ + 1) + " end after " +
         std::to_string(pixelCount_) + " of the " + std::to_string(wanted) + " pixels of " +
         Pixels(screenWidth_, screenHeight_));
  ++imageCount_;
}

// Codes are packed least-significant bit first across the sub-blocks.
int gifreader::NextCode() {
  // At most 11 bits are waiting when a byte is added, so the accumulator holds no more than 19 of
  // its 32 bits. A code may straddle two sub-blocks, and the leftover bits stay for the next call,
  // which may use a different width.
  while (bitCount_ < codeWidth_) {
    if (blockPosition_ == blockLength_) {
      blockLength_ = ReadByte("image data");
      blockPosition_ = 0;
      // The terminator has been consumed here, so ReadImage must not skip sub-blocks after this
      // return. Leftover bits too few for a code are dropped.
      if (blockLength_ == 0) return -1;
      ReadBytes(subBlock_, static_cast<std::size_t>(blockLength_), "image data");
    }
    bitAccumulator_ |= static_cast<std::uint32_t>(subBlock_[blockPosition_++]) << bitCount_;
    bitCount_ += 8;
  }
  const int code = static_cast<int>(bitAccumulator_ & static_cast<std::uint32_t>(codeMask_));
  bitAccumulator_ >>= codeWidth_;
  bitCount_ -= codeWidth_;
  return code;
}

void gifreader::ResetDictionary() {
  dictionary_.clear();
  dictionary_.reserve(kDictionarySize);
  for (int code = 0; code < clearCode_; ++code)
    dictionary_.push_back({-1, static_cast<std::uint8_t>(code)});
  // These two placeholders keep each vector index equal to its code, so the first entry added gets
  // clearCode_ + 2.
  dictionary_.push_back({-1, 0}); // clear code, never a string
  dictionary_.push_back({-1, 0}); // end code, never a string
  codeWidth_ = initialWidth_;
  maxCode_ = (1 << codeWidth_) - 1;
  codeMask_ = maxCode_;
  previousCode_ = -1;
}

// A full dictionary stays as it is until the next clear code.
void gifreader::AddCode(int prefix, std::uint8_t byte) {
  if (static_cast<int>(dictionary_.size()) >= kDictionarySize) return;
  dictionary_.push_back({static_cast<std::int16_t>(prefix), byte});
  // The width grows as soon as the next free code no longer fits. Starting from 3 bits, adding
  // code 7 makes the size 8, above maxCode_ 7, so the next code is read with 4 bits. At 12 bits it
  // stays put.
  if (static_cast<int>(dictionary_.size()) > maxCode_ && codeWidth_ < kMaxCodeWidth) {
    ++codeWidth_;
    maxCode_ = (1 << codeWidth_) - 1;
    codeMask_ = maxCode_;
  }
}

// Every prefix is a smaller code than its entry, so the walk ends at a root.
void gifreader::OutputCode(int code) {
  stringBuffer_.clear();
  // Following prefixes yields the string from its last byte to its first, so it is collected and
  // then stored in reverse.
  for (int c = code; c >= 0; c = dictionary_[static_cast<std::size_t>(c)].prefix)
    stringBuffer_.push_back(dictionary_[static_cast<std::size_t>(c)].byte);
  for (auto byte = stringBuffer_.rbegin(); byte != stringBuffer_.rend(); ++byte)
    StorePixel(*byte);
}

std::uint8_t gifreader::FirstByte(int code) const {
  int c = code;
  while (dictionary_[static_cast<std::size_t>(c)].prefix >= 0)
    c = dictionary_[static_cast<std::size_t>(c)].prefix;
  return dictionary_[static_cast<std::size_t>(c)].byte;
}

void gifreader::StorePixel(std::uint8_t index) {
  // Checked before the write: this is what keeps the row and column inside the raster when the
  // data hold too many pixels.
  if (pixelCount_ == static_cast<long>(screenWidth_) * screenHeight_)
    Fail("image data of image " + std::to_string(imageCount_ + 1) + " hold more than the " +
         std::to_string(pixelCount_) + " pixels of " + Pixels(screenWidth_, screenHeight_));
  raster_[currentRow_][currentColumn_] = index == kNodataIndex ? kNodata : index;
  ++pixelCount_;
  if (++currentColumn_ <= screenWidth_) return;
  currentColumn_ = 1;
  if (!interlaced_) {
    ++currentRow_;
    return;
  }
  // Interlaced rows arrive in four passes; each is put in its own row.
  currentRow_ += kPassStep[pass_];
  // A loop, because low images have empty passes. With 10 rows the order is 1, 9, then 5, then 3,
  // 7, then 2, 4, 6, 8, 10. With 1 row all later passes are empty, and the pass limit stops the
  // walk.
  while (currentRow_ > screenHeight_ && pass_ < 3) {
    ++pass_;
    currentRow_ = kPassStart[pass_] + 1;
  }
}

namespace torrix {

double** ReadGifRaster(memory_handling& owner, diagstream& ds, const std::string& fileName,
                       int& width, int& height) {
  double** raster = nullptr;
  width = height = 0;
  try {
    // The reader lives inside the try block, so its file is closed before a handler runs.
    gifreader reader(fileName);
    reader.GetSize(width, height);
    raster = owner.AllocMatrix(1, height, 1, width, height);
    reader.Decode(raster);
  } catch (const GifFormatError& error) {
    // The raster is still null when GetSize failed, and then there is nothing to free.
    if (raster) owner.FreeMatrix(raster, 1, height, 1, width);
    // The level word opens the entry only in a text piece, never in a std::string.
    ds << "FATAL: error reading GIF " << fileName << " (" << error.what() << ")"
       << "[end-entry]";
    // A throw from this handler does not enter the catch-all below, so the raster is not freed
    // twice.
    throw 22;
  } catch (...) {
    if (raster) owner.FreeMatrix(raster, 1, height, 1, width);
    throw;
  }
  return raster;
}

void ResampleGifRaster(double** raster, int c0, int c1, int r0, int r1, double** grid, int firstCol,
                       int lastCol, int firstRow, int lastRow, double** mask, double xOrigin,
                       double yOrigin, double gifCellSize, double xllcorner, double yllcorner,
                       double cellsize, int nrows) {
  const double g = gifCellSize, h = g / 2;
  // Indices far outside the raster clamp like the nearest outside one; clamping before the
  // conversion keeps a far-off georeference from overflowing an int.
  auto index = [](double value, int low, int high) {
    // One step outside is kept on purpose: with j = c0 - 1 both column neighbours clamp to c0, and
    // with j = c1 + 1 both clamp to c1, so the edge value is held.
    return static_cast<int>(std::clamp(value, low - 1.0, high + 1.0));
  };
  for (int row = lastRow; row >= firstRow; --row) {
    // Rows count southwards while y grows northwards, so row nrows lies at yllcorner.
    const double y = yllcorner + (nrows - row) * cellsize;
    const double* maskRow = mask ? mask[row] : nullptr;
    double* target = grid[row];
    for (int col = firstCol; col <= lastCol; ++col) {
      if (maskRow && maskRow[col] <= kNodata) {
        target[col] = maskRow[col];
        continue;
      }
      const double x = xllcorner + (col - 1) * cellsize;
      // With g = 10, the origin at 0, r1 = 3, c0 = 1 and a target at x = 12, y = 7, this gives row
      // 3 and column 1, the nearest cell centre (5, 5) to the south-west.
      const double fi = r1 - std::floor((y - (yOrigin + h)) / g);
      const double fj = c0 + std::floor((x - (xOrigin + h)) / g);
      // Must come before the clamp, since a NaN would pass through it and its conversion to int is
      // undefined.
      if (!std::isfinite(fi) || !std::isfinite(fj)) { // no usable georeference
        target[col] = kNodata;
        continue;
      }
      const int i = index(fi, r0, r1), j = index(fj, c0, c1);
      // The second row is i - 1 because the northern neighbour has the smaller row number.
      const int i0 = std::clamp(i, r0, r1), i1 = std::clamp(i - 1, r0, r1);
      const int j0 = std::clamp(j, c0, c1), j1 = std::clamp(j + 1, c0, c1);
      const double v00 = raster[i0][j0], v01 = raster[i0][j1];
      const double v10 = raster[i1][j0], v11 = raster[i1][j1];
      // Even a small share of -9999 would blend into a plausible but wrong number, so one missing
      // neighbour voids the cell.
      if (v00 <= kNodata || v01 <= kNodata || v10 <= kNodata || v11 <= kNodata) {
        target[col] = kNodata;
        continue;
      }
      const int a = j0 - c0, b = r1 - i0;
      // Inside the raster the weights lie in [0, 1] anyway; beyond its edge, where the clamped
      // neighbours coincide, bounding them keeps the held value exact instead of a difference
      // of huge products.
      const double fx = std::clamp((x - ((a + 0.5) * g + xOrigin)) / g, 0.0, 1.0);
      // In the example above fx = 0.7 and fy = 0.2, so v00, v01, v10 and v11 get the weights 0.24,
      // 0.56, 0.06 and 0.14, which add up to 1.
      const double fy = std::clamp((y - ((b + 0.5) * g + yOrigin)) / g, 0.0, 1.0);
      target[col] =
          (1 - fx) * (1 - fy) * v00 + fx * (1 - fy) * v01 + (1 - fx) * fy * v10 + fx * fy * v11;
    }
  }
}

void ConvertGifValues(double** grid, int firstCol, int lastCol, int firstRow, int lastRow,
                      int threshold, double f1, double x1, double f2, double x2) {
  const double limit = threshold;
  for (int row = firstRow; row <= lastRow; ++row) {
    double* r = grid[row];
    for (int col = firstCol; col <= lastCol; ++col) {
      const double v = r[col];
      // Zero is skipped because the first law would turn it into f1. The cells are overwritten in
      // place, so a second call would convert values already converted.
      if (v <= kNodata || v == 0) continue;
      // Interpolated indices need not be whole: with threshold 127, a value of 127.5 already takes
      // the second law, and 250.5 becomes nodata.
      if (v <= limit)
        r[col] = f1 * std::exp(x1 * v);
      else if (v <= 250)
        r[col] = f2 * std::exp(x2 * v);
      else
        r[col] = kNodata;
    }
  }
}

} // namespace torrix
