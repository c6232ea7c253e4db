// The build tree's bundles, for the tests. Kept apart from the hosting code so that
// nothing the render tool links holds a path of the build machine.

#include "PluginHost.h"

namespace vorlune
{
juce::File builtBundle() { return juce::File (VORLUNE_BUILT_BUNDLE); }
juce::File builtLv2Bundle() { return juce::File (VORLUNE_BUILT_LV2_BUNDLE); }
} // namespace vorlune
