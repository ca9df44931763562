// Writes the seed corpora of the fuzz targets: make_fuzz_seeds <folder> makes <folder>/<target>/ with one file
// per seed. The bitmaps are the kinds the reader's tests build with the same fixture writer; the texts are
// those of the number, project file and Panoclip tests.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/BmpWriter.h"

namespace fs = std::filesystem;
using namespace bmptest;

namespace {

void WriteSeeds(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder / ("seed_" + std::to_string(i)), std::ios::binary);
    out << seeds[i];
  }
}

BmpShape Shape(int width, int height, uint16_t bitCount, BmpHeader header = BmpHeader::Info) {
  BmpShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = bitCount;
  shape.header = header;
  if (bitCount <= 8) {
    for (uint32_t i = 0; i < (1u << bitCount); ++i) shape.palette.push_back(i * 0x010203u);
  }
  return shape;
}

std::vector<std::string> Bitmaps() {
  const auto pixel = [](int x, int y) { return static_cast<uint32_t>(x * 0x1F3A5 + y * 0x0B17); };
  std::vector<BmpShape> shapes;
  for (const uint16_t bits : {1, 4, 8, 24})
    for (const BmpHeader header : {BmpHeader::Core, BmpHeader::Info, BmpHeader::V4, BmpHeader::V5})
      shapes.push_back(Shape(5, 3, bits, header));
  for (const uint16_t bits : {16, 32}) shapes.push_back(Shape(3, 2, bits));
  BmpShape small = Shape(5, 3, 8);
  small.palette.resize(7);
  shapes.push_back(small);
  BmpShape topDown = Shape(4, 3, 24);
  topDown.topDown = true;
  shapes.push_back(topDown);
  BmpShape gap = Shape(2, 2, 24);
  gap.gap = 6;
  shapes.push_back(gap);
  for (const BmpHeader header : {BmpHeader::Info, BmpHeader::V4, BmpHeader::V5}) {
    BmpShape masked16 = Shape(3, 2, 16, header);
    masked16.compression = kBiBitfields;
    masked16.masks = {0xF800, 0x07E0, 0x001F};
    shapes.push_back(masked16);
    BmpShape masked32 = Shape(3, 2, 32, header);
    masked32.compression = kBiBitfields;
    masked32.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    shapes.push_back(masked32);
  }
  std::vector<std::string> seeds;
  for (const BmpShape& shape : shapes) seeds.push_back(BmpBytes(shape, pixel));
  // Run-length codes: runs, literal runs with and without their pad byte, a delta, line ends and the end code.
  struct TRunLength {
    uint16_t bitCount;
    int width;
    int height;
    std::string codes;
  };
  const TRunLength runLength[] = {
      {8, 7, 4,
       std::string("\x03\x01\x00\x03\x02\x03\x04\x00\x01\x05\x00\x00\x02\x02\x00\x02\x03\x01\x02\x03\x00\x00"
                   "\x00\x04\x01\x02\x03\x04\x00\x01",
                   30)},
      {4, 7, 3,
       std::string("\x00\x05\x34\x56\x70\x00\x02\x89\x00\x00\x03\xAB\x00\x03\xCD\xE0\x00\x00\x07\xF1\x00\x00",
                   22)},
  };
  for (const TRunLength& picture : runLength) {
    BmpShape shape = Shape(picture.width, picture.height, picture.bitCount);
    shape.compression = picture.bitCount == 8 ? kBiRle8 : kBiRle4;
    seeds.push_back(RunLengthBmpBytes(shape, picture.codes));
  }
  seeds.push_back("");
  return seeds;
}

std::vector<std::string> NumberTexts() {
  return {"1,6",      "360",       "0",        "5E-5",    "123456789,123457", "-12,5", " 12,5 ", "+3,25",
          "1.6",      "1,5E20",    "1e+300",   ",5",      "5,",               "-0",    "",       "1E4932",
          "1E-4951",  "0,0001",    "99999,5",  "1.234,5", "12;5",             "1,2346E05", "118,0438949218115"};
}

// Export lists as Panolot hands them to Panoclip, and the odd texts of Panoclip's tests.
std::vector<std::string> ClipTexts() {
  return {"3:123.46 -5.50 12.00\r\n4:1.00 2.00 3.00\r\n5:0.00 0.00 0.00\r\n",
          "3:123.46 -5.50 12.00",
          "ohne Doppelpunkt\r\n:nur Werte\r\n1:a:b:c\r\n",
          "\r\n\r\n",
          "a\nb\rc\r\n",
          ""};
}

// Project files as the program writes them, under both separators, and the variants the reader's tests use:
// LF line ends, a point without survey angles, lines after "EOF", text after a byte 1A, an escaped path.
std::vector<std::string> ProjectTexts() {
  const std::string header =
      "C:\\Vermessung\\p0.bmp\r\n\r\n\x81/home/anna/%CE%A0.bmp\r\n"
      "P0NPH\xF6he P1v0a/e/m P2v0a/e/m P0v1a/e P0v2a/e:\r\n"
      "1,6\r\n90\r\n0\r\n10\r\n360\r\n0\r\n10\r\n270\r\n0\r\n180\r\n0\r\n"
      "Punkte P0a/e/m P1a/e P2a/e:\r\n";
  const std::string comma = header + "12,5;-3,25;8;191,4;-2,07;355,9;-1,6\r\n45;0;5;-1;0;10;0\r\nEOF\r\n";
  std::string point = comma;
  for (char& c : point) c = c == ',' ? '.' : c;
  std::string lf;
  for (const char c : comma)
    if (c != '\r') lf += c;
  return {comma,
          point,
          lf,
          comma + "1;2;3;4;5;6;7\r\nEOF\r\n",
          comma + "\x1A" "1;2;3\r\n",
          header.substr(0, header.find("P0NPH")),
          "EOF\r\n",
          // The second survey panorama some 1E27 m away: the point's survey angles come out negative, so the written
          // file has them computed again from the rounded alignment, which may fail.
          "C:\\Vermessun\\p0.bmp\n\n\x81/home/anna/%CE%A0.bmpPH\xF6he 2a/e P0v2a/e:\n1,6\n90\n02\n0\n360\n0\n"
          "1077777777777777777777777777\n270\n0\n180\n1080\n0\nPunkpe P0a/e/m P1a/e P2a/e,6\n"
          "45;0;5;-1;0;10;0\nEOF\n"};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  WriteSeeds(root / "bmp_reader", Bitmaps());
  WriteSeeds(root / "number_text", NumberTexts());
  WriteSeeds(root / "clip_lines", ClipTexts());
  WriteSeeds(root / "project_reader", ProjectTexts());
  return 0;
}
