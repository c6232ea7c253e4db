#pragma once

#include "PluginProcessor.h"
#include "editor/EditorPainting.h"
#include "editor/PluginEditor.h"

#include <cmath>

namespace painttest
{
inline constexpr int kEditorWidth = QelEditor::editorWidth;
inline constexpr int kEditorHeight = QelEditor::editorHeight;

// The layout that the editor's own resized() produces, taken from one editor.
inline vorlune::PaintLayout editorLayout()
{
    static const auto layout = [] {
        QelProcessor processor;
        const QelEditor editor (processor);
        return editor.getPaintLayout();
    }();
    return layout;
}

// A ring filled with a sine of one period every 32 pushes, as a lively trace.
inline void fillWithSine (vorlune::ScopeRing& ring, float amplitude)
{
    for (int i = 0; i < vorlune::ScopeRing::kSize; ++i)
        ring.push (amplitude * std::sin ((float) i * juce::MathConstants<float>::twoPi / 32.0f));
}
} // namespace painttest
