#include "base/image_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"

namespace tessen {

namespace {

// The header sizes against what the image library itself wrote, for every format read from the
// header, with odd sizes and width != height so that a swap or an off-by-one shows.
TEST(ImageFileTest, HeaderSizeMatchesTheWrittenImage) {
  ScopedTempDir dir("tessen_image_file_");
  struct Case {
    const char* name;
    int type;
  };
  const Case cases[] = {{"a.png", CV_8UC3},  {"b.png", CV_16UC4}, {"c.jpg", CV_8UC3},  {"d.bmp", CV_8UC3},
                        {"e.tif", CV_16UC1}, {"f.webp", CV_8UC3}, {"g.ppm", CV_8UC3},  {"h.pgm", CV_8UC1},
                        {"i.pbm", CV_8UC1},  {"j.bmp", CV_8UC1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    if (!cv::haveImageWriter(path)) continue;
    cv::Mat image(37, 301, c.type, cv::Scalar::all(100));
    ASSERT_TRUE(cv::imwrite(path, image));
    int width = 0, height = 0;
    ASSERT_TRUE(ReadImageFileSize(path, width, height));
    EXPECT_EQ(width, 301);
    EXPECT_EQ(height, 37);
  }
  std::ofstream(dir.Path("text.png")) << "not an image";
  int width = 0, height = 0;
  EXPECT_FALSE(ReadImageFileSize(dir.Path("text.png"), width, height));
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

  // Within the limit it reads; beyond it, refused, also for a format read only by decoding.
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
