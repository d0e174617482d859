// The patch documents: the host state (all programs), the current-program document and the preset
// document (the live channel), their writers and readers, and the test whether a preset differs from
// the live channel. Documents come from files and hosts, so the readers treat them as outside input.
#include "processor/FadedSuspension.h"
#include "processor/HostStateFraming.h"
#include "processor/RecordToken.h"

#include "dsp/AtomicWait.h"
#include "dsp/GuardedFile.h"

#include "ProductVersion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using gt::kNumParameters;

namespace
{
constexpr const char* kRootTag = "velmorPatch";
constexpr const char* kPropertiesTag = "Properties";
constexpr const char* kStaticTag = "StaticParameterProperties";
constexpr const char* kPropertyAttribute = "property"; // names the parameter of a Value or Text
constexpr const char* kDeviceName = "Glimmerhausen Tessaryn";
constexpr const char* kPresetVersion = "1.0";
constexpr size_t kMaxDocumentBytes = 1 << 22; // a full host state is about 200 kB

bool isTag(const juce::XmlElement& e, const char* tag)
{
    // Letter case does not count; hasTagName would also assert on a case-only difference.
    return e.getTagName().equalsIgnoreCase(tag);
}

// Choice indices are rounded to nearest with ties to the even neighbour.
int roundHalfEven(float x)
{
    return static_cast<int>(std::nearbyint(x));
}

// A stored preset path stays relative to the preset folder: no absolute path, no home folder, no
// drive, no step out of the folder. Anything else is stored empty.
juce::String safePresetPath(const juce::String& path)
{
    if (path.isEmpty())
        return {};
    if (path.startsWithChar('/') || path.startsWithChar('\\') || path.startsWithChar('~') ||
        (path.length() >= 2 && path[1] == ':'))
        return {};
    juce::StringArray parts;
    parts.addTokens(path, "/\\", {});
    for (const auto& part : parts)
        if (part.trim() == "..")
            return {};
    return path;
}

// Whole, well-formed UTF-8 sequences only: JUCE's parser decodes a lead byte's continuation bytes
// without looking for the end of the text, so a sequence cut short reads past the buffer.
bool isWellFormedUtf8(const char* text, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < n)
    {
        // Runs of ASCII, nearly all of a document, are passed over eight bytes at a time.
        if (std::uint64_t eight = 0; n - i >= 8)
        {
            std::memcpy(&eight, p + i, 8);
            if ((eight & 0x8080808080808080ull) == 0)
            {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0 && c >= 0xc2)
            extra = 1;
        else if ((c & 0xf0) == 0xe0)
            extra = 2;
        else if ((c & 0xf8) == 0xf0 && c <= 0xf4)
            extra = 3;
        else
            return false;
        if (extra > n - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
        // No overlong form, surrogate or code point past U+10FFFF: JUCE decodes them into characters
        // its writer escapes as references that no reader takes, so what was read could not be saved.
        const unsigned char second = extra > 0 ? p[i + 1] : 0;
        if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) || (c == 0xf0 && second < 0x90) ||
            (c == 0xf4 && second > 0x8f))
            return false;
        i += extra + 1;
    }
    return true;
}

// A number as the writers write it: decimal, with an optional sign, fraction and exponent, white space
// around it. Anything else (empty text, words, hexadecimal, trailing characters) and anything not
// finite in single precision is refused, so a damaged value never reads as 0.
bool readFiniteNumber(const juce::String& text, float& value)
{
    const juce::String trimmed = text.trim();
    const char* p = trimmed.toRawUTF8();
    const char* end = p + trimmed.getNumBytesAsUTF8();
    const bool plus = p != end && *p == '+';
    if (plus)
        ++p;
    if (p == end || !((*p == '-' && !plus) || *p == '.' || (*p >= '0' && *p <= '9')))
        return false; // also keeps "inf" and "nan" out, and a second sign
    double x = 0.0;
    const auto [stop, error] = std::from_chars(p, end, x, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(x))
        return false;
    value = static_cast<float>(x);
    return std::isfinite(value);
}

// The number a Preset or Channel element gives itself: a decimal integer in 0 .. count - 1, or -1.
int elementNumber(const juce::XmlElement& e, const char* attribute, int count)
{
    if (!e.hasAttribute(attribute))
        return -1;
    const juce::String text = e.getStringAttribute(attribute).trim();
    if (text.isEmpty() || text.length() > 2 || !text.containsOnly("0123456789"))
        return -1;
    const int number = text.getIntValue();
    return number < count ? number : -1;
}

// The child elements of parent tagged tag, each placed at the number its attribute gives; text and
// other elements between them are passed over. False when one lacks its number, names one out of
// range or one that another took already: such a document is refused whole.
template <size_t N>
bool numberedChildren(const juce::XmlElement& parent, const char* tag, const char* attribute,
                      std::array<const juce::XmlElement*, N>& out)
{
    out.fill(nullptr);
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement() || !isTag(*child, tag))
            continue;
        const int number = elementNumber(*child, attribute, static_cast<int>(N));
        if (number < 0 || out[static_cast<size_t>(number)] != nullptr)
            return false;
        out[static_cast<size_t>(number)] = child;
    }
    return true;
}

constexpr const char* kPresetTag = "Preset";
constexpr const char* kChannelTag = "Channel";

// Whether every program and channel of a host state carries a number of its own.
bool hostStateIsNumbered(const juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (!isTag(*child, kPropertiesTag))
            continue;
        std::array<const juce::XmlElement*, gt::kNumPrograms> presets{};
        if (!numberedChildren(*child, kPresetTag, "preset", presets))
            return false;
        for (const auto* preset : presets)
        {
            std::array<const juce::XmlElement*, 2> channels{};
            if (preset != nullptr && !numberedChildren(*preset, kChannelTag, "channel", channels))
                return false;
        }
    }
    return true;
}

// Whether every channel of a current-program document carries a number of its own.
bool programDocumentIsNumbered(const juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        std::array<const juce::XmlElement*, 2> channels{};
        if (isTag(*child, kPropertiesTag) && !numberedChildren(*child, kChannelTag, "channel", channels))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Parsing. Only what the writers produce gets to JUCE's parser: elements, attributes and text after
// an optional XML declaration, and comments, which hand-edited presets carry. Document types (and with
// them every entity, internal or external), CDATA sections and processing instructions are refused:
// nothing is read from files, nothing expands beyond the size cap, and the parser's slow and looping
// paths over malformed declarations stay out of reach. JUCE's parser recurses once per level of
// nesting, so a deep document would overflow the stack: nesting is limited before it runs. It reads a
// character reference cut short past the end of its text, so every reference must be whole. It keeps
// every element and attribute name in a process-wide pool that grows in quadratic time, so the number
// of distinct names is limited too (the documents use about twenty), and so is the number of names in
// all, which sets how many nodes it builds.

namespace
{
constexpr int kMaxNesting = 32; // documents hold 4 levels
constexpr size_t kMaxDistinctNames = 256;
// Element and attribute names in all, repeats included: a host state writes about 3 400 (1 145
// elements, 2 290 attributes). JUCE builds a node per name, so this bounds the parser's work.
constexpr size_t kMaxNamesInAll = 8192;
// References in all: JUCE's writer escapes only markup and characters outside ASCII, so a state
// holds a few per path at most; the parser's work per reference is bounded with them.
constexpr size_t kMaxReferences = 65536;
// Text between tags in all (a host state holds about 20 kB), which the parser copies a character at a
// time: about 20 ms a mebibyte.
constexpr size_t kMaxTextBytes = 1 << 20;

// Where seq (len bytes) first starts at or after from, or n when it does not occur.
size_t findSequence(const char* p, size_t from, size_t n, const char* seq, size_t len)
{
    size_t i = from;
    while (i + len <= n)
    {
        const void* hit = std::memchr(p + i, seq[0], n - i - len + 1);
        if (hit == nullptr)
            return n;
        i = static_cast<size_t>(static_cast<const char*>(hit) - p);
        if (std::memcmp(p + i, seq, len) == 0)
            return i;
        ++i;
    }
    return n;
}

bool startsWith(const char* p, size_t i, size_t n, const char* seq)
{
    const size_t len = std::strlen(seq);
    return n - i >= len && std::memcmp(p + i, seq, len) == 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the reference that starts at p[i] ('&'), or 0 when it is not a whole, well-formed one:
// one of the five predefined entities, or a decimal or hexadecimal character reference of at most 8
// digits naming a character other than 0, each ended by ';'.
size_t referenceLength(const char* p, size_t i, size_t n)
{
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (startsWith(p, i, n, entity))
            return std::strlen(entity);
    if (!startsWith(p, i, n, "&#"))
        return 0;
    size_t j = i + 2;
    const bool hex = j < n && p[j] == 'x';
    if (hex)
        ++j;
    const size_t first = j;
    std::uint32_t code = 0;
    for (; j < n && j - first < 8; ++j)
    {
        const int digit = hex ? hexDigit(p[j]) : (p[j] >= '0' && p[j] <= '9' ? p[j] - '0' : -1);
        if (digit < 0)
            break;
        code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
    }
    if (j == first || j == n || p[j] != ';')
        return 0;
    // JUCE's writer escapes every character it does not pass as it stands, control characters too.
    return code >= 1 && code <= 0x10ffff ? j + 1 - i : 0;
}

// Whether every '&' in p[from, to) starts a whole reference, counting them into count.
bool referencesAreWhole(const char* p, size_t from, size_t to, size_t& count)
{
    for (size_t i = from; i < to;)
    {
        const void* amp = std::memchr(p + i, '&', to - i);
        if (amp == nullptr)
            return true;
        i = static_cast<size_t>(static_cast<const char*>(amp) - p);
        const size_t length = referenceLength(p, i, to);
        if (length == 0 || ++count > kMaxReferences)
            return false;
        i += length;
    }
    return true;
}

// The distinct names of one document, up to the limit, in a fixed table that refers to the
// document's own bytes: nothing is allocated per name.
class DistinctNames
{
  public:
    explicit DistinctNames(const char* document) : document_(document) {}

    // False when the name is one more than the limit allows.
    bool add(size_t offset, size_t length)
    {
        const std::uint64_t hash = hashOf(document_ + offset, length);
        for (size_t slot = static_cast<size_t>(hash) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1))
        {
            Entry& e = entries_[slot];
            if (e.length == 0)
            {
                if (count_ == kMaxDistinctNames)
                    return false;
                e = {hash, offset, length};
                ++count_;
                return true;
            }
            if (e.hash == hash && e.length == length &&
                std::memcmp(document_ + e.offset, document_ + offset, length) == 0)
                return true;
        }
    }

  private:
    static constexpr size_t kSlots = 2 * kMaxDistinctNames; // a power of two, never more than half full
    struct Entry
    {
        std::uint64_t hash;
        size_t offset;
        size_t length; // 0: a free slot
    };

    // FNV-1a from a seed drawn once per process, so no document can be made to collide on purpose.
    static std::uint64_t hashOf(const char* p, size_t n)
    {
        static const std::uint64_t seed = []
        {
            std::random_device device;
            return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ 0xcbf29ce484222325ull;
        }();
        std::uint64_t h = seed;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ull;
        return h ^ (h >> 29);
    }

    const char* document_;
    std::array<Entry, kSlots> entries_{};
    size_t count_ = 0;
};

// One pass over the document's bytes, in linear time. Refuses what the parser must not see and
// follows how deep elements nest the way JUCE's parser descends: a start tag "<name ...>" goes one
// level down ("/>" does not), "</" comes one up, comments are passed over where the parser passes
// them (between elements and between attributes). What this scan could read differently from the
// parser (a "<" inside a tag or inside a quoted value) is refused, so its depth is never below the
// parser's. Every run of name characters inside a start tag counts as a name, so the parser never
// sees more distinct names than counted. Returns the offset after an optional leading XML
// declaration, or -1 when refused.
std::ptrdiff_t scanDocument(const char* p, size_t n)
{
    size_t i = 0;
    while (i < n && isSpace(p[i]))
        ++i;
    size_t bodyStart = 0;
    if (startsWith(p, i, n, "<?xml"))
    {
        const size_t end = findSequence(p, i + 5, n, "?>", 2);
        if (end == n)
            return -1;
        i = bodyStart = end + 2;
    }
    DistinctNames names(p);
    size_t namesInAll = 0;
    size_t references = 0;
    size_t text = 0;
    int depth = 0;
    while (i < n)
    {
        const void* lt = std::memchr(p + i, '<', n - i);
        const size_t next = lt != nullptr ? static_cast<size_t>(static_cast<const char*>(lt) - p) : n;
        if (!referencesAreWhole(p, i, next, references))
            return -1;
        // The parser copies text one character at a time; white space between tags it passes over.
        if (std::any_of(p + i, p + next, [](char c) { return !isSpace(c); }))
        {
            text += next - i;
            if (text > kMaxTextBytes)
                return -1;
        }
        if (next == n)
            break;
        i = next;
        if (startsWith(p, i, n, "<!--"))
        {
            const size_t end = findSequence(p, i + 4, n, "-->", 3);
            if (end == n)
                return -1;
            i = end + 3;
            continue;
        }
        if (i + 1 >= n || p[i + 1] == '!' || p[i + 1] == '?')
            return -1;
        if (p[i + 1] == '/')
        {
            // The parser skips an end tag up to the next '>', whatever lies between.
            const void* gt = std::memchr(p + i, '>', n - i);
            if (gt == nullptr)
                return -1;
            i = static_cast<size_t>(static_cast<const char*>(gt) - p) + 1;
            depth = std::max(depth - 1, 0);
            continue;
        }
        // A start tag: name, attributes with quoted values, comments between them, then '>' or "/>".
        bool closed = false;
        for (++i; i < n && !closed;)
        {
            const char c = p[i];
            if (c == '"' || c == '\'')
            {
                size_t j = i + 1;
                while (j < n && p[j] != c && p[j] != '<')
                    ++j;
                if (j == n || p[j] == '<' || !referencesAreWhole(p, i + 1, j, references))
                    return -1;
                i = j + 1;
            }
            else if (c == '<')
            {
                if (!startsWith(p, i, n, "<!--"))
                    return -1;
                const size_t end = findSequence(p, i + 4, n, "-->", 3);
                if (end == n)
                    return -1;
                i = end + 3;
            }
            else if (c == '/' && i + 1 < n && p[i + 1] == '>')
            {
                i += 2;
                closed = true;
            }
            else if (c == '>')
            {
                ++i;
                closed = true;
                if (++depth > kMaxNesting)
                    return -1;
            }
            else if (c == '&')
            {
                return -1;
            }
            else if (isSpace(c) || c == '=' || c == '/')
            {
                ++i;
            }
            else
            {
                size_t j = i + 1;
                while (j < n && !isSpace(p[j]) && p[j] != '=' && p[j] != '/' && p[j] != '>' && p[j] != '<' &&
                       p[j] != '"' && p[j] != '\'' && p[j] != '&')
                    ++j;
                if (++namesInAll > kMaxNamesInAll || !names.add(i, j - i))
                    return -1;
                i = j;
            }
        }
        if (!closed)
            return -1;
    }
    return static_cast<std::ptrdiff_t>(bodyStart);
}
} // namespace

namespace
{
// Text already found to be whole UTF-8 of at most kMaxDocumentBytes.
std::unique_ptr<juce::XmlElement> parseWellFormed(const char* bytes, size_t n)
{
    const std::ptrdiff_t bodyStart = scanDocument(bytes, n);
    if (bodyStart < 0)
        return nullptr;
    juce::XmlDocument document(
        juce::String::fromUTF8(bytes + bodyStart, static_cast<int>(n) - static_cast<int>(bodyStart)));
    return document.getDocumentElement();
}
} // namespace

std::unique_ptr<juce::XmlElement>
GlimmerhausenTessarynAudioProcessor::parsePatchText(const juce::String& text)
{
    // Checked first: the other tests decode the text.
    const size_t n = text.getNumBytesAsUTF8();
    const char* bytes = text.toRawUTF8();
    if (n > kMaxDocumentBytes || !isWellFormedUtf8(bytes, n))
        return nullptr;
    return parseWellFormed(bytes, n);
}

// Raw document bytes, from a host block or a preset file. The text ends at its first NUL, as a C
// string would; it is checked before JUCE decodes it.
std::unique_ptr<juce::XmlElement> GlimmerhausenTessarynAudioProcessor::parsePatchBytes(const void* data,
                                                                                       size_t size)
{
    if (data == nullptr || size > kMaxDocumentBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, size));
    size_t n = end != nullptr ? static_cast<size_t>(end - bytes) : size;
    // A leading UTF-8 byte-order mark (some text editors add one) is passed over, as JUCE's file reader does.
    if (n >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        bytes += 3;
        n -= 3;
    }
    if (n == 0 || !isWellFormedUtf8(bytes, n))
        return nullptr;
    return parseWellFormed(bytes, n);
}

// The block format of copyXmlToBinary: a magic number, the text's byte count, the UTF-8 text.
std::unique_ptr<juce::XmlElement> GlimmerhausenTessarynAudioProcessor::parsePatchBlock(const void* data,
                                                                                       int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356)
        return nullptr;
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return nullptr;
    return parsePatchBytes(bytes + 8, static_cast<size_t>(juce::jmin(sizeInBytes - 8, length)));
}

std::unique_ptr<juce::XmlElement> GlimmerhausenTessarynAudioProcessor::parsePresetFile(const juce::File& file)
{
    // A preset name may lead to a FIFO or a device: only a regular file is read, never past the cap.
    std::vector<char> data;
    if (!GuardedFile::readFile(file.getFullPathName().toRawUTF8(),
                               static_cast<std::int64_t>(kMaxDocumentBytes), data))
        return nullptr;
    return parsePatchBytes(data.data(), data.size());
}

// ---------------------------------------------------------------------------------------------
// Host state and current-program document.

namespace
{
// The host state and the current-program document are read without taking the record token: a
// document made while a record ran (the record's sequence number was odd, or moved meanwhile) is
// made again, so it never holds half of one. While a record runs the reader waits for its end (a
// record is a few microseconds of stores), at most kLongestWait in all, so a reader that the
// record's thread waits for is never stuck; past kMaxRounds it keeps what it made. On the thread
// that runs the record (a listener called back inside it) the document is made once, as it stands.
template <class Make>
std::unique_ptr<juce::XmlElement> readBetweenRecords(const std::atomic<std::uint32_t>& recordSeq,
                                                     bool recordRunsHere, Make make)
{
    constexpr int kMaxRounds = 1000;
    constexpr std::chrono::microseconds kLongestWait{100000};
    if (recordRunsHere)
        return make();
    const auto even = [](std::uint32_t seq) { return (seq & 1u) == 0; };
    bool mayWait = true;
    for (int round = 0;; ++round)
    {
        if (mayWait && !even(recordSeq.load()))
            mayWait = gt::waitUntilFor(recordSeq, even, kLongestWait);
        const std::uint32_t before = recordSeq.load();
        auto document = make();
        if ((even(before) && recordSeq.load() == before) || round == kMaxRounds)
            return document;
    }
}
} // namespace

void GlimmerhausenTessarynAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto root = readBetweenRecords(recordSeq_, RecordToken::heldHere(*this),
                                         [this]
                                         {
                                             auto document = std::make_unique<juce::XmlElement>(kRootTag);
                                             createPatchXml(*document, false);
                                             return document;
                                         });
    copyXmlToBinary(*root, destData);
}

// A host state. On the audio thread (onAudioThread) the bytes are handed to the worker unparsed
// (parsing allocates); elsewhere the document is parsed and recorded on the calling thread before the call
// returns, so the host reads the new values back at once (JUCE's VST3 wrapper hands them to the
// controller right after this call, and a host's own thread may also run its blocks), and only the
// module work is left to the worker, unless this is the message thread, which does it all.
void GlimmerhausenTessarynAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Refused from its size alone: nothing larger is ever read, so it is neither copied nor parsed.
    if (sizeInBytes <= 0 || static_cast<size_t>(sizeInBytes) > gt::vst3::kMaxStateBytes)
        return;
    if (onAudioThread())
    {
        handStateBlobOver(data, sizeInBytes, Bulk::State);
        return;
    }
    const auto root = parsePatchBlock(data, sizeInBytes);
    if (root != nullptr)
        applyPatchXml(root.get(), false);
}

void GlimmerhausenTessarynAudioProcessor::getCurrentProgramStateInformation(juce::MemoryBlock& destData)
{
    const auto root = readBetweenRecords(recordSeq_, RecordToken::heldHere(*this),
                                         [this]
                                         {
                                             auto document = std::make_unique<juce::XmlElement>(kRootTag);
                                             createCurrentProgramXml(*document);
                                             return document;
                                         });
    copyXmlToBinary(*root, destData);
}

void GlimmerhausenTessarynAudioProcessor::setCurrentProgramStateInformation(const void* data, int sizeInBytes)
{
    // Refused from its size alone: nothing larger is ever read, so it is neither copied nor parsed.
    if (sizeInBytes <= 0 || static_cast<size_t>(sizeInBytes) > gt::vst3::kMaxStateBytes)
        return;
    if (onAudioThread())
    {
        handStateBlobOver(data, sizeInBytes, Bulk::ProgramState);
        return;
    }
    const auto root = parsePatchBlock(data, sizeInBytes);
    if (root != nullptr)
        applyCurrentProgramXml(root.get());
}

// ---------------------------------------------------------------------------------------------
// Writers.

static juce::XmlElement* startDocument(juce::XmlElement& root)
{
    root.setTagName(kRootTag);
    root.setAttribute("version", "1.0");
    root.createNewChildElement("DeviceName")->addTextElement(kDeviceName);
    auto* properties = new juce::XmlElement(kPropertiesTag);
    properties->setAttribute("deviceProductID", gt::kProductId);
    properties->setAttribute("deviceVersion", gt::kProductVersion);
    properties->setAttribute("presetVersion", kPresetVersion);
    return properties;
}

juce::XmlElement& GlimmerhausenTessarynAudioProcessor::createPatchXml(juce::XmlElement& root,
                                                                      bool currentProgramOnly)
{
    auto* properties = startDocument(root);
    const int current = currentProgram_.load();
    if (currentProgramOnly)
    {
        writeChannelValues(*properties, current,
                           programs_[static_cast<size_t>(current)].activeChannel.load() == 1 ? 1 : 0);
        root.addChildElement(properties);
        return root;
    }
    properties->setAttribute("activePreset", current);
    for (int p = 0; p < gt::kNumPrograms; ++p)
    {
        auto* preset = properties->createNewChildElement("Preset");
        preset->setAttribute("preset", p);
        writeProgramChannels(*preset, p);
    }
    root.addChildElement(properties);
    writeStaticParameterLocks(root);
    return root;
}

juce::XmlElement& GlimmerhausenTessarynAudioProcessor::createCurrentProgramXml(juce::XmlElement& root)
{
    auto* properties = startDocument(root);
    writeProgramChannels(*properties, currentProgram_.load());
    root.addChildElement(properties);
    writeStaticParameterLocks(root);
    return root;
}

void GlimmerhausenTessarynAudioProcessor::writeProgramChannels(juce::XmlElement& parent, int program)
{
    const auto& state = programs_[static_cast<size_t>(program)];
    parent.setAttribute("activeChannel", state.activeChannel.load() == 1 ? 1 : 0);
    for (int j = 0; j < 2; ++j)
    {
        auto* channel = parent.createNewChildElement("Channel");
        channel->setAttribute("channel", j);
        channel->setAttribute("presetPath", copyText(state.channels[static_cast<size_t>(j)].presetPath));
        writeChannelValues(*channel, program, j);
    }
}

void GlimmerhausenTessarynAudioProcessor::writeChannelValues(juce::XmlElement& parent, int program,
                                                             int channel)
{
    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto& info = parameterInfos_[static_cast<size_t>(i)];
        writeValueElement(parent, program, channel, i, info.numSteps, info.isChoice);
    }
    const auto& state = programs_[static_cast<size_t>(program)].channels[static_cast<size_t>(channel)];
    for (size_t t = 0; t < textParameterInfos_.size(); ++t)
    {
        auto* text = parent.createNewChildElement("Text");
        text->setAttribute(kPropertyAttribute, textParameterInfos_[t].name);
        text->setAttribute("type", "text");
        const juce::String value = copyText(state.texts[t]);
        if (value.isNotEmpty())
            text->addTextElement(value);
    }
}

void GlimmerhausenTessarynAudioProcessor::writeValueElement(juce::XmlElement& parent, int program,
                                                            int channel, int index, int numSteps,
                                                            bool isChoice)
{
    const float v = programs_[static_cast<size_t>(program)]
                        .channels[static_cast<size_t>(channel)]
                        .values[static_cast<size_t>(index)]
                        .load();
    auto* e = parent.createNewChildElement("Value");
    e->setAttribute(kPropertyAttribute, parameterInfos_[static_cast<size_t>(index)].name);
    if (numSteps == 0)
    {
        e->setAttribute("type", "boolean");
        e->addTextElement(v > 0.0f ? "true" : "false");
    }
    else if (isChoice)
    {
        e->setAttribute("type", "number");
        e->addTextElement(
            juce::String(juce::jlimit(0, numSteps, roundHalfEven(static_cast<float>(numSteps) * v))));
    }
    else
    {
        e->setAttribute("type", "number");
        e->addTextElement(juce::String(v, 5));
    }
}

void GlimmerhausenTessarynAudioProcessor::writeStaticParameterLocks(juce::XmlElement& root)
{
    auto* locks = root.createNewChildElement(kStaticTag);
    for (const auto& s : staticParameters_)
    {
        auto* e = locks->createNewChildElement("Value");
        e->setAttribute(kPropertyAttribute, s.name);
        e->setAttribute("type", "boolean");
        e->addTextElement(s.locked ? "true" : "false");
    }
}

// ---------------------------------------------------------------------------------------------
// Readers.

// The stored value a value text stands for, or NaN when the text is refused (not a finite number: the
// value then stays what it was, as if the element were not there). Switches
// are on only for exactly "true"; other numbers are clamped, choices rounded to a choice.
float GlimmerhausenTessarynAudioProcessor::readValueText(const juce::String& text, int numSteps,
                                                         bool isChoice)
{
    if (numSteps == 0)
        return text.trim() == "true" ? 1.0f : 0.0f;
    float x = 0.0f;
    if (!readFiniteNumber(text, x))
        return std::numeric_limits<float>::quiet_NaN();
    const float steps = static_cast<float>(numSteps);
    if (isChoice)
        return static_cast<float>(roundHalfEven(juce::jlimit(0.0f, steps, x))) / (steps + 1.0e-6f);
    return juce::jlimit(0.0f, 1.0f, x / steps);
}

int GlimmerhausenTessarynAudioProcessor::applyPatchXml(const juce::XmlElement* root, bool presetMode)
{
    if (!presetMode)
    {
        if (root != nullptr && isTag(*root, kRootTag) && hostStateIsNumbered(*root))
            recordState(*root, Bulk::State, onMessageThread());
        return gt::patch::kStateMode;
    }
    if (root == nullptr || !isTag(*root, kRootTag))
        return gt::patch::kNoDocument;
    const juce::XmlElement* properties = nullptr;
    for (auto* child = root->getFirstChildElement(); child != nullptr && properties == nullptr;
         child = child->getNextElement())
        if (isTag(*child, kPropertiesTag))
            properties = child;
    if (properties == nullptr)
        return gt::patch::kNoDocument;
    if (properties->getStringAttribute("deviceProductID") != gt::kProductId)
        return gt::patch::kOtherProduct;

    const bool messageThread = onMessageThread();
    {
        const FadedSuspension faded(*this, messageThread);
        {
            RecordToken token(*this, true);
            applyPresetValues(properties->getFirstChildElement(), messageThread);
        }
        handBulkChangeOver(faded.waitsForWorker());
    }
    return properties->getStringAttribute("presetVersion").getFloatValue() > 1.0f ? gt::patch::kNewerVersion
                                                                                  : gt::patch::kApplied;
}

// With the record token held. Programs and channels are taken by the numbers they carry ("preset",
// "channel"), never by where they stand: text or another element before them shifts nothing. The writer
// has always written both numbers; a state in which one is missing, out of range or taken twice is
// refused whole and changes nothing.
void GlimmerhausenTessarynAudioProcessor::readHostState(const juce::XmlElement& root, bool tellHostNow)
{
    if (!hostStateIsNumbered(root))
        return; // checked before recording too; a state handed over from the audio thread arrives here
    int chosenProgram = 0;
    int chosenChannel = 0;
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (isTag(*child, kStaticTag))
        {
            readStaticParameterLocks(child->getFirstChildElement());
            continue;
        }
        if (!isTag(*child, kPropertiesTag))
            continue;
        // Attributes are found by name, wherever they stand.
        const int activePreset = child->getStringAttribute("activePreset").getIntValue();
        std::array<const juce::XmlElement*, gt::kNumPrograms> presets{};
        numberedChildren(*child, kPresetTag, "preset", presets);
        for (int i = 0; i < gt::kNumPrograms; ++i)
        {
            const auto* preset = presets[static_cast<size_t>(i)];
            if (preset == nullptr)
                continue; // programs the state does not hold keep what they had
            auto& program = programs_[static_cast<size_t>(i)];
            const int active = preset->getStringAttribute("activeChannel").getIntValue() == 1 ? 1 : 0;
            program.activeChannel.store(active);
            std::array<const juce::XmlElement*, 2> channels{};
            numberedChildren(*preset, kChannelTag, "channel", channels);
            for (int j = 0; j < 2; ++j)
            {
                const auto* channel = channels[static_cast<size_t>(j)];
                if (channel == nullptr)
                    continue;
                {
                    const juce::String path = safePresetPath(channel->getStringAttribute("presetPath"));
                    const std::lock_guard<std::mutex> lock(textLock_);
                    program.channels[static_cast<size_t>(j)].presetPath = path;
                }
                if (i == activePreset && j == active)
                {
                    chosenProgram = i;
                    chosenChannel = j;
                }
                readChannelValues(channel->getFirstChildElement(), i, j);
            }
        }
    }
    programs_[static_cast<size_t>(chosenProgram)].activeChannel.store(chosenChannel);
    recordProgram(chosenProgram, tellHostNow);
}

bool GlimmerhausenTessarynAudioProcessor::applyCurrentProgramXml(const juce::XmlElement* root)
{
    if (root == nullptr || !isTag(*root, kRootTag) || !programDocumentIsNumbered(*root))
        return false;
    recordState(*root, Bulk::ProgramState, onMessageThread());
    return true;
}

// With the record token held.
bool GlimmerhausenTessarynAudioProcessor::readCurrentProgramXml(const juce::XmlElement& root,
                                                                bool tellHostNow)
{
    if (!isTag(root, kRootTag) || !programDocumentIsNumbered(root))
        return false;
    const int current = currentProgram_.load();
    auto& program = programs_[static_cast<size_t>(current)];
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (isTag(*child, kStaticTag))
        {
            readStaticParameterLocks(child->getFirstChildElement());
            continue;
        }
        if (!isTag(*child, kPropertiesTag))
            continue;
        program.activeChannel.store(child->getStringAttribute("activeChannel").getIntValue() == 1 ? 1 : 0);
        std::array<const juce::XmlElement*, 2> channels{};
        numberedChildren(*child, kChannelTag, "channel", channels);
        for (int j = 0; j < 2; ++j)
        {
            const auto* channel = channels[static_cast<size_t>(j)];
            if (channel == nullptr)
                continue;
            {
                const juce::String path = safePresetPath(channel->getStringAttribute("presetPath"));
                const std::lock_guard<std::mutex> lock(textLock_);
                program.channels[static_cast<size_t>(j)].presetPath = path;
            }
            readChannelValues(channel->getFirstChildElement(), current, j);
        }
    }
    recordProgram(current, tellHostNow);
    return true;
}

void GlimmerhausenTessarynAudioProcessor::readChannelValues(const juce::XmlElement* first, int program,
                                                            int channel)
{
    if (program < 0 || program >= gt::kNumPrograms || (channel != 0 && channel != 1))
        return;
    auto& state = programs_[static_cast<size_t>(program)].channels[static_cast<size_t>(channel)];
    for (auto* e = first; e != nullptr; e = e->getNextElement())
    {
        const juce::String property = e->getStringAttribute(kPropertyAttribute);
        for (const auto& info : parameterInfos_)
        {
            if (info.name != property || info.numSteps < 0)
                continue;
            const float v = readValueText(e->getAllSubText(), info.numSteps, info.isChoice);
            if (!std::isnan(v))
                state.values[static_cast<size_t>(info.index)].store(v);
        }
        for (size_t t = 0; t < textParameterInfos_.size(); ++t)
        {
            if (textParameterInfos_[t].name != property)
                continue;
            // Kept even when the loader cannot take it (too long): the next save writes it back, and
            // the editor says why the response is not in use.
            const juce::String text = e->getAllSubText();
            const std::lock_guard<std::mutex> lock(textLock_);
            state.texts[t] = text;
        }
    }
}

// With the record token held: the live channel takes the preset's values, locked parameters aside.
void GlimmerhausenTessarynAudioProcessor::applyPresetValues(const juce::XmlElement* first, bool tellHostNow)
{
    for (auto* e = first; e != nullptr; e = e->getNextElement())
    {
        const juce::String property = e->getStringAttribute(kPropertyAttribute);
        for (const auto& info : parameterInfos_)
        {
            if (info.name != property || info.numSteps < 0 || isStaticParameterLocked(info.name))
                continue;
            const float v = readValueText(e->getAllSubText(), info.numSteps, info.isChoice);
            if (!std::isnan(v))
                recordValue(info.index, v, tellHostNow);
        }
        for (size_t t = 0; t < textParameterInfos_.size(); ++t)
        {
            if (textParameterInfos_[t].name != property)
                continue;
            const juce::String text = e->getAllSubText(); // kept whole, as the state reader keeps it
            auto& live = liveChannel();
            const std::lock_guard<std::mutex> lock(textLock_);
            live.texts[t] = text;
        }
    }
}

void GlimmerhausenTessarynAudioProcessor::readStaticParameterLocks(const juce::XmlElement* first)
{
    for (auto* e = first; e != nullptr; e = e->getNextElement())
    {
        const juce::String property = e->getStringAttribute(kPropertyAttribute);
        for (auto& s : staticParameters_)
            if (s.name == property)
                s.locked = e->getAllSubText().trim() == "true";
    }
}

// The parameter (index) or text parameter (kNumParameters + index) an element names, with its step
// count and live value; -1 when it names neither.
int GlimmerhausenTessarynAudioProcessor::lookUpPatchValue(const juce::XmlElement& element, int& numSteps,
                                                          float& currentValue)
{
    const juce::String property = element.getStringAttribute(kPropertyAttribute);
    for (const auto& info : parameterInfos_)
    {
        if (info.name == property)
        {
            numSteps = info.numSteps;
            currentValue = getParameterValue(info.index);
            return info.index;
        }
    }
    for (size_t t = 0; t < textParameterInfos_.size(); ++t)
    {
        if (textParameterInfos_[t].name == property)
        {
            numSteps = 0;
            currentValue = 0.0f;
            return kNumParameters + static_cast<int>(t);
        }
    }
    return -1;
}

bool GlimmerhausenTessarynAudioProcessor::isPresetModified(const juce::XmlElement* document)
{
    if (document == nullptr || !isTag(*document, kRootTag))
        return false;
    constexpr float tolerance = 1.0e-5f;
    for (auto* properties = document->getFirstChildElement(); properties != nullptr;
         properties = properties->getNextElement())
    {
        if (!isTag(*properties, kPropertiesTag))
            continue;
        for (auto* e = properties->getFirstChildElement(); e != nullptr; e = e->getNextElement())
        {
            const juce::String property = e->getStringAttribute(kPropertyAttribute);
            if (isStaticParameterLocked(property))
                continue;
            int numSteps = 0;
            float stored = 0.0f;
            const int found = lookUpPatchValue(*e, numSteps, stored);
            if (found < 0)
                continue;
            if (found >= kNumParameters)
                return e->getAllSubText() != getTextParameter(found - kNumParameters);
            if (numSteps < 0)
                continue;
            float x = 0.0f;
            if (numSteps == 0)
            {
                x = e->getAllSubText().trim() == "true" ? 1.0f : 0.0f;
                stored = stored > 0.0f ? 1.0f : 0.0f;
            }
            else
            {
                // A text the loader would refuse leaves the live value as it is.
                if (!readFiniteNumber(e->getAllSubText(), x))
                    continue;
                x /= static_cast<float>(numSteps);
            }
            if (std::abs(stored - x) >= tolerance)
                return true;
        }
    }
    return false;
}
