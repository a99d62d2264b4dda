// The engine's one random generator: the classic linear congruential formula
// with results 0 to 32767, shared by every caller, seedable like srand.
#pragma once

constexpr int ZRAND_MAX = 0x7FFF;

int ZRand();                 // the next value, 0 to ZRAND_MAX
void ZSRand(unsigned seed);  // restarts the sequence from the seed (the start-up state is seed 1)
void ZRandSkip(unsigned long long count); // moves the sequence on as count calls of ZRand would, in log(count) steps
