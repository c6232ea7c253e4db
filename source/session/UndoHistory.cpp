/*
 * Keeps the steps in a deque, with done counting those before the cursor; undo and redo only move
 * it and return the step for the caller to apply.
 */
#include "UndoHistory.h"

namespace vorlune
{
void UndoHistory::push (UndoStep step)
{
    // With 5 steps and done 3, a push drops the last two and ends with 4 steps, all done.
    steps.erase (steps.begin() + static_cast<std::ptrdiff_t> (done), steps.end());
    steps.push_back (std::move (step));
    if (steps.size() > capacity)
        steps.pop_front();
    done = steps.size();
}

void UndoHistory::clear()
{
    steps.clear();
    done = 0;
}

const UndoStep* UndoHistory::nextUndo() const { return done > 0 ? &steps[done - 1] : nullptr; }
const UndoStep* UndoHistory::nextRedo() const { return done < steps.size() ? &steps[done] : nullptr; }

const UndoStep* UndoHistory::undo()
{
    const auto* step = nextUndo();
    if (step != nullptr)
        --done;
    return step;
}

const UndoStep* UndoHistory::redo()
{
    const auto* step = nextRedo();
    if (step != nullptr)
        ++done;
    return step;
}
} // namespace vorlune
