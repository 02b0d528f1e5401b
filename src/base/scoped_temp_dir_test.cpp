/*
 * Checks that two ScopedTempDir objects get distinct prefixed folders directly under the temporary
 * folder, and that leaving scope removes a folder with its nested contents.
 */
#include "base/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tessen {

namespace fs = std::filesystem;

TEST(ScopedTempDir, MakesItsOwnFolderAndTakesEverythingInItAway) {
  // Keeps the path beyond the scope so its removal can be checked.
  fs::path kept;
  {
    const ScopedTempDir first("tessen_scoped_");
    const ScopedTempDir second("tessen_scoped_");
    kept = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(fs::is_directory(first.path()));
    EXPECT_EQ(first.path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(first.path().filename().string().rfind("tessen_scoped_", 0), 0u);
    EXPECT_EQ(first.Path("a/b.txt"), (first.path() / "a" / "b.txt").string());

    fs::create_directories(first.path() / "a");
    std::ofstream(first.Path("a/b.txt")) << "x";
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace tessen
