// Allocation of the big images and maps of a predistortion.
//
// A display map is 75 MB and the images around it tens of MB; touching that much freshly
// allocated memory page by page (4 KiB) costs more than computing it on machines where page
// faults are slow (virtual machines in particular). This allocator takes buffers of 4 MiB and
// more straight from the OS, aligned to 2 MiB and marked for transparent huge pages, so the
// first touch faults once per 2 MiB. Where huge pages are not available the kernel quietly
// uses ordinary pages; smaller buffers come from OpenCV's usual allocation. A released buffer's
// mapping is kept (up to 64 MiB in all, the longest-kept giving way to the latest) for the next
// buffer of the same size, so frames of one size reuse their buffers; a reused buffer holds what
// was written there before, as a buffer from the usual allocation may.
#pragma once

#include <opencv2/core.hpp>

namespace tessen {

// The process-wide instance; it lives until the process ends.
cv::MatAllocator* LargeBufferAllocator();

// Makes LargeBufferAllocator() OpenCV's default for every matrix allocated while it exists
// (also inside OpenCV, e.g. the image reader's result), then restores the previous default.
// Matrices allocated meanwhile may outlive it: each keeps the allocator that made it.
class ScopedLargeBufferAllocation {
 public:
  ScopedLargeBufferAllocation();
  ~ScopedLargeBufferAllocation();
  ScopedLargeBufferAllocation(const ScopedLargeBufferAllocation&) = delete;
  ScopedLargeBufferAllocation& operator=(const ScopedLargeBufferAllocation&) = delete;

 private:
  cv::MatAllocator* previous_;
};

}  // namespace tessen
