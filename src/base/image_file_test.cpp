#include "base/image_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"

namespace tessen {

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Big32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Little32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The header's size against the image library's own decoding of the same bytes: both read the
// file, or neither does, and then at the same size (either way round for a turned JPEG).
// Returns whether it was read.
bool ExpectHeaderAgreesWithDecoder(const std::string& path) {
  const std::string bytes = FileBytes(path);
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
                           cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
  }
  int width = 0, height = 0;
  const bool read = ReadImageFileSize(path, width, height);
  EXPECT_EQ(read, !decoded.empty());
  if (read && !decoded.empty()) {
    EXPECT_EQ(cv::Size(width, height), decoded.size());
  }
  return read;
}

// The header sizes against what the image library itself wrote, for every format it decodes,
// with odd sizes and width != height so that a swap or an off-by-one shows.
TEST(ImageFileTest, HeaderSizeMatchesTheWrittenImage) {
  ScopedTempDir dir("tessen_image_file_");
  struct Case {
    const char* name;
    int type;
  };
  const Case cases[] = {{"a.png", CV_8UC3},   {"b.png", CV_16UC4},  {"c.jpg", CV_8UC3},  {"d.bmp", CV_8UC3},
                        {"e.tif", CV_16UC1},  {"f.webp", CV_8UC3},  {"g.ppm", CV_8UC3},  {"h.pgm", CV_8UC1},
                        {"i.pbm", CV_8UC1},   {"j.bmp", CV_8UC1},   {"k.pam", CV_8UC3},  {"l.pfm", CV_32FC3},
                        {"m.pfm", CV_32FC1},  {"n.ras", CV_8UC3},   {"o.hdr", CV_32FC3}, {"p.jp2", CV_8UC3},
                        {"q.exr", CV_32FC3},  {"r.tif", CV_8UC3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    if (!cv::haveImageWriter(path)) continue;
    cv::Mat image(37, 301, c.type, cv::Scalar::all(1));
    ASSERT_TRUE(cv::imwrite(path, image));
    int width = 0, height = 0;
    ASSERT_TRUE(ReadImageFileSize(path, width, height));
    EXPECT_EQ(width, 301);
    EXPECT_EQ(height, 37);
    EXPECT_TRUE(ExpectHeaderAgreesWithDecoder(path));
    if (std::string(c.name) == "p.jp2") {  // the codestream alone, without the JP2 boxes
      const std::string jp2 = FileBytes(path);
      const size_t box = jp2.find("jp2c");
      ASSERT_NE(box, std::string::npos);
      WriteBytes(dir.Path("codestream.j2k"), jp2.substr(box + 4));
      ASSERT_TRUE(ReadImageFileSize(dir.Path("codestream.j2k"), width, height));
      EXPECT_EQ(cv::Size(width, height), cv::Size(301, 37));
      EXPECT_TRUE(ExpectHeaderAgreesWithDecoder(dir.Path("codestream.j2k")));
    }
  }
  WriteBytes(dir.Path("text.png"), "not an image");
  int width = 0, height = 0;
  EXPECT_FALSE(ReadImageFileSize(dir.Path("text.png"), width, height));
}

// Headers the decoders read in their own way: the size read from each is the one the image
// library decodes, or neither reads the file.
TEST(ImageFileTest, HeaderSizeAgreesWithTheDecoderOnOddHeaders) {
  ScopedTempDir dir("tessen_image_file_");
  const cv::Mat image(5, 7, CV_32FC3, cv::Scalar::all(0.5));
  ASSERT_TRUE(cv::imwrite(dir.Path("a.hdr"), image));
  ASSERT_TRUE(cv::imwrite(dir.Path("a.ppm"), cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(9))));
  ASSERT_TRUE(cv::imwrite(dir.Path("a.jpg"), cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(9))));
  const std::string hdr = FileBytes(dir.Path("a.hdr"));
  const size_t pixels = hdr.find("+X 7\n") + 5;
  const std::string hdrPixels = hdr.substr(pixels);
  const std::string ppm = FileBytes(dir.Path("a.ppm"));
  const std::string ppmPixels = ppm.substr(ppm.size() - 5 * 7 * 3);
  const std::string jpg = FileBytes(dir.Path("a.jpg"));
  const size_t secondMarker = 4 + (uint8_t(jpg[4]) << 8 | uint8_t(jpg[5]));  // past the first segment
  const struct {
    const char* name;
    std::string bytes;
    bool reads;
  } cases[] = {
      // Radiance: the reader takes its lines in pieces of 127 bytes, so a format line that ends a
      // long line counts; the size comes only as "-Y h +X w" right after the empty line.
      {"long line", "#?RADIANCE\n" + std::string(127, 'x') + "FORMAT=32-bit_rle_rgbe\n\n-Y 5 +X 7\n" + hdrPixels, true},
      {"other orientation", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 7 -Y 5\n" + hdrPixels, false},
      {"no empty line", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n-Y 5 +X 7\n" + hdrPixels, false},
      {"format line with a prefix", "#?RGBE\nxFORMAT=32-bit_rle_rgbe\n\n-Y 5 +X 7\n" + hdrPixels, false},
      // PNM: a comment ends at a CR as at an LF; the byte after a number goes with it.
      {"comment to CR", "P6\n#c\r7 5\n255\n" + ppmPixels, true},
      {"number ends at a comment mark", "P6\n7#5\n255\n" + ppmPixels, true},
      {"comment right after a number", "P6 #a\n7#b\n 5\n255\n" + ppmPixels, false},
      // JPEG: stray bytes before a marker are skipped by the decoder.
      {"stray bytes", jpg.substr(0, secondMarker) + "\x12\x34" + jpg.substr(secondMarker), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.Path("odd.png"), c.bytes);
    EXPECT_EQ(ExpectHeaderAgreesWithDecoder(dir.Path("odd.png")), c.reads);
  }
}

// A few bytes naming a huge picture, in every format the image library decodes, named .png or
// not: refused from the header, before the decoder could allocate it.
TEST(ImageFileTest, HugeHeadersOfEveryFormatAreRefusedBeforeDecoding) {
  ScopedTempDir dir("tessen_image_file_");
  const std::string n20k = "20000";
  const std::string sof = std::string("\xFF\xC0\x00\x11\x08", 5) + "\x4E\x20\x4E\x20" + std::string("\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 10);
  std::string tiff = std::string("II*\0", 4) + Little32(8) + std::string("\x02\x00", 2);
  tiff += std::string("\x00\x01\x04\x00", 4) + Little32(1) + Little32(20000);  // ImageWidth, LONG
  tiff += std::string("\x01\x01\x03\x00", 4) + Little32(1) + std::string("\x20\x4E\0\0", 4);  // ImageLength, SHORT
  tiff += Little32(0);
  std::string exr = std::string("\x76\x2F\x31\x01\x02\0\0\0", 8) + std::string("dataWindow\0box2i\0", 17) + Little32(16) +
                    Little32(0) + Little32(0) + Little32(19999) + Little32(19999) + std::string(1, '\0');
  std::string j2k = std::string("\xFF\x4F\xFF\x51\x00\x2F\x00\x00", 8) + Big32(20000) + Big32(20000) + Big32(0) + Big32(0) +
                    Big32(20000) + Big32(20000) + Big32(0) + Big32(0) + std::string("\x00\x03\x07\x01\x01\x07\x01\x01\x07\x01\x01", 11);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"radiance", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + n20k + " +X " + n20k + "\n"},
      {"pfm", "PF\n" + n20k + " " + n20k + "\n-1\n"},
      {"pam", "P7\nWIDTH " + n20k + "\nHEIGHT " + n20k + "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"},
      {"ppm", "P6\n" + n20k + " " + n20k + "\n255\n"},
      {"sun raster", std::string("\x59\xA6\x6A\x95", 4) + Big32(20000) + Big32(20000) + Big32(24) + std::string(16, '\0')},
      {"bmp", std::string("BM", 2) + std::string(12, '\0') + Little32(40) + Little32(20000) + Little32(uint32_t(-20000)) +
                  std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0')},
      {"jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8) + sof},
      {"tiff", tiff},
      {"webp", std::string("RIFF\x20\0\0\0WEBPVP8X\x0A\0\0\0\0\0\0\0", 24) + std::string("\x1F\x4E\x00\x1F\x4E\x00", 6)},
      {"openexr", exr},
      {"jpeg 2000 codestream", j2k},
      {"jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + Big32(8 + uint32_t(j2k.size())) + "jp2c" + j2k},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("huge.png");
    WriteBytes(path, c.bytes);
    std::string problem;
    EXPECT_TRUE(ReadImageFile(path, cv::IMREAD_UNCHANGED, 8192, &problem).empty());
    EXPECT_EQ(problem, "it is 20000 x 20000 pixels; each side may be at most 8192");
  }
}

// A file whose size cannot be read from a header is never given to the image library, although
// it would decode some: a bare lossless WebP bitstream without its RIFF wrapping, a file with
// the DICOM mark.
TEST(ImageFileTest, FilesWithoutAReadableSizeAreNotDecoded) {
  ScopedTempDir dir("tessen_image_file_");
  cv::Mat noise(40, 60, CV_8UC3);
  cv::randu(noise, 0, 256);
  ASSERT_TRUE(cv::imwrite(dir.Path("a.webp"), noise, {cv::IMWRITE_WEBP_QUALITY, 101}));  // lossless: VP8L
  const std::string webp = FileBytes(dir.Path("a.webp"));
  ASSERT_EQ(webp.substr(12, 4), "VP8L");
  const std::string bare = webp.substr(20);
  ASSERT_FALSE(cv::imdecode(cv::Mat(1, int(bare.size()), CV_8UC1, const_cast<char*>(bare.data())), cv::IMREAD_UNCHANGED)
                   .empty())
      << "the image library decodes the bare bitstream";
  ASSERT_TRUE(cv::imwrite(dir.Path("b.png"), noise));
  std::string dicom = FileBytes(dir.Path("b.png"));
  ASSERT_GT(dicom.size(), 132u);
  dicom.replace(128, 4, "DICM");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"bare webp", bare}, {"dicom mark", dicom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.Path("x.png"), c.bytes);
    std::string problem = "before";
    EXPECT_TRUE(ReadImageFile(dir.Path("x.png"), cv::IMREAD_UNCHANGED, 0, &problem).empty());
    EXPECT_EQ(problem, "");
  }
}

TEST(ImageFileTest, ReadRefusesPipesAndOversizedImagesBeforeDecoding) {
  ScopedTempDir dir("tessen_image_file_");
  const std::string pipe = dir.Path("pipe.png");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string problem;
  EXPECT_TRUE(ReadImageFile(pipe, cv::IMREAD_UNCHANGED, 0, &problem).empty());
  EXPECT_EQ(problem, "it is not a regular file");

  // A PNG whose header names 32768 x 32768 pixels: refused from the header alone (the pixels
  // after it are not even valid).
  const unsigned char header[] = {0x89, 'P',  'N',  'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0,    0,    0x80, 0,   0,    0,    0x80, 0,    8, 2, 0, 0,  0,   0,   0,   0};
  std::ofstream(dir.Path("huge.png"), std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof(header));
  EXPECT_TRUE(ReadImageFile(dir.Path("huge.png"), cv::IMREAD_UNCHANGED, 8192, &problem).empty());
  EXPECT_EQ(problem, "it is 32768 x 32768 pixels; each side may be at most 8192");

  // Within the limit it reads; beyond it, refused.
  for (const char* name : {"ok.png", "ok.pfm"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Path(name);
    if (!cv::haveImageWriter(path)) continue;
    ASSERT_TRUE(cv::imwrite(path, cv::Mat(20, 30, std::string(name) == "ok.pfm" ? CV_32FC3 : CV_8UC3,
                                          cv::Scalar::all(1))));
    EXPECT_EQ(ReadImageFile(path, cv::IMREAD_UNCHANGED, 30, &problem).size(), cv::Size(30, 20));
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(ReadImageFile(path, cv::IMREAD_UNCHANGED, 29, &problem).empty());
    EXPECT_EQ(problem, "it is 30 x 20 pixels; each side may be at most 29");
  }
  EXPECT_TRUE(ReadImageFile(dir.Path("missing.png"), cv::IMREAD_UNCHANGED, 0, &problem).empty());
  EXPECT_EQ(problem, "");
}

// Reading into a kept image: the same pixels as ReadImageFile, the buffer reused for an image of
// the same size and type, and the same refusals.
TEST(ImageFileTest, ReadIntoReusesTheBufferAndRefusesAsReadImageFile) {
  ScopedTempDir dir("tessen_image_file_");
  cv::Mat a(20, 30, CV_8UC3), b(20, 30, CV_8UC3);
  cv::randu(a, 0, 256);
  cv::randu(b, 0, 256);
  ASSERT_TRUE(cv::imwrite(dir.Path("a.png"), a));
  ASSERT_TRUE(cv::imwrite(dir.Path("b.png"), b));
  std::string problem;
  cv::Mat kept;
  ASSERT_TRUE(ReadImageFileInto(dir.Path("a.png"), cv::IMREAD_UNCHANGED, 0, kept, &problem));
  EXPECT_EQ(cv::norm(kept, a, cv::NORM_INF), 0.0);
  const uchar* buffer = kept.data;
  ASSERT_TRUE(ReadImageFileInto(dir.Path("b.png"), cv::IMREAD_UNCHANGED, 0, kept, &problem));
  EXPECT_EQ(cv::norm(kept, b, cv::NORM_INF), 0.0);
  EXPECT_EQ(kept.data, buffer);

  EXPECT_FALSE(ReadImageFileInto(dir.Path("a.png"), cv::IMREAD_UNCHANGED, 29, kept, &problem));
  EXPECT_EQ(problem, "it is 30 x 20 pixels; each side may be at most 29");
  EXPECT_TRUE(kept.empty());
  std::ofstream(dir.Path("broken.png")) << "not an image";
  ASSERT_TRUE(ReadImageFileInto(dir.Path("a.png"), cv::IMREAD_UNCHANGED, 0, kept, &problem));
  EXPECT_FALSE(ReadImageFileInto(dir.Path("broken.png"), cv::IMREAD_UNCHANGED, 0, kept, &problem));
  EXPECT_TRUE(kept.empty()) << "a failed decode must not leave the previous image";
  EXPECT_FALSE(ReadImageFileInto(dir.Path("missing.png"), cv::IMREAD_UNCHANGED, 0, kept, &problem));
  EXPECT_EQ(problem, "");
}

}  // namespace

}  // namespace tessen
