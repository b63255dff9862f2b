#pragma once

#include <juce_core/juce_core.h>

// The folder the preset dialogs open in first: the Documents folder shared by
// all users where the platform has one (Windows), else the user's Documents
// folder, else the home folder. Returns an empty File when none can be found.
juce::File findSharedDocumentsFolder();
