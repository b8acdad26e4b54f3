/*
 * Checks that a new FakeEnv builds and reports zero sleeps.
 */
#include <gtest/gtest.h>
#include "platform/env/fake_env.h"
TEST(Smoke, Builds) { zq::env::FakeEnv e; EXPECT_EQ(e.sleeps(), 0); }
