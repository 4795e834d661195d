/*
 * Feeds the gate explicit times instead of a real clock, so every refill can be worked out by
 * hand.
 */
#include "kit/party/say_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace qavrin {
namespace {

TEST(SayGate, LetsABurstThroughThenOnePerRefill) {
  SayGate gate;
  const struct {
    double at_s;
    bool shown;
  } taps[] = {
      {0.0, true},  {0.1, true},  {0.2, false}, {0.3, false},   // the burst, then a fast child is held back
      {1.7, true},                                              // one refilled
      {1.8, false}, {10.0, true}, {10.0, true}, {10.0, false},  // a long pause gives the burst back, no more
  };
  // By 0.3 the bucket holds 0.3 / 1.5 = 0.2 token; 1.4 s more adds 0.93, so the tap at 1.7 passes
  // and leaves 0.13, too little at 1.8.
  for (const auto& t : taps)
    EXPECT_EQ(gate.allow("p1", t.at_s), t.shown) << "at " << t.at_s;
}

TEST(SayGate, CountsEachSenderApart) {
  SayGate gate;
  EXPECT_TRUE(gate.allow("a", 0));
  EXPECT_TRUE(gate.allow("a", 0));
  EXPECT_FALSE(gate.allow("a", 0));
  EXPECT_TRUE(gate.allow("b", 0)) << "another child is not held back by the first";
}

TEST(SayGate, StaysBoundedAndRefusesOddInput) {
  SayGate gate;
  for (int i = 0; i < 100; ++i)
    gate.allow("p" + std::to_string(i), i);
  EXPECT_EQ(gate.senders(), SayGate::MAX_SENDERS);
  EXPECT_FALSE(gate.allow(std::string(SayGate::MAX_ID + 1, 'x'), 200));

  SayGate back;
  EXPECT_TRUE(back.allow("a", 100));
  EXPECT_TRUE(back.allow("a", 100));
  EXPECT_FALSE(back.allow("a", 0)) << "a clock that steps back refills nothing";
  // The call at 0 left at_s at 100, so only 0.5 / 1.5 = 0.33 token has come back.
  EXPECT_FALSE(back.allow("a", 100.5));
}

}  // namespace
}  // namespace qavrin
