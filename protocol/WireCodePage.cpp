/*
 * Maps code page names to the four character-boundary rules the wire texts follow. It keeps the
 * chosen page in one process-wide atomic and finds where a text can be cut to fit a byte limit
 * without splitting a character. Names are matched after hyphens, underscores and spaces are
 * removed and the rest is lower-cased. fitToCharBoundary then hands each page to its own rule.
 */
#include "protocol/WireCodePage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

namespace kro {
namespace {

std::atomic<CodePage> g_wireCodePage{CodePage::Utf8};

std::string normalised(std::string_view name) {
    std::string out;
    // For example, "ISO-8859-1" becomes "iso88591" and "Windows_1252" becomes "windows1252".
    for (char c : name) {
        if (c != '-' && c != '_' && c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t fitUtf8(std::string_view text, std::size_t limit) {
    // Starts at the first byte left out and backs off until that byte begins a character. For "aé"
    // in UTF-8 (61 C3 A9) with limit 2, byte A9 is a continuation, so the cut falls at 1.
    std::size_t end = limit;
    while (end > 0 && isUtf8Continuation(static_cast<unsigned char>(text[end]))) --end;
    return end;
}

// Walks whole characters from the start: in double-byte code pages a trail byte can look like a
// lead byte, so the boundary is only known from the beginning.
std::size_t fitMultiByte(std::string_view text, std::size_t limit, bool fourByteForms) {
    std::size_t pos = 0;
    while (pos < limit) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t width = 1;
        if (lead >= 0x81 && lead <= 0xFE && pos + 1 < text.size()) {
            const auto second = static_cast<unsigned char>(text[pos + 1]);
            // In GBK a second byte from 0x30 to 0x39 marks the four-byte GB18030 form, and any
            // other lead pair is two bytes. A lead byte at the very end of the text counts as one
            // byte.
            width = (fourByteForms && second >= 0x30 && second <= 0x39) ? 4 : 2;
        }
        if (pos + width > limit) break;
        pos += width;
    }
    return pos;
}

}  // namespace

std::optional<CodePage> codePageFromName(std::string_view name) {
    const std::string n = normalised(name);
    if (n == "utf8") return CodePage::Utf8;
    if (n == "gbk" || n == "cp936" || n == "gb2312" || n == "gb18030" || n == "windows936") return CodePage::Gbk;
    if (n == "big5" || n == "cp950" || n == "windows950") return CodePage::Big5;
    if (n == "latin1" || n == "ascii" || n == "usascii") return CodePage::SingleByte;
    const bool windows = n.starts_with("windows125") || n.starts_with("cp125");
    const bool iso = n.starts_with("iso8859");
    // A bare "cp125" or "iso8859" with nothing after it is not accepted.
    if ((windows || iso) && n.size() > (iso ? 7u : 5u)) return CodePage::SingleByte;
    return std::nullopt;
}

// Relaxed ordering is enough here because the value is a lone enum and no other data is published
// alongside it.
void setWireCodePage(CodePage page) { g_wireCodePage.store(page, std::memory_order_relaxed); }

CodePage wireCodePage() { return g_wireCodePage.load(std::memory_order_relaxed); }

std::size_t fitToCharBoundary(std::string_view text, std::size_t maxBytes, CodePage page) {
    // A text that fits is kept whole. Single-byte pages are cut exactly at the limit.
    if (text.size() <= maxBytes) return text.size();
    switch (page) {
        case CodePage::Utf8:
            return fitUtf8(text, maxBytes);
        case CodePage::Gbk:
            return fitMultiByte(text, maxBytes, true);
        case CodePage::Big5:
            return fitMultiByte(text, maxBytes, false);
        case CodePage::SingleByte:
            break;
    }
    return maxBytes;
}

}  // namespace kro
