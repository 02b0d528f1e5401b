#include "predistort/large_buffer_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace tessen {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBuffer = size_t(4) << 20;

// Where a large buffer's mapping starts and how long it is (the data is aligned inside it).
struct Mapping {
  void* base;
  size_t length;
};

// Released mappings kept for the next buffer of their size, up to this many bytes in all: a
// folder run releases and asks again for buffers of one size every frame (the image as read),
// and a fresh mapping costs its page faults, zeroing included, and an unmapping that stops
// every thread of the process while the page tables change.
constexpr size_t kKeptBytes = size_t(64) << 20;

class LargeBufferAllocatorImpl : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    // The layout rules of OpenCV's own allocator: dense rows unless the caller gave steps.
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= size_t(sizes[i]);
    }
    uchar* data = static_cast<uchar*>(data0);
    Mapping* mapping = nullptr;
    if (!data && total >= kLargeBuffer) {
      const size_t length = total + kHugePage;
      void* base = Reuse(length);
      if (!base) base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base != MAP_FAILED) {
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        data = reinterpret_cast<uchar*>(aligned);
        ::madvise(data, total, MADV_HUGEPAGE);  // advice only: failure leaves ordinary pages
        mapping = new Mapping{base, length};
      }
    }
    if (!data) data = static_cast<uchar*>(cv::fastMalloc(total));
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    u->handle = mapping;
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0);
    CV_Assert(u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      if (auto* mapping = static_cast<Mapping*>(u->handle)) {
        Keep(*mapping);
        delete mapping;
      } else {
        cv::fastFree(u->origdata);
      }
      u->origdata = nullptr;
    }
    delete u;
  }

 private:
  // A kept mapping of exactly `length` bytes (removed from the kept ones), or null.
  void* Reuse(size_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t k = 0; k < kept_.size(); ++k) {
      if (kept_[k].length != length) continue;
      void* base = kept_[k].base;
      keptBytes_ -= length;
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
      return base;
    }
    return nullptr;
  }

  // Keeps a released mapping, unmapping the longest-kept ones as far as it needs room within
  // kKeptBytes: the sizes of a folder's earlier frames would otherwise fill the room for good
  // and leave the current size unmapped and mapped again every frame. One larger than
  // kKeptBytes is unmapped.
  void Keep(const Mapping& mapping) const {
    std::vector<Mapping> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (mapping.length <= kKeptBytes) {
        size_t oldest = 0;
        while (keptBytes_ + mapping.length > kKeptBytes) {
          dropped.push_back(kept_[oldest]);
          keptBytes_ -= kept_[oldest++].length;
        }
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
        kept_.push_back(mapping);
        keptBytes_ += mapping.length;
      } else {
        dropped.push_back(mapping);
      }
    }
    for (const Mapping& m : dropped) ::munmap(m.base, m.length);
  }

  mutable std::mutex mutex_;
  mutable std::vector<Mapping> kept_;
  mutable size_t keptBytes_ = 0;
};

}  // namespace

cv::MatAllocator* LargeBufferAllocator() {
  // Never destroyed: matrices released during static destruction may still call it.
  static cv::MatAllocator* const instance = new LargeBufferAllocatorImpl();
  return instance;
}

ScopedLargeBufferAllocation::ScopedLargeBufferAllocation() : previous_(cv::Mat::getDefaultAllocator()) {
  cv::Mat::setDefaultAllocator(LargeBufferAllocator());
}

ScopedLargeBufferAllocation::~ScopedLargeBufferAllocation() { cv::Mat::setDefaultAllocator(previous_); }

}  // namespace tessen
