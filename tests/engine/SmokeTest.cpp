/*
 * Passes if constructing an engine and preparing it at 48 kHz for two channels completes.
 */
#include "SoundEngine.h"
#include <gtest/gtest.h>
TEST (Smoke, Runs) { vorlune::SoundEngine e; e.prepare (48000.0, 2); }
