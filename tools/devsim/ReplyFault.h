#pragma once

// How a simulated device misbehaves in one kind of reply; the defaults answer normally. Shared by
// the simulator, which reads it from its configuration, and the tests' bed, which writes it.
struct TReplyFault
{
    bool silent = false;
    int delayMs = 0;
    int length = -1; // -1: the reply's own length (30 or 130); 0: a zero-length datagram
    int count = 1;
};
