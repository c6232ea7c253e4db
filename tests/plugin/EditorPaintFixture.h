#pragma once

#include "editor/EditorPainting.h"

#include <cmath>

// The editor's layout at its fixed size of 900 x 706, as its resized() places it.
namespace painttest
{
inline constexpr int kEditorWidth = 900;
inline constexpr int kEditorHeight = 706;

inline vorlune::PaintLayout editorLayout()
{
    vorlune::PaintLayout layout;
    layout.width = kEditorWidth;
    layout.height = kEditorHeight;
    layout.sectionBounds = { { { 14, 88, 872, 150 }, { 14, 246, 497, 150 }, { 519, 246, 367, 150 },
                               { 14, 404, 488, 140 }, { 510, 404, 376, 140 }, { 14, 552, 872, 140 } } };
    layout.headerBounds = { 0, 0, kEditorWidth, 82 };
    layout.meterBounds = { 716, 31, 170, 30 };
    layout.visualBounds = { 698, 590, 172, 88 };
    return layout;
}

// A ring filled with a sine of one period every 32 pushes, as a lively trace.
inline void fillWithSine (vorlune::ScopeRing& ring, float amplitude)
{
    for (int i = 0; i < vorlune::ScopeRing::kSize; ++i)
        ring.push (amplitude * std::sin ((float) i * juce::MathConstants<float>::twoPi / 32.0f));
}
} // namespace painttest
