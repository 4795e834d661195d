/*
 * Checks which listeners an emit reaches when receivers, connections or the signal itself go away
 * around it or during it. Listeners count into locals captured by reference, and emit calls them
 * before it returns, so the expectations can follow it directly. Receivers are bare Objects: their
 * lifetime is what keeps a bound connection live.
 */
#include "engine/core/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv {
namespace {

struct Receiver : Object {
  int calls = 0;
};

TEST(Signal, CallsConnectionsInOrderWithValues) {
  Signal<int, std::string> changed;
  Receiver a, b;
  std::vector<std::string> seen;
  changed.connect(a, [&](int n, const std::string& s) { seen.push_back("a" + std::to_string(n) + s); });
  changed.connect(b, [&](int n, const std::string& s) { seen.push_back("b" + std::to_string(n) + s); });
  changed.emit(7, "x");
  EXPECT_EQ(seen, (std::vector<std::string>{"a7x", "b7x"}));
}

TEST(Signal, FreedReceiverIsNotCalled) {
  Signal<> pressed;
  auto receiver = std::make_unique<Receiver>();
  Receiver* raw = receiver.get();
  int calls = 0;
  pressed.connect(*raw, [&] { ++calls; });
  pressed.emit();
  receiver.reset();
  pressed.emit();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pressed.connection_count(), 0);
}

TEST(Signal, ReceiverFreedByAnEarlierListenerDuringEmitIsSkipped) {
  Signal<> pressed;
  auto second = std::make_unique<Receiver>();
  Receiver first;
  int second_calls = 0;
  // Slots run in connection order, so this frees the second receiver before the loop tests whether
  // its slot is live.
  pressed.connect(first, [&] { second.reset(); });
  pressed.connect(*second, [&] { ++second_calls; });
  pressed.emit();
  EXPECT_EQ(second_calls, 0);
}

TEST(Signal, ConnectAndDisconnectDuringEmitAreSafe) {
  Signal<> pressed;
  Receiver r;
  int late = 0, victim = 0;
  Connection victim_conn;
  pressed.connect(r, [&] {
    // emit fixed its count at 2 slots before the loop, so this third one is out of its reach. The
    // push may reallocate the vector, which is why emit holds its own reference to the running
    // slot.
    pressed.connect(r, [&] { ++late; });
    victim_conn.disconnect();
  });
  victim_conn = pressed.connect(r, [&] { ++victim; });
  pressed.emit();
  EXPECT_EQ(late, 0) << "a connection made during an emit waits for the next one";
  EXPECT_EQ(victim, 0) << "a connection cut during an emit is skipped at once";
  // This emit runs the late listener made by the first one and connects another that waits in
  // turn, so late is 1 and not 2.
  pressed.emit();
  EXPECT_EQ(late, 1);
  EXPECT_FALSE(victim_conn.is_connected());
}

TEST(Signal, SignalDestroyedByItsListenerDuringEmit) {
  auto owner = std::make_unique<Signal<int>>();
  Receiver r;
  int after = 0;
  // Destroys the signal while its emit is on the stack; the state reference held there also keeps
  // this running lambda alive.
  owner->connect(r, [&](int) { owner.reset(); });
  owner->connect(r, [&](int) { ++after; });
  owner->emit(1);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(after, 1) << "listeners of the emit in progress still run from the kept state";
}

TEST(Signal, DisconnectByReceiver) {
  Signal<> pressed;
  Receiver a, b;
  int calls = 0;
  pressed.connect(a, [&] { calls += 1; });
  pressed.connect(b, [&] { calls += 10; });
  pressed.disconnect(a);
  pressed.emit();
  EXPECT_EQ(calls, 10);
}

TEST(Signal, ConnectOnceHearsOnlyTheNextEmit) {
  Signal<int> changed;
  Receiver r;
  std::vector<int> seen;
  Connection once = changed.connect_once(r, [&](int n) {
    seen.push_back(n);
    changed.emit(n + 1);  // an emit from inside the listener must not reach it again
  });
  int every = 0;
  changed.connect(r, [&](int) { ++every; });
  EXPECT_TRUE(once.is_connected());
  changed.emit(1);
  changed.emit(5);
  EXPECT_EQ(seen, std::vector<int>{1});
  // emit(1) calls the once listener, whose nested emit(2) gives the first count; the outer emit
  // then gives the second and emit(5) the third.
  EXPECT_EQ(every, 3) << "the other listener hears the nested emit and the later one";
  EXPECT_FALSE(once.is_connected());
  EXPECT_EQ(changed.connection_count(), 1);
}

TEST(Signal, ConnectOnceDiesWithItsReceiverOrADisconnect) {
  Signal<> pressed;
  auto gone = std::make_unique<Receiver>();
  Receiver kept;
  int calls = 0;
  pressed.connect_once(*gone, [&] { calls += 1; });
  pressed.connect_once(kept, [&] { calls += 10; }).disconnect();
  gone.reset();
  pressed.emit();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(pressed.connection_count(), 0);
}

}  // namespace
}  // namespace qv
