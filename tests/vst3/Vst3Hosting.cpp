// The framework's VST3 hosting, compiled into the VST3 host test alone (which
// sets JUCE_PLUGINHOST_VST3): the shared code hosts no plug-ins, so its copy
// of the audio-processors module leaves this part out. The rest of the module
// comes from the shared code, compiled from the same headers.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if ! JUCE_PLUGINHOST_VST3
 #error "this file needs JUCE_PLUGINHOST_VST3=1"
#endif

// What the module's own source file sets up before its VST3 part.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress

#include <juce_audio_processors/utilities/juce_FlagCache.h>

namespace juce
{
template <typename Callback>
void callOnMessageThread (Callback&& callback)
{
    if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
    {
        callback();
        return;
    }

    WaitableEvent completionEvent;
    MessageManager::callAsync ([&callback, &completionEvent]
                               {
                                   callback();
                                   completionEvent.signal();
                               });
    completionEvent.wait();
}
} // namespace juce

#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
