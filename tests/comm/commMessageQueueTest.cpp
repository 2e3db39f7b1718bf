/*
 * Checks the outgoing message queue and the receive buffer kept beside it, on one thread. Each
 * test builds its own queue, fills it with short messages from messageOf, and then compares sizes,
 * return values or copied bytes. The front message is treated as the one in flight, so the
 * duplicate check, the waiting state and popFront all turn on which message is at the front.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "commMessageQueue.h"

namespace {

messageBuffer_t messageOf(std::initializer_list<uint8_t> bytes) {
  messageBuffer_t message(64);
  for (uint8_t b : bytes) message.appendByte(b);
  return message;
}

TEST(CommMessageQueue, AnEqualMessageBehindTheFirstIsNotQueuedTwice) {
  commMessageQueue_t queue{qvplatform::sharedCriticalSection_t()};
  EXPECT_FALSE(queue.add(messageOf({1, 1})));
  EXPECT_FALSE(queue.add(messageOf({1, 12})));
  // True reports that an equal message already waits behind the front. Nothing is added, so the
  // size stays at 2.
  EXPECT_TRUE(queue.add(messageOf({1, 12})));
  EXPECT_EQ(queue.size(), 2u);
  // Equal only to the first (the one in flight): queued again.
  EXPECT_FALSE(queue.add(messageOf({1, 1})));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_TRUE(queue.containsQueued(messageOf({1, 1})));
  // A different length or other bytes make another message.
  EXPECT_FALSE(queue.add(messageOf({1, 12, 0})));
  EXPECT_FALSE(queue.add(messageOf({1, 13})));
  EXPECT_EQ(queue.size(), 5u);
}

TEST(CommMessageQueue, AMessageAppendedGoesBehindAnEqualOneThatWaits) {
  commMessageQueue_t queue{qvplatform::sharedCriticalSection_t()};
  queue.add(messageOf({1, 1}));
  queue.add(messageOf({1, 9}));
  queue.add(messageOf({3, 112, 7, 7}));
  // Unlike add, append does not look for an equal message. The second {1, 9} goes in at the end,
  // giving the codes 1, 9, 112, 9.
  queue.append(messageOf({1, 9}));
  ASSERT_EQ(queue.size(), 4u);
  std::vector<uint8_t> codes;
  messageBuffer_t out(64);
  while (!queue.isEmpty()) {
    queue.front(out);
    codes.push_back(out.getData()[1]);
    queue.popFront();
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{1, 9, 112, 9}));
}

TEST(CommMessageQueue, MessagesOfOtherKindsAreNotEqual) {
  commMessageQueue_t queue{qvplatform::sharedCriticalSection_t()};
  queue.add(messageOf({1, 4}));
  queue.add(messageOf({1, 12}));
  for (int kind : {1, 2}) {
    messageBuffer_t other = messageOf({1, 12});
    // The bytes stay equal to the queued {1, 12}; one kind field alone makes the message
    // different.
    if (kind == 1) other.setKind1(3);
    if (kind == 2) other.setKind2(3);
    EXPECT_FALSE(sameMessage(other, messageOf({1, 12}))) << kind;
    EXPECT_FALSE(queue.add(other)) << kind;
  }
  // Two messages from the start plus one for each kind. The second of these also differs from the
  // first, which is already queued.
  EXPECT_EQ(queue.size(), 4u);
}

TEST(CommMessageQueue, FrontOfAWaitingQueueCopiesButSaysNotNow) {
  commMessageQueue_t queue{qvplatform::sharedCriticalSection_t()};
  messageBuffer_t out(64);
  EXPECT_FALSE(queue.front(out));
  EXPECT_FALSE(queue.hasMessageToSend());

  queue.add(messageOf({2, 5, 9}));
  queue.add(messageOf({1, 1}));
  EXPECT_TRUE(queue.front(out));
  EXPECT_TRUE(sameMessage(out, messageOf({2, 5, 9})));
  EXPECT_TRUE(queue.hasMessageToSend());

  queue.setWaiting();
  messageBuffer_t again(64);
  EXPECT_FALSE(queue.front(again));
  // The copy is made even though front returned false, so the result has to be read as "may be
  // sent now", not as "out was filled".
  EXPECT_TRUE(sameMessage(again, messageOf({2, 5, 9})));
  EXPECT_FALSE(queue.hasMessageToSend());

  // Removing the front message also ends the waiting state, which makes the next message sendable
  // at once.
  queue.popFront();
  EXPECT_FALSE(queue.isWaiting());
  EXPECT_TRUE(queue.front(out));
  EXPECT_TRUE(sameMessage(out, messageOf({1, 1})));

  queue.setWaiting();
  queue.clear();
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_FALSE(queue.isWaiting());
  // Popping an empty queue has no effect.
  queue.popFront();
  EXPECT_TRUE(queue.isEmpty());
}

TEST(CommMessageQueue, ReceiveBufferKeepsNoMoreThanItsCapacity) {
  commMessageQueue_t queue{qvplatform::sharedCriticalSection_t()};
  messageBuffer_t out(64);
  queue.setReceiveBufferSize(4);
  messageBuffer_t longReply(16);
  for (uint8_t b = 1; b <= 10; ++b) longReply.appendByte(b);
  queue.setReceived(longReply);
  queue.getLastReceived(out);
  EXPECT_TRUE(sameMessage(out, messageOf({1, 2, 3, 4})));

  // Setting the size again drops the reply held so far, hence the length of 0 below.
  queue.setReceiveBufferSize(64);
  queue.getLastReceived(out);
  EXPECT_EQ(out.getLength(), 0);
}

}  // namespace
