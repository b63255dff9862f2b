#include "state/DocumentsFolder.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shlobj.h>
#endif

juce::File findSharedDocumentsFolder()
{
   #if JUCE_WINDOWS
    constexpr int commonDocumentsFolder = 46; // CSIDL_COMMON_DOCUMENTS
    WCHAR path[MAX_PATH + 256] = {};

    if (SHGetSpecialFolderPathW (nullptr, path, commonDocumentsFolder, FALSE))
        return juce::File (juce::String (path));

    return {};
   #else
    // On Linux the framework reads the XDG user-dirs file, defaulting to ~/Documents,
    // which need not exist; the home folder is the next best place to start.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (documents.isDirectory())
        return documents;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return home.isDirectory() ? home : juce::File();
   #endif
}

juce::File findFactoryPresetsFolder (const juce::File& binary)
{
    const auto beside = binary.getSiblingFile ("presets");
    if (beside.isDirectory())
        return beside;

    // A VST3 bundle keeps its binary in Contents/<architecture>-linux and
    // carries its presets in Contents/Resources, wherever the bundle is put.
    const auto inBundle = binary.getParentDirectory().getSiblingFile ("Resources").getChildFile ("presets");
    if (inBundle.isDirectory())
        return inBundle;

    const auto installed = binary.getParentDirectory().getSiblingFile ("share").getChildFile ("tavrix/presets");
    return installed.isDirectory() ? installed : juce::File();
}
