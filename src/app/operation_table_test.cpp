/*
 * Checks the operation table's shape: distinct switch names, forms that begin with their switch,
 * both callbacks present, lookup that ignores case, and that each operation refuses an empty scan,
 * reporting its form.
 */
#include "app/operation_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessen {

namespace {

TEST(Operations, EachRowIsFoundByItsSwitchAndItsFormBeginsWithIt) {
  std::set<std::string> names;
  for (const Operation& op : Operations()) {
    EXPECT_TRUE(names.insert(op.name).second) << op.name << " twice";
    EXPECT_EQ(std::string(op.form).rfind(op.name, 0), 0u) << op.form;
    ASSERT_NE(op.scan, nullptr) << op.name;
    ASSERT_NE(op.run, nullptr) << op.name;
    std::string upper = op.name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The upper-cased switch must find this very row, by address, not an equal row elsewhere.
    EXPECT_EQ(FindOperation(upper), &op) << upper;
  }
  EXPECT_EQ(FindOperation("/bgcolor"), nullptr);  // a public switch that sets values only
  EXPECT_EQ(FindOperation(""), nullptr);
}

TEST(Operations, ScanningAValuelessSwitchRefusesWithItsForm) {
  const std::vector<std::string> none;
  for (const Operation& op : Operations()) {
    // The tail-ending row reports its own messages, and /maketerminal reads no values, so an empty
    // scan passes for it.
    if (op.endsScan || std::string(op.name) == "/maketerminal") continue;  // their own messages / no values
    ArgumentScanner in(none);
    CommandLineSettings s;
    EXPECT_FALSE(op.scan(in, op, s)) << op.name;
    EXPECT_EQ(in.error, op.form) << op.name;
  }
}

}  // namespace

}  // namespace tessen
