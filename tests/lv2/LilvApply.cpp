// Runs a WAV file through an LV2 plug-in with lilv, as Debian's lv2apply does,
// and writes a 32-bit float WAV. lv2apply refuses any plug-in with an atom
// port, and JUCE's LV2 plug-ins take their parameters through one; this host
// connects the atom ports to empty sequences and leaves every parameter at its
// default. A host with no JUCE in it, so the comparison is independent.
//
//   lilv_apply PLUGIN_URI IN.wav OUT.wav [BLOCK_SIZE]
// The plug-in is found on LV2_PATH.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Hands out the URIDs for this host and its plug-in instance. It is passed on as a raw handle, so
// it has to stay alive for as long as the instance may call back into it.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        // IDs start at 1 because LV2 reserves 0 for "no URID". The size is read before the
        // insertion, so the first URI gets 1 and the second gets 2. A URI seen before keeps its
        // ID, since try_emplace leaves an existing entry alone.
        const auto [entry, added] = ids.try_emplace (uri, (LV2_URID) ids.size() + 1);
        return entry->second;
    }
};

// Returns the exit status rather than exiting, so main can write `return fail (...)` and its
// unique_ptrs still close their files.
int fail (const std::string& message)
{
    std::fprintf (stderr, "lilv_apply: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return fail ("usage: lilv_apply PLUGIN_URI IN.wav OUT.wav [BLOCK_SIZE]");

    const int blockSize = argc > 4 ? std::atoi (argv[4]) : 512;

    // Zeroed because libsndfile wants the format field to be 0 when a file is opened for reading;
    // sf_open then fills in rate, channels and length.
    SF_INFO inInfo {};
    std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> in (sf_open (argv[2], SFM_READ, &inInfo), sf_close);
    if (in == nullptr)
        return fail (std::string ("cannot read ") + argv[2]);

    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> world (lilv_world_new(), lilv_world_free);
    lilv_world_load_all (world.get());
    auto* uri = lilv_new_uri (world.get(), argv[1]);
    // The plug-in belongs to the world and must not be freed here. The URI node served only for
    // the lookup, so it can go straight away.
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
        return fail (std::string ("no plug-in ") + argv[1] + " on LV2_PATH");

    UridMap uridMap;
    LV2_URID_Map map { &uridMap, UridMap::map };
    const auto urid = [&map] (const char* name) { return map.map (map.handle, name); };

    // The options below hold pointers to these variables, not copies. The minimum is 1 because the
    // last block holds whatever is left: 1000 frames in blocks of 512 run as 512 and then 488.
    const int32_t maxBlock = blockSize, minBlock = 1;
    const float rate = (float) inInfo.samplerate;
    // The all-zero entry ends the list; the plug-in is given no count.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int),
          &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int),
          &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float), urid (LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Null-terminated, as LV2 requires. The bounded-block feature carries no data: its presence
    // alone promises that no run exceeds maxBlock frames.
    const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, inInfo.samplerate, features);
    if (instance == nullptr)
        return fail ("the plug-in did not instantiate");

    auto* audioClass = lilv_new_uri (world.get(), LV2_CORE__AudioPort);
    auto* controlClass = lilv_new_uri (world.get(), LV2_CORE__ControlPort);
    auto* atomClass = lilv_new_uri (world.get(), LV2_ATOM__AtomPort);
    auto* inputClass = lilv_new_uri (world.get(), LV2_CORE__InputPort);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<std::vector<float>> audioIn, audioOut;
    // Sized once for every port, so the address given to a control port stays valid. Entries of
    // other port types are simply not used.
    std::vector<float> controls (numPorts, 0.0f);
    constexpr size_t atomCapacity = 8192;
    // Built from 64-bit words because atoms must be aligned to 8 bytes; 8192 bytes make 1024
    // words.
    std::vector<std::vector<uint64_t>> atomBuffers;
    // Each atom buffer with whether its port is an input, which decides how its header is reset
    // before a run.
    std::vector<std::pair<LV2_Atom_Sequence*, bool>> sequences;

    audioIn.reserve (numPorts);
    audioOut.reserve (numPorts);
    atomBuffers.reserve (numPorts);

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& buffers = isInput ? audioIn : audioOut;
            // Buffers are added in port order, so channel c of a file is the c-th audio port of
            // that direction. The plug-in keeps the raw pointer, so a buffer must not be resized
            // once connected.
            buffers.emplace_back ((size_t) blockSize, 0.0f);
            lilv_instance_connect_port (instance, p, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            // Only the default is asked for. A port that declares none keeps 0, and an output
            // control port simply gets its entry to write to.
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            if (defaultValue != nullptr)
                controls[p] = lilv_node_as_float (defaultValue);
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            atomBuffers.emplace_back (atomCapacity / sizeof (uint64_t), 0);
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers.back().data());
            sequences.emplace_back (sequence, isInput);
            lilv_instance_connect_port (instance, p, sequence);
        }
        else
            return fail ("port " + std::to_string (p) + " has a type this host does not know");
    }

    // Both directions are required, so an instrument with outputs but no audio input is turned
    // away as well.
    if (audioIn.empty() || audioOut.empty())
        return fail ("the plug-in has no audio ports");

    const auto inChannels = (size_t) inInfo.channels;
    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    // The output has one channel for each audio output port, whatever the channel count of the
    // input file.
    outInfo.channels = (int) audioOut.size();
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> out (sf_open (argv[3], SFM_WRITE, &outInfo), sf_close);
    if (out == nullptr)
        return fail (std::string ("cannot write ") + argv[3]);

    lilv_instance_activate (instance);

    std::vector<float> interleavedIn ((size_t) blockSize * inChannels);
    std::vector<float> interleavedOut ((size_t) blockSize * audioOut.size());

    for (;;)
    {
        const auto frames = (size_t) sf_readf_float (in.get(), interleavedIn.data(), blockSize);
        if (frames == 0)
            break;

        // An input file with fewer channels than the plug-in repeats its last one.
        for (size_t c = 0; c < audioIn.size(); ++c)
            for (size_t i = 0; i < frames; ++i)
                audioIn[c][i] = interleavedIn[i * inChannels + std::min (c, inChannels - 1)];

        // Repeated before every run because the plug-in may have overwritten the headers. An input
        // is an empty sequence, whose size covers just the 8-byte body header. An output is a
        // chunk whose size tells the plug-in how much it may write: 8192 - 8 = 8184 bytes.
        for (auto& [sequence, isInput] : sequences)
        {
            sequence->atom.type = urid (isInput ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
            sequence->atom.size =
                isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }

        lilv_instance_run (instance, (uint32_t) frames);

        for (size_t c = 0; c < audioOut.size(); ++c)
            for (size_t i = 0; i < frames; ++i)
                interleavedOut[i * audioOut.size() + c] = audioOut[c][i];

        if (sf_writef_float (out.get(), interleavedOut.data(), (sf_count_t) frames) != (sf_count_t) frames)
            return fail (std::string ("cannot write ") + argv[3]);
    }

    // LV2 wants deactivate before the instance is freed. The world has to outlive both the
    // instance and the nodes, and it does: its unique_ptr releases it only when main returns.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    for (auto* node : { audioClass, controlClass, atomClass, inputClass })
        lilv_node_free (node);
    return 0;
}
