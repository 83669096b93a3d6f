#include "StateXml.h"

#include <expat.h>

#include <cstring>

namespace veltmoor
{
namespace
{
    // "VC2!" little-endian, then the 32-bit length of the text that follows.
    constexpr std::uint32_t kXmlMagic = 0x21324356;
    constexpr int kHeaderBytes = 8;
    // A state is a few kilobytes; anything far larger is not one of ours.
    constexpr int kLargestState = 1 << 20;
    // Root and parameters are two levels; later versions may nest a little, nothing needs more.
    constexpr int kDeepestNesting = 32;

    struct TreeBuilder
    {
        XML_Parser parser;
        std::unique_ptr<juce::XmlElement> root;
        int depth = 0;

        void stop() { XML_StopParser (parser, XML_FALSE); }

        static void copyAttributes (juce::XmlElement& element, const XML_Char** attributes)
        {
            for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
                element.setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
        }

        static void XMLCALL start (void* user, const XML_Char* name, const XML_Char** attributes)
        {
            auto& self = *static_cast<TreeBuilder*> (user);
            if (++self.depth > kDeepestNesting)
                return self.stop();

            const auto tag = juce::String::fromUTF8 (name);
            if (self.depth == 1)
            {
                self.root = std::make_unique<juce::XmlElement> (tag);
                copyAttributes (*self.root, attributes);
            }
            else if (self.depth == 2)
                copyAttributes (*self.root->createNewChildElement (tag), attributes);
        }

        static void XMLCALL end (void* user, const XML_Char*) { --static_cast<TreeBuilder*> (user)->depth; }

        // Entity declarations are where XML parsers get hurt; a state never has a DOCTYPE.
        static void XMLCALL doctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<TreeBuilder*> (user)->stop();
        }
    };

    std::uint32_t littleEndianWord (const unsigned char* bytes)
    {
        return static_cast<std::uint32_t> (bytes[0]) | static_cast<std::uint32_t> (bytes[1]) << 8
               | static_cast<std::uint32_t> (bytes[2]) << 16 | static_cast<std::uint32_t> (bytes[3]) << 24;
    }
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kHeaderBytes)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (littleEndianWord (bytes) != kXmlMagic)
        return {};

    // As the framework reads it: the stated length, cut to the bytes there are and to the first
    // terminating zero.
    const auto stated = littleEndianWord (bytes + 4);
    const auto available = static_cast<std::uint32_t> (sizeInBytes - kHeaderBytes);
    if (stated == 0 || stated > static_cast<std::uint32_t> (kLargestState))
        return {};
    const auto* text = reinterpret_cast<const char*> (bytes + kHeaderBytes);
    const auto* terminator = static_cast<const char*> (std::memchr (text, 0, std::min (stated, available)));
    const auto length =
        terminator != nullptr ? static_cast<int> (terminator - text) : static_cast<int> (std::min (stated, available));

    // The framework writes UTF-8 and reads UTF-8 whatever the declaration says; so do we.
    TreeBuilder builder { XML_ParserCreate ("UTF-8"), {}, 0 };
    if (builder.parser == nullptr)
        return {};
    XML_SetUserData (builder.parser, &builder);
    XML_SetElementHandler (builder.parser, TreeBuilder::start, TreeBuilder::end);
    XML_SetStartDoctypeDeclHandler (builder.parser, TreeBuilder::doctype);
    const auto status = XML_Parse (builder.parser, text, length, XML_TRUE);
    XML_ParserFree (builder.parser);

    if (status != XML_STATUS_OK)
        return {};
    return std::move (builder.root);
}

} // namespace veltmoor
