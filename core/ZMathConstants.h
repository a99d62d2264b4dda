// The engine's own angle constants. They are slightly below the exact values
// and are kept so that angles, yaw corrections and degree conversions give the
// same floats everywhere.
#pragma once

constexpr float ZPi = 3.141589f;             // bits 0x40490FCB
constexpr float ZHalfPi = 1.5707945f;        // pi / 2 as the engine uses it
constexpr float ZTwoPi = 6.283178f;          // 2 pi as the engine uses it
constexpr float ZDegreesToRadians = 0.017453272f; // bits 0x3C8EFA2A
