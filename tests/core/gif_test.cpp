// GIF grids: images of independent encoders and streams built byte by byte decoded to their
// indices, damaged files that end decoded or with code 22, and the resampling and conversion.
#include "core/gifreader.h"

#include "core/diagstream.h"
#include "core/memory_handling.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using torrix::test::DataFile;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::WriteFile;

constexpr double kGifNodata = -9999.0;

// A raster allocated as the grid reader does, freed when it goes.
class Raster {
public:
  Raster(int width, int height)
      : width_(width), height_(height), cells_(memory_.AllocMatrix(1, height, 1, width, height)) {}
  ~Raster() { memory_.FreeMatrix(cells_, 1, height_, 1, width_); }
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  double** Cells() const { return cells_; }
  double At(int row, int col) const { return cells_[row][col]; }

private:
  memory_handling memory_;
  int width_, height_;
  double** cells_;
};

// The palette indices that the independent encoder put in a test image.
struct Expected {
  int width = 0, height = 0;
  std::vector<std::vector<int>> rows;
};

Expected ReadExpected(const std::string& path) {
  std::ifstream in(path);
  Expected e;
  in >> e.width >> e.height;
  e.rows.assign(e.height, std::vector<int>(e.width));
  for (auto& row : e.rows)
    for (int& v : row)
      in >> v;
  EXPECT_TRUE(in) << path;
  return e;
}

// Decodes a file with the reader alone; returns the error text, or "" on success.
std::string Decode(const std::string& path, std::unique_ptr<Raster>& raster) {
  try {
    gifreader reader(path);
    int width = 0, height = 0;
    reader.GetSize(width, height);
    raster = std::make_unique<Raster>(width, height);
    reader.Decode(raster->Cells());
  } catch (const torrix::GifFormatError& error) {
    return error.what();
  }
  return "";
}

TEST(GifReader, DecodesImagesOfIndependentEncodersToTheirIndices) {
  // Made by tests/data/gif/make_gifs.py, which checks what each image covers.
  const char* images[] = {
      "pil_2colour",                // PIL, GIF87a, table of 4, minimum code size 8
      "pil_16colour_interlaced",    // PIL, GIF89a, interlaced, comment/control/application
      "pil_256colour_noise",        // PIL, 66 sub-blocks, 12-bit codes, 3 clear codes, index 255
      "magick_2colour",             // ImageMagick, GIF87a, table of 2, minimum code size 2
      "magick_16colour_interlaced", // ImageMagick, GIF89a, interlaced, minimum code size 4
      "magick_256colour",           // ImageMagick, packed 0xF7, 105 sub-blocks, 4 clear codes
      "two_images",                 // two PIL images: the second overwrites the first
  };
  for (const char* name : images) {
    SCOPED_TRACE(name);
    Expected expected = ReadExpected(DataFile(std::string("gif/") + name + ".txt"));
    gifreader reader(DataFile(std::string("gif/") + name + ".gif"));
    int width = 0, height = 0;
    reader.GetSize(width, height);
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    Raster raster(width, height);
    reader.Decode(raster.Cells());
    int wrong = 0;
    for (int row = 1; row <= height; ++row) {
      for (int col = 1; col <= width; ++col) {
        const int index = expected.rows[row - 1][col - 1];
        const double want = index == 255 ? kGifNodata : index;
        if (raster.At(row, col) != want && ++wrong <= 3)
          ADD_FAILURE() << "row " << row << ", column " << col << ": " << raster.At(row, col)
                        << " instead of " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// --- GIFs built byte by byte -------------------------------------------------------------

std::string Word(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// Signature and logical screen descriptor, then a colour table as the packed byte says.
std::string Header(int width, int height, int packed = 0x80, const char* signature = "GIF89a") {
  std::string bytes = signature + Word(width) + Word(height) + char(packed) + '\0' + '\0';
  if (packed & 0x80) bytes += std::string(3 << ((packed & 7) + 1), '\x11');
  return bytes;
}

// LZW codes packed least-significant bit first, their widths growing as a decoder's
// dictionary grows.
std::string PackCodes(int minCodeSize, const std::vector<int>& codes) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1, next = -1; // next free code, -1 right after a clear code
  std::string bytes;
  unsigned long accumulator = 0;
  int bits = 0;
  for (int code : codes) {
    accumulator |= static_cast<unsigned long>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes += static_cast<char>(accumulator & 0xFF);
      accumulator >>= 8;
      bits -= 8;
    }
    if (code == clear) {
      width = minCodeSize + 1;
      next = -1;
    } else if (next < 0) {
      next = clear + 2;
    } else if (next < 4096 && ++next == 1 << width && width < 12) {
      ++width;
    }
  }
  if (bits > 0) bytes += static_cast<char>(accumulator & 0xFF);
  return bytes;
}

std::string SubBlocks(const std::string& data, std::size_t blockSize = 255) {
  std::string bytes;
  for (std::size_t at = 0; at < data.size(); at += blockSize) {
    std::string part = data.substr(at, blockSize);
    bytes += static_cast<char>(part.size()) + part;
  }
  return bytes + '\0';
}

std::string ImageBlock(int width, int height, int minCodeSize, const std::string& data,
                       int left = 0, int top = 0, int packed = 0) {
  return ',' + Word(left) + Word(top) + Word(width) + Word(height) + char(packed) +
         char(minCodeSize) + data;
}

std::string Image(int width, int height, int minCodeSize, const std::vector<int>& codes,
                  std::size_t blockSize = 255) {
  return ImageBlock(width, height, minCodeSize,
                    SubBlocks(PackCodes(minCodeSize, codes), blockSize));
}

// 4 x 1 pixels 1 0 0 1 with minimum code size 2: clear 4, end 5; the last data code already
// needs 4 bits, since codes 6 and 7 fill the 3-bit range.
const std::vector<int> kFourPixels = {4, 1, 0, 0, 1, 5};

std::string FourPixels(const std::string& beforeImage = "") {
  return Header(4, 1) + beforeImage + Image(4, 1, 2, kFourPixels) + ';';
}

struct StreamCase {
  const char* name;
  std::string bytes;
  std::vector<std::vector<double>> rows; // expected raster, when the file is good
  std::string error;                     // expected text, when it is not
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  const std::vector<std::vector<double>> fourPixels = {{1, 0, 0, 1}};
  cases.push_back({"min_code_size_2_clear_4_end_5", FourPixels(), fourPixels, ""});
  // colour resolution field 7, table size field 1: 4 entries, not 256
  cases.push_back({"packed_F1_reads_4_entries",
                   Header(4, 1, 0xF1) + Image(4, 1, 2, kFourPixels) + ';', fourPixels, ""});
  cases.push_back({"GIF87a_without_colour_table",
                   Header(4, 1, 0x00, "GIF87a") + Image(4, 1, 2, kFourPixels) + ';', fourPixels,
                   ""});
  cases.push_back({"index_255_is_nodata",
                   Header(3, 1, 0x87) + Image(3, 1, 8, {256, 255, 3, 255, 257}) + ';',
                   {{kGifNodata, 3, kGifNodata}},
                   ""});
  // code 6 is the one being defined: the previous string and its own first byte
  cases.push_back({"code_defined_by_itself",
                   Header(3, 1) + Image(3, 1, 2, {4, 1, 6, 5}) + ';',
                   {{1, 1, 1}},
                   ""});
  // one byte per sub-block: every code of 3 or 4 bits is cut across blocks
  cases.push_back({"codes_across_one_byte_sub_blocks",
                   Header(4, 1) + Image(4, 1, 2, kFourPixels, 1) + ';', fourPixels, ""});
  std::string extensions =
      std::string("!\x01") + SubBlocks(std::string(12, '\0') + "plain text", 12) + "!\xFE" +
      SubBlocks("comment") + "!\xFF" + SubBlocks(std::string("NETSCAPE2.0\x01\x00\x00", 14), 11) +
      std::string("!\xF9\x04\x01\x0A\x00\x00", 7) + '\0';
  cases.push_back({"extensions_skipped", FourPixels(extensions), fourPixels, ""});
  cases.push_back(
      {"interlaced_rows_in_four_passes",
       Header(1, 5) +
           ImageBlock(1, 5, 2, SubBlocks(PackCodes(2, {4, 0, 1, 2, 3, 1, 5})), 0, 0, 0x40) + ';',
       {{0}, {3}, {2}, {1}, {1}},
       ""});
  // the end code's sub-block may go on with padding, which is not read as codes
  cases.push_back(
      {"padding_after_end_code",
       Header(4, 1) + ImageBlock(4, 1, 2, SubBlocks(PackCodes(2, kFourPixels) + "\xFF\xFF")) + ';',
       fourPixels, ""});
  // all pixels there, but no end code before the zero-length sub-block
  cases.push_back({"no_end_code_after_the_last_pixel",
                   Header(4, 1) + Image(4, 1, 2, {4, 1, 0, 0, 1}) + ';', fourPixels, ""});
  {
    // The dictionary fills (4096 codes) and the encoder goes on with 12-bit codes and no clear
    // code; code 4095 is the pair 0 0.
    std::vector<int> codes = {4};
    codes.insert(codes.end(), 4091 + 5, 0);
    codes.push_back(4095);
    codes.push_back(5);
    cases.push_back({"full_dictionary_without_clear",
                     Header(2049, 2) + Image(2049, 2, 2, codes) + ';',
                     {std::vector<double>(2049, 0.0), std::vector<double>(2049, 0.0)},
                     ""});
  }

  const std::string good = FourPixels();
  cases.push_back({"unknown_introducer_zero",
                   Header(4, 1) + '\0' + ';',
                   {},
                   "invalid extension type ID \"0x0\" found"});
  cases.push_back({"unknown_extension_label",
                   Header(4, 1) + "!\xAB" + SubBlocks("x") + ';',
                   {},
                   "invalid extension type ID \"0xAB\" found"});
  cases.push_back({"graphic_control_not_closed",
                   FourPixels(std::string("!\xF9\x04\x01\x0A\x00\x00\x07", 8)),
                   {},
                   "Graphics COntrol extension found, but block end not found as 0x00 after 4 "
                   "bytes\n"});
  cases.push_back({"missing_trailer",
                   good.substr(0, good.size() - 1),
                   {},
                   "unexpected end of file after " + std::to_string(good.size() - 1) +
                       " bytes, reading the next block or trailer (a GIF ends with the trailer "
                       "byte 0x3B)"});
  cases.push_back({"truncated_image_data",
                   good.substr(0, 32),
                   {},
                   "unexpected end of file after 32 bytes, reading the image data (a GIF ends "
                   "with the trailer byte 0x3B)"});
  cases.push_back({"header_too_short",
                   good.substr(0, 10),
                   {},
                   "unexpected end of file after 10 bytes, reading the logical screen descriptor "
                   "(a GIF ends with the trailer byte 0x3B)"});
  cases.push_back({"code_beyond_dictionary",
                   Header(4, 1) + Image(4, 1, 2, {4, 1, 7, 5}) + ';',
                   {},
                   "bad LZW code 7 at pixel 2 of image 1 (the dictionary holds codes up to 5)"});
  cases.push_back({"no_root_after_clear",
                   Header(4, 1) + Image(4, 1, 2, {4, 6, 5}) + ';',
                   {},
                   "LZW code 6 at pixel 1 of image 1 where a root code 0 to 3 must follow a "
                   "clear code"});
  cases.push_back({"too_few_pixels",
                   Header(4, 1) + Image(4, 1, 2, {4, 1, 0, 0, 5}) + ';',
                   {},
                   "image data of image 1 end after 3 of the 4 pixels of 4 x 1"});
  cases.push_back({"too_few_pixels_no_end_code",
                   Header(4, 1) + Image(4, 1, 2, {4, 1}) + ';',
                   {},
                   "image data of image 1 end after 1 of the 4 pixels of 4 x 1"});
  cases.push_back({"too_many_pixels",
                   Header(4, 1) + Image(4, 1, 2, {4, 1, 0, 0, 1, 7, 5}) + ';',
                   {},
                   "image data of image 1 hold more than the 4 pixels of 4 x 1"});
  cases.push_back({"image_smaller_than_screen",
                   Header(5, 1) + Image(4, 1, 2, kFourPixels) + ';',
                   {},
                   "image 1 of 4 x 1 pixels at column 0, row 0 does not cover the logical screen "
                   "of 5 x 1 pixels (only whole-screen images can be read)"});
  cases.push_back(
      {"image_moved",
       Header(4, 1) + ImageBlock(4, 1, 2, SubBlocks(PackCodes(2, kFourPixels)), 0, 1) + ';',
       {},
       "image 1 of 4 x 1 pixels at column 0, row 1 does not cover the logical screen "
       "of 4 x 1 pixels (only whole-screen images can be read)"});
  cases.push_back(
      {"second_image_smaller",
       Header(4, 1) + Image(4, 1, 2, kFourPixels) + Image(3, 1, 2, {4, 1, 0, 0, 5}) + ';',
       {},
       "image 2 of 3 x 1 pixels at column 0, row 0 does not cover the logical screen "
       "of 4 x 1 pixels (only whole-screen images can be read)"});
  cases.push_back({"screen_without_columns",
                   Header(0, 1) + Image(0, 1, 2, {4, 5}) + ';',
                   {},
                   "logical screen of 0 x 1 pixels (width and height must be at least 1)"});
  cases.push_back({"screen_larger_than_file_can_hold",
                   Header(65535, 65535) + Image(65535, 65535, 2, kFourPixels) + ';',
                   {},
                   "logical screen of 65535 x 65535 pixels is more than a file of 36 bytes can "
                   "hold"});
  cases.push_back({"min_code_size_9",
                   Header(4, 1) + Image(4, 1, 9, {512, 1, 0, 0, 1, 513}) + ';',
                   {},
                   "LZW minimum code size 9 in image 1 (must be 2 to 8)"});
  cases.push_back({"min_code_size_1",
                   Header(4, 1) + Image(4, 1, 1, {2, 1, 0, 0, 1, 3}) + ';',
                   {},
                   "LZW minimum code size 1 in image 1 (must be 2 to 8)"});
  cases.push_back({"other_signature",
                   Header(4, 1, 0x80, "GIF8\x01z") + ';',
                   {},
                   "signature \"GIF8\\x01z\" is neither GIF87a nor GIF89a"});
  cases.push_back({"no_image", Header(4, 1) + ';', {}, "no image before the trailer"});
  return cases;
}

TEST(GifReader, StreamsBuiltByteByByte) {
  ScratchDir dir("gif");
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".gif");
    WriteFile(path, c.bytes);
    std::unique_ptr<Raster> raster;
    EXPECT_EQ(Decode(path, raster), c.error);
    if (!c.error.empty()) continue;
    ASSERT_TRUE(raster);
    for (std::size_t row = 0; row < c.rows.size(); ++row)
      for (std::size_t col = 0; col < c.rows[row].size(); ++col)
        ASSERT_EQ(raster->At(static_cast<int>(row) + 1, static_cast<int>(col) + 1),
                  c.rows[row][col])
            << "row " << row + 1 << ", column " << col + 1;
  }
}

TEST(GifReader, FileMissingOrChangedBetweenSizeAndDecode) {
  ScratchDir dir("gif");
  std::unique_ptr<Raster> raster;
  EXPECT_EQ(Decode(dir.File("none.gif"), raster),
            "cannot open the file for reading: No such file or directory");

  const std::string path = dir.File("changing.gif");
  WriteFile(path, FourPixels());
  gifreader reader(path);
  int width = 0, height = 0;
  reader.GetSize(width, height);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 1);
  Raster small(width, height);
  WriteFile(path, Header(8, 1) + Image(8, 1, 2, {4, 1, 0, 0, 1, 1, 0, 0, 1, 5}) + ';');
  try {
    reader.Decode(small.Cells());
    ADD_FAILURE() << "decoded a file larger than its raster";
  } catch (const torrix::GifFormatError& error) {
    EXPECT_STREQ(error.what(), "logical screen of 8 x 1 pixels differs from the 4 x 1 read before "
                               "(the file changed while it was read)");
  }
}

// --- the grid reader's path: FATAL message and code 22 ---------------------------------------

// Number of FATAL entries in a diagnostics file.
int FatalEntries(const std::string& path) {
  const std::string text = ReadFile(path);
  int count = 0;
  for (std::size_t at = text.find("level=\"0\""); at != std::string::npos;
       at = text.find("level=\"0\"", at + 1))
    ++count;
  return count;
}

TEST(GifReader, GridReaderReportsDecodingErrorsWithCode22) {
  ScratchDir dir("gif");
  const std::string bad = dir.File("radar.gif");
  WriteFile(bad, Header(4, 1) + '\0' + ';');
  const std::string good = DataFile("gif/magick_2colour.gif");
  memory_handling owner;
  int code = 0, width = -1, height = -1;
  testing::internal::CaptureStdout();
  {
    diagstream ds(dir.File("d.xml"), 4);
    double** raster = torrix::ReadGifRaster(owner, ds, good, width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 50);
    EXPECT_EQ(raster[50][64], ReadExpected(DataFile("gif/magick_2colour.txt")).rows[49][63]);
    owner.FreeMatrix(raster, 1, height, 1, width);
    try {
      torrix::ReadGifRaster(owner, ds, bad, width, height);
    } catch (int thrown) {
      code = thrown;
    }
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 22);
  EXPECT_NE(console.find("error reading GIF " + bad + " (invalid extension type ID \"0x0\" found)"),
            std::string::npos)
      << console;
  EXPECT_EQ(FatalEntries(dir.File("d.xml")), 1);
}

// Offset of the first image separator, after the colour table and any extensions.
std::size_t FirstImage(const std::string& gif) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(gif.at(at)); };
  std::size_t at = 13 + ((byte(10) & 0x80) ? 3u << ((byte(10) & 7) + 1) : 0u);
  while (byte(at) == '!') {
    at += 2;
    while (byte(at) != 0)
      at += byte(at) + 1;
    ++at;
  }
  EXPECT_EQ(byte(at), ',');
  return at;
}

// Every damaged file ends either decoded (a change in the palette or in the pixels that
// still forms valid codes) or with code 22 and its message; never with another code, a crash
// or a hang. The sanitizer build runs the same loop.
struct DamageSource {
  const char* name;
  std::size_t stride; // every stride-th offset is damaged
  int rounds;         // of random damage
};

void PrintTo(const DamageSource& source, std::ostream* os) {
  *os << source.name;
}

class DamagedGif : public testing::TestWithParam<DamageSource> {};

TEST_P(DamagedGif, EndsDecodedOrWithCode22) {
  const DamageSource& source = GetParam();
  const std::string original = ReadFile(DataFile(std::string("gif/") + source.name + ".gif"));
  const std::size_t image = FirstImage(original);
  ScratchDir dir("gif");
  const std::string path = dir.File("damaged.gif");
  memory_handling owner;
  int decoded = 0, failed = 0, mustFail = 0, failedOfThose = 0;
  testing::internal::CaptureStdout();
  {
    diagstream ds(dir.File("d.xml"), 4);
    auto attempt = [&](const std::string& bytes, bool malformed, const std::string& what) {
      WriteFile(path, bytes);
      int width = 0, height = 0;
      try {
        double** raster = torrix::ReadGifRaster(owner, ds, path, width, height);
        owner.FreeMatrix(raster, 1, height, 1, width);
        ++decoded;
        EXPECT_FALSE(malformed) << what << " was decoded";
      } catch (int code) {
        ++failed;
        if (malformed) ++failedOfThose;
        EXPECT_EQ(code, 22) << what;
      }
      if (malformed) ++mustFail;
    };
    // cut anywhere: the trailer is always lost
    for (std::size_t size = 0; size < original.size(); size += source.stride)
      attempt(original.substr(0, size), true, "cut to " + std::to_string(size));
    attempt(original.substr(0, original.size() - 1), true, "trailer missing");
    // wrong sizes of the logical screen and of the image
    for (int delta : {-1, 1, 256, -256}) {
      for (std::size_t at : {std::size_t{6}, std::size_t{8}, image + 5, image + 7}) {
        std::string bytes = original;
        const int value =
            static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        const int changed = (value + delta) & 0xFFFF;
        bytes[at] = static_cast<char>(changed & 0xFF);
        bytes[at + 1] = static_cast<char>(changed >> 8);
        attempt(bytes, true, "size at " + std::to_string(at) + " + " + std::to_string(delta));
      }
    }
    // single bytes changed anywhere
    for (std::size_t at = 0; at < original.size(); at += source.stride) {
      for (int flip : {0xFF, 0x01, 0x80, 0x10}) {
        std::string bytes = original;
        bytes[at] = static_cast<char>(bytes[at] ^ flip);
        attempt(bytes, false, "byte " + std::to_string(at) + " ^ " + std::to_string(flip));
      }
      std::string zeroed = original;
      zeroed[at] = '\0';
      attempt(zeroed, false, "byte " + std::to_string(at) + " zeroed");
    }
    // garbage in the image data, several bytes at a time
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> where(image + 11, original.size() - 2);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < source.rounds; ++round) {
      std::string bytes = original;
      for (int k = 0; k < 4; ++k)
        bytes[where(random)] = static_cast<char>(byte(random));
      attempt(bytes, false, "random round " + std::to_string(round));
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(failedOfThose, mustFail);
  EXPECT_EQ(FatalEntries(dir.File("d.xml")), failed);
  EXPECT_GT(decoded, 0); // palette changes are not taken for damage
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedGif,
                         testing::Values(DamageSource{"pil_2colour", 1, 200},
                                         DamageSource{"magick_2colour", 1, 200},
                                         DamageSource{"magick_16colour_interlaced", 1, 200},
                                         DamageSource{"pil_16colour_interlaced", 1, 200},
                                         DamageSource{"two_images", 1, 200},
                                         DamageSource{"pil_256colour_noise", 149, 50},
                                         DamageSource{"magick_256colour", 211, 50}),
                         [](const testing::TestParamInfo<DamageSource>& info) {
                           return std::string(info.param.name);
                         });

// --- resampling onto the model grid and conversion to values ---------------------------------

struct Geometry {
  double xOrigin, yOrigin, gifCellSize;  // georeference of the image [m]
  double xllcorner, yllcorner, cellsize; // model grid [m]
  int ncols, nrows;
};

// The raster value v(i, j) = 10 i + j is linear, so the bilinear interpolation reproduces it
// between the cell centres, and holds the edge values beyond them.
double LinearRasterAt(const Geometry& g, int c0, int c1, int r0, int r1, int row, int col) {
  const double x = g.xllcorner + (col - 1) * g.cellsize;
  const double y = g.yllcorner + (g.nrows - row) * g.cellsize;
  const double h = g.gifCellSize / 2;
  const double i = std::clamp(r1 - (y - (g.yOrigin + h)) / g.gifCellSize, 1.0 * r0, 1.0 * r1);
  const double j = std::clamp(c0 + (x - (g.xOrigin + h)) / g.gifCellSize, 1.0 * c0, 1.0 * c1);
  return 10 * i + j;
}

TEST(GifResample, BilinearBetweenCentresHeldBeyondTheEdge) {
  const int r0 = 1, r1 = 6, c0 = 2, c1 = 8;
  Raster raster(c1, r1);
  for (int i = r0; i <= r1; ++i)
    for (int j = c0; j <= c1; ++j)
      raster.Cells()[i][j] = 10 * i + j;
  const Geometry cases[] = {
      // corners on the raster cell centres: the raster itself
      {1000, 2000, 10, 1005, 2005, 10, 7, 6},
      // half a cell off: means of four
      {1000, 2000, 10, 1010, 2010, 10, 7, 6},
      // finer and coarser model grids reaching beyond every edge
      {1000, 2000, 10, 985, 1980, 3, 40, 30},
      {1000, 2000, 10, 950, 1950, 25, 6, 6},
      {0, 0, 2.5, -3.7, 1.1, 0.9, 20, 20},
      // far off: every cell holds a corner value
      {-1e300, 1e300, 10, 0, 0, 10, 3, 3},
  };
  for (const Geometry& g : cases) {
    SCOPED_TRACE("model at " + std::to_string(g.xllcorner) + ", cell size " +
                 std::to_string(g.cellsize));
    Raster grid(g.ncols, g.nrows);
    torrix::ResampleGifRaster(raster.Cells(), c0, c1, r0, r1, grid.Cells(), 1, g.ncols, 1, g.nrows,
                              nullptr, g.xOrigin, g.yOrigin, g.gifCellSize, g.xllcorner,
                              g.yllcorner, g.cellsize, g.nrows);
    for (int row = 1; row <= g.nrows; ++row)
      for (int col = 1; col <= g.ncols; ++col)
        ASSERT_NEAR(grid.At(row, col), LinearRasterAt(g, c0, c1, r0, r1, row, col), 1e-9)
            << "row " << row << ", column " << col;
  }
  // A corner exactly on a centre takes that value exactly.
  Raster grid(7, 6);
  torrix::ResampleGifRaster(raster.Cells(), c0, c1, r0, r1, grid.Cells(), 1, 7, 1, 6, nullptr, 1000,
                            2000, 10, 1005, 2005, 10, 6);
  EXPECT_EQ(grid.At(1, 1), 12);
  EXPECT_EQ(grid.At(6, 7), 68);
}

TEST(GifResample, NodataNeighboursAndMask) {
  // 3 x 3 raster, cell size 10, origin 0 0; model grid 4 x 4 of cell size 10 whose corners
  // lie half a cell north-east of the raster centres (x = 10..40, y = 10..40).
  Raster raster(3, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      raster.Cells()[i][j] = 100;
  // The north-east raster cell is nodata: every target cell that takes it among its four
  // neighbours is nodata, the cells whose neighbours lie south or west of it keep 100.
  raster.Cells()[1][3] = kGifNodata;
  Raster mask(4, 4);
  mask.Cells()[4][1] = kGifNodata;
  mask.Cells()[4][2] = -10000;
  mask.Cells()[3][1] = -9998.5; // above nodata: not masked
  Raster grid(4, 4);
  torrix::ResampleGifRaster(raster.Cells(), 1, 3, 1, 3, grid.Cells(), 1, 4, 1, 4, mask.Cells(), 0,
                            0, 10, 10, 10, 10, 4);
  const double want[4][4] = {{100, kGifNodata, kGifNodata, kGifNodata},
                             {100, kGifNodata, kGifNodata, kGifNodata},
                             {100, kGifNodata, kGifNodata, kGifNodata},
                             {kGifNodata, -10000, 100, 100}};
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 4; ++col)
      EXPECT_EQ(grid.At(row, col), want[row - 1][col - 1]) << "row " << row << ", column " << col;

  // A mask row that this process does not hold masks nothing; a georeference without a cell
  // size gives nodata rather than an undefined index.
  double* held = mask.Cells()[4];
  mask.Cells()[4] = nullptr;
  torrix::ResampleGifRaster(raster.Cells(), 1, 3, 1, 3, grid.Cells(), 1, 2, 4, 4, mask.Cells(), 0,
                            0, 10, 10, 10, 10, 4);
  mask.Cells()[4] = held;
  EXPECT_EQ(grid.At(4, 1), 100);
  EXPECT_EQ(grid.At(4, 2), 100);
  torrix::ResampleGifRaster(raster.Cells(), 1, 3, 1, 3, grid.Cells(), 1, 1, 1, 1, nullptr, 0, 0, 0,
                            0, 0, 10, 4);
  EXPECT_EQ(grid.At(1, 1), kGifNodata);
}

TEST(GifConvert, TwoExponentialLaws) {
  const double f1 = 8.916787e-5, x1 = 0.0767528404, f2 = 6.00e-006, x2 = 0.098;
  const struct {
    double in, out;
  } cases[] = {
      {0, 0},
      {kGifNodata, kGifNodata},
      {-10000, -10000},
      {1, f1 * std::exp(x1 * 1)},
      {-3, f1 * std::exp(x1 * -3)},
      {127, f1 * std::exp(x1 * 127)},
      {127.25, f2 * std::exp(x2 * 127.25)}, // the threshold is compared as a double
      {128, f2 * std::exp(x2 * 128)},
      {250, f2 * std::exp(x2 * 250)},
      {250.5, kGifNodata},
      {251, kGifNodata},
  };
  const int n = static_cast<int>(std::size(cases));
  Raster grid(n, 2);
  for (int col = 1; col <= n; ++col)
    grid.Cells()[1][col] = grid.Cells()[2][col] = cases[col - 1].in;
  torrix::ConvertGifValues(grid.Cells(), 1, n, 1, 1, 127, f1, x1, f2, x2);
  for (int col = 1; col <= n; ++col) {
    EXPECT_DOUBLE_EQ(grid.At(1, col), cases[col - 1].out) << "index " << cases[col - 1].in;
    EXPECT_EQ(grid.At(2, col), cases[col - 1].in) << "row outside the range changed";
  }
}

} // namespace
