#pragma once

#include <juce_graphics/juce_graphics.h>

// One of the twinkling stars drawn over the night scene.
struct Star
{
    float x = 0.0f, y = 0.0f; // pixels, on the 4-pixel grid
    float phase = 0.0f;       // radians
    float speed = 0.0f;
    float brightness = 0.0f;  // 0.55 .. 1
    int sizeClass = 0;        // 0 small, 1 medium, 2 large
    juce::uint32 colour = 0;  // ARGB
};

// The one shooting star; the editor's timer moves it, painting only reads it.
struct ShootingStar
{
    static constexpr float firstCountdownSeconds = 3.0f;

    float x = 0.0f, y = 0.0f;   // pixels
    float vx = 0.0f, vy = 0.0f; // pixels per second
    bool active = false;
    float countdown = firstCountdownSeconds; // motion-scaled seconds until the next one
};
