#include <gtest/gtest.h>
TEST(HSTargetAdapterTest, Placeholder) {}
