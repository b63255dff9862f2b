// tavrix-lv2-presets: puts the factory presets into the LV2 bundle. Each state
// block becomes an LV2 preset: a Turtle file under presets/ holding the block
// as the plug-in stores its state and the plain value of every parameter of
// the sound for its control port (so a host's controls move when it loads the
// preset, and those of the player's setup stay where they are), announced
// with its label in the bundle's manifest so hosts list it. The state block
// itself is copied beside it, where the plug-in's Load dialog finds it.
//
//     tavrix-lv2-presets BUNDLE_FOLDER "Fat Bass.xml" ...
//
// The label is the file name without its extension. Run after the framework
// has written the manifest; running it again replaces the presets it added.

#include "state/FileWriting.h"
#include "state/PresetFile.h"
#include "host/VornAudioProcessor.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace
{
const juce::String pluginUri { JucePlugin_LV2URI };

// The wrapper keeps the whole state block, in the framework's text encoding,
// under this key.
const juce::String stateKey { pluginUri + ":StateString" };

const juce::String presetUriBase { "https://tavrix.audio/presets/" };

// Everything from this line to the end of the manifest is ours.
const juce::String manifestMarker { "# Factory presets, added by tavrix-lv2-presets" };

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// "Fat Bass" -> "fat-bass": the preset's name in its URI and file name.
juce::String slugOf (const juce::String& label)
{
    juce::String slug;

    for (auto c : label.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            slug += juce::String::charToString (c);
        else if (slug.isNotEmpty() && ! slug.endsWithChar ('-'))
            slug += "-";
    }

    return slug.trimCharactersAtEnd ("-");
}

struct PortValue
{
    juce::String symbol, value;
};

struct Preset
{
    juce::String label, slug;
    juce::MemoryBlock block;
    std::vector<PortValue> ports;
};

// A plain value as a Turtle decimal, which hosts read as a float (some take
// no other type for a port): nine significant digits keep a float exact.
juce::String turtleNumber (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    const juce::String result (text);
    return result.containsAnyOf (".e") ? result : result + ".0";
}

bool isPortSymbol (const juce::String& id)
{
    return id.isNotEmpty() && ! juce::CharacterFunctions::isDigit (id[0])
           && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// The values the plug-in's ports take from this state block: what the
// processor holds after loading it. The player's setup has no value in a
// preset, so a host's preset load leaves those ports where the player put them.
juce::String readPortValues (Preset& preset)
{
    VornAudioProcessor processor;
    processor.setStateInformation (preset.block.getData(), (int) preset.block.getSize());

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || ! isPortSymbol (ranged->getParameterID()))
            return "a parameter has no ID usable as a port symbol";

        if (ParameterLayout::isPlayerSetup (ranged->getParameterID()))
            continue;

        const auto plain = ranged->convertFrom0to1 (ranged->getValue());

        if (! std::isfinite (plain))
            return "parameter " + ranged->getParameterID() + " has no finite value";

        preset.ports.push_back ({ ranged->getParameterID(), turtleNumber (plain) });
    }

    return {};
}

juce::String presetTurtle (const Preset& preset)
{
    juce::String ports;

    for (const auto& port : preset.ports)
        ports << (ports.isEmpty() ? "" : " , ") << "[\n"
              << "\t\tlv2:symbol " << turtleString (port.symbol) << " ;\n"
              << "\t\tpset:value " << port.value << "\n"
              << "\t]";

    return "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "\n"
           "<" + stateKey + ">\n"
           "\ta rdf:Property ;\n"
           "\trdfs:label \"Tavrix state\" ;\n"
           "\trdfs:comment \"The synthesiser's whole state block, in the framework's text encoding.\" .\n"
           "\n"
           "<" + presetUriBase + preset.slug + ">\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\trdfs:label " + turtleString (preset.label) + " ;\n"
           "\tlv2:port " + ports + " ;\n"
           "\tstate:state [\n"
           "\t\t<" + stateKey + "> " + turtleString (preset.block.toBase64Encoding()) + "\n"
           "\t] .\n";
}

juce::String manifestEntry (const Preset& preset)
{
    return "<" + presetUriBase + preset.slug + ">\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\trdfs:label " + turtleString (preset.label) + " ;\n"
           "\trdfs:seeAlso <presets/" + preset.slug + ".ttl> .\n\n";
}

bool writeText (const juce::File& file, const juce::String& text)
{
    const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return writeFileAtomically (file, bytes);
}

// Returns the problem, or an empty string when all went well.
juce::String run (const juce::StringArray& args)
{
    if (args.size() < 2)
        return "usage: tavrix-lv2-presets BUNDLE_FOLDER PRESET.xml...";

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");

    if (! manifestFile.existsAsFile())
        return "no manifest.ttl in " + bundle.getFullPathName();

    // Everything is read and checked before anything is written.
    std::vector<Preset> presets;
    juce::StringArray slugs;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
        Preset preset { file.getFileNameWithoutExtension(), slugOf (file.getFileNameWithoutExtension()), {}, {} };

        const auto read = PresetFile::read (file, preset.block);

        if (read == PresetFile::Outcome::cannotRead)
            return "cannot read " + file.getFullPathName();

        if (read == PresetFile::Outcome::tooLarge)
            return file.getFullPathName() + " is too large to be a Tavrix preset";

        if (VornAudioProcessor::parseStateBlock (preset.block.getData(), (int) preset.block.getSize()) == nullptr)
            return file.getFullPathName() + " is not a Tavrix preset";

        if (preset.slug.isEmpty() || slugs.contains (preset.slug))
            return "the name of " + file.getFullPathName() + " does not give a URI of its own";

        if (const auto problem = readPortValues (preset); problem.isNotEmpty())
            return file.getFullPathName() + ": " + problem;

        slugs.add (preset.slug);
        presets.push_back (std::move (preset));
    }

    auto manifest = manifestFile.loadFileAsString();
    if (manifest.contains (manifestMarker))
        manifest = manifest.upToFirstOccurrenceOf (manifestMarker, false, false);

    manifest = manifest.trimEnd() + "\n\n" + manifestMarker + "\n\n";

    const auto folder = bundle.getChildFile ("presets");
    folder.deleteRecursively(); // presets removed from the sources leave no trace
    if (! folder.createDirectory())
        return "cannot create " + folder.getFullPathName();

    for (const auto& preset : presets)
    {
        manifest << manifestEntry (preset);

        const auto turtle = folder.getChildFile (preset.slug + ".ttl");
        const auto block = folder.getChildFile (preset.label + ".xml");

        if (! writeText (turtle, presetTurtle (preset)) || ! writeFileAtomically (block, preset.block))
            return "cannot write into " + folder.getFullPathName();
    }

    if (! writeText (manifestFile, manifest))
        return "cannot write " + manifestFile.getFullPathName();

    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework; // the parameter tree needs a message manager

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (const auto problem = run (args); problem.isNotEmpty())
    {
        std::cerr << "tavrix-lv2-presets: " << problem << std::endl;
        return 1;
    }

    return 0;
}
