// Values built per input size and shared by the workers of a folder run, of which only the most
// recently asked sizes are kept: the maps of one frame size take tens to hundreds of megabytes,
// and a folder of frames of thirty sizes once held 1.8 GB of maps to its end.
#pragma once

#include <cstddef>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace tessen {

template <typename Value>
class RecentSizeCache {
 public:
  // Keeps the values of the `kept` (at least 1) sizes asked for last.
  explicit RecentSizeCache(size_t kept) : kept_(kept < 1 ? 1 : kept) {}

  // The value for `width` x `height`: built with build() (returning std::shared_ptr<const
  // Value>, null for none) by the first caller that asks for a size not kept, while other
  // callers of that size wait for it. A value dropped from the cache lives on while a caller
  // holds it; asked for again, it is built again. A build that throws gives null.
  template <typename Build>
  std::shared_ptr<const Value> Get(int width, int height, Build&& build) {
    std::promise<std::shared_ptr<const Value>> promise;
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->size != std::make_pair(width, height)) continue;
      entries_.splice(entries_.begin(), entries_, entry);  // now the most recent
      const std::shared_future<std::shared_ptr<const Value>> future = entry->value;
      lock.unlock();
      return future.get();
    }
    entries_.push_front({{width, height}, promise.get_future().share()});
    // A value still being built may be dropped too: its builder and waiters hold the future.
    while (entries_.size() > kept_) entries_.pop_back();
    lock.unlock();
    std::shared_ptr<const Value> value;
    try {
      value = build();
    } catch (...) {  // e.g. no memory: every frame of this size fails
      value = nullptr;
    }
    promise.set_value(value);
    return value;
  }

  // The number of sizes kept now.
  size_t KeptSizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::pair<int, int> size;
    std::shared_future<std::shared_ptr<const Value>> value;
  };

  const size_t kept_;
  std::mutex mutex_;
  std::list<Entry> entries_;  // the most recently asked first
};

}  // namespace tessen
