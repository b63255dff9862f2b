// The LV2 plug-in as a host meets it: Debian's lilv loads the bundle from its
// folder, instantiates the plug-in with the features hosts give, and talks to
// it through its ports only: a control port per parameter, MIDI and patch
// messages in, audio and patch messages out, state through the LV2 state
// interface. The plug-in's answers to patch:Get show its own values.

#include "support/Lv2Bundle.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include "lv2/ParentWindow.h"
#include "support/AllocationCounter.h"
#include "support/SquareLfoTurns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr const char* pluginUri = TAVRIX_LV2_URI;
// A parameter's patch property URI is this prefix followed by its port symbol. writeInputEvents
// puts the prefix on and readOutputEvents cuts it off.
const std::string parameterPrefix = std::string (pluginUri) + ":";
constexpr int testNote = 57; // A3: 220 Hz at the 8' octave

// urid:map and urid:unmap, as hosts provide them.
class UridMap
{
public:
    // Both features carry this object's address as their handle, so it must stay where it is for
    // as long as a plug-in or panel may call them. The lambdas capture nothing, which lets them
    // convert to the C function pointers LV2 asks for.
    UridMap()
    {
        mapFeatureData = { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
        unmapFeatureData = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->unmap (urid); } };
    }

    // A URID is the URI's place in the list plus one, because LV2 reserves 0 for "no URID": the
    // first URI gets 1, and asking again gives 1 again. Entries are never removed, so a number
    // keeps its meaning for the life of the map. The lock covers calls from several threads.
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto it = std::find (uris.begin(), uris.end(), uri);
        if (it != uris.end())
            return static_cast<LV2_URID> (it - uris.begin()) + 1;

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // URID 1 is uris[0]. Zero and numbers not handed out yet give nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeatureData;
    LV2_URID_Unmap unmapFeatureData;

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

// One lilv world holding the bundle, shared by every test.
struct Bundle
{
    Bundle()
    {
        world = lilv_world_new();
        plugin = loadPluginFromBundle (world, TAVRIX_LV2_BUNDLE "/", pluginUri);

        if (plugin != nullptr)
            lilv_plugin_get_num_ports (plugin); // loads the plug-in's data files
    }

    ~Bundle() { lilv_world_free (world); }

    // The caller owns the node and has to free it.
    LilvNode* node (const char* uri) { return lilv_new_uri (world, uri); }

    // The first value of a property, or nullptr.
    LilvNode* get (const LilvNode* subject, const char* predicate)
    {
        LilvNode* p = node (predicate);
        LilvNode* value = lilv_world_get (world, subject, p, nullptr);
        lilv_node_free (p);
        // The value is a new node, which the caller frees. lilv_node_free accepts nullptr, so a
        // missing value needs no special case there.
        return value;
    }

    // Collects what the bundle marks as patch:writable on the plug-in. The URI strings belong to
    // the nodes, so they are copied into the result before the nodes are freed.
    std::vector<std::string> writableParameters()
    {
        std::vector<std::string> result;
        LilvNode* pluginNode = node (pluginUri);
        LilvNode* writable = node (LV2_PATCH__writable);
        LilvNodes* nodes = lilv_world_find_nodes (world, pluginNode, writable, nullptr);

        LILV_FOREACH (nodes, i, nodes)
            result.emplace_back (lilv_node_as_uri (lilv_nodes_get (nodes, i)));

        lilv_nodes_free (nodes);
        lilv_node_free (writable);
        lilv_node_free (pluginNode);
        return result;
    }

    // The parameters' control input ports: every control input port but the
    // two the host drives itself (free-wheeling and enabled).
    std::vector<const LilvPort*> parameterPorts()
    {
        std::vector<const LilvPort*> result;
        LilvNode* input = node (LV2_CORE__InputPort);
        LilvNode* control = node (LV2_CORE__ControlPort);

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            // Audio and atom ports drop out through the class tests, and the two host-driven ports
            // by symbol. The result stays in port index order, and its pointers belong to the
            // plug-in's description, so nobody frees them.
            if (lilv_port_is_a (plugin, port, input) && lilv_port_is_a (plugin, port, control)
                && symbol != "freeWheeling" && symbol != "enabled")
                result.push_back (port);
        }

        lilv_node_free (control);
        lilv_node_free (input);
        return result;
    }

    // Returns nullptr when no port has this symbol.
    const LilvPort* port (const std::string& symbol)
    {
        LilvNode* s = lilv_new_string (world, symbol.c_str());
        const LilvPort* result = lilv_plugin_get_port_by_symbol (plugin, s);
        lilv_node_free (s);
        return result;
    }

    std::string symbol (const LilvPort* p) { return lilv_node_as_string (lilv_port_get_symbol (plugin, p)); }

    // The URI a port's property points at, or "" when it has none.
    std::string portUri (const LilvPort* p, const char* predicate)
    {
        LilvNode* n = node (predicate);
        LilvNodes* values = lilv_port_get_value (plugin, p, n);
        const LilvNode* first = values != nullptr ? lilv_nodes_get_first (values) : nullptr;
        std::string result = first != nullptr && lilv_node_is_uri (first) ? lilv_node_as_uri (first) : "";
        lilv_nodes_free (values);
        lilv_node_free (n);
        return result;
    }

    // A text or URI property of a node, or "" when it has none.
    std::string text (const char* subject, const char* predicate)
    {
        LilvNode* s = node (subject);
        LilvNode* value = get (s, predicate);
        std::string result = value == nullptr ? ""
                           : lilv_node_is_uri (value) ? lilv_node_as_uri (value) : lilv_node_as_string (value);
        lilv_node_free (value);
        lilv_node_free (s);
        return result;
    }

    bool hasProperty (const LilvPort* p, const char* property)
    {
        LilvNode* n = node (property);
        const auto result = lilv_port_has_property (plugin, p, n);
        lilv_node_free (n);
        return result;
    }

    struct Range
    {
        float defaultValue, minimum, maximum;
    };

    Range range (const LilvPort* p)
    {
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, p, &def, &min, &max);
        // A bound the bundle does not give becomes NaN, and a comparison with NaN is false, so the
        // range tests fail on it instead of passing by chance.
        const Range result { def != nullptr ? lilv_node_as_float (def) : NAN,
                             min != nullptr ? lilv_node_as_float (min) : NAN,
                             max != nullptr ? lilv_node_as_float (max) : NAN };
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);
        return result;
    }

    struct ScalePoint
    {
        std::string label;
        double value;
    };

    std::vector<ScalePoint> scalePoints (const LilvPort* p)
    {
        std::vector<ScalePoint> result;
        LilvScalePoints* points = lilv_port_get_scale_points (plugin, p);

        LILV_FOREACH (scale_points, i, points)
        {
            const LilvScalePoint* point = lilv_scale_points_get (points, i);
            result.push_back ({ lilv_node_as_string (lilv_scale_point_get_label (point)),
                                lilv_node_as_float (lilv_scale_point_get_value (point)) });
        }

        lilv_scale_points_free (points);
        // Sorted by value so that a caller can hold entry i against minimum + i, whatever order
        // lilv lists them in.
        std::sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.value < b.value; });
        return result;
    }

    // An unknown port or label records a test failure and returns -1, which is no valid index. The
    // test goes on, so further failures may follow from the same cause.
    double scalePointValue (const std::string& parameterId, const std::string& label)
    {
        if (const auto* p = port (parameterId))
            for (const auto& point : scalePoints (p))
                if (point.label == label)
                    return point.value;

        ADD_FAILURE() << parameterId << " has no scale point \"" << label << "\"";
        return -1.0;
    }

    LilvWorld* world = nullptr;
    // Owned by the world, and nullptr when the bundle has no plug-in with this URI.
    const LilvPlugin* plugin = nullptr;
};

Bundle& bundle()
{
    // Built on the first call and kept until the program ends, so it outlives the instances,
    // states and panels that the tests create as locals.
    static Bundle shared;
    return shared;
}

// A value the plug-in reported in a patch:Set message.
struct Reported
{
    std::string type; // atom type URI
    double value;
};

// One running instance of the plug-in with every port connected, driven block
// by block as a host drives it.
class Instance
{
public:
    // Prepares the features, instantiates the plug-in, connects its ports and only then activates
    // it. If instantiation fails the constructor returns early with no port connected, so a test
    // has to check isValid() before it runs anything. The audio buffers hold maxBlock samples,
    // which is therefore the longest block run() may be given.
    Instance (double rate, int maxBlock)
        : sampleRate (rate),
          maxBlockLength (maxBlock),
          audioIn ((size_t) maxBlock, 0.0f),
          audioOut { std::vector<float> ((size_t) maxBlock), std::vector<float> ((size_t) maxBlock) },
          atomIn (atomBufferWords),
          atomOut (atomBufferWords)
    {
        auto& map = urids.mapFeatureData;
        lv2_atom_forge_init (&forge, &map);

        const auto intType = urids.map (LV2_ATOM__Int);
        // Options hold pointers to the values, not copies, so they point at members that live as
        // long as the instance. The sequence size is 8192 * 8 = 65536 bytes, and the all-zero
        // entry ends the list.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        mapFeature = { LV2_URID__map, &urids.mapFeatureData };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeatureData };
        // This feature promises that block lengths stay within the two limits given in the
        // options, here 1 to maxBlock.
        boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        optionsFeature = { LV2_OPTIONS__options, options };

        instance = lilv_plugin_instantiate (bundle().plugin, sampleRate, features);
        if (instance == nullptr)
            return;

        connect ("audio_in_1", audioIn.data());
        connect ("audio_out_1", audioOut[0].data());
        connect ("audio_out_2", audioOut[1].data());
        connect ("in", atomIn.data());
        connect ("out", atomOut.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);

        // Every parameter's port, at its default as a host starts it.
        const auto ports = bundle().parameterPorts();
        // Sized before any address is handed out. The plug-in keeps a pointer to controls[i] for
        // each port, and letting the vector grow later would leave those ports pointing at freed
        // memory.
        controls.resize (ports.size());

        for (size_t i = 0; i < ports.size(); ++i)
        {
            controls[i] = bundle().range (ports[i]).defaultValue;
            controlIndex[bundle().symbol (ports[i])] = i;
            lilv_instance_connect_port (instance, lilv_port_get_index (bundle().plugin, ports[i]), &controls[i]);
        }

        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        // An instance that failed to load was never activated, so there is nothing to undo.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }

    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }

    static uint32_t portIndex (const std::string& id) { return lilv_port_get_index (bundle().plugin, bundle().port (id)); }

    // The host's value for a parameter's control port, as a host's control
    // or its automation sets it between blocks.
    void setPort (const std::string& id, float value) { controls.at (controlIndex.at (id)) = value; }
    float latencySamples() const { return latency; }
    float port (const std::string& id) const { return controls.at (controlIndex.at (id)); }

    // A host may leave a control port unconnected, and connect it later.
    void connectPort (const std::string& id, bool connected)
    {
        lilv_instance_connect_port (instance, portIndex (id), connected ? &controls.at (controlIndex.at (id)) : nullptr);
    }
    size_t numPorts() const { return controls.size(); }

    void noteOn (int note) { queueMidi ({ 0x90, (uint8_t) note, 100 }); }
    void queueController (int controller, int value) { queueMidi ({ 0xb0, (uint8_t) controller, (uint8_t) value }); }
    void noteOff (int note) { queueMidi ({ 0x80, (uint8_t) note, 0 }); }
    void sendMidi (std::vector<uint8_t> bytes) { queueMidi (std::move (bytes)); }

    // These setters send patch:Set messages and leave the host's own control values alone. After
    // setFloat ("gain", 0.8f) the port still says what it said before, which several tests rely
    // on.
    void setInt (const std::string& id, int value) { queuePatchSet (id, LV2_ATOM__Int, value); }
    void setFloat (const std::string& id, float value) { queuePatchSet (id, LV2_ATOM__Float, value); }
    void setBool (const std::string& id, bool value) { queuePatchSet (id, LV2_ATOM__Bool, value ? 1.0 : 0.0); }

    // patch:Get for one parameter, or for all of them when id is empty.
    void get (const std::string& id = {}) { queued.push_back ({ Event::patchGet, {}, id, {}, 0.0 }); }

    // A time:Position as Ardour and jalv send it when their transport moves:
    // the frame, the speed, the bar (from 0) and the beat within it, the time
    // signature and the tempo.
    struct Position
    {
        int64_t frame, bar;
        float barBeat, beatsPerMinute, speed = 1.0f;
        float beatsPerBar = 4.0f;
        int32_t beatUnit = 4;
    };

    void queuePosition (const Position& p) { positions.push_back (p); }

    // Runs whole blocks of the given length (the last one shorter) and
    // returns the left output; queued events go into the first block.
    std::vector<float> run (int numSamples, int blockLength)
    {
        std::vector<float> left;
        // Only answers from this call are kept: one that came in an earlier run is gone even if
        // the test never looked at it.
        reported.clear();

        for (int done = 0; done < numSamples; done += blockLength)
        {
            // For example, 24000 samples in blocks of 37 make 648 full blocks and a last one of
            // 24.
            const auto count = std::min (blockLength, numSamples - done);
            writeInputEvents();
            // Cleared once written, so later blocks of the same run get a sequence without events.
            queued.clear();

            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            // Before each run the host has to state how much room the output port has: a Chunk
            // whose size is the buffer less the atom header, 65536 - 8 = 65528 bytes. The plug-in
            // overwrites this header with its own sequence, so it is set again for each block.
            out->atom.type = urids.map (LV2_ATOM__Chunk);
            out->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

            {
                // The counter lives only around the plug-in's run, so the test's own vectors, maps
                // and strings are not counted.
                const AllocationCounter allocations;
                lilv_instance_run (instance, (uint32_t) count);
                allocationsInRun += allocations.count();
            }

            readOutputEvents();
            left.insert (left.end(), audioOut[0].begin(), audioOut[0].begin() + count);
            // Once the channels differ in one block this stays false, whatever later blocks hold.
            rightMatchesLeft = rightMatchesLeft && std::equal (audioOut[0].begin(), audioOut[0].begin() + count, audioOut[1].begin());
        }

        return left;
    }

    std::vector<float> run (double seconds) { return run ((int) std::ceil (seconds * sampleRate), maxBlockLength); }

    // The plug-in's state, with the ports' values as hosts save them, or
    // without, as in sessions saved before the parameters were ports.
    LilvState* saveState (bool withPortValues)
    {
        // lilv calls this for a port's value, passing the instance as self. Returning nullptr
        // leaves that port out of the saved state, and savePortValues does that for all of them at
        // once.
        const auto getValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& host = *static_cast<Instance*> (self);
            const auto it = host.controlIndex.find (symbol);
            if (! host.savePortValues || it == host.controlIndex.end())
                return nullptr;

            *size = sizeof (float);
            *type = host.urids.map (LV2_ATOM__Float);
            return &host.controls[it->second];
        };

        // Set before the call below, because the callback reads it while lilv builds the state.
        // The caller owns the returned state and frees it with lilv_state_free.
        savePortValues = withPortValues;
        return lilv_state_new_from_instance (bundle().plugin, instance, &urids.mapFeatureData, nullptr, nullptr, nullptr,
                                             nullptr, getValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    // Restores the plug-in's state and then, as hosts do, sets the ports to
    // the values the state carries (a state saved without them leaves the
    // ports as they are).
    void restoreState (const LilvState* state)
    {
        // The callback changes only the host's control values. The plug-in meets them at the next
        // run(), so a test has to run a block before it asks what the plug-in made of them.
        lilv_state_restore (state, instance,
                            [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
                            {
                                auto& host = *static_cast<Instance*> (self);
                                // Size and type are checked before the cast, since the value
                                // arrives as untyped memory.
                                if (size == sizeof (float) && type == host.urids.map (LV2_ATOM__Float))
                                    host.setPort (symbol, *static_cast<const float*> (value));
                                else
                                    ADD_FAILURE() << symbol << ": a port value that is not a float";
                            },
                            this, 0, features);
    }

    UridMap urids;
    const double sampleRate;
    std::map<std::string, Reported> reported; // by parameter ID, from the last run
    int reportCount = 0;
    bool rightMatchesLeft = true;
    long allocationsInRun = 0; // by the plug-in, inside its run()
    int otherOutputEvents = 0; // anything but objects on the output port

private:
    // A MIDI event uses only bytes. A patch event uses id, and a Set also type and value. A Get
    // with an empty id asks for all parameters.
    struct Event
    {
        enum Kind { midi, patchSet, patchGet } kind;
        std::vector<uint8_t> bytes;
        std::string id, type;
        double value;
    };

    // A missing symbol records a failure and leaves this method only; the constructor goes on with
    // the other ports.
    void connect (const char* symbol, void* data)
    {
        LilvNode* s = lilv_new_string (bundle().world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (bundle().plugin, s);
        lilv_node_free (s);
        ASSERT_NE (port, nullptr) << symbol;
        lilv_instance_connect_port (instance, lilv_port_get_index (bundle().plugin, port), data);
    }

    void queueMidi (std::vector<uint8_t> bytes) { queued.push_back ({ Event::midi, std::move (bytes), {}, {}, 0.0 }); }

    void queuePatchSet (const std::string& id, const char* type, double value)
    {
        queued.push_back ({ Event::patchSet, {}, id, type, value });
    }

    void writeInputEvents()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& event : queued)
        {
            lv2_atom_forge_frame_time (&forge, 0);

            if (event.kind == Event::midi)
            {
                lv2_atom_forge_atom (&forge, (uint32_t) event.bytes.size(), urids.map (LV2_MIDI__MidiEvent));
                lv2_atom_forge_write (&forge, event.bytes.data(), (uint32_t) event.bytes.size());
                continue;
            }

            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, urids.map (event.kind == Event::patchSet ? LV2_PATCH__Set : LV2_PATCH__Get));

            if (! event.id.empty())
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map ((parameterPrefix + event.id).c_str()));
            }

            if (event.kind == Event::patchSet)
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));

                if (event.type == LV2_ATOM__Int)
                    lv2_atom_forge_int (&forge, (int32_t) event.value);
                else if (event.type == LV2_ATOM__Bool)
                    lv2_atom_forge_bool (&forge, event.value != 0.0);
                else
                    lv2_atom_forge_float (&forge, (float) event.value);
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        for (const auto& p : positions)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, p.frame);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, p.speed);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
            lv2_atom_forge_float (&forge, p.barBeat);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
            lv2_atom_forge_long (&forge, p.bar);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
            lv2_atom_forge_int (&forge, p.beatUnit);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, p.beatsPerBar);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, p.beatsPerMinute);
            lv2_atom_forge_pop (&forge, &object);
        }

        positions.clear();
        lv2_atom_forge_pop (&forge, &sequence);
    }

    void readOutputEvents()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        const auto objectType = urids.map (LV2_ATOM__Object);
        const auto setType = urids.map (LV2_PATCH__Set);
        const auto propertyKey = urids.map (LV2_PATCH__property);
        const auto valueKey = urids.map (LV2_PATCH__value);

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            // The port is described as carrying patch messages alone.
            if (event->body.type != objectType)
            {
                ++otherOutputEvents;
                continue;
            }

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != setType)
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, propertyKey, &property, valueKey, &value, 0);

            if (property == nullptr || value == nullptr)
                continue;

            const std::string uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            const std::string type = urids.unmap (value->type);
            double number = NAN;

            if (type == LV2_ATOM__Float)
                number = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            else if (type == LV2_ATOM__Int)
                number = reinterpret_cast<const LV2_Atom_Int*> (value)->body;
            else if (type == LV2_ATOM__Bool)
                number = reinterpret_cast<const LV2_Atom_Bool*> (value)->body;

            reported[uri.substr (parameterPrefix.size())] = { type, number };
            ++reportCount;
        }
    }

    static constexpr size_t atomBufferWords = 8192; // 64 KiB

    int32_t minBlockLength = 1, maxBlockLength, sequenceSize = (int32_t) (atomBufferWords * sizeof (uint64_t));
    LV2_Options_Option options[4];
    LV2_Feature mapFeature, unmapFeature, boundedBlockFeature, optionsFeature;
    // The addresses are fixed here, while the features are filled in by the constructor before it
    // passes the list on. nullptr ends the list.
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &boundedBlockFeature, &optionsFeature, nullptr };

    LV2_Atom_Forge forge;
    std::vector<float> audioIn;
    std::vector<float> audioOut[2];
    std::vector<uint64_t> atomIn, atomOut;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<float> controls;
    std::map<std::string, size_t> controlIndex;
    bool savePortValues = false;
    std::vector<Event> queued;
    std::vector<Position> positions;
    LilvInstance* instance = nullptr;
};

//==============================================================================
// Fundamental frequency by autocorrelation: the first lag whose normalised
// correlation comes near the best one, refined between samples.
double estimatePitch (const std::vector<float>& signal, double sampleRate)
{
    // The search covers 40 to 2000 Hz: at 48 kHz that is lags 24 to 1200.
    const auto minLag = (size_t) (sampleRate / 2000.0), maxLag = (size_t) (sampleRate / 40.0);
    // Needs two of the longest periods, 2400 samples at 48 kHz. A result of 0 means that no pitch
    // was found.
    if (signal.size() < 2 * maxLag)
        return 0.0;

    // A constant offset would correlate with itself at every lag and flatten the peaks, so it is
    // taken out first.
    double mean = 0.0;
    for (auto s : signal)
        mean += s;
    mean /= (double) signal.size();

    // Limits the sum to the samples that still have a partner at the longest lag, so that short
    // and long lags are judged over the same stretch of signal.
    const auto length = signal.size() - maxLag;
    // One entry beyond maxLag, because the peak test at maxLag looks at its right neighbour.
    std::vector<double> correlation (maxLag + 2, 0.0);

    for (size_t lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0, energyA = 0.0, energyB = 0.0;
        for (size_t i = 0; i + lag < signal.size() && i < length; ++i)
        {
            const auto a = signal[i] - mean, b = signal[i + lag] - mean;
            sum += a * b;
            energyA += a * a;
            energyB += b * b;
        }
        // Dividing by both energies makes the result independent of level, at most 1. The small
        // constant turns silence into 0 instead of 0 / 0.
        correlation[lag] = sum / std::sqrt (energyA * energyB + 1e-30);
    }

    // The extra entry at maxLag + 1 is left out of the maximum, since it only serves as a
    // neighbour.
    const auto best = *std::max_element (correlation.begin() + (long) minLag, correlation.end() - 1);

    // A periodic signal matches just as well after two or three periods, so taking the best lag
    // could report an octave too low. At 48 kHz, 220 Hz peaks near lag 218 and again near 436; the
    // first peak above 90% of the best is the true period. In silence no value is above 0, and the
    // loop finds nothing.
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag)
    {
        const auto c = correlation[lag];
        if (c > 0.9 * best && c >= correlation[lag - 1] && c >= correlation[lag + 1])
        {
            // Fits a parabola through the peak and its neighbours. With 0.96, 1.0 and 0.98 the
            // denominator is -0.06 and the shift 0.5 * -0.02 / -0.06 = 0.17, towards the higher
            // neighbour.
            const auto denominator = correlation[lag - 1] - 2.0 * c + correlation[lag + 1];
            const auto shift = denominator != 0.0 ? 0.5 * (correlation[lag - 1] - correlation[lag + 1]) / denominator : 0.0;
            // Whole lags are too coarse for high notes: 880 Hz at 48 kHz has a period of 54.55
            // samples, and lag 55 alone would give 872.7 Hz, outside the tests' 0.3%.
            return sampleRate / ((double) lag + shift);
        }
    }

    return 0.0;
}

// std::max keeps the old result when the new one is NaN, so NaN samples go unnoticed here;
// allFinite is the check for those. An empty signal gives 0.
float peak (const std::vector<float>& signal, size_t from = 0)
{
    float result = 0.0f;
    for (size_t i = from; i < signal.size(); ++i)
        result = std::max (result, std::abs (signal[i]));
    return result;
}

bool allFinite (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float s) { return std::isfinite (s); });
}

std::vector<float> tail (const std::vector<float>& signal, double seconds, double sampleRate)
{
    // A signal shorter than the time asked for is returned whole.
    const auto n = std::min (signal.size(), (size_t) (seconds * sampleRate));
    return { signal.end() - (long) n, signal.end() };
}

// The note's steady part, for the pitch: the last quarter second.
double pitchOfNote (Instance& plugin, int blockLength)
{
    // The note joins whatever the test queued before, in the same first block, so new settings
    // apply from its start. After the release, 0.1 s is run so that the next call starts a fresh
    // note.
    plugin.noteOn (testNote);
    const auto held = plugin.run ((int) (0.5 * plugin.sampleRate), blockLength);
    plugin.noteOff (testNote);
    plugin.run ((int) (0.1 * plugin.sampleRate), blockLength);
    return estimatePitch (tail (held, 0.25, plugin.sampleRate), plugin.sampleRate);
}

//==============================================================================
TEST (Lv2Bundle, DescribesEveryParameterAsAControlPortHostsShowRight)
{
    ASSERT_NE (bundle().plugin, nullptr) << "no plug-in " << pluginUri << " in " << TAVRIX_LV2_BUNDLE;
    const auto ports = bundle().parameterPorts();
    ASSERT_EQ (ports.size(), 55u);
    EXPECT_TRUE (bundle().writableParameters().empty()) << "properties beside the ports would show every control twice";

    // The controls whose knobs give more travel to the low end, from a
    // positive minimum: a host draws them on a logarithmic scale.
    const std::set<std::string> logarithmic { "lfo_rate", "filter_cutoff_rate", "attack_filter", "decay_filter",
                                              "attack_loudness", "decay_loudness", "glide_rate" };
    int switches = 0, menus = 0, logs = 0;

    for (const auto* port : ports)
    {
        const auto symbol = bundle().symbol (port);
        const auto range = bundle().range (port);
        const auto points = bundle().scalePoints (port);
        const auto isToggle = bundle().hasProperty (port, LV2_CORE__toggled);
        const auto isMenu = bundle().hasProperty (port, LV2_CORE__enumeration);
        const auto isLog = bundle().hasProperty (port, LV2_PORT_PROPS__logarithmic);

        EXPECT_LE (range.minimum, range.defaultValue) << symbol;
        EXPECT_LE (range.defaultValue, range.maximum) << symbol;
        EXPECT_EQ (isLog, logarithmic.count (symbol) == 1) << symbol;
        EXPECT_FALSE (isToggle && isMenu) << symbol;

        if (isLog)
        {
            ++logs;
            EXPECT_GT (range.minimum, 0.0f) << symbol;
        }

        if (isToggle)
        {
            ++switches;
            EXPECT_EQ (range.minimum, 0.0f) << symbol;
            EXPECT_EQ (range.maximum, 1.0f) << symbol;
            EXPECT_TRUE (range.defaultValue == 0.0f || range.defaultValue == 1.0f) << symbol;
        }

        if (isMenu)
        {
            ++menus;
            EXPECT_TRUE (bundle().hasProperty (port, LV2_CORE__integer)) << symbol;
            ASSERT_GE (points.size(), 2u) << symbol;

            // One label for each whole value of the range, from its minimum.
            EXPECT_EQ (points.size(), (size_t) (range.maximum - range.minimum) + 1) << symbol;
            for (size_t i = 0; i < points.size(); ++i)
                EXPECT_EQ (points[i].value, range.minimum + (double) i) << symbol << " " << points[i].label;
        }
        else
        {
            EXPECT_TRUE (points.empty()) << symbol;
        }
    }

    EXPECT_EQ (switches, 15);
    EXPECT_EQ (menus, 14);
    EXPECT_EQ (logs, (int) logarithmic.size());

    // The labels a host offers carry the index they stand for.
    const std::map<std::string, double> octaves { { "LO", 0 }, { "32'", 1 }, { "16'", 2 }, { "8'", 3 }, { "4'", 4 }, { "2'", 5 } };
    for (const auto& [label, value] : octaves)
        EXPECT_EQ (bundle().scalePointValue ("osc1_octave", label), value) << label;

    EXPECT_EQ (bundle().scalePointValue ("stealCriterion", "Newest"), 3.0);
    EXPECT_EQ (bundle().scalePointValue ("osc3_waveform", "Saw down"), 1.0);
    EXPECT_EQ (bundle().scalePointValue ("midi_channel", "All"), 0.0);
    EXPECT_EQ (bundle().scalePointValue ("midi_channel", "16"), 16.0);
    EXPECT_EQ (bundle().scalePointValue ("lfo_sync_rate", "4/1"), 0.0);
    EXPECT_EQ (bundle().scalePointValue ("lfo_sync_rate", "1/4."), 5.0);
    EXPECT_EQ (bundle().scalePointValue ("lfo_sync_rate", "1/8T"), 12.0);

    // Switches between two named things say which is which, at their old values.
    for (const auto& [symbol, offLabel, onLabel] : { std::tuple { "modSx", "Osc. 3", "Filter EG" },
                                                     std::tuple { "modRx", "Noise", "LFO" },
                                                     std::tuple { "noise_type", "Pink", "White" } })
    {
        EXPECT_EQ (bundle().scalePointValue (symbol, offLabel), 0.0) << symbol;
        EXPECT_EQ (bundle().scalePointValue (symbol, onLabel), 1.0) << symbol;
    }

    // Ranges in plain values, as the panel shows them.
    struct Case { const char* symbol; float defaultValue, minimum, maximum; };
    for (const auto& c : { Case { "filter_cutoff_rate", 10000.0f, 10.0f, 20000.0f },
                           Case { "filter_resonance", 0.2f, 0.0f, 8.0f },
                           Case { "pitch_bend_range", 12.0f, 0.0f, 24.0f },
                           Case { "osc1_mute", 1.0f, 0.0f, 1.0f },
                           Case { "osc1_octave", 3.0f, 0.0f, 5.0f } })
    {
        const auto* port = bundle().port (c.symbol);
        ASSERT_NE (port, nullptr) << c.symbol;
        const auto range = bundle().range (port);
        EXPECT_FLOAT_EQ (range.defaultValue, c.defaultValue) << c.symbol;
        EXPECT_FLOAT_EQ (range.minimum, c.minimum) << c.symbol;
        EXPECT_FLOAT_EQ (range.maximum, c.maximum) << c.symbol;
    }
}

// Hosts show a number with its unit and the controls in the panel's sections.
TEST (Lv2Bundle, GivesNumbersTheirUnitsAndEveryControlItsPanelSection)
{
    ASSERT_NE (bundle().plugin, nullptr);
    const std::string units = LV2_UNITS_PREFIX;
    const std::string plug = std::string (pluginUri) + ":";

    // A fraction shown on the panel in percent is held as one: a coefficient.
    struct Case { const char* symbol; std::string unit, group; };
    const Case cases[] {
        { "filter_cutoff_rate", units + "hz", plug + "modifier" },
        { "lfo_rate", units + "hz", plug + "controllers" },
        { "attack_loudness", units + "s", plug + "modifier" },
        { "glide_rate", units + "s", plug + "output" },
        { "osc2_detune", units + "semitone12TET", plug + "oscillator_bank" },
        { "tune_wheel", units + "semitone12TET", plug + "output" },
        { "pitch_bend_range", units + "semitone12TET", plug + "settings" },
        { "osc1_gain", units + "coef", plug + "mixer" },
        { "noise_gain", units + "coef", plug + "mixer" },
        { "filter_resonance", "", plug + "modifier" }, // a scale of its own, 0 to 8
        { "osc1_octave", "", plug + "oscillator_bank" },
        { "osc1_mute", "", plug + "mixer" },
        { "modSx", "", plug + "controllers" },
    };

    for (const auto& c : cases)
    {
        const auto* port = bundle().port (c.symbol);
        ASSERT_NE (port, nullptr) << c.symbol;
        EXPECT_EQ (bundle().portUri (port, LV2_UNITS__unit), c.unit) << c.symbol;
        EXPECT_EQ (bundle().portUri (port, LV2_PORT_GROUPS__group), c.group) << c.symbol;
    }

    // Every number but resonance has a unit; every control is in a named group.
    std::set<std::string> groups;
    for (const auto* port : bundle().parameterPorts())
    {
        const auto symbol = bundle().symbol (port);
        const auto isNumber = ! bundle().hasProperty (port, LV2_CORE__toggled) && ! bundle().hasProperty (port, LV2_CORE__enumeration);
        EXPECT_EQ (bundle().portUri (port, LV2_UNITS__unit).empty(), ! isNumber || symbol == "filter_resonance") << symbol;

        const auto group = bundle().portUri (port, LV2_PORT_GROUPS__group);
        ASSERT_FALSE (group.empty()) << symbol;
        groups.insert (group);
    }

    EXPECT_EQ (groups.size(), 6u);
    for (const auto& group : groups)
    {
        EXPECT_FALSE (bundle().text (group.c_str(), LV2_CORE__name).empty()) << group;
        EXPECT_FALSE (bundle().text (group.c_str(), LV2_CORE__symbol).empty()) << group;
    }

    EXPECT_EQ (bundle().text ((plug + "mixer").c_str(), LV2_CORE__name), "Mixer");
}

TEST (Lv2Bundle, NamesItsLicenceHomepageAndVersion)
{
    ASSERT_NE (bundle().plugin, nullptr);
    EXPECT_EQ (bundle().text (pluginUri, "http://usefulinc.com/ns/doap#license"), "http://spdx.org/licenses/GPL-3.0-or-later");
    EXPECT_EQ (bundle().text (pluginUri, "http://usefulinc.com/ns/doap#homepage"), "https://tavrix.audio");

    // The release, as hosts compare versions: minor and micro of major.minor.micro.
    const std::string version = TAVRIX_VERSION;
    const auto firstDot = version.find ('.'), secondDot = version.rfind ('.');
    EXPECT_EQ (bundle().text (pluginUri, LV2_CORE__minorVersion), version.substr (firstDot + 1, secondDot - firstDot - 1));
    EXPECT_EQ (bundle().text (pluginUri, LV2_CORE__microVersion), version.substr (secondDot + 1));
}

TEST (Lv2Bundle, ListsTheFactoryPresetsWithLabels)
{
    ASSERT_NE (bundle().plugin, nullptr);
    LilvNode* presetClass = bundle().node (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (bundle().plugin, presetClass);
    std::vector<std::string> labels;

    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // The plug-in's description only links to its presets. Their labels are in data of their
        // own, which has to be loaded before it can be asked for.
        lilv_world_load_resource (bundle().world, preset);
        LilvNode* label = bundle().get (preset, "http://www.w3.org/2000/01/rdf-schema#label");
        // A missing label is stored as an empty string, so it fails the check below instead of
        // passing a null pointer on.
        labels.emplace_back (label != nullptr ? lilv_node_as_string (label) : "");
        lilv_node_free (label);
    }

    lilv_nodes_free (presets);
    lilv_node_free (presetClass);

    EXPECT_GE (labels.size(), 16u);
    for (const auto& label : labels)
        EXPECT_FALSE (label.empty());
    EXPECT_NE (std::find (labels.begin(), labels.end(), "Acid Line"), labels.end());
}

//==============================================================================
struct RateAndBlock
{
    double rate;
    int block;
};

// GoogleTest finds this through the argument's type and uses it in failure messages, where it
// would otherwise print the raw bytes of the struct.
void PrintTo (const RateAndBlock& p, std::ostream* os)
{
    *os << p.rate << " Hz, blocks of " << p.block;
}

class Lv2Playing : public ::testing::TestWithParam<RateAndBlock> {};

TEST_P (Lv2Playing, PlaysPitchedNotesAndIsSilentAfterTheRelease)
{
    const auto [rate, block] = GetParam();
    Instance plugin (rate, block);
    ASSERT_TRUE (plugin.isValid());

    plugin.run (block, block); // a first block without events
    plugin.noteOn (testNote);
    const auto held = plugin.run ((int) (0.5 * rate), block);
    plugin.noteOff (testNote);
    const auto released = plugin.run ((int) (0.5 * rate), block);

    EXPECT_TRUE (allFinite (held) && allFinite (released));
    EXPECT_GT (peak (held), 0.02f);
    EXPECT_NEAR (estimatePitch (tail (held, 0.25, rate), rate), 220.0, 220.0 * 0.003);
    EXPECT_LT (peak (tail (released, 0.1, rate)), 1.0e-4f);
    EXPECT_TRUE (plugin.rightMatchesLeft);
    EXPECT_EQ (plugin.otherOutputEvents, 0) << "the notes played are not sent back out";
}

// The block lengths run from a single sample to just past a power of two, and some do not divide
// the note's length, so shorter last blocks occur as well. Test names may hold only letters,
// digits and underscores, hence names like 44100Hz_block1.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Lv2Playing,
                          ::testing::Values (RateAndBlock { 44100.0, 1 }, RateAndBlock { 48000.0, 37 },
                                             RateAndBlock { 88200.0, 255 }, RateAndBlock { 96000.0, 1000 },
                                             RateAndBlock { 192000.0, 4097 }),
                          [] (const auto& info)
                          { return std::to_string ((int) info.param.rate) + "Hz_block" + std::to_string (info.param.block); });

//==============================================================================
TEST (Lv2Patch, ChoiceTakesTheScalePointValueItsLabelStandsFor)
{
    Instance plugin (48000.0, 256);
    ASSERT_TRUE (plugin.isValid());

    for (const auto& [label, hz] : std::vector<std::pair<std::string, double>> { { "16'", 110.0 }, { "8'", 220.0 }, { "4'", 440.0 } })
    {
        plugin.setInt ("osc1_octave", (int) bundle().scalePointValue ("osc1_octave", label));
        EXPECT_NEAR (pitchOfNote (plugin, 256), hz, hz * 0.003) << "octave " << label;
    }

    // A switch and a number, in the types the description gives them.
    plugin.setBool ("osc1_mute", false); // its mixer gain fades out over 10 ms
    plugin.noteOn (testNote);
    EXPECT_LT (peak (tail (plugin.run (0.2), 0.15, plugin.sampleRate)), 1.0e-4f);
    plugin.noteOff (testNote);
    plugin.setBool ("osc1_mute", true);
    plugin.setFloat ("tune_wheel", 12.0f);
    EXPECT_NEAR (pitchOfNote (plugin, 256), 880.0, 880.0 * 0.003);
}

TEST (Lv2Patch, GetAnswersWithEveryValueOrTheOneAskedFor)
{
    Instance plugin (48000.0, 128);
    ASSERT_TRUE (plugin.isValid());

    plugin.setInt ("osc1_octave", 2);
    plugin.setBool ("osc2_mute", true);
    plugin.setFloat ("filter_cutoff_rate", 1234.5f);
    plugin.run (128, 128);
    EXPECT_TRUE (plugin.reported.empty()) << "values set by the host are not echoed";

    plugin.get();
    plugin.run (128, 128);
    ASSERT_EQ (plugin.reported.size(), 55u);

    const std::map<std::string, Reported> changed { { "osc1_octave", { LV2_ATOM__Int, 2.0 } },
                                                    { "osc2_mute", { LV2_ATOM__Bool, 1.0 } },
                                                    { "filter_cutoff_rate", { LV2_ATOM__Float, 1234.5 } } };

    for (const auto* port : bundle().parameterPorts())
    {
        const auto id = bundle().symbol (port);
        ASSERT_EQ (plugin.reported.count (id), 1u) << id;
        const auto& got = plugin.reported[id];
        EXPECT_EQ (got.type, bundle().hasProperty (port, LV2_CORE__toggled)   ? LV2_ATOM__Bool
                             : bundle().hasProperty (port, LV2_CORE__integer) ? LV2_ATOM__Int
                                                                              : LV2_ATOM__Float) << id;

        const auto it = changed.find (id);
        const auto expected = it != changed.end() ? it->second.value : bundle().range (port).defaultValue;
        EXPECT_NEAR (got.value, expected, std::abs (expected) * 1.0e-5 + 1.0e-6) << id;
    }

    plugin.get ("osc1_octave");
    plugin.run (128, 128);
    EXPECT_EQ (plugin.reportCount, (int) bundle().parameterPorts().size() + 1);
    ASSERT_EQ (plugin.reported.size(), 1u);
    EXPECT_EQ (plugin.reported["osc1_octave"].value, 2.0);
}

TEST (Lv2Patch, RunAllocatesNothingWhilePlayingAndAnswering)
{
    Instance plugin (48000.0, 64);
    ASSERT_TRUE (plugin.isValid());
    plugin.run (64, 64);
    // Whatever the very first block allocates is left out, so the figure covers running on from
    // there.
    plugin.allocationsInRun = 0;

    plugin.noteOn (testNote);
    plugin.setInt ("osc2_octave", 4);
    plugin.setFloat ("filter_cutoff_rate", 500.0f);
    plugin.get();
    plugin.run (640, 64);

    // Ports moving every block, as under a host's automation.
    for (int i = 0; i < 10; ++i)
    {
        // The cutoff climbs from 300 to 1200 Hz while the octave walks through its choices and the
        // glide switch flips each time, so number, menu and switch ports are all covered.
        plugin.setPort ("filter_cutoff_rate", 300.0f + 100.0f * (float) i);
        plugin.setPort ("osc3_octave", (float) (i % 6));
        plugin.setPort ("glide_enabler", (float) (i % 2));
        plugin.run (64, 64);
    }

    plugin.get ("gain");
    plugin.noteOff (testNote);
    plugin.run (640, 64);

    // Shows that the Get was answered during the counted run, so the zero below includes the work
    // of replying.
    EXPECT_EQ (plugin.reported.size(), 1u);
    EXPECT_EQ (plugin.allocationsInRun, 0);
}

//==============================================================================
// A session saved before the parameters were ports holds the state alone; a
// newer one holds the ports' values too. Either way the plug-in sounds as it
// did when saved, whatever the ports say after the restore, until the host
// moves one.
struct SavedSession
{
    const char* name;
    // setThroughPorts picks how the original gets its settings, by ports or by patch messages;
    // withPortValues decides whether the ports are saved too. With false and true, the saved ports
    // still hold defaults while the state holds the settings.
    bool setThroughPorts, withPortValues;
};

void PrintTo (const SavedSession& session, std::ostream* os)
{
    *os << session.name;
}

class Lv2Session : public ::testing::TestWithParam<SavedSession> {};

TEST_P (Lv2Session, RestoredStateSoundsTheSame)
{
    constexpr int block = 64;
    // Plays two notes of half a second each and returns 48000 samples; the first 0.1 s is run but
    // not returned. The second note is left sounding, so the phrase is played once per instance.
    const auto phrase = [] (Instance& plugin)
    {
        plugin.run (4800, block); // settles the parameter ramps
        plugin.noteOn (45);
        auto out = plugin.run (24000, block);
        plugin.noteOff (45);
        // The release of 45 and the start of 52 fall on the same frame, release first, because
        // events keep the order they were queued in.
        plugin.noteOn (52);
        const auto more = plugin.run (24000, block);
        out.insert (out.end(), more.begin(), more.end());
        return out;
    };

    const std::map<std::string, float> settings { { "osc1_octave", 2.0f }, { "osc2_mute", 1.0f }, { "osc2_detune", 0.3f },
                                                  { "filter_cutoff_rate", 800.0f }, { "filter_resonance", 2.0f } };
    Instance original (48000.0, block);
    ASSERT_TRUE (original.isValid());

    for (const auto& [id, value] : settings)
    {
        // The messages are typed, so the octave goes as an Int, the switch as a Bool and the rest
        // as Floats. Ports carry a float for all of them.
        if (GetParam().setThroughPorts)
            original.setPort (id, value);
        else if (id == "osc1_octave")
            original.setInt (id, (int) value);
        else if (id == "osc2_mute")
            original.setBool (id, value != 0.0f);
        else
            original.setFloat (id, value);
    }

    // The settings reach the plug-in only in a run, so without this block the state would be saved
    // with the defaults.
    original.run (block, block);

    std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (original.saveState (GetParam().withPortValues), &lilv_state_free);
    ASSERT_NE (state, nullptr);

    // As many blocks before the phrase as the restored instance gets: the
    // oscillators run on while no note sounds, and their phases must agree.
    original.run (block, block);
    // Both instances have run two blocks when the phrase starts: the original one before the save
    // and one after it, the restored one around its Get.
    const auto expected = phrase (original);

    Instance restored (48000.0, block);
    ASSERT_TRUE (restored.isValid());
    restored.restoreState (state.get());
    // The port reads 2 only if it was moved before the save and its value was saved. In the other
    // two cases it stands at its default of 3, while the plug-in itself already holds 2.
    EXPECT_EQ (restored.port ("osc1_octave"), GetParam().withPortValues && GetParam().setThroughPorts ? 2.0f : 3.0f);
    restored.run (block, block);
    EXPECT_TRUE (restored.reported.empty()) << "values go out only when asked for";
    restored.get();
    restored.run (block, block);
    // The restored state wins over the port, which says 3 in two of the three cases.
    EXPECT_EQ (restored.reported["osc1_octave"].value, 2.0);
    EXPECT_NEAR (restored.reported["filter_cutoff_rate"].value, 800.0, 1.0e-3);

    const auto heard = phrase (restored);
    ASSERT_EQ (heard.size(), expected.size());
    float difference = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
        difference = std::max (difference, std::abs (heard[i] - expected[i]));

    // Rules out that the two phrases agree only because both are silent.
    EXPECT_GT (peak (expected), 0.02f);
    EXPECT_LT (difference, 1.0e-5f);

    Instance untouched (48000.0, block);
    const auto defaults = phrase (untouched);
    float fromDefaults = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
        fromDefaults = std::max (fromDefaults, std::abs (defaults[i] - expected[i]));
    EXPECT_GT (fromDefaults, 0.02f) << "the state made a difference";

    // The host moves a control after the restore: that one follows.
    restored.setPort ("osc1_octave", 4.0f);
    restored.get();
    restored.run (block, block);
    EXPECT_EQ (restored.reported["osc1_octave"].value, 4.0);
    // Moving one port applies that port alone. The cutoff keeps its restored 800 Hz even where its
    // own port still stands at the default.
    EXPECT_NEAR (restored.reported["filter_cutoff_rate"].value, 800.0, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (Saved, Lv2Session,
                          ::testing::Values (SavedSession { "StateAloneFromBeforeThePorts", false, false },
                                             SavedSession { "PortsAtDefaultsBesideTheState", false, true },
                                             SavedSession { "PortsAndStateAgreeing", true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (Lv2Ports, ChoicePortTakesTheValueItsLabelStandsFor)
{
    Instance plugin (48000.0, 256);
    ASSERT_TRUE (plugin.isValid());

    for (const auto& [label, hz] : std::vector<std::pair<std::string, double>> { { "16'", 110.0 }, { "8'", 220.0 }, { "4'", 440.0 } })
    {
        plugin.setPort ("osc1_octave", (float) bundle().scalePointValue ("osc1_octave", label));
        EXPECT_NEAR (pitchOfNote (plugin, 256), hz, hz * 0.003) << "octave " << label;
    }

    plugin.setPort ("tune_wheel", -12.0f);
    EXPECT_NEAR (pitchOfNote (plugin, 256), 220.0, 220.0 * 0.003);
}

// A port is applied when the host moves it, so a value the plug-in takes
// otherwise (a MIDI controller, its own panel) stands until then.
TEST (Lv2Ports, PortAppliesWhenTheHostMovesItAndNotBefore)
{
    Instance plugin (48000.0, 128);
    ASSERT_TRUE (plugin.isValid());
    // The Get goes in with the first of three blocks. If no answer comes in any of them, at()
    // throws and the test fails.
    const auto gainAfter = [&plugin]
    {
        plugin.get ("gain");
        plugin.run (3 * 128, 128);
        return plugin.reported.at ("gain").value;
    };

    plugin.run (128, 128);
    plugin.queueController (7, 127); // volume: the gain to its maximum

    // The plug-in hands controller moves to its parameters on its message thread.
    bool moved = false;
    // Up to 200 tries with 10 ms between them give the message thread about two seconds. Each try
    // asks again, because the plug-in does not send values unasked.
    for (int i = 0; i < 200 && ! moved; ++i)
    {
        plugin.get ("gain");
        plugin.run (128, 128);
        moved = plugin.reported.count ("gain") == 1 && plugin.reported.at ("gain").value == 1.0;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ASSERT_TRUE (moved) << "the controller moves the gain";
    EXPECT_EQ (plugin.port ("gain"), 0.3f);
    EXPECT_EQ (gainAfter(), 1.0) << "an unmoved port does not take it back";

    plugin.setPort ("gain", 0.5f);
    EXPECT_NEAR (gainAfter(), 0.5, 1.0e-6);

    // The port still says 0.5 while the message sets 0.8. The message has to stand until the port
    // moves to 0.25 below.
    plugin.setFloat ("gain", 0.8f);
    EXPECT_NEAR (gainAfter(), 0.8, 1.0e-6);

    plugin.setPort ("gain", 0.25f);
    EXPECT_NEAR (gainAfter(), 0.25, 1.0e-6);

    // Out of range or not a number: clamped, or left alone.
    plugin.setPort ("gain", 7.0f);
    EXPECT_EQ (gainAfter(), 1.0);
    // A NaN never equals the value seen before, so a plain test for change would take it for a
    // move in every block. The gain has to stay at the 1.0 that the clamped 7 left behind.
    plugin.setPort ("gain", NAN);
    EXPECT_EQ (gainAfter(), 1.0);
}

// Hosts send the bar and the beat within it when their transport starts or
// jumps, and nothing in between: a synced square LFO turns on the song's
// grid from there, through a jump back, as the plug-in carries the last
// position on at its tempo.
TEST (Lv2Transport, ASyncedLfoTurnsOnTheGridOfTheHostsBarsAndBeats)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr double gridTolerance = 0.001;
    constexpr double cycleQuarterNotes = 0.5; // 1/8
    Instance plugin (rate, block);
    ASSERT_TRUE (plugin.isValid());

    for (const auto& s : squareLfoTurns::patch)
        plugin.setPort (s.id, s.value);
    plugin.setPort ("lfo_sync_rate", (float) bundle().scalePointValue ("lfo_sync_rate", "1/8"));

    // Bar 3, beat 2.6 in 4/4 at 120 bpm: 9.6 quarter notes into the song;
    // after half a second the song jumps back to beat 1.3 of the first bar.
    struct Place { int64_t frame; double quarterNotes; };
    const Place places[] { { 0, 9.6 }, { 24064, 0.3 } }; // the jump at a block's start

    plugin.noteOn (squareLfoTurns::note);
    plugin.queuePosition ({ 0, 2, 1.6f, 120.0f });
    auto sound = plugin.run (places[1].frame, block);
    plugin.queuePosition ({ places[1].frame, 0, 0.3f, 120.0f });
    const auto rest = plugin.run ((int) rate, block);
    sound.insert (sound.end(), rest.begin(), rest.end());

    // Every half cycle of the song from each place on, heard the latency later.
    std::vector<double> grid;
    const auto delay = plugin.latencySamples() / rate;
    for (size_t p = 0; p < std::size (places); ++p)
    {
        const auto from = (double) places[p].frame / rate;
        const auto to = p + 1 < std::size (places) ? (double) places[p + 1].frame / rate : (double) sound.size() / rate;
        const auto half = cycleQuarterNotes / 2;
        for (auto q = std::ceil (places[p].quarterNotes / half) * half; (q - places[p].quarterNotes) * 0.5 < to - from; q += half)
            if (q > places[p].quarterNotes)
                grid.push_back (from + (q - places[p].quarterNotes) * 0.5 + delay);
    }

    const auto heard = squareLfoTurns::turnSeconds (sound, rate);
    const auto beforeJump = squareLfoTurns::largestError (heard, grid, 0.05, (double) places[1].frame / rate - 0.01);
    const auto afterJump = squareLfoTurns::largestError (heard, grid, (double) places[1].frame / rate + 0.05,
                                                         (double) sound.size() / rate - 0.05);
    EXPECT_LT (beforeJump, gridTolerance);
    EXPECT_LT (afterJump, gridTolerance);
}

// Every control a host moves in the same block applies, wherever its port
// lies among the others; an unconnected port leaves its parameter alone
// until it is connected.
TEST (Lv2Ports, EveryPortMovedInOneBlockAppliesAndAnUnconnectedOneWaits)
{
    Instance plugin (48000.0, 64);
    ASSERT_TRUE (plugin.isValid());
    plugin.run (64, 64);

    const auto ports = bundle().parameterPorts();
    for (const auto* port : ports)
        plugin.setPort (bundle().symbol (port), bundle().range (port).maximum);

    plugin.get();
    plugin.run (64, 64);

    for (const auto* port : ports)
    {
        const auto id = bundle().symbol (port);
        ASSERT_EQ (plugin.reported.count (id), 1u) << id;
        const auto expected = (double) bundle().range (port).maximum;
        EXPECT_NEAR (plugin.reported[id].value, expected, std::abs (expected) * 1.0e-5 + 1.0e-6) << id;
    }

    // The first port, one inside the list and the last.
    for (const auto* port : { ports.front(), ports[ports.size() / 2], ports.back() })
    {
        const auto id = bundle().symbol (port);
        const auto range = bundle().range (port);
        SCOPED_TRACE (id);

        plugin.connectPort (id, false);
        plugin.setPort (id, range.minimum);
        plugin.get (id);
        plugin.run (3 * 64, 64);
        EXPECT_NEAR (plugin.reported.at (id).value, range.maximum, std::abs (range.maximum) * 1.0e-5 + 1.0e-6);

        plugin.connectPort (id, true);
        plugin.get (id);
        plugin.run (64, 64);
        EXPECT_NEAR (plugin.reported.at (id).value, range.minimum, std::abs (range.minimum) * 1.0e-5 + 1.0e-6);
    }
}

// Loads each preset's data while listing it. The URIs are copied into strings because the nodes
// are freed before the function returns.
std::vector<std::string> factoryPresetUris()
{
    std::vector<std::string> result;
    LilvNode* presetClass = bundle().node (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (bundle().plugin, presetClass);

    LILV_FOREACH (nodes, i, presets)
    {
        lilv_world_load_resource (bundle().world, lilv_nodes_get (presets, i));
        result.emplace_back (lilv_node_as_uri (lilv_nodes_get (presets, i)));
    }

    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
    return result;
}

// Reads the state with the instance's own URID map, since its value types are compared with that
// map when it is restored. The result holds nullptr if lilv finds no such state, so callers have
// to check it.
std::unique_ptr<LilvState, decltype (&lilv_state_free)> loadPreset (Instance& plugin, const std::string& presetUri)
{
    LilvNode* uri = bundle().node (presetUri.c_str());
    lilv_world_load_resource (bundle().world, uri);
    std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (
        lilv_state_new_from_world (bundle().world, &plugin.urids.mapFeatureData, uri), &lilv_state_free);
    lilv_node_free (uri);
    return state;
}

TEST (Lv2Preset, FactoryPresetLoadsThroughTheStateInterface)
{
    Instance plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());
    const auto state = loadPreset (plugin, "https://tavrix.audio/presets/sub-bass");
    ASSERT_NE (state, nullptr);
    EXPECT_STREQ (lilv_state_get_label (state.get()), "Sub Bass");

    // The port changes during this call, before any block is run, because lilv hands the preset's
    // port values straight to setPort. The plug-in is asked only after the run below.
    plugin.restoreState (state.get());
    EXPECT_EQ (plugin.port ("osc1_octave"), 2.0f) << "the host's control moves with the preset";
    plugin.get();
    plugin.run (512, 512);
    EXPECT_EQ (plugin.reported["osc1_octave"].value, 2.0); // 16'
    EXPECT_EQ (plugin.reported["osc1_waveform"].value, 0.0); // Triangular
    EXPECT_NEAR (pitchOfNote (plugin, 512), 110.0, 110.0 * 0.005);
}

// Loaded one after another into one instance, as a host steps through its
// preset list: each preset gives every control the value its state holds.
TEST (Lv2Preset, EveryFactoryPresetGivesEveryPortTheValueOfItsState)
{
    Instance plugin (48000.0, 256);
    ASSERT_TRUE (plugin.isValid());
    const auto presets = factoryPresetUris();
    ASSERT_GE (presets.size(), 16u);

    for (const auto& uri : presets)
    {
        const auto state = loadPreset (plugin, uri);
        ASSERT_NE (state, nullptr) << uri;
        EXPECT_EQ (lilv_state_get_num_properties (state.get()), 1u) << uri;

        plugin.restoreState (state.get());
        plugin.get();
        plugin.run (256, 256);
        ASSERT_EQ (plugin.reported.size(), 55u) << uri;

        for (const auto& [id, reported] : plugin.reported)
            EXPECT_NEAR (plugin.port (id), reported.value, std::abs (reported.value) * 1.0e-6 + 1.0e-7) << uri << " " << id;
    }
}
// The player's setup is no part of a preset: a host stepping through the
// factory presets leaves its controls, and the plug-in, where the player put them.
TEST (Lv2Preset, FactoryPresetsLeaveThePlayersSetup)
{
    Instance plugin (48000.0, 256);
    ASSERT_TRUE (plugin.isValid());

    const std::pair<const char*, float> setup[] { { "midi_channel", 3.0f }, { "pitch_bend_range", 2.0f }, { "osc_quality", 1.0f } };
    for (const auto& [id, value] : setup)
        plugin.setPort (id, value);
    plugin.run (256, 256);

    for (const auto& uri : factoryPresetUris())
    {
        const auto state = loadPreset (plugin, uri);
        ASSERT_NE (state, nullptr) << uri;
        plugin.restoreState (state.get());
        plugin.get();
        plugin.run (256, 256);

        for (const auto& [id, value] : setup)
        {
            EXPECT_EQ (plugin.port (id), value) << uri << " " << id << ": the host's control";
            ASSERT_EQ (plugin.reported.count (id), 1u) << uri << " " << id;
            EXPECT_EQ (plugin.reported[id].value, value) << uri << " " << id << ": the plug-in";
        }
    }
}

// The MPE zones are the player's setup: the session brings them back, and a
// factory preset loaded afterwards leaves them. A note on member channel 2,
// bent a quarter up over the members' range (set to 24 semitones), rises six.
TEST (Lv2Mpe, TheZonesComeBackWithTheSessionAndStayThroughPresets)
{
    constexpr int block = 256;
    constexpr double quarterOfTheRange = 6.0; // semitones
    const auto controller = [] (int channel, int number, int value) {
        return std::vector<uint8_t> { (uint8_t) (0xb0 + channel - 1), (uint8_t) number, (uint8_t) value };
    };
    const auto pitchOnChannel2 = [] (Instance& plugin, int wheel)
    {
        plugin.sendMidi ({ 0xe1, (uint8_t) (wheel & 0x7f), (uint8_t) (wheel >> 7) });
        plugin.sendMidi ({ 0x91, (uint8_t) testNote, 100 });
        const auto held = plugin.run ((int) (0.5 * plugin.sampleRate), block);
        plugin.sendMidi ({ 0x81, (uint8_t) testNote, 0 });
        plugin.run ((int) (0.2 * plugin.sampleRate), block);
        return estimatePitch (tail (held, 0.25, plugin.sampleRate), plugin.sampleRate);
    };
    const auto semitonesBetween = [] (double hz, double reference) { return 12.0 * std::log2 (hz / reference); };

    Instance original (48000.0, block);
    ASSERT_TRUE (original.isValid());
    // The lower zone over every channel, then the members' bend range.
    for (const auto& message : { controller (1, 101, 0), controller (1, 100, 6), controller (1, 6, 15),
                                 controller (2, 101, 0), controller (2, 100, 0), controller (2, 6, 24) })
        original.sendMidi (message);
    original.run (block, block);

    std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (original.saveState (true), &lilv_state_free);
    ASSERT_NE (state, nullptr);

    Instance restored (48000.0, block);
    ASSERT_TRUE (restored.isValid());
    restored.restoreState (state.get());
    EXPECT_NEAR (semitonesBetween (pitchOnChannel2 (restored, 8192 + 2048), 220.0), quarterOfTheRange, 0.02);

    const auto preset = loadPreset (restored, "https://tavrix.audio/presets/sub-bass");
    ASSERT_NE (preset, nullptr);
    restored.restoreState (preset.get());
    const auto unbent = pitchOnChannel2 (restored, 8192);
    EXPECT_NEAR (semitonesBetween (pitchOnChannel2 (restored, 8192 + 2048), unbent), quarterOfTheRange, 0.02);
}

//==============================================================================
// The plug-in's panel opened as a host opens it: the UI from the bundle,
// in-process with instance access, embedded in a window, its events pumped by
// the host's idle calls. Records what the UI writes to the ports.
class PanelHost
{
public:
    explicit PanelHost (Instance& pluginIn) : plugin (pluginIn), window (1400, 450)
    {
        if (window.id() == 0)
            return;

        LilvUIs* uis = lilv_plugin_get_uis (bundle().plugin);
        const LilvUI* description = lilv_uis_get (uis, lilv_uis_begin (uis));

        if (description != nullptr)
        {
            binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (description)), nullptr);
            bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (description)), nullptr);
        }

        lilv_uis_free (uis);

        if (binaryPath == nullptr || (library = dlopen (binaryPath, RTLD_NOW)) == nullptr)
            return;

        if (auto* entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")))
            descriptor = entry (0);

        if (descriptor == nullptr)
            return;

        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (window.id()) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, plugin.handle() };
        mapFeature = { LV2_URID__map, &plugin.urids.mapFeatureData };
        idleFeature = { LV2_UI__idleInterface, nullptr };

        LV2UI_Widget widget = nullptr;
        ui = descriptor->instantiate (descriptor, pluginUri, bundlePath, &PanelHost::write, this, &widget, features);
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~PanelHost()
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);

        if (library != nullptr)
            dlclose (library);

        lilv_free (binaryPath);
        lilv_free (bundlePath);
    }

    bool hasDisplay() const { return window.id() != 0; }
    bool isOpen() const { return ui != nullptr && idleInterface != nullptr; }

    void idle() { idleInterface->idle (ui); }

    // The pointer over the panel, as a user moves it.
    const ParentWindow& pointer() const { return window; }

    // The host tells the UI a control's value, as it does when opening it.
    void tell (const std::string& id, float value)
    {
        descriptor->port_event (ui, Instance::portIndex (id), sizeof (float), 0, &value);
    }

    // Runs blocks and the UI's idle calls, as a host's audio and GUI threads
    // would, until the condition holds or two seconds have passed.
    template <typename Condition>
    bool pumpUntil (Condition&& condition)
    {
        for (int i = 0; i < 400; ++i)
        {
            plugin.run (128, 128);
            idle();

            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return false;
    }

    // The last value the UI wrote to a parameter's port, or NaN.
    float written (const std::string& id) const
    {
        const auto it = writes.find (Instance::portIndex (id));
        return it != writes.end() ? it->second : NAN;
    }

    std::map<uint32_t, float> writes;
    int numWrites = 0;

private:
    static void write (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& host = *static_cast<PanelHost*> (const_cast<void*> (self));

        if (protocol == 0 && size == sizeof (float))
        {
            host.writes[port] = *static_cast<const float*> (buffer);
            ++host.numWrites;
        }
    }

    Instance& plugin;
    ParentWindow window;
    char* binaryPath = nullptr;
    char* bundlePath = nullptr;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2_Feature parentFeature, instanceFeature, mapFeature, idleFeature;
    const LV2_Feature* features[5] { &parentFeature, &instanceFeature, &mapFeature, &idleFeature, nullptr };
};

// Opens the panel as a host does, after a first block, telling it every
// control's value, and lets it settle; where there is no display it is not open.
std::unique_ptr<PanelHost> openSettledPanel (Instance& plugin)
{
    EXPECT_TRUE (plugin.isValid());
    plugin.run (128, 128);
    auto panel = std::make_unique<PanelHost> (plugin);
    EXPECT_TRUE (panel->isOpen() || ! panel->hasDisplay()) << "the panel did not open";

    if (panel->isOpen())
    {
        for (const auto* port : bundle().parameterPorts())
            panel->tell (bundle().symbol (port), plugin.port (bundle().symbol (port)));

        panel->pumpUntil ([] { return false; });
    }

    return panel;
}

// What changes in the plug-in while its panel is open (here a MIDI
// controller) reaches the host's controls through the UI's port writes.
TEST (Lv2Panel, ChangesInThePlugInReachTheHostsControls)
{
    Instance plugin (48000.0, 128);
    const auto opened = openSettledPanel (plugin);
    auto& panel = *opened;

    if (! panel.isOpen())
        GTEST_SKIP() << "no X display to open the panel on";
    EXPECT_EQ (panel.numWrites, 0) << "controls that agree with the plug-in are left alone";

    plugin.queueController (7, 127); // volume: the gain to its maximum
    ASSERT_TRUE (panel.pumpUntil ([&] { return panel.written ("gain") == 1.0f; }));
    EXPECT_EQ (panel.numWrites, 1);

    // The host passes the UI's value to the port only after the gain has
    // moved on: the plug-in keeps the newer value.
    plugin.setFloat ("gain", 0.5f);
    plugin.run (128, 128);
    plugin.setPort ("gain", panel.written ("gain"));
    plugin.get ("gain");
    plugin.run (128, 128);
    EXPECT_NEAR (plugin.reported.at ("gain").value, 0.5, 1.0e-6);

    // Later moves of the host's control apply as always.
    plugin.setPort ("gain", 0.75f);
    plugin.get ("gain");
    plugin.run (128, 128);
    EXPECT_NEAR (plugin.reported.at ("gain").value, 0.75, 1.0e-6);
}

// The panel changes a parameter on its own thread while the audio thread
// applies the host's moves of other controls: the panel's change must reach
// the host's control all the same. The audio thread marks the parameter
// callbacks that it causes itself; were that mark one flag for every thread,
// a panel change made while it is set would be taken for the host's own and
// never written back (the old wrapper lost 3 and 5 of the 24 moves in two runs).
TEST (Lv2PanelPointer, APanelChangeReachesTheHostWhileTheHostMovesOtherControls)
{
    constexpr int moves = 24;         // of the pointer, each a change of the knob
    constexpr int moveHeight = 10;    // pixels, up and down in turn
    constexpr int blocksPerMove = 400; // while the panel takes the move in

    Instance plugin (48000.0, 128);
    const auto opened = openSettledPanel (plugin);
    auto& panel = *opened;

    if (! panel.isOpen())
        GTEST_SKIP() << "no X display to open the panel on";

    // The panel's other knobs move in every block, to each end of their
    // ranges in turn: the audio thread applies a host's value, and tells the
    // panel, much of the time.
    std::vector<std::pair<std::string, Bundle::Range>> others;
    for (const auto* id : { "osc1_gain", "osc2_gain", "osc3_gain", "noise_gain", "attack_loudness", "decay_loudness",
                            "sustain_loudness", "attack_filter", "decay_filter", "filter_contour", "filter_resonance",
                            "filter_cutoff_rate", "sustain_filter", "glide_rate", "gain", "modulation_mix",
                            "ext_input_gain", "modulation_wheel" })
        for (const auto* port : bundle().parameterPorts())
            if (bundle().symbol (port) == id)
                others.emplace_back (id, bundle().range (port));
    ASSERT_FALSE (others.empty());

    // On the LFO rate knob (19, 38, 85 x 75 on the panel at 100 %).
    const auto& pointer = panel.pointer();
    pointer.moveTo (61, 75);
    pointer.press();
    panel.pumpUntil ([] { return true; });
    int lost = 0;

    for (int move = 1; move <= moves; ++move)
    {
        std::atomic<bool> playing { true };
        std::thread audio ([&]
        {
            for (int block = 0; block < blocksPerMove; ++block)
            {
                for (const auto& [id, range] : others)
                    plugin.setPort (id, block % 2 == 0 ? range.minimum : range.maximum);

                plugin.run (128, 128);
            }

            playing = false;
        });

        pointer.moveTo (61, 75 - (move % 2 == 1 ? moveHeight : 0));

        while (playing)
            panel.idle();

        audio.join();

        plugin.get ("lfo_rate");
        plugin.run (128, 128);
        ASSERT_EQ (plugin.reported.count ("lfo_rate"), 1u);

        // The UI writes the panel's changes a few times a second. On a busy
        // machine the panel may take the move only now: the plug-in is asked
        // for its value again in every block until the host's control shows it.
        const auto hostShowsThePanelsValue = [&]
        {
            const auto it = plugin.reported.find ("lfo_rate");
            const auto rate = it != plugin.reported.end() ? (float) it->second.value : NAN;

            if (std::abs (panel.written ("lfo_rate") - rate) <= rate * 1.0e-5f)
                return true;

            plugin.get ("lfo_rate");
            return false;
        };

        if (! panel.pumpUntil (hostShowsThePanelsValue))
            ++lost;
    }

    pointer.release();
    EXPECT_EQ (lost, 0) << "moves of the panel's knob the host's control never showed, of " << moves;
}

// A session saved before the parameters were ports restores the plug-in but
// leaves the host's controls at their defaults; opening the panel brings them
// in line.
TEST (Lv2Panel, OpeningThePanelBringsTheHostsControlsInLine)
{
    Instance original (48000.0, 128);
    ASSERT_TRUE (original.isValid());
    original.setInt ("osc1_octave", 1);
    original.setFloat ("filter_cutoff_rate", 640.0f);
    original.run (128, 128);
    // Saved without the ports' values, so restoring it cannot move the host's controls.
    std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (original.saveState (false), &lilv_state_free);
    ASSERT_NE (state, nullptr);

    Instance plugin (48000.0, 128);
    ASSERT_TRUE (plugin.isValid());
    plugin.restoreState (state.get());
    plugin.run (128, 128);
    // The plug-in now holds octave 1 while the host still shows the default 3. That gap is what
    // the panel has to close.
    EXPECT_EQ (plugin.port ("osc1_octave"), 3.0f);

    PanelHost panel (plugin);

    if (! panel.hasDisplay())
        GTEST_SKIP() << "no X display to open the panel on";

    ASSERT_TRUE (panel.isOpen());

    // Tells the UI the outdated values, 3 for the octave among them. It has to notice where these
    // differ from the plug-in.
    for (const auto* port : bundle().parameterPorts())
        panel.tell (bundle().symbol (port), plugin.port (bundle().symbol (port)));

    ASSERT_TRUE (panel.pumpUntil ([&] { return panel.writes.size() >= 2; }));
    // Waits another two seconds after the second port was written, so that a write to a third one
    // would be caught by the count below.
    panel.pumpUntil ([] { return false; });
    EXPECT_EQ (panel.writes.size(), 2u) << "only the controls that differ";
    EXPECT_EQ (panel.written ("osc1_octave"), 1.0f);
    EXPECT_NEAR (panel.written ("filter_cutoff_rate"), 640.0f, 1.0e-3f);
}
} // namespace
