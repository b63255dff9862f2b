#pragma once

#include <juce_core/juce_core.h>

// The folder the preset dialogs open in first: the Documents folder shared by
// all users where the platform has one (Windows), else the user's Documents
// folder, else the home folder. Returns an empty File when none can be found.
juce::File findSharedDocumentsFolder();

// The factory presets that come with this binary (the app or the plug-in's
// shared library): a "presets" folder beside it (the LV2 bundle, or the app in
// the build folder), else Contents/Resources/presets of the VST3 bundle it sits
// in, else ../share/tavrix/presets (the installed app). An empty File when
// there is none.
juce::File findFactoryPresetsFolder (const juce::File& binary);
