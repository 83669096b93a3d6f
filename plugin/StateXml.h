#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace veltmoor
{
// Reads the XML of a saved state, as written by AudioProcessor::copyXmlToBinary, from bytes a
// host hands over from a project file. The bytes are untrusted: the wrapper is checked first and
// the text goes through expat, never the framework's own parser. The result holds the root
// element with its attributes and its direct children with theirs; text, comments, processing
// instructions and anything nested deeper are dropped. Nothing is returned when the wrapper is
// wrong, the text is not well-formed UTF-8 XML, it declares a document type, or it nests deeper
// than any state could.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

} // namespace veltmoor
