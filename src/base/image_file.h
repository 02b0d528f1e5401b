// Reading and writing image files: reads look at the file's type and header before anything is
// decoded; writes leave either the complete file or the previous one.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tessen {

// The width and height stated in the header of an image file in any format the image library
// decodes (image_header.h), read without decoding the pixels. False for other files and for a
// header that cannot be parsed. A JPEG's EXIF orientation may turn the decoded image, so its
// width and height may come out swapped.
bool ReadImageFileSize(const std::string& path, int& width, int& height);

// True when `path` ends in an extension the image library reads (".png", ".jpg", ".tiff", ...),
// compared ignoring case: what a folder of images is taken to hold.
bool HasImageFileExtension(const std::string& path);

// True when the header of `path` (ReadImageFileSize) states a size other than width x height
// either way round, since a JPEG's orientation may swap the stated sides; the stated size is then
// in statedW x statedH. False when the sizes agree or no header could be read: the decoded size
// has the last word.
bool HeaderStatesOtherSize(const std::string& path, int width, int height, int& statedW, int& statedH);

// Reads an image, decoded from the file's bytes with cv::imread's `flags`, after refusing what
// should not be decoded: a path that is not a regular file (RegularFileProblem; it is never
// opened), a file whose size ReadImageFileSize cannot read (the image library is never given
// it), and an image whose header states a side beyond `maxSide` pixels (0: no limit of ours).
// An empty image when refused or unreadable, with `problem` set to a phrase for a message ("it
// is not a regular file", "it is 32768 x 32768 pixels; each side may be at most 8192"), or left
// empty when the file is missing, a folder, not an image whose size could be read, or just
// could not be decoded.
cv::Mat ReadImageFile(const std::string& path, int flags, int maxSide, std::string* problem);

// ReadImageFile into `image`, reusing its buffer when the file holds an image of its size and
// type (frames of one size then keep one buffer each); false, `image` emptied, where
// ReadImageFile returns an empty image.
bool ReadImageFileInto(const std::string& path, int flags, int maxSide, cv::Mat& image, std::string* problem);

// Encodes `image` in the format of the path's extension and writes it with WriteFileAtomically:
// a failed encode or write leaves no partial file and keeps any previous one. False when the
// path has no extension, no encoder takes it, the image does not suit the format, or the write
// fails; the image library's errors are caught.
bool WriteImageFileAtomically(const std::string& path, const cv::Mat& image);

// Why no image file could be written at `path`, checked before any work; "" when nothing
// stands in the way: "the output folder does not exist ( <folder> )", "it is a folder",
// "the file name has no extension to choose the image format by (e.g. .png)" or
// "no image format is known for the extension \".xyz\"".
std::string WhyNoImageCanBeWritten(const std::string& path);

// Encodes `image` as WriteImageFileAtomically does and stages it in `files` (file_io.h).
class StagedFiles;
bool StageImageFile(StagedFiles& files, const std::string& path, const cv::Mat& image);

// Encodes `image` in the format of the path's extension; false as WriteImageFileAtomically
// before it writes.
bool EncodeImageFile(const std::string& path, const cv::Mat& image, std::vector<uchar>& bytes);

}  // namespace tessen
