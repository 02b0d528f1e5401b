#include "predistort/recent_size_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessen {

namespace {

struct Built {
  int width, height;
};

// Only the sizes asked for last are kept; one asked again after it was dropped is built again,
// and a dropped value lives on while a caller holds it.
TEST(RecentSizeCache, KeepsTheSizesAskedForLastAndFreesTheRest) {
  RecentSizeCache<Built> cache(2);
  int builds = 0;
  const auto get = [&](int w, int h) {
    return cache.Get(w, h, [&] {
      ++builds;
      return std::make_shared<const Built>(Built{w, h});
    });
  };
  const std::weak_ptr<const Built> first = get(10, 20);
  std::shared_ptr<const Built> held = get(30, 40);
  EXPECT_EQ(get(10, 20).get(), first.lock().get()) << "kept";
  EXPECT_EQ(builds, 2);
  const std::weak_ptr<const Built> second = held;
  get(50, 60);  // drops 30 x 40, asked for before 10 x 20
  EXPECT_EQ(cache.KeptSizes(), 2u);
  EXPECT_FALSE(second.expired()) << "a caller still holds it";
  held.reset();
  EXPECT_TRUE(second.expired()) << "dropped from the cache, it goes with its last holder";
  EXPECT_FALSE(first.expired());
  const std::shared_ptr<const Built> again = get(30, 40);
  EXPECT_EQ(builds, 4);
  EXPECT_EQ(again->width, 30);
  EXPECT_TRUE(first.expired()) << "10 x 20 was the least recent";
}

// Callers of one size share one build, waiting for it; a build that throws gives null to all.
TEST(RecentSizeCache, OneBuildPerSizeAndFailuresGiveNull) {
  RecentSizeCache<Built> cache(1);
  std::atomic<int> builds{0};
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<const Built>> got(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      got[t] = cache.Get(7, 8, [&] {
        ++builds;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::make_shared<const Built>(Built{7, 8});
      });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& value : got) EXPECT_EQ(value.get(), got[0].get());
  EXPECT_EQ(cache.Get(9, 9, []() -> std::shared_ptr<const Built> { throw std::runtime_error("no memory"); }), nullptr);
}

}  // namespace

}  // namespace tessen
